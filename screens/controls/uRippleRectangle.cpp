/*
 * Draws and animates a rounded rectangle with a hover ripple that grows from its centre.
 * RoundedRectPath builds outlines with any subset of rounded corners, RippleColorAt fades the
 * ripple colour by progress, and PaintRipple combines them for one set of parameters.
 * TRippleRectangle keeps those parameters as fields and copies them into a TRipplePaintParams on
 * each paint. One QPropertyAnimation drives its RippleProgress property toward 1 on enter and
 * toward 0 on leave, and each change repaints the widget.
 */
#include "uRippleRectangle.h"

#include <QCursor>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>
#include <cmath>

// Each radius is clamped to half its side so arcs never overlap; a 100x40 rect with radii 30,30
// gets rx 30 and ry 20. Zero radii or no corner bits give a plain rectangle.
QPainterPath RoundedRectPath(const QRectF& r, qreal xRadius, qreal yRadius, unsigned corners)
{
    QPainterPath path;
    if (r.isEmpty()) return path;
    const qreal rx = std::clamp(xRadius, qreal(0), r.width() / 2);
    const qreal ry = std::clamp(yRadius, qreal(0), r.height() / 2);
    if (rx <= 0 || ry <= 0 || corners == 0) {
        path.addRect(r);
        return path;
    }
    if (corners == crnAll) {
        path.addRoundedRect(r, rx, ry);
        return path;
    }
    // A rounded corner is a 90 degree arc in the 2rx by 2ry box at that corner, swept negatively;
    // the lineTo before it ends where the arc starts, and a square corner goes straight to the
    // corner point.
    const qreal l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
    // Clockwise from the top-left corner.
    if (corners & crnTopLeft) {
        path.moveTo(l, t + ry);
        path.arcTo(QRectF(l, t, 2 * rx, 2 * ry), 180, -90);
    } else {
        path.moveTo(l, t);
    }
    if (corners & crnTopRight) {
        path.lineTo(rt - rx, t);
        path.arcTo(QRectF(rt - 2 * rx, t, 2 * rx, 2 * ry), 90, -90);
    } else {
        path.lineTo(rt, t);
    }
    if (corners & crnBottomRight) {
        path.lineTo(rt, b - ry);
        path.arcTo(QRectF(rt - 2 * rx, b - 2 * ry, 2 * rx, 2 * ry), 0, -90);
    } else {
        path.lineTo(rt, b);
    }
    if (corners & crnBottomLeft) {
        path.lineTo(l + rx, b);
        path.arcTo(QRectF(l, b - 2 * ry, 2 * rx, 2 * ry), 270, -90);
    } else {
        path.lineTo(l, b);
    }
    path.closeSubpath();
    return path;
}

QColor RippleColorAt(const QColor& color, qreal progress, bool hasFill)
{
    QColor c = color;
    const qreal a = color.alpha() * progress;
    // Alpha 255 at progress 0.5 gives 127.5, which becomes 128 over a fill and 127 without one;
    // the clamp keeps the result in 0..255.
    int alpha = hasFill ? int(std::lround(a)) : int(std::trunc(a));
    c.setAlpha(std::clamp(alpha, 0, 255));
    return c;
}

void PaintRipple(QPainter& p, const TRipplePaintParams& q)
{
    const QRectF R = q.rect;
    if (R.isEmpty()) return;
    const bool hasFill = q.fill.style() != Qt::NoBrush;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setOpacity(p.opacity() * q.opacity);
    p.setPen(Qt::NoPen);
    // Progress picks a state: 0 or less draws only the fill, between 0 and 1 only the fading
    // ripple, and 1 or more the full shape in the ripple colour when a fill is set.
    const qreal P = q.progress;
    if (P >= 1) {
        if (hasFill) p.fillPath(RoundedRectPath(R, q.xRadius, q.yRadius, q.corners), q.rippleColor);
    } else if (P > 0) {
        // The scale runs linearly from startScale to 1: startScale 0.2 at P 0.5 gives s 0.6, so a
        // 100x40 rect yields a centred 60x24 shape with radii scaled by 0.6.
        const qreal s = q.startScale + (1 - q.startScale) * P;
        const QSizeF size(R.width() * s, R.height() * s);
        const QRectF r2(R.center().x() - size.width() / 2, R.center().y() - size.height() / 2, size.width(),
                        size.height());
        p.fillPath(RoundedRectPath(r2, q.xRadius * s, q.yRadius * s, q.corners), RippleColorAt(q.rippleColor, P, hasFill));
    } else {
        if (hasFill) p.fillPath(RoundedRectPath(R, q.xRadius, q.yRadius, q.corners), q.fill);
    }
    // The stroke goes on last, inset by half the pen width so the whole line stays inside rect.
    if (q.stroke.style() != Qt::NoPen) {
        const qreal half = q.stroke.widthF() / 2;
        p.setPen(q.stroke);
        p.setBrush(Qt::NoBrush);
        p.drawPath(RoundedRectPath(R.adjusted(half, half, -half, -half), q.xRadius, q.yRadius, q.corners));
    }
    p.restore();
}

