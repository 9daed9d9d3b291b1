/*
 * TDialog is a child widget covering a whole window that hosts one TFrameView over a dimmed mask
 * with an optional shadow. ShowView builds the dialog and the view, places the view by position,
 * target and offsets, moves focus into it and animates it in. A release on the mask, Escape or
 * Back calls Cancel, which the view can refuse. Dismiss hides the view behind a snapshot ghost,
 * restores focus, calls the listener and animates the ghost out, then Teardown frees the view and
 * deletes the dialog. FClosing makes dismissal happen once, and an event filter keeps the dialog
 * on the window's size.
 */
#include "uDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace {

// Scaled by FMaskLevel (0 to 1): at level 0.5 the mask's alpha is 60.
constexpr int kMaskAlpha = 120;  // of 255, at full strength
// The number of nested shadow rings, one pixel apart.
constexpr int kShadowSpread = 12; // pixels

bool TabFocusable(QWidget* w)
{
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// The first widget inside root that Tab would reach, or nullptr.
QWidget* FirstTabStop(QWidget* root)
{
    QWidget* w = root;
    // The guard bounds the walk if the focus chain never comes back to root.
    for (int guard = 0; guard < 100000; ++guard) {
        w = w->nextInFocusChain();
        // The chain came round to root again: no Tab stop lies inside it.
        if (!w || w == root) return nullptr;
        if (root->isAncestorOf(w) && TabFocusable(w)) return w;
    }
    return nullptr;
}

} // namespace

// The dialog starts hidden and covers the window's whole rect, which starts at 0,0, so window and
// dialog coordinates agree.
TDialog::TDialog(QWidget* window, QWidget* owner, QWidget* target) : QWidget(window), FTarget(target)
{
    QWidget::setVisible(false);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(window->rect());
    // The window's resizes reach eventFilter, which re-covers the window and re-places the view.
    window->installEventFilter(this);
    if (owner) {
        // The owner goes away with the dialog still open: close it without telling the
        // listener, which usually belongs to the owner.
        connect(owner, &QObject::destroyed, this, [this] {
            // The listener is dropped first and FClosing set, so no later Cancel or Dismiss calls
            // it.
            OnDismissListener = nullptr;
            FClosing = true;
            if (FView) FView->FreeNow();
            hide();
            deleteLater();
        });
    }
}

// Returns the view, or nullptr when there is no window, no factory, or the factory built nothing.
TFrameView* TDialog::ShowView(QWidget* owner, QWidget* target, const TFrameFactory& viewClass, int xOffset,
                              int yOffset, TDialogViewPosition position, bool cancelable, TFrameAniType ani,
                              bool mask, bool shadow)
{
    QWidget* win = owner ? owner->window() : ActiveAppWindow();
    if (!win || !viewClass) return nullptr;
    // A target on another window is dropped, because ViewRect maps the target into this window's
    // coordinates.
    if (target && target->window() != win) target = nullptr;

    auto* d = new TDialog(win, owner, target);
    d->FPosition = position;
    d->FXOffset = xOffset;
    d->FYOffset = yOffset;
    d->FCancelable = cancelable;
    d->FAni = ani;
    d->FMask = mask;
    d->FShadow = shadow;

    TFrameView* v = viewClass(d);
    if (!v) {
        // The empty dialog is deleted, since no view will ever dismiss it.
        d->deleteLater();
        return nullptr;
    }
    // The view must be the dialog's child, so GetDialog finds the dialog by walking up from the
    // view.
    if (v->parentWidget() != d) v->setParent(d);
    d->FView = v;
    v->EnsureCreated();
    // A size set on the view wins over its size hint, and 320 by 240 is used when neither is valid
    // and non-empty.
    d->FViewSize = v->testAttribute(Qt::WA_Resized) ? v->size() : v->sizeHint();
    if (!d->FViewSize.isValid() || d->FViewSize.isEmpty()) d->FViewSize = QSize(320, 240);
    // Placed before the snapshot, so the snapshot covers the view's final place.
    d->Layout();

    // What lies under the view now, for the cross-fade.
    const QPixmap before = ani == TFrameAniType::DefaultAni ? FrameAni::Snapshot(win, v->geometry(), ani) : QPixmap();

    // Remembered for Dismiss, which gives focus back to it.
    d->FPrevFocus = QApplication::focusWidget();
    d->QWidget::setVisible(true);
    d->raise();
    v->ShowNow(TFrameAniType::None, nullptr);
    // Focus moves in only when the view is still there and focus is not already inside the dialog:
    // to the first Tab stop inside the view, else to the view itself.
    if (d->FView && !d->isAncestorOf(QApplication::focusWidget())) {
        if (QWidget* first = FirstTabStop(v))
            first->setFocus(Qt::PopupFocusReason);
        else
            v->setFocus(Qt::PopupFocusReason);
    }
    d->StartIn(before);
    return v;
}

