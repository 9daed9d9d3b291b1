/*
 * Runs the frame lifecycle as a state machine: a frame is Alive until Finish, Close or Free, then
 * Closing, then Freed once DoFree has run. FShown, not Qt's visibility, decides whether a show or
 * hide hook fires, and only ShowNow and HideNow change it. Pages are stacked as children of one
 * parent and follow its size through an event filter. Closing a page goes through CloseFrame,
 * which may hand the last frame on a window to the window's own close. Frames held by a TDialog
 * send Finish and Close to the dialog instead.
 */
#include "uFrameView.h"

#include "uDialog.h"
#include "uToast.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTimer>
#include <QVariantAnimation>

TFrameView::TFrameView(QWidget* parent) : QWidget(parent)
{
    // Hidden until shown on purpose, so that DoShow runs for every show.
    QWidget::setVisible(false);
    WatchParent();
    if (parent) {
        // Virtual hooks cannot run from a constructor; DoCreate follows from the event
        // loop unless Show or a parent change runs it first.
        QMetaObject::invokeMethod(this, [this] { EnsureCreated(); }, Qt::QueuedConnection);
    }
}

TFrameView::~TFrameView()
{
    if (FParentGone) disconnect(FParentGone);
}

// ---------------------------------------------------------------- pages

void TFrameView::MakePage(QWidget* parent)
{
    // setParent is skipped when the parent is already right, because a real parent change hides a
    // shown widget and sends ParentChange (see event).
    if (parentWidget() != parent) setParent(parent);
    FIsPage = true;
    setFocusPolicy(Qt::ClickFocus);
    setGeometry(parent->rect());
}

TFrameView* TFrameView::ShowFrame(const TFrameFactory& frameClass, QWidget* parent, const QString& title,
                                  TFrameAniType ani)
{
    if (!frameClass || !parent) return nullptr;
    // Taken before the new page exists, so the picture shows what the parent held; the new page
    // then slides in over it or appears under it while it fades.
    const QPixmap before = FrameAni::Snapshot(parent, parent->rect(), ani);
    TFrameView* f = frameClass(parent);
    if (!f) return nullptr;
    f->MakePage(parent);
    f->FTitle = title;
    // DoCreate runs now. When the constructor's queued call arrives later, it finds FCreated set
    // and does nothing.
    f->EnsureCreated();
    f->ShowNow(ani, &before);
    return f;
}

TFrameView* TFrameView::StartFrame(TFrameView* current, const TFrameFactory& frameClass, TFrameAniType ani)
{
    // A closing page cannot start another, since its stack is being taken down.
    if (!current || !frameClass || current->IsClosing()) return nullptr;
    QWidget* parent = current->parentWidget();
    if (!parent) return nullptr;
    const QPixmap before = FrameAni::Snapshot(parent, parent->rect(), ani);
    TFrameView* f = frameClass(parent);
    if (!f) return nullptr;
    f->MakePage(parent);
    f->FPrevious = current;
    f->EnsureCreated();
    // The old page hides without a transition because the snapshot taken above already carries its
    // picture into the new page's transition.
    current->HideNow(TFrameAniType::None);
    f->ShowNow(ani, &before);
    return f;
}

// ---------------------------------------------------------------- show and hide

void TFrameView::EnsureCreated()
{
    // Runs once, and only for a living frame with a parent; a frame made without one gets DoCreate
    // when a ParentChange arrives.
    if (FCreated || FState != TState::Alive || !parentWidget()) return;
    FCreated = true;
    DoCreate();
}

void TFrameView::Show(TFrameAniType ani)
{
    ShowNow(ani, nullptr);
}

void TFrameView::Hide(TFrameAniType ani)
{
    HideNow(ani);
}

void TFrameView::setVisible(bool visible)
{
    // QWidget::show, hide and setVisible all go through ShowNow and HideNow here; the calls to
    // QWidget::setVisible inside those bypass this override.
    if (visible)
        ShowNow(TFrameAniType::None, nullptr);
    else
        HideNow(TFrameAniType::None);
}