// ---------------------------------------------------------------- TRippleRectangle

TRippleRectangle::TRippleRectangle(QWidget* owner) : QWidget(owner)
{
    // Hover and mouse tracking make Qt deliver the enter and leave events that start the
    // animations.
    setAttribute(Qt::WA_Hover, true);
    setMouseTracking(true);
    FLeaveCheckTimer = new QTimer(this);
    FLeaveCheckTimer->setInterval(50);
    FLeaveCheckTimer->setSingleShot(false);
    connect(FLeaveCheckTimer, &QTimer::timeout, this, &TRippleRectangle::LeaveCheckTimerTimer);
}

TRippleRectangle::~TRippleRectangle()
{
    // The member is cleared before deletion because LeaveCheckTimerTimer tests it for null; the
    // animation is stopped before it is deleted.
    QTimer* t = FLeaveCheckTimer;
    FLeaveCheckTimer = nullptr;
    delete t;
    if (QPropertyAnimation* a = FAnimation.data()) {
        FAnimation = nullptr;
        a->stop();
        delete a;
    }
}

void TRippleRectangle::SetRippleProgress(qreal v)
{
    if (v == FRippleProgress) return;
    FRippleProgress = v;
    update();
}

void TRippleRectangle::SetStartScale(qreal v)
{
    FStartScale = std::clamp(v, qreal(0), qreal(1));
    update();
}

void TRippleRectangle::SetRippleColor(const QColor& v)
{
    if (v != FRippleColor) FRippleColor = v;
}

void TRippleRectangle::SetFill(const QBrush& b)
{
    FFill = b;
    update();
}

void TRippleRectangle::SetStroke(const QPen& p)
{
    FStroke = p;
    update();
}

void TRippleRectangle::SetRadius(qreal x, qreal y)
{
    FXRadius = x;
    FYRadius = y;
    update();
}

void TRippleRectangle::SetCorners(unsigned c)
{
    FCorners = c;
    update();
}

void TRippleRectangle::SetOpacity(qreal o)
{
    FOpacity = o;
    update();
}

QPropertyAnimation* TRippleRectangle::GetRippleAnimation()
{
    if (!FAnimation) {
        FAnimation = new QPropertyAnimation(this, "RippleProgress", this);
        FAnimation->setDuration(int(std::lround(FRippleDuration * 1000)));
        FAnimation->setEasingCurve(QEasingCurve::Linear);
    }
    return FAnimation;
}

void TRippleRectangle::ExecEnterAnimation()
{
    FAnimating = true;
    QPropertyAnimation* a = GetRippleAnimation();
    // Each run starts from the current progress, so a leave during the grow reverses from where it
    // is; the duration is reread in seconds, 0.3 giving 300 ms.
    a->stop();
    a->setStartValue(FRippleProgress);
    a->setEndValue(qreal(1.0));
    a->setDuration(int(std::lround(FRippleDuration * 1000)));
    a->setEasingCurve(QEasingCurve::Linear);
    a->start();
}

void TRippleRectangle::ExecLeaveAnimation()
{
    QPropertyAnimation* a = GetRippleAnimation();
    a->stop();
    a->setStartValue(FRippleProgress);
    a->setEndValue(qreal(0.0));
    a->setDuration(int(std::lround(FRippleDuration * 1000)));
    a->setEasingCurve(QEasingCurve::Linear);
    a->start();
    FAnimating = false;
}

void TRippleRectangle::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    if (FActiveRipple) ExecEnterAnimation();
}

void TRippleRectangle::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    if (FActiveRipple) ExecLeaveAnimation();
}

void TRippleRectangle::LeaveCheckTimerTimer()
{
    // The timer stops on its first tick, so each start gives one check, and the leave animation
    // runs only if the cursor is outside rect().
    if (FLeaveCheckTimer) FLeaveCheckTimer->stop();
    const QPoint local = mapFromGlobal(QCursor::pos());
    if (!rect().contains(local)) ExecLeaveAnimation();
}

void TRippleRectangle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    TRipplePaintParams q;
    q.rect = QRectF(rect());
    q.progress = FRippleProgress;
    q.startScale = FStartScale;
    q.rippleColor = FRippleColor;
    q.fill = FFill;
    q.stroke = FStroke;
    q.xRadius = FXRadius;
    q.yRadius = FYRadius;
    q.corners = FCorners;
    q.opacity = FOpacity;
    PaintRipple(p, q);
}