// Walks up the parents from view; nullptr when view is not inside a dialog, and CloseDialog then
// does nothing.
TDialog* TDialog::GetDialog(const QWidget* view)
{
    for (const QWidget* w = view; w; w = w->parentWidget()) {
        if (auto* d = qobject_cast<const TDialog*>(w)) return const_cast<TDialog*>(d);
    }
    return nullptr;
}

void TDialog::CloseDialog(const QWidget* view)
{
    // DefaultAni makes Dismiss play the animation the dialog was shown with.
    if (TDialog* d = GetDialog(view)) d->Dismiss(TFrameAniType::DefaultAni);
}

// ---------------------------------------------------------------- placement

QRect TDialog::ViewRect() const
{
    // The view's size is capped to the window, so it always fits and the clamping below only moves
    // it. For Center on a window 800 wide with a view 300 wide, cx = 0 + (800 - 300) / 2 = 250.
    const QRect area = rect();
    const QSize s = FViewSize.boundedTo(area.size());
    // A hidden target counts as none, and the window is then the reference.
    const bool hasTarget = FTarget && FTarget->isVisible();
    const QRect t = hasTarget ? QRect(FTarget->mapTo(window(), QPoint(0, 0)), FTarget->size()) : area;
    // Centred on the target (or the window) along the axis that is not given.
    const int cx = t.left() + (t.width() - s.width()) / 2;
    const int cy = t.top() + (t.height() - s.height()) / 2;
    QRect r(QPoint(0, 0), s);
    bool fill = false;
    switch (FPosition) {
    case TDialogViewPosition::Top:
        // With a target the view sits just above it; without one it sits at the window's top edge.
        r.moveTo(cx, hasTarget ? t.top() - s.height() : area.top());
        break;
    case TDialogViewPosition::Bottom:
        // With a target at y 100 to 139, the view starts at t.bottom() + 1 = 140.
        r.moveTo(cx, hasTarget ? t.bottom() + 1 : area.bottom() + 1 - s.height());
        break;
    case TDialogViewPosition::Left:
        r.moveTo(hasTarget ? t.left() - s.width() : area.left(), cy);
        break;
    case TDialogViewPosition::Right:
        r.moveTo(hasTarget ? t.right() + 1 : area.right() + 1 - s.width(), cy);
        break;
    case TDialogViewPosition::Center:
        r.moveTo(cx, cy);
        break;
    case TDialogViewPosition::LeftFill:
        // The fill positions span the whole height or width from an edge; the offsets still shift
        // them, but the clamping is skipped.
        r = QRect(0, 0, s.width(), area.height());
        fill = true;
        break;
    case TDialogViewPosition::RightFill:
        r = QRect(area.width() - s.width(), 0, s.width(), area.height());
        fill = true;
        break;
    case TDialogViewPosition::TopFill:
        r = QRect(0, 0, area.width(), s.height());
        fill = true;
        break;
    case TDialogViewPosition::BottomFill:
        r = QRect(0, area.height() - s.height(), area.width(), s.height());
        fill = true;
        break;
    }
    // The offsets apply to every position.
    r.translate(FXOffset, FYOffset);
    if (!fill) {
        // Keep the whole view inside the window.
        if (r.right() > area.right()) r.moveRight(area.right());
        if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
        if (r.left() < area.left()) r.moveLeft(area.left());
        if (r.top() < area.top()) r.moveTop(area.top());
    }
    return r;
}

