#pragma once
// A rectangle with a hover ripple: when the pointer enters, a rectangle of the ripple
// colour grows from the centre until it covers the control; when it leaves, the ripple
// shrinks back and the control's own fill returns.
//
// The painting is a free function so that painted list items (the poster wall) look the
// same as the control without being widgets.
#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QPen>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class QPainter;
class QPropertyAnimation;
class QTimer;

// Which corners of a rectangle are rounded.
enum TCorner : unsigned { crnTopLeft = 1, crnTopRight = 2, crnBottomLeft = 4, crnBottomRight = 8, crnAll = 15 };

// The outline of a rectangle with rounded corners (only those in corners).
QPainterPath RoundedRectPath(const QRectF& r, qreal xRadius, qreal yRadius, unsigned corners = crnAll);

struct TRipplePaintParams {
    QRectF rect;               // the control's local rectangle
    qreal progress = 0;        // 0 (no ripple) .. 1 (covering)
    qreal startScale = 0;      // size of the ripple at the start, fraction of the rectangle
    QColor rippleColor = QColor::fromRgba(0xFFEBE2DD);
    QBrush fill;               // Qt::NoBrush: no fill
    QPen stroke = QPen(Qt::NoPen);
    qreal xRadius = 0, yRadius = 0;
    unsigned corners = crnAll;
    qreal opacity = 1;         // the control's absolute opacity
};

// The ripple colour at progress P (0 < P < 1): its alpha multiplied by P, rounded when the
// control has a fill, truncated when it has none.
QColor RippleColorAt(const QColor& color, qreal progress, bool hasFill);

void PaintRipple(QPainter& p, const TRipplePaintParams& params);

class TRippleRectangle : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal RippleProgress READ RippleProgress WRITE SetRippleProgress)
    Q_PROPERTY(qreal StartScale READ StartScale WRITE SetStartScale)
    Q_PROPERTY(QColor RippleColor READ RippleColor WRITE SetRippleColor)
    Q_PROPERTY(qreal RippleDuration READ RippleDuration WRITE SetRippleDuration)
    Q_PROPERTY(bool ActiveRipple READ ActiveRipple WRITE SetActiveRipple)

public:
    explicit TRippleRectangle(QWidget* owner = nullptr);
    ~TRippleRectangle() override;

    qreal RippleProgress() const { return FRippleProgress; }
    void SetRippleProgress(qreal v);
    qreal StartScale() const { return FStartScale; }
    void SetStartScale(qreal v);
    QColor RippleColor() const { return FRippleColor; }
    void SetRippleColor(const QColor& v);
    qreal RippleDuration() const { return FRippleDuration; }
    void SetRippleDuration(qreal v) { FRippleDuration = v; }
    bool ActiveRipple() const { return FActiveRipple; }
    void SetActiveRipple(bool v) { FActiveRipple = v; }
    bool Animating() const { return FAnimating; }

    // The rectangle's own look.
    QBrush Fill() const { return FFill; }
    void SetFill(const QBrush& b);
    QPen Stroke() const { return FStroke; }
    void SetStroke(const QPen& p);
    qreal XRadius() const { return FXRadius; }
    qreal YRadius() const { return FYRadius; }
    void SetRadius(qreal x, qreal y);
    unsigned Corners() const { return FCorners; }
    void SetCorners(unsigned c);
    qreal Opacity() const { return FOpacity; }
    void SetOpacity(qreal o);

    // Start the enter or the leave animation, whatever ActiveRipple says.
    void ExecEnterAnimation();
    void ExecLeaveAnimation();

    // The animation of RippleProgress; created on first use.
    QPropertyAnimation* GetRippleAnimation();
    QTimer* LeaveCheckTimer() const { return FLeaveCheckTimer; }

protected:
    void enterEvent(QEnterEvent* e) override; // DoMouseEnter
    void leaveEvent(QEvent* e) override;      // DoMouseLeave
    void paintEvent(QPaintEvent* e) override; // Paint

private:
    void LeaveCheckTimerTimer();

    qreal FRippleProgress = 0;
    bool FAnimating = false;
    QPointer<QPropertyAnimation> FAnimation;
    qreal FStartScale = 0;
    QColor FRippleColor = QColor::fromRgba(0xFFEBE2DD);
    qreal FRippleDuration = 0.3;
    QTimer* FLeaveCheckTimer = nullptr;
    bool FActiveRipple = true;

    QBrush FFill = QBrush(Qt::white);
    QPen FStroke = QPen(Qt::NoPen);
    qreal FXRadius = 0, FYRadius = 0;
    unsigned FCorners = crnAll;
    qreal FOpacity = 1;
};
