/*
 * Shows the wall as a wrapping QListView of equal cells and turns pointer events into per-poster
 * hover, play-button and click callbacks. RowAt finds what lies under a point; mouse moves,
 * scrolling and leaving the viewport all pass its result to SetHover, which alone tracks the
 * hovered PID, starts the ripple through AnimateRipple and calls the enter and leave callbacks.
 * Ripple animations are kept per PID and write RippleProgress into the model's rows, repainting
 * the row on every tick.
 */
#include "uPosterListView.h"

#include "uPosterGeometry.h"
#include "uPosterModel.h"
#include "uProType.h"

#include <QCursor>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>

TPosterListView::TPosterListView(QWidget* parent) : QListView(parent)
{
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    setUniformItemSizes(true);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there: a wrapping list otherwise keeps room for a scroll bar of the style's
    // width, and the cells would not fill the rows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::NoFocus); // no focus effect
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setSpacing(0);
    verticalScrollBar()->setSingleStep(40);
    // The bar keeps its room, but shows nothing while there is nothing to scroll (an
    // empty wall, or one that fits): the style book hides its handle then.
    QScrollBar* bar = verticalScrollBar();
    // Starts as true because a new view has nothing to scroll; the lambda below only acts when
    // this flag changes.
    bar->setProperty("nothingToScroll", true);
    connect(bar, &QScrollBar::rangeChanged, this, [bar](int min, int max) {
        const bool nothing = max <= min;
        if (bar->property("nothingToScroll").toBool() == nothing) return;
        bar->setProperty("nothingToScroll", nothing);
        // A style sheet reads dynamic properties only when the widget is polished, so the bar is
        // polished again for the new value to take effect.
        bar->style()->unpolish(bar);
        bar->style()->polish(bar);
        bar->update();
    });
}

TPosterListView::~TPosterListView()
{
    StopItemAnimations();
}

TPosterModel* TPosterListView::PosterModel() const
{
    return qobject_cast<TPosterModel*>(model());
}

int TPosterListView::RowAt(const QPoint& pos, bool* onCard, bool* onPlayButton) const
{
    if (onCard) *onCard = false;
    if (onPlayButton) *onPlayButton = false;
    const QModelIndex idx = indexAt(pos);
    if (!idx.isValid()) return -1;
    const QRectF cell = QRectF(visualRect(idx));
    // The rects come from the cell exactly as the delegate paints them, so the hit areas match
    // what is drawn.
    const TPosterItemRects r = PosterItemRects(cell, PosterLandscape.load());
    const bool card = r.Card.contains(pos);
    if (onCard) *onCard = card;
    // The play button only counts on a Hot row, the state in which it is painted.
    if (onPlayButton && card) {
        TPosterModel* m = PosterModel();
        const TPosterRow* row = m ? m->Row(idx.row()) : nullptr;
        if (row && row->Hot) {
            // The hit circle's diameter is the smaller side of PlayCircle, 50 for 50 by 70: a
            // point 20 right and 15 below the centre gives 400 + 225 = 625 = 25 squared and still
            // counts.
            const double d = std::min(r.PlayCircle.width(), r.PlayCircle.height());
            const QPointF c = r.PlayCircle.center();
            const QPointF dp = QPointF(pos) - c;
            *onPlayButton = (dp.x() * dp.x() + dp.y() * dp.y()) <= (d / 2) * (d / 2);
        }
    }
    return idx.row();
}

void TPosterListView::AnimateRipple(const QString& pid, bool enter)
{
    TPosterModel* m = PosterModel();
    if (!m) return;
    const int row = m->RowOf(pid);
    if (row < 0) return;
    // One animation per PID is reused, so leaving and re-entering a card quickly reverses the
    // running ripple rather than starting a second one.
    QPointer<QVariantAnimation> a = FAnimations.value(pid);
    if (!a) {
        a = new QVariantAnimation(this);
        FAnimations.insert(pid, a);
        // The model is held weakly and each tick looks the row up again by PID, since the list may
        // be cleared or refilled meanwhile.
        QPointer<TPosterModel> model(m);
        connect(a, &QVariantAnimation::valueChanged, this, [this, pid, model](const QVariant& v) {
            if (!model) return;
            const int r = model->RowOf(pid);
            if (TPosterRow* pr = model->MutableRow(r)) {
                pr->RippleProgress = v.toReal();
                model->RowChanged(r);
            }
        });
        // Only an animation that ended at zero is dropped; one that finished growing stays so the
        // later leave reuses it.
        connect(a, &QVariantAnimation::finished, this, [this, pid, a] {
            if (a && a->endValue().toReal() <= 0) {
                FAnimations.remove(pid);
                a->deleteLater();
            }
        });
    }
    const TPosterRow* pr = m->Row(row);
    a->stop();
    // Starting from the row's current progress keeps a reversal smooth: leaving at 0.4 runs 0.4 to
    // 0, still over the full 300 ms.
    a->setStartValue(pr ? pr->RippleProgress : 0.0);
    a->setEndValue(enter ? 1.0 : 0.0);
    a->setDuration(300);
    a->setEasingCurve(QEasingCurve::Linear);
    a->start();
}