void TFrameView::ShowNow(TFrameAniType ani, const QPixmap* before)
{
    // FShown stops a second DoShow for a frame already shown, and a closing frame never appears
    // again.
    if (FState != TState::Alive || FShown) return;
    EnsureCreated();
    QWidget* parent = parentWidget();
    if (FIsPage && parent) setGeometry(parent->rect());
    QPixmap under;
    // The caller's snapshot is used when given. Otherwise only a cross-fade needs the area under
    // the frame, taken while the frame is still hidden.
    if (before)
        under = *before;
    else if (ani == TFrameAniType::DefaultAni && parent)
        under = FrameAni::Snapshot(parent, geometry(), ani);
    FShown = true;
    QWidget::setVisible(true);
    // A page takes focus when it appears so that its keyPressEvent sees Escape and Back, unless
    // one of its children already holds focus.
    if (FIsPage && !HasFocusInside()) setFocus(Qt::OtherFocusReason);
    DoShow();
    // DoShow may have hidden, finished or closed the frame; the transition is skipped then.
    if (FShown && FState == TState::Alive) StartInTransition(ani, under);
}

void TFrameView::HideNow(TFrameAniType ani)
{
    if (!FShown) return;
    // A running in-transition jumps to its end first, so the snapshot shows the frame in its final
    // place and the ghost under it is gone.
    StopTransition();
    // Taken while still visible, since Snapshot returns no picture for a hidden widget.
    const QPixmap picture = FrameAni::Snapshot(this, rect(), ani);
    const QRect geo = geometry();
    FShown = false;
    QWidget::setVisible(false);
    FrameAni::LeaveWithGhost(parentWidget(), picture, geo, ani, {});
    DoHide();
}

void TFrameView::StartInTransition(TFrameAniType ani, const QPixmap& before)
{
    QWidget* parent = parentWidget();
    if (!parent || ani == TFrameAniType::None) return;
    StopTransition();
    const int ms = FrameAni::InDurationMs(ani);
    if (ani == TFrameAniType::DefaultAni) {
        // Cross-fade: the old picture lies on top and fades out.
        if (before.isNull()) return;
        auto* g = new FrameAni::TGhost(parent, before, geometry());
        g->show();
        g->raise();
        // The animation is a child of the frame and dies with it; its destroyed signal deletes the
        // ghost, as it also does when the animation finishes and deletes itself.
        FTransition = FrameAni::Run(this, ms, QEasingCurve::OutQuad, [g](qreal t) { g->SetOpacity(1.0 - t); }, {});
        connect(FTransition.data(), &QObject::destroyed, g, &QObject::deleteLater);
        return;
    }
    // Slide: the old picture stays underneath until the page has arrived.
    FrameAni::TGhost* g = nullptr;
    if (!before.isNull()) {
        g = new FrameAni::TGhost(parent, before, geometry());
        // Keeps the old picture beneath the page while the page slides over it.
        g->stackUnder(this);
        g->show();
    }
    // pos() is the page's final place. For example, RightSlideMenu in an 800-wide parent moves a
    // page from x 800 to x 0 over 260 ms.
    const QPoint to = pos();
    const QPoint from = FrameAni::OffscreenPos(ani, geometry(), parent->rect());
    FTransition = FrameAni::Run(
        this, ms, QEasingCurve::OutCubic, [this, from, to](qreal t) { move(from + (to - from) * t); },
        [this, to] {
            move(to);
            // to was recorded before any later size change, so a page is also fit to its parent
            // again at the end.
            if (FIsPage && parentWidget()) setGeometry(parentWidget()->rect());
        });
    if (g) connect(FTransition.data(), &QObject::destroyed, g, &QObject::deleteLater);
}

void TFrameView::StopTransition()
{
    // Completing rather than stopping runs the final step and done, so the frame lands in its end
    // place and the ghost goes with the animation.
    FrameAni::Complete(FTransition.data());
    FTransition = nullptr;
}

// ---------------------------------------------------------------- finish, close, free

void TFrameView::Finish(TFrameAniType ani)
{
    if (FState != TState::Alive) return;
    // A dialog's view leaves through the dialog, which runs the hooks in its own order;
    // FFinishRequested records that this was a finish rather than a close.
    if (TDialog* dialog = HostDialog()) {
        FFinishRequested = true;
        dialog->Dismiss(ani);
        return;
    }
    CloseFrame(ani, true);
}

void TFrameView::Close(TFrameAniType ani)
{
    if (FState != TState::Alive) return;
    if (TDialog* dialog = HostDialog()) {
        dialog->Dismiss(ani);
        return;
    }
    CloseFrame(ani, false);
}

void TFrameView::Free()
{
    // Works from Closing too; a deferred free still pending then finds the state Freed and does
    // nothing.
    if (FState == TState::Freed) return;
    FState = TState::Closing;
    HideNow(TFrameAniType::None);
    FreeNow();
    deleteLater();
}

