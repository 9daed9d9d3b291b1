/*
 * Implements the track bar: the value stays within 0 to Max and is mapped to an x by XOf and back
 * by ValueAt. Painting draws the track, a highlight up to the value and the thumb. A left press on
 * the thumb, or on the track when drag-from-track is set, starts a drag; moves then set the value
 * and the release sets the last one and ends the drag. Every pointer event is also passed on as a
 * signal.
 */
#include "uTrackBar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

TTrackBar::TTrackBar(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
}

void TTrackBar::SetValue(double v)
{
    // With Max 100, v = 150 becomes 100 and v = -5 becomes 0; the std::max keeps the upper bound
    // from falling below the lower one.
    v = std::clamp(v, 0.0, std::max(0.0, FMax));
    if (v == FValue) return;
    // The old x is taken before FValue changes, so both ends of the moved highlight get repainted.
    const double before = XOf(FValue);
    FValue = v;
    UpdateBetween(before, XOf(FValue));
    emit Changed();
}

void TTrackBar::UpdateBetween(double x0, double x1)
{
    // Only the end of the highlight (with its rounding) and the thumb around it change.
    const double pad = std::max(ThumbDiameter(), double(FTrackHeight)) / 2 + 2;
    // Example: height 20 gives a thumb of 13, so pad = 6.5 + 2 = 8.5; a move from x 40 to 60
    // repaints x 31 to 69.
    const int left = int(std::floor(std::min(x0, x1) - pad));
    const int right = int(std::ceil(std::max(x0, x1) + pad));
    update(QRect(left, 0, right - left, height()));
}

void TTrackBar::SetMax(double m)
{
    FMax = std::max(0.0, m);
    // Changed is emitted only when the value had to be clamped; the whole bar repaints because
    // every x scales with Max.
    if (FValue > FMax) {
        FValue = FMax;
        emit Changed();
    }
    update();
}

void TTrackBar::SetThumbVisible(bool v)
{
    if (v == FThumbVisible) return;
    FThumbVisible = v;
    update();
}

void TTrackBar::SetTrackHeight(int h)
{
    if (h == FTrackHeight) return;
    FTrackHeight = h;
    update();
}

void TTrackBar::SetColors(const QColor& track, const QColor& highlight, const QColor& thumb)
{
    FTrack = track;
    FHighlight = highlight;
    FThumb = thumb;
    update();
}

double TTrackBar::ThumbDiameter() const
{
    return std::min<double>(height(), 13.0);
}

double TTrackBar::XOf(double value) const
{
    // With no Max or no width every value sits at x 0, so the highlight is empty.
    if (FMax <= 0 || width() <= 0) return 0;
    return std::clamp(value / FMax, 0.0, 1.0) * width();
}

double TTrackBar::ValueAt(double x) const
{
    if (width() <= 0) return 0;
    return std::clamp(x / width(), 0.0, 1.0) * FMax;
}

QRectF TTrackBar::ThumbRect() const
{
    const double d = ThumbDiameter();
    // The thumb centre is clamped so the whole thumb stays inside the bar, even when the bar is
    // narrower than the thumb.
    const double cx = std::clamp(XOf(FValue), d / 2, std::max(d / 2, width() - d / 2));
    return QRectF(cx - d / 2, (height() - d) / 2, d, d);
}

void TTrackBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A radius of half the height gives the track and the highlight round ends.
    const double th = std::min(FTrackHeight, height());
    const QRectF track(0, (height() - th) / 2, width(), th);
    p.setPen(Qt::NoPen);
    p.setBrush(FTrack);
    p.drawRoundedRect(track, th / 2, th / 2);
    p.setBrush(FHighlight);
    p.drawRoundedRect(QRectF(track.left(), track.top(), XOf(FValue), th), th / 2, th / 2);
    if (FThumbVisible) {
        p.setBrush(FThumb);
        p.drawEllipse(ThumbRect());
    }
}

void TTrackBar::mousePressEvent(QMouseEvent* e)
{
    const double x = e->position().x();
    // The thumb's hit area reaches 2 pixels beyond the drawn circle on each side.
    const bool onThumb = FThumbVisible && ThumbRect().adjusted(-2, -2, 2, 2).contains(e->position());
    emit MouseDown(e->button(), x, onThumb);
    if (e->button() == Qt::LeftButton && (onThumb || FDragFromTrack)) FDragging = true;
    e->accept();
}

void TTrackBar::mouseMoveEvent(QMouseEvent* e)
{
    const double x = e->position().x();
    // MouseMove is emitted on every move, not only during a drag, because mouse tracking is on.
    if (FDragging) SetValue(ValueAt(x));
    emit MouseMove(x);
    e->accept();
}

void TTrackBar::mouseReleaseEvent(QMouseEvent* e)
{
    const double x = e->position().x();
    if (FDragging && e->button() == Qt::LeftButton) {
        SetValue(ValueAt(x));
        FDragging = false;
    }
    emit MouseUp(x);
    e->accept();
}

void TTrackBar::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    emit MouseEnter(e->position().x());
}

void TTrackBar::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    emit MouseLeave();
}
