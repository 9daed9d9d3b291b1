/*
 * Draws twelve dots on a ring and moves the highlight one dot every 80 ms, with the timer running
 * only between show and hide events.
 */
#include "uLoadingSpinner.h"

#include "uPalette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

TLoadingSpinner::TLoadingSpinner(QWidget* parent) : QWidget(parent)
{
    FTimer.setInterval(80);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        FStep = (FStep + 1) % 12;
        update();
    });
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TLoadingSpinner::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    FTimer.start();
}

void TLoadingSpinner::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    FTimer.stop();
}

void TLoadingSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const double r = std::min(width(), height()) / 2.0 - 6;
    for (int i = 0; i < 12; ++i) {
        const double a = (i * 30.0 - 90.0) * M_PI / 180.0;
        // Age counts how many steps ago dot i was the head. With FStep 2, dot 2 has age 0 and full
        // alpha, and dot 1 has age 1 and alpha about 0.92. The oldest dots stop at an alpha of
        // 0.15.
        const int age = (FStep - i + 12) % 12;
        QColor col = QColor::fromRgba(Palette::Brand);
        col.setAlphaF(std::max(0.15, 1.0 - age / 12.0));
        p.setPen(Qt::NoPen);
        p.setBrush(col);
        const double dot = 3.0 + (age == 0 ? 1.5 : 0.0);
        p.drawEllipse(QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a)), dot, dot);
    }
}