void TFrameView::CloseFrame(TFrameAniType ani, bool finishing)
{
    // Set first, so Finish, Close and StartFrame called on this frame from the hooks below do
    // nothing.
    FState = TState::Closing;
    const bool last = IsOnlyFrameOnWindow();
    const bool hadFocus = HasFocusInside();
    const QRect geo = geometry();
    // The last frame leaves with no ghost, since its window is being closed.
    const QPixmap picture = last ? QPixmap() : FrameAni::Snapshot(this, rect(), ani);

    HideNow(TFrameAniType::None);
    // The finish hook runs once, after the hide hook.
    if (finishing) RunFinishHook();

    // When DoCanFree answers false, the last frame closes like any other and the window stays
    // open.
    if (last && DoCanFree()) {
        // The only frame of its window: the application ends through the window's own
        // close, so its close handling runs. The frame is freed after that.
        ScheduleFree();
        QWidget* win = window();
        if (!win->close()) {
            // The window refused to close: the frame stays.
            FState = TState::Alive;
            ShowNow(TFrameAniType::None, nullptr);
        }
        return;
    }

    // Only a finish brings the previous page back; Close leaves the stack as it is, and a previous
    // page that is already closing stays hidden.
    if (finishing && FPrevious && FPrevious->FState == TState::Alive) {
        TFrameView* prev = FPrevious.data();
        prev->ShowNow(TFrameAniType::None, nullptr);
        // Focus moves on only if this frame held it, so a finish started from elsewhere does not
        // take focus away.
        if (hadFocus && prev->isVisible()) prev->setFocus(Qt::OtherFocusReason);
    }
    // The ghost may outlive the frame (a Free during its leaving), so done checks through a
    // QPointer.
    QPointer<TFrameView> self(this);
    FrameAni::LeaveWithGhost(parentWidget(), picture, geo, ani, [self] {
        if (self) self->ScheduleFree();
    });
}

void TFrameView::RunFinishHook()
{
    if (FFinishFired) return;
    FFinishFired = true;
    DoFinish();
}

void TFrameView::ScheduleFree()
{
    // From the event loop, never from inside the caller (often one of the frame's own
    // handlers).
    QTimer::singleShot(0, this, [this] {
        if (FState != TState::Closing) return; // a refused window close kept the frame
        FreeNow();
        deleteLater();
    });
}

void TFrameView::FreeNow()
{
    // Every path to deletion passes here, so DoFree runs at most once for each frame.
    if (FState == TState::Freed) return;
    FState = TState::Freed;
    StopTransition();
    DoFree();
}

void TFrameView::FreeFramesOf(QObject* parent)
{
    // The parent is being destroyed and its children still live: free its frames,
    // newest first, so that a page's OnFree still finds the page that opened it intact.
    const QObjectList kids = parent->children();
    for (auto it = kids.crbegin(); it != kids.crend(); ++it) {
        if (auto* f = qobject_cast<TFrameView*>(*it)) f->FreeNow();
    }
}

bool TFrameView::IsOnlyFrameOnWindow() const
{
    QWidget* parent = parentWidget();
    if (!parent) return false;
    // A parent counts as on the window when it is the window itself or the central widget of a
    // QMainWindow.
    bool onWindow = parent->isWindow();
    if (!onWindow) {
        if (auto* mw = qobject_cast<QMainWindow*>(parent->window())) onWindow = mw->centralWidget() == parent;
    }
    if (!onWindow) return false;
    // Only other living frames count. A page that has started another has that page alive beside
    // it, so finishing the newer page is not the last close and the older page is shown again.
    for (QObject* c : parent->children()) {
        auto* f = qobject_cast<TFrameView*>(c);
        if (f && f != this && f->FState == TState::Alive) return false;
    }
    return true;
}

bool TFrameView::IsInFront() const
{
    if (FState != TState::Alive || !FShown || !isVisible()) return false;
    const QWidget* win = window();
    for (const QObject* c : win->children()) {
        const auto* d = qobject_cast<const TDialog*>(c);
        // A visible dialog that is not closing covers every frame outside it.
        if (d && d->isVisible() && !d->IsClosing() && !d->isAncestorOf(this)) return false;
    }
    // Pages of one stack share their parent; a later child lies above an earlier one.
    const QWidget* parent = parentWidget();
    if (!parent) return true;
    const QObjectList& kids = parent->children();
    // The loop starts after this frame's index; if indexOf gives -1, i starts at 0 and the loop
    // does not run.
    for (qsizetype i = kids.indexOf(const_cast<TFrameView*>(this)) + 1; i > 0 && i < kids.size(); ++i) {
        const auto* f = qobject_cast<const TFrameView*>(kids.at(i));
        if (f && f->FIsPage && f->FState == TState::Alive && f->FShown && f->isVisible()) return false;
    }
    return true;
}