void TPosterListView::StopItemAnimations()
{
    for (auto it = FAnimations.begin(); it != FAnimations.end(); ++it) {
        if (QVariantAnimation* a = it.value().data()) {
            a->stop();
            a->deleteLater();
        }
    }
    // Hover and press state go too, so no leave callback or click can later name a PID of the
    // cleared list.
    FAnimations.clear();
    FHoverPID.clear();
    FHoverPlay = false;
    FPressPID.clear();
}

void TPosterListView::SetHover(const QString& pid, bool playButton)
{
    // Only a change of PID runs the ripples and the enter and leave callbacks; moving within one
    // card does not.
    if (pid != FHoverPID) {
        const QString old = FHoverPID;
        const bool oldPlay = FHoverPlay;
        FHoverPID = pid;
        FHoverPlay = false;
        if (!old.isEmpty()) {
            if (OnPlayButtonHover && oldPlay) OnPlayButtonHover(old, false);
            AnimateRipple(old, false);
            if (OnItemLeave) OnItemLeave(old);
        }
        if (!pid.isEmpty()) {
            AnimateRipple(pid, true);
            if (OnItemEnter) OnItemEnter(pid);
        }
    }
    if (!pid.isEmpty() && playButton != FHoverPlay) {
        FHoverPlay = playButton;
        if (OnPlayButtonHover) OnPlayButtonHover(pid, playButton);
    }
    viewport()->setCursor(FHoverPlay ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TPosterListView::mouseMoveEvent(QMouseEvent* e)
{
    bool card = false, play = false;
    const int row = RowAt(e->position().toPoint(), &card, &play);
    TPosterModel* m = PosterModel();
    const QString pid = (row >= 0 && card && m) ? m->Row(row)->PID : QString();
    SetHover(pid, play);
    QListView::mouseMoveEvent(e);
}

void TPosterListView::mousePressEvent(QMouseEvent* e)
{
    bool card = false;
    const int row = RowAt(e->position().toPoint(), &card);
    TPosterModel* m = PosterModel();
    // Only a left press on a card records a PID; any other press clears it, so that release cannot
    // complete a click.
    FPressPID = (e->button() == Qt::LeftButton && row >= 0 && card && m) ? m->Row(row)->PID : QString();
    QListView::mousePressEvent(e);
}

void TPosterListView::mouseReleaseEvent(QMouseEvent* e)
{
    bool card = false, play = false;
    const int row = RowAt(e->position().toPoint(), &card, &play);
    TPosterModel* m = PosterModel();
    const QString pid = (row >= 0 && card && m) ? m->Row(row)->PID : QString();
    const QString pressed = FPressPID;
    FPressPID.clear();
    QListView::mouseReleaseEvent(e);
    // A click needs press and release on the same card: pressing one poster and releasing on
    // another fires nothing.
    if (e->button() == Qt::LeftButton && !pid.isEmpty() && pid == pressed && OnItemClick) OnItemClick(pid, play);
}

void TPosterListView::ShowTitleTip(QHelpEvent* e)
{
    // The whole title, for one the caption cuts short: only over the caption, and shown
    // under it, so it never lies over the poster and its play button.
    const QModelIndex idx = indexAt(e->pos());
    if (idx.isValid()) {
        const QRect caption = PosterItemRects(QRectF(visualRect(idx)), PosterLandscape.load()).BottomCaption.toAlignedRect();
        const QString title = idx.data(Qt::ToolTipRole).toString();
        if (caption.contains(e->pos()) && !title.isEmpty()) {
            // The caption rect is given as the tip's area, so Qt hides the tip once the pointer
            // leaves the caption.
            QToolTip::showText(viewport()->mapToGlobal(QPoint(e->pos().x(), caption.bottom())), title, viewport(),
                               caption);
            return;
        }
    }
    QToolTip::hideText();
}

void TPosterListView::leaveEvent(QEvent* e)
{
    SetHover(QString(), false);
    QListView::leaveEvent(e);
}

void TPosterListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // The items moved under a pointer that did not: the item under it may be another.
    if (!viewport()->underMouse()) return;
    const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
    bool card = false, play = false;
    const int row = RowAt(pos, &card, &play);
    TPosterModel* m = PosterModel();
    SetHover((row >= 0 && card && m) ? m->Row(row)->PID : QString(), play);
}

bool TPosterListView::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        ShowTitleTip(static_cast<QHelpEvent*>(e));
        // The event is consumed so the base view does not also show the ToolTipRole title for the
        // whole cell.
        return true;
    }
    const bool r = QListView::viewportEvent(e);
    // The viewport also changes size when the scroll bar comes or goes.
    if (e->type() == QEvent::Resize) emit ViewportResized();
    return r;
}
