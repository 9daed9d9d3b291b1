// The ripple rectangle: its painting at each stage of the ripple and its animations.
#include "uRippleRectangle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

namespace {

// Paints a 100 x 80 rectangle (square corners, so pixels can be checked exactly) on a
// transparent image.
QImage Render(qreal startScale, qreal progress, bool fill, bool stroke = false)
{
    QImage img(100, 80, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    TRipplePaintParams q;
    q.rect = QRectF(0, 0, 100, 80);
    q.progress = progress;
    q.startScale = startScale;
    q.rippleColor = QColor::fromRgba(0xFF204080);
    q.fill = fill ? QBrush(QColor::fromRgba(0xFF00FF00)) : QBrush(Qt::NoBrush);
    q.stroke = stroke ? QPen(QColor::fromRgba(0xFFFF0000), 2) : QPen(Qt::NoPen);
    PaintRipple(p, q);
    p.end();
    return img;
}

} // namespace

TEST(RippleRectangle, PaintingAtEachStageOfTheRipple)
{
    struct Case {
        const char* name;
        qreal startScale, progress;
        bool fill;
        QPoint inside;      // a pixel the ripple covers
        QPoint outside;     // a pixel it leaves alone (-1: none)
        QRgb insideColor;   // expected colour (with alpha) there
        QRgb outsideColor;
    } cases[] = {
        // Halfway from StartScale 0: a rectangle of half the size, centred, alpha halved
        // (rounded with a fill, truncated without).
        {"half, filled", 0, 0.5, true, {50, 40}, {20, 15}, qRgba(0x20, 0x40, 0x80, 128), qRgba(0, 0, 0, 0)},
        {"half, no fill", 0, 0.5, false, {50, 40}, {20, 15}, qRgba(0x20, 0x40, 0x80, 127), qRgba(0, 0, 0, 0)},
        // StartScale 0.9 halfway: 95 % of the size (2.5 px left free at each side).
        {"start 0.9", 0.9, 0.5, true, {3, 40}, {1, 40}, qRgba(0x20, 0x40, 0x80, 128), qRgba(0, 0, 0, 0)},
        // Covered: the ripple colour over everything, but nothing without a fill.
        {"covered, filled", 0, 1, true, {1, 1}, {-1, -1}, qRgba(0x20, 0x40, 0x80, 255), 0},
        {"covered, no fill", 0, 1, false, {50, 40}, {-1, -1}, qRgba(0, 0, 0, 0), 0},
        // At rest: the own fill, or nothing.
        {"rest, filled", 0, 0, true, {50, 40}, {-1, -1}, qRgba(0, 255, 0, 255), 0},
        {"rest, no fill", 0, 0, false, {50, 40}, {-1, -1}, qRgba(0, 0, 0, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = Render(c.startScale, c.progress, c.fill);
        const QRgb in = img.pixel(c.inside);
        EXPECT_EQ(qAlpha(in), qAlpha(c.insideColor));
        if (qAlpha(c.insideColor) > 0) {
            // Colour channels within the rounding of premultiplied painting.
            EXPECT_NEAR(qRed(in), qRed(c.insideColor), 1);
            EXPECT_NEAR(qGreen(in), qGreen(c.insideColor), 1);
            EXPECT_NEAR(qBlue(in), qBlue(c.insideColor), 1);
        }
        if (c.outside.x() >= 0) {
            EXPECT_EQ(img.pixel(c.outside), c.outsideColor);
        }
    }
    // Half size exactly: the ripple spans x 25..74 and y 20..59.
    const QImage half = Render(0, 0.5, true);
    EXPECT_EQ(qAlpha(half.pixel(25, 20)), 128);
    EXPECT_EQ(qAlpha(half.pixel(74, 59)), 128);
    EXPECT_EQ(qAlpha(half.pixel(24, 40)), 0);
    EXPECT_EQ(qAlpha(half.pixel(75, 40)), 0);
    EXPECT_EQ(qAlpha(half.pixel(50, 19)), 0);
    EXPECT_EQ(qAlpha(half.pixel(50, 60)), 0);
}

TEST(RippleRectangle, OutlineIsDrawnInEveryStage)
{
    for (qreal p : {0.0, 0.5, 1.0}) {
        const QImage img = Render(0, p, false, true);
        EXPECT_EQ(img.pixel(0, 40), qRgba(255, 0, 0, 255)) << p;
        EXPECT_EQ(qAlpha(img.pixel(50, 3)), 0) << p; // inside the outline: no fill
    }
}

TEST(RippleRectangle, PropertyDefaultsAndStartScaleIsClamped)
{
    TRippleRectangle r;
    EXPECT_EQ(r.RippleProgress(), 0);
    EXPECT_EQ(r.StartScale(), 0);
    EXPECT_EQ(r.RippleColor().rgba(), 0xFFEBE2DDu);
    EXPECT_DOUBLE_EQ(r.RippleDuration(), 0.3);
    EXPECT_TRUE(r.ActiveRipple());
    EXPECT_FALSE(r.LeaveCheckTimer()->isActive());
    EXPECT_EQ(r.LeaveCheckTimer()->interval(), 50);
    r.SetStartScale(1.5);
    EXPECT_EQ(r.StartScale(), 1);
    r.SetStartScale(-0.2);
    EXPECT_EQ(r.StartScale(), 0);
    r.SetStartScale(0.9);
    EXPECT_DOUBLE_EQ(r.StartScale(), 0.9);
}

TEST(RippleRectangle, LeavingMidwayShrinksFromWhereTheRippleStands)
{
    TRippleRectangle r;
    r.resize(100, 80);
    r.ExecEnterAnimation();
    QPropertyAnimation* a = r.GetRippleAnimation();
    ASSERT_EQ(a->state(), QAbstractAnimation::Running);
    EXPECT_EQ(a->duration(), 300);
    a->setCurrentTime(100);
    EXPECT_NEAR(r.RippleProgress(), 1.0 / 3, 1e-3);
    EXPECT_TRUE(r.Animating());

    r.ExecLeaveAnimation();
    EXPECT_FALSE(r.Animating());
    EXPECT_NEAR(a->startValue().toReal(), 1.0 / 3, 1e-3);
    EXPECT_EQ(a->endValue().toReal(), 0.0);
    EXPECT_EQ(a->duration(), 300); // the full duration for the way back too
    a->setCurrentTime(150);
    EXPECT_NEAR(r.RippleProgress(), 1.0 / 6, 1e-3);
    a->setCurrentTime(300);
    EXPECT_EQ(r.RippleProgress(), 0);
}

TEST(RippleRectangle, PointerStartsTheRippleOnlyWhenActive)
{
    for (bool active : {true, false}) {
        SCOPED_TRACE(active);
        TRippleRectangle r;
        r.resize(100, 80);
        r.SetActiveRipple(active);
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(&r, &enter);
        EXPECT_EQ(r.Animating(), active);
        if (active) {
            EXPECT_EQ(r.GetRippleAnimation()->state(), QAbstractAnimation::Running);
            EXPECT_EQ(r.GetRippleAnimation()->endValue().toReal(), 1.0);
        }
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&r, &leave);
        EXPECT_FALSE(r.Animating());
        if (!active) {
            // The pointer changes nothing, but the operation itself still animates.
            EXPECT_EQ(r.RippleProgress(), 0);
            r.ExecEnterAnimation();
            EXPECT_TRUE(r.Animating());
            EXPECT_EQ(r.GetRippleAnimation()->state(), QAbstractAnimation::Running);
        }
    }
}