void TDialog::Layout()
{
    // A running transition is finished first, so its later steps cannot move the view off the new
    // place.
    FrameAni::Complete(FTransition.data());
    if (FView && !FClosing) FView->setGeometry(ViewRect());
    update();
}

// ---------------------------------------------------------------- transitions

void TDialog::StartIn(const QPixmap& before)
{
    // With no view or a zero duration, the mask appears at full strength at once.
    const int ms = FrameAni::InDurationMs(FAni);
    if (!FView || ms == 0) {
        FMaskLevel = 1.0;
        update();
        return;
    }
    const QRect geo = FView->geometry();
    if (FAni == TFrameAniType::DefaultAni) {
        FrameAni::TGhost* g = nullptr;
        if (!before.isNull()) {
            // The ghost holds the picture of the page below and fades out over the view while the
            // mask fades in, a cross-fade.
            g = new FrameAni::TGhost(this, before, geo);
            g->show();
            g->raise();
        }
        // Held weakly, so a ghost deleted elsewhere is not touched by a later step.
        QPointer<FrameAni::TGhost> ghost(g);
        FTransition = FrameAni::Run(
            this, ms, QEasingCurve::OutQuad,
            [this, ghost](qreal t) {
                if (ghost) ghost->SetOpacity(1.0 - t);
                FMaskLevel = t;
                update();
            },
            {});
        // The ghost lives as long as the transition object.
        if (g) connect(FTransition.data(), &QObject::destroyed, g, &QObject::deleteLater);
        return;
    }
    const QPoint to = geo.topLeft();
    // The other animations slide the view in from an off-window position.
    const QPoint from = FrameAni::OffscreenPos(FAni, geo, rect());
    FTransition = FrameAni::Run(
        this, ms, QEasingCurve::OutCubic,
        [this, from, to](qreal t) {
            if (FView) FView->move(from + (to - from) * t);
            FMaskLevel = t;
            update();
        },
        [this] {
            // At the end the view is set to ViewRect again, unless dismissal has begun.
            if (FView && !FClosing) FView->setGeometry(ViewRect());
        });
}

void TDialog::Cancel()
{
    // Ignored when the dialog is not cancelable or is already closing.
    if (!FCancelable || FClosing) return;
    // The view may keep the dialog open (it has a question to ask first).
    if (TFrameView* v = FView.data(); v && !v->DoDialogCancel()) return;
    Dismiss();
}

void TDialog::Dismiss(TFrameAniType ani)
{
    if (FClosing) return;
    // Set first, so the listener or a second Escape cannot start a second dismissal.
    FClosing = true;
    // While it fades out, the dialog lets mouse events through to the widgets beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Any in-animation is finished first, so the snapshot shows the view in its final place.
    FrameAni::Complete(FTransition.data());
    // DefaultAni means the animation the dialog was shown with.
    const TFrameAniType out = ani == TFrameAniType::DefaultAni ? FAni : ani;

    QPixmap picture;
    QRect geo;
    if (TFrameView* v = FView.data()) {
        if (v->FState == TFrameView::TState::Alive) v->FState = TFrameView::TState::Closing;
        geo = v->geometry();
        // The snapshot is taken before HideNow; the ghost made from it carries the out-animation
        // while the view itself is already hidden.
        picture = FrameAni::Snapshot(v, v->rect(), out);
        v->HideNow(TFrameAniType::None);
        // The view's finish hook runs only when a finish was asked for.
        if (v->FFinishRequested) v->RunFinishHook();
    }
    // Focus goes back only to a widget that is still visible, enabled and outside the dialog.
    if (FPrevFocus && FPrevFocus->isVisible() && FPrevFocus->isEnabled() && !isAncestorOf(FPrevFocus))
        FPrevFocus->setFocus(Qt::PopupFocusReason);

    // The listener may delete the dialog; the weak pointer shows it, and nothing more is done
    // then.
    QPointer<TDialog> self(this);
    if (auto listener = OnDismissListener) listener(this);
    if (!self) return;

    const int ms = FrameAni::OutDurationMs(out);
    // With no picture or a zero duration, the mask is cleared and teardown waits for the next
    // event-loop turn rather than running inside this call.
    if (picture.isNull() || ms == 0) {
        FMaskLevel = 0.0;
        update();
        QTimer::singleShot(0, this, [this] { Teardown(); });
        return;
    }
    auto* g = new FrameAni::TGhost(this, picture, geo);
    g->show();
    g->raise();
    // DefaultAni fades the ghost out; any other type slides it to an off-window position.
    if (out == TFrameAniType::DefaultAni) {
        FrameAni::Run(
            this, ms, QEasingCurve::InQuad,
            [this, g](qreal t) {
                g->SetOpacity(1.0 - t);
                FMaskLevel = 1.0 - t;
                update();
            },
            [this] { Teardown(); });
    } else {
        const QPoint from = geo.topLeft();
        const QPoint to = FrameAni::OffscreenPos(out, geo, rect());
        FrameAni::Run(
            this, ms, QEasingCurve::InCubic,
            [this, g, from, to](qreal t) {
                g->move(from + (to - from) * t);
                FMaskLevel = 1.0 - t;
                update();
            },
            [this] { Teardown(); });
    }
}

