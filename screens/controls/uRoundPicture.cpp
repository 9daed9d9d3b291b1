/*
 * Draws an image stretched over the whole widget and clipped to a rounded rectangle of radius
 * FRadius, or a flat placeholder colour while no image is set.
 */
#include "uRoundPicture.h"

#include <QPainter>
#include <QPainterPath>

TRoundPicture::TRoundPicture(QWidget* parent, qreal radius) : QWidget(parent), FRadius(radius)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void TRoundPicture::SetPicture(const QImage& picture)
{
    FPicture = picture;
    update();
}

double TRoundPicture::Ratio() const
{
    // Guards the division before the widget has any height.
    return height() > 0 ? double(width()) / height() : 0.675;
}

void TRoundPicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), FRadius, FRadius);
    p.setClipPath(clip);
    if (FPicture.isNull())
        p.fillRect(rect(), QColor(0xE6, 0xE7, 0xE9));
    else
        p.drawImage(QRectF(rect()), FPicture);
}
