#pragma once
// Toasts: short messages that fade in near the bottom of their owner, stay a few
// seconds (longer for longer texts) and fade out. They never take clicks or the focus.
// A toast shows at most TToastLabel::kMaxLines lines; a longer text ends its last line
// with "…" (whoever shows it writes the whole text to the log).
// A manager stacks its toasts (newest at the bottom, a few at most); a text that is
// already showing is shown again instead of twice.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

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
    // The toasts now on screen, oldest first.
    QList<TToastLabel*> Toasts() const;

signals:
    // Emitted on the main thread once a toast is on screen.
    void Toasted(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ToastNow(const QString& text);
    void Relayout();
    void Watch(QWidget* window);

    QPointer<QWidget> FOwner;
    QPointer<QWidget> FWindow;
    QList<QPointer<TToastLabel>> FToasts;
};

// One toast on screen.
class TToastLabel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxLines = 4;
    // Of a longer text only this many characters are kept: more never fit the lines.
    static constexpr int kMaxChars = 1000;

    TToastLabel(QWidget* window, const QString& text);
    // The text as kept (at most kMaxChars characters).
    QString Text() const { return FText; }
    // The lines on screen, as the last Fit laid them out.
    QStringList Lines() const { return FLines; }
    // Fits the text into at most maxWidth pixels and kMaxLines lines.
    void Fit(int maxWidth);
    // Starts (again) the whole cycle: fade in, stay, fade out, delete.
    void Restart();
    // Fades out now.
    void Leave();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void SetOpacity(qreal opacity);

    QString FText;
    QStringList FLines;
    qreal FOpacity = 0.0;
    QPointer<QObject> FCycle;
};

// The application-wide toast: on the main thread it shows at once, from any other
// thread the text is queued to the main thread. With no window on screen the text goes
// to the log.
void ShowToast(const QString& text);
// The manager ShowToast uses now (that of the active window); nullptr with no window.
TToastManager* AppToastManager();
