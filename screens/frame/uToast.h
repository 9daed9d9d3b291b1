#pragma once
// Toasts: short messages that fade in near the bottom of their owner, stay a few
// seconds (longer for longer texts) and fade out. They never take clicks or the focus.
// A toast shows at most TToastLabel::kMaxLines lines; a longer text ends its last line
// with "…" (whoever shows it writes the whole text to the log).
// All toasts of a window, whichever manager showed them, stand in one column of that
// window (TToastColumn): newest at the bottom, none over another, a few at most; a toast
// that finds the column full waits until one has gone, and every toast stays its whole
// time. A text that is already on the window is shown again instead of twice.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QTextLayout;
class TToastLabel;

class TToastManager : public QObject {
    Q_OBJECT

public:
    // Toasts appear over owner's area, on owner's window (so they stay visible when
    // the owner is hidden by a page started over it: then over the whole window).
    explicit TToastManager(QWidget* owner);
    ~TToastManager() override;

    // Shows text; callable from any thread (the text is passed to the main thread).
    void Toast(const QString& text);

    QWidget* Owner() const { return FOwner.data(); }
    // The toasts of this manager now on screen, oldest first.
    QList<TToastLabel*> Toasts() const;

signals:
    // Emitted on the main thread once the window has taken the toast: it is on screen,
    // or waits in the window's column for its turn.
    void Toasted(const QString& text);

private:
    void ToastNow(const QString& text);

    QPointer<QWidget> FOwner;
    QPointer<QWidget> FWindow; // where this manager's toasts went last
};

// One toast on screen.
class TToastLabel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxLines = 4;
    // Of a longer text only this many characters are kept: more never fit the lines.
    static constexpr int kMaxChars = 1000;

    enum class TPhase { In, Hold, Out };

    TToastLabel(QWidget* window, const QString& text);
    ~TToastLabel() override;
    // The text as kept (at most kMaxChars characters).
    QString Text() const { return FText; }
    // The lines on screen, as the last Fit laid them out.
    QStringList Lines() const;
    // Where each line is drawn, in the toast's coordinates: every glyph of the line,
    // in whichever font draws it, lies inside its box.
    QList<QRect> LineBoxes() const;
    // Fits the text into at most maxWidth pixels and kMaxLines lines.
    void Fit(int maxWidth);
    // Starts (again) the whole cycle: fade in, stay, fade out, delete.
    void Restart();

    TPhase Phase() const { return FPhase; }
    // How long the toast stays once it has faded in.
    int HoldMs() const;
    // Whether its last stay ran to its end (it is never cut short).
    bool HeldOut() const { return FHeldOut; }

    // The area the toast is shown over: that of the manager that showed it last (its
    // window when that is gone or hidden).
    QWidget* Owner() const { return FOwner.data(); }
    // Whether manager has shown this text.
    bool ToldBy(const QObject* manager) const;

signals:
    // The stay has ended; the toast fades out.
    void Leaving();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TToastColumn;

    struct TLine {
        QString Text;
        std::unique_ptr<QTextLayout> Layout;
        qreal Width = 0;
        QRect Box;
    };

    void SetOpacity(qreal opacity);
    void Leave();
    TLine MakeLine(const QString& text) const;
    void AddTeller(QObject* manager);

    QString FText;
    std::vector<TLine> FLines;
    qreal FOpacity = 0.0;
    TPhase FPhase = TPhase::In;
    bool FHeldOut = false;
    int FFitWidth = -1;
    QPointer<QObject> FCycle;
    QPointer<QWidget> FOwner;
    QList<QPointer<QObject>> FTellers;
};

// The toasts of one window, in one column: newest at the bottom, each over its own
// owner's area where there is room and always above the newer ones, at most a few at
// once; the others wait in order. One per window, made on first use.
class TToastColumn : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxToasts = 4;

    static TToastColumn* Of(QWidget* window);

    // Shows text over owner's area for manager, or lets it wait for room; a text already
    // on the window (or waiting) is that toast, shown again.
    void Add(const QString& text, QWidget* owner, QObject* manager);
    // On screen, oldest first.
    QList<TToastLabel*> Toasts() const;
    // The texts waiting for room, in order.
    QStringList Waiting() const;

signals:
    // The toasts on screen have been placed anew.
    void LaidOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TWaiting {
        QString Text;
        QPointer<QWidget> Owner;
        QList<QPointer<QObject>> Tellers;
    };

    explicit TToastColumn(QWidget* window);
    bool Place(bool apply);
    void Relayout();
    void ShowWaiting();
    TToastLabel* Show(const QString& text, QWidget* owner);

    QWidget* FWindow;
    QList<QPointer<TToastLabel>> FToasts;
    QList<TWaiting> FWaiting;
};

// The application-wide toast: on the main thread it shows at once, from any other
// thread the text is queued to the main thread. With no window on screen the text goes
// to the log.
void ShowToast(const QString& text);
// The manager ShowToast uses now (that of the active window); nullptr with no window.
TToastManager* AppToastManager();