bool TFrameView::HasFocusInside() const
{
    QWidget* fw = QApplication::focusWidget();
    return fw && (fw == this || isAncestorOf(fw));
}

TDialog* TFrameView::HostDialog() const
{
    auto* d = qobject_cast<TDialog*>(parentWidget());
    // Only the dialog's own view counts; a frame placed inside that view has the view as parent
    // and closes the page or pop-up way.
    return d && d->View() == this ? d : nullptr;
}

// ---------------------------------------------------------------- hooks

void TFrameView::DoCreate() {}

void TFrameView::DoShow()
{
    // The manager is made on the first show and parented to the frame, so it goes with it.
    if (!FToastManager) FToastManager = new TToastManager(this);
    // Calls a copy, so a handler that reassigns OnShow while running does not destroy the function
    // it is running in.
    if (TFrameNotifyEvent h = OnShow) h(this);
}

void TFrameView::DoHide()
{
    if (TFrameNotifyEvent h = OnHide) h(this);
}

void TFrameView::DoFinish()
{
    if (TFrameNotifyEvent h = OnFinish) h(this);
}

void TFrameView::DoFree()
{
    if (TFrameNotifyEvent h = OnFree) h(this);
}

bool TFrameView::DoCanFree()
{
    return true;
}

bool TFrameView::DoDialogCancel()
{
    return true;
}

bool TFrameView::DoCanEscape()
{
    return isVisible() && isEnabled();
}

void TFrameView::DialogKey(int& Key, Qt::KeyboardModifiers)
{
    // Pop-ups are reused by their owners, so the keys finish pages only.
    if ((Key == Qt::Key_Escape || Key == Qt::Key_Back) && FIsPage && FState == TState::Alive && DoCanEscape()) {
        // Zero tells keyPressEvent that the key was used, so it is not passed on to the parent.
        Key = 0;
        Finish();
    }
}

// ---------------------------------------------------------------- Qt events

void TFrameView::keyPressEvent(QKeyEvent* event)
{
    int key = event->key();
    DialogKey(key, event->modifiers());
    if (key == 0)
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool TFrameView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange) {
        // Qt hides a widget whose parent changes; FShown is brought back in line so the hide hook
        // runs and a later Show works.
        if (FShown && isHidden()) {
            // Moved to another parent while shown: Qt hid the frame.
            FShown = false;
            DoHide();
        }
        WatchParent();
        EnsureCreated();
    }
    return QWidget::event(event);
}

bool TFrameView::eventFilter(QObject* watched, QEvent* event)
{
    // Only pages follow their parent's size. A running slide is completed first so that it cannot
    // move the page back to a stale place afterwards.
    if (watched == FWatchedParent && event->type() == QEvent::Resize && FIsPage) {
        StopTransition();
        setGeometry(FWatchedParent->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void TFrameView::WatchParent()
{
    QWidget* parent = parentWidget();
    if (parent == FWatchedParent) return;
    if (FWatchedParent) FWatchedParent->removeEventFilter(this);
    if (FParentGone) disconnect(FParentGone);
    FWatchedParent = parent;
    if (!parent) return;
    parent->installEventFilter(this);
    // Direct, so the frames get DoFree while the parent's destructor runs and they are still
    // alive, before Qt deletes the parent's children.
    FParentGone = connect(parent, &QObject::destroyed, this, [](QObject* p) { FreeFramesOf(p); },
                          Qt::DirectConnection);
}

// ---------------------------------------------------------------- application window

QWidget* ActiveAppWindow()
{
    auto usable = [](QWidget* w) {
        // Accepts only shown top-level normal windows, which passes over dialogs, tool windows and
        // pop-ups.
        return w && w->isWindow() && w->isVisible() && w->windowType() == Qt::Window;
    };
    QWidget* active = QApplication::activeWindow();
    if (usable(active)) return active;
    // A message box or other dialog is active: use the window it belongs to.
    if (active && active->parentWidget() && usable(active->parentWidget()->window()))
        return active->parentWidget()->window();
    // With no usable active window, the first shown normal window in Qt's list of top-level
    // widgets is used.
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget* w : tops) {
        if (usable(w)) return w;
    }
    return nullptr;
}