void TDialog::Teardown()
{
    // The view is freed here, after any out-animation has ended.
    if (FView) FView->FreeNow();
    QWidget::setVisible(false);
    deleteLater();
}

// ---------------------------------------------------------------- events

void TDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (FMask && FMaskLevel > 0.0) p.fillRect(rect(), QColor(0, 0, 0, int(kMaskAlpha * FMaskLevel)));
    if (FShadow && FView && FView->isVisible() && FMaskLevel > 0.0) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRect r = FView->geometry();
        // Twelve rounded rects from i = 12 down to 1, each shifted 3 pixels down, overlap so the
        // dark builds toward the view. k = 1 - i / 13, so at full level the outermost ring has
        // alpha int(14 / 169) = 0 and the innermost int(14 × 144 / 169) = 11.
        for (int i = kShadowSpread; i >= 1; --i) {
            const qreal k = 1.0 - qreal(i) / (kShadowSpread + 1);
            p.setBrush(QColor(0, 0, 0, int(14 * k * k * FMaskLevel)));
            p.drawRoundedRect(QRectF(r).adjusted(-i, -i + 3, i, i + 3), i, i);
        }
    }
}

bool TDialog::OnView(const QPoint& pos) const
{
    return FView && FView->isVisible() && FView->geometry().contains(pos);
}

void TDialog::mousePressEvent(QMouseEvent* event)
{
    // Only a press that starts on the mask can cancel.
    FPressOnMask = !OnView(event->position().toPoint());
    event->accept();
}

void TDialog::mouseReleaseEvent(QMouseEvent* event)
{
    const bool pressedOnMask = FPressOnMask;
    FPressOnMask = false;
    event->accept();
    // Both the press and the release must be on the mask, so a drag from the view out to the mask
    // does not close the dialog.
    if (pressedOnMask && !OnView(event->position().toPoint())) Cancel();
}

void TDialog::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Accepted, so the event does not go on to the window below.
    event->accept();
}

void TDialog::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

void TDialog::keyPressEvent(QKeyEvent* event)
{
    // Keys the view leaves stop here: the page below never sees them.
    event->accept();
    // Escape and Back cancel the dialog, which the view may refuse.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) Cancel();
}

bool TDialog::focusNextPrevChild(bool next)
{
    // Tab and Backtab go round the dialog's own controls only.
    QWidget* start = QApplication::focusWidget();
    // When focus is outside the dialog, the walk starts from the dialog itself.
    if (!start || !isAncestorOf(start)) start = this;
    QWidget* w = start;
    for (int guard = 0; guard < 100000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start) break;
        if (isAncestorOf(w) && TabFocusable(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // Always true, so Qt never moves focus out of the dialog; with no stop found, focus stays
    // where it is.
    return true;
}

bool TDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The window was resized: the dialog covers it again and the view is re-placed.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        Layout();
    }
    // The event is not consumed, so the window still handles it.
    return QWidget::eventFilter(watched, event);
}
