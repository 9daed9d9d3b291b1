#pragma once
// Modal dialog views: a frame shown over the whole window on a layer that takes every
// click and key meant for the page below (no nested event loop: ShowView returns at
// once). The layer can dim the window (mask) and paint a shadow round the view.
//
// Cancelable dialogs close on a click on the layer outside the view and on Escape or
// Back, unless the view keeps them open (DoDialogCancel). Every way of closing (that, CloseDialog, the view's own Finish or Close) runs
// the view's hide hook, then OnDismissListener once, then the closing transition; the
// view's DoFree runs after that, from the event loop.
#include "uFrameView.h"

#include <QPointer>
#include <QWidget>

#include <functional>

enum class TDialogViewPosition {
    Top,       // above the target (top centre of the window without one)
    Bottom,    // below the target (bottom centre)
    Left,      // left of the target (left middle)
    Right,     // right of the target (right middle)
    Center,    // centred on the target (on the window)
    LeftFill,  // along the window's left edge, full height
    RightFill, // along the window's right edge, full height
    TopFill,   // along the top edge, full width
    BottomFill // along the bottom edge, full width
};

class TDialog : public QWidget {
    Q_OBJECT

public:
    // Shows a new view made by viewClass in a modal dialog on owner's window and returns
    // it (nullptr when there is no window to show it on). target, when given, is the
    // control the view is placed against; the offsets move the view from its place.
    static TFrameView* ShowView(QWidget* owner, QWidget* target, const TFrameFactory& viewClass, int xOffset,
                                int yOffset, TDialogViewPosition position, bool cancelable, TFrameAniType ani,
                                bool mask, bool shadow);
    template <class T>
    static T* ShowView(QWidget* owner, QWidget* target, int xOffset, int yOffset, TDialogViewPosition position,
                       bool cancelable, TFrameAniType ani, bool mask, bool shadow)
    {
        return static_cast<T*>(ShowView(owner, target, TFrameView::MakeFactory<T>(), xOffset, yOffset, position,
                                         cancelable, ani, mask, shadow));
    }

    // The dialog holding view (view or one of its children); nullptr when none.
    static TDialog* GetDialog(const QWidget* view);
    // Closes the dialog holding view, with the dialog's own transition.
    static void CloseDialog(const QWidget* view);

    TFrameView* View() const { return FView.data(); }
    bool Cancelable() const { return FCancelable; }
    bool IsClosing() const { return FClosing; }
    // Closes the dialog; DefaultAni means the transition it was shown with.
    void Dismiss(TFrameAniType ani = TFrameAniType::DefaultAni);

    // Called once when the dialog is dismissed, whatever closed it.
    std::function<void(TDialog* Sender)> OnDismissListener;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TDialog(QWidget* window, QWidget* owner, QWidget* target);
    QRect ViewRect() const;
    void Layout();
    void StartIn(const QPixmap& before);
    void Teardown();
    bool OnView(const QPoint& pos) const;
    // A click beside the view, Escape or Back: closes a cancelable dialog unless its view
    // keeps it open.
    void Cancel();

    QPointer<TFrameView> FView;
    QPointer<QWidget> FTarget;
    QPointer<QWidget> FPrevFocus;
    QPointer<QVariantAnimation> FTransition;
    TDialogViewPosition FPosition = TDialogViewPosition::Center;
    TFrameAniType FAni = TFrameAniType::DefaultAni;
    QSize FViewSize;
    int FXOffset = 0;
    int FYOffset = 0;
    bool FCancelable = true;
    bool FMask = true;
    bool FShadow = false;
    bool FClosing = false;
    bool FPressOnMask = false;
    qreal FMaskLevel = 0.0; // 0..1, animated
};
