/*
 * Implements the shared transitions: fixed in and out durations for each kind, the point just
 * outside an area where a slide starts or ends, snapshots of part of a widget, and a 0-to-1 driver
 * built on QVariantAnimation. LeaveWithGhost puts a TGhost carrying a snapshot where a widget was.
 * It fades the ghost for DefaultAni or slides it past the parent's edge, then deletes it before
 * calling done.
 */
#include "uFrameAnimation.h"

#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

namespace FrameAni {

int InDurationMs(TFrameAniType ani)
{
    switch (ani) {
    case TFrameAniType::None: return 0;
    case TFrameAniType::DefaultAni: return 180;
    case TFrameAniType::BottomMoveInOut:
    case TFrameAniType::RightSlideMenu: return 260;
    }
    return 0;
}

int OutDurationMs(TFrameAniType ani)
{
    switch (ani) {
    case TFrameAniType::None: return 0;
    case TFrameAniType::DefaultAni: return 160;
    case TFrameAniType::BottomMoveInOut:
    case TFrameAniType::RightSlideMenu: return 220;
    }
    return 0;
}

QPoint OffscreenPos(TFrameAniType ani, const QRect& geo, const QRect& area)
{
    switch (ani) {
    // The point just past the area's lower edge. For an area at y 0 with height 600, bottom() is
    // 599, so the widget sits at y 600, fully outside, and only y changes.
    case TFrameAniType::BottomMoveInOut: return {geo.x(), area.bottom() + 1};
    case TFrameAniType::RightSlideMenu: return {area.right() + 1, geo.y()};
    default: return geo.topLeft();
    }
}

QPixmap Snapshot(QWidget* widget, const QRect& area, TFrameAniType ani)
{
    if (ani == TFrameAniType::None || !widget || !widget->isVisible() || area.isEmpty()) return {};
    return widget->grab(area);
}

QVariantAnimation* Run(QObject* owner, int ms, QEasingCurve::Type curve, std::function<void(qreal)> step,
                       std::function<void()> done)
{
    auto* a = new QVariantAnimation(owner);
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    a->setDuration(ms);
    a->setEasingCurve(curve);
    QObject::connect(a, &QVariantAnimation::valueChanged, a, [step](const QVariant& v) {
        if (step) step(v.toReal());
    });
    QObject::connect(a, &QAbstractAnimation::finished, a, [done] {
        if (done) done();
    });
    // Applies the first value before the first timer tick, so the ghost or page is in its starting
    // place when the animation begins.
    if (step) step(0.0);
    // The animation deletes itself once finished, so a caller that keeps the returned pointer must
    // guard it, as TFrameView does with a QPointer.
    a->start(QAbstractAnimation::DeleteWhenStopped);
    return a;
}

void Complete(QVariantAnimation* animation)
{
    // Setting the time to the duration emits the last value and finishes the animation, so step(1)
    // and done run now; a null or stopped animation is left alone.
    if (animation && animation->state() == QAbstractAnimation::Running)
        animation->setCurrentTime(animation->duration());
}

TGhost::TGhost(QWidget* parent, const QPixmap& picture, const QRect& geometry)
    : QWidget(parent), FPicture(picture)
{
    // The ghost lies over live widgets during a transition, so clicks pass through it to what is
    // below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(geometry);
}

void TGhost::SetOpacity(qreal opacity)
{
    FOpacity = opacity;
    update();
}

void TGhost::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(FOpacity);
    p.drawPixmap(rect(), FPicture);
}

void LeaveWithGhost(QWidget* parent, const QPixmap& picture, const QRect& geo, TFrameAniType ani,
                    std::function<void()> done)
{
    if (!parent || picture.isNull() || ani == TFrameAniType::None) {
        if (done) done();
        return;
    }
    auto* g = new TGhost(parent, picture, geo);
    g->show();
    g->raise();
    const int ms = OutDurationMs(ani);
    // The ghost is hidden and queued for deletion before done runs, so done never sees it on
    // screen.
    auto finish = [g, done] {
        g->hide();
        g->deleteLater();
        if (done) done();
    };
    if (ani == TFrameAniType::DefaultAni) {
        Run(g, ms, QEasingCurve::InQuad, [g](qreal t) { g->SetOpacity(1.0 - t); }, finish);
    } else {
        const QPoint from = geo.topLeft();
        const QPoint to = OffscreenPos(ani, geo, parent->rect());
        Run(g, ms, QEasingCurve::InCubic,
            [g, from, to](qreal t) { g->move(from + (to - from) * t); }, finish);
    }
}

} // namespace FrameAni
