#pragma once
// Small controls shared by the screens' designs.
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <utility>

// A text that reacts to clicks (hand cursor), like a link, and tells when the pointer
// comes and goes.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit TClickLabel(QWidget* parent = nullptr);
    // A programmatic click (as the user's).
    void click() { emit clicked(); }

signals:
    void clicked();
    void entered();
    void left();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    bool FPressed = false;
};

// A picture painted centred and scaled into the widget, with an opacity that an
// animation can drive (property "opacity").
class TPictureBox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ Opacity WRITE SetOpacity)
public:
    explicit TPictureBox(QWidget* parent = nullptr);
    void SetPicture(const QPixmap& picture);
    QPixmap Picture() const { return FPicture; }
    qreal Opacity() const { return FOpacity; }
    void SetOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap FPicture;
    qreal FOpacity = 1.0;
};

// A rectangle with a fill, an optional stroke and rounded corners (the designs' TRectangle).
class TRoundRect : public QWidget {
    Q_OBJECT
public:
    explicit TRoundRect(QWidget* parent = nullptr, QColor fill = Qt::white, QColor stroke = Qt::transparent,
                        qreal radius = 0);
    void SetFill(const QColor& c);
    void SetStroke(const QColor& c);
    void SetRadius(qreal r);
    void SetStrokeWidth(qreal w);
    QColor Fill() const { return FFill; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor FFill, FStroke;
    qreal FRadius;
    qreal FStrokeWidth = 1;
};

// The ARGB value of a design colour.
inline QColor ArgbColor(quint32 argb) { return QColor::fromRgba(argb); }
// The colour a label shows its text in (its palette's WindowText), as ARGB.
quint32 TextColorOf(const QWidget* label);
// Shows label's text in an ARGB colour.
void SetTextColor(QWidget* label, quint32 argb);
// Names the style book's style a widget takes (property "styleLookup") and has the style
// looked up again for it and everything inside it (a scroll area's bars too).
void SetStyleLookup(QWidget* w, const QString& style);
// A font of the designs: size in pixels.
QFont DesignFont(int pixelSize, bool bold = false);
// Lets a control take mouse events or not (a chosen button of a bar takes no clicks). A
// control that stops taking them while the pointer is on it never hears the pointer
// leave: it is no longer under the pointer as far as its look goes, so it shows no hover
// look once it takes clicks again.
void SetTakesClicks(QWidget* w, bool takes);
// True for a control the user types into: an edit box, a spin box or a text editor that
// is not read-only (an editable combo box types into its edit box).
bool TakesTyping(const QWidget* w);

// A file chooser that opens in the folder a file was last chosen from with it (each
// chooser its own; the toolkit's dialogs share one otherwise), at first in `start`.
class TFileChooser {
public:
    explicit TFileChooser(QString start) : FFolder(std::move(start)) {}
    // The chosen file, empty when the user cancels.
    QString Open(QWidget* owner, const QString& filter);
    QString Folder() const { return FFolder; }

private:
    QString FFolder;
};
