/*
 * Paints one poster card. PaintPosterItem draws the ripple background, then the poster picture or
 * a grey placeholder, the play button while the item is hot, and the caption with the year at the
 * right and the title elided before it. TPosterDelegate::paint takes the row from the model, asks
 * the cache for a picture sized in device pixels to the poster rect, and paints; a row not yet
 * filled is painted grey and passed to OnApplyStyle. Every item gets FCell as its size.
 */
#include "uPosterDelegate.h"

#include "uPosterCache.h"
#include "uPosterGeometry.h"
#include "uPosterModel.h"
#include "uProType.h"
#include "uRippleRectangle.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace PosterStyle;

namespace {

void PaintPlayButton(QPainter& p, const QRectF& circle, bool hot)
{
    // "Circle1Style": a circle of the element's width (at most its height).
    const double d = std::min(circle.width(), circle.height());
    const QRectF c(circle.center().x() - d / 2, circle.center().y() - d / 2, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(hot ? 0x40E8E5E5 : 0x40000000));
    p.drawEllipse(c);
    // "PlayButton": a white play triangle with a drop shadow, margins 10, opacity 0.8.
    const QRectF area = circle.adjusted(10, 10, -10, -10);
    const double side = std::min(area.width(), area.height());
    // The triangle needs more than 2 px after the margins of 10; e.g. a circle 20 wide leaves
    // nothing to draw in.
    if (side <= 2) return;
    const QRectF sq(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    QPainterPath tri;
    // Corners are fractions of a centred square; for side 30 they are (6.6, 3.6), (27, 15) and
    // (6.6, 26.4) from its corner.
    tri.moveTo(sq.left() + side * 0.22, sq.top() + side * 0.12);
    tri.lineTo(sq.left() + side * 0.90, sq.center().y());
    tri.lineTo(sq.left() + side * 0.22, sq.bottom() - side * 0.12);
    tri.closeSubpath();
    p.save();
    p.setOpacity(p.opacity() * 0.8);
    // The shadow is filled 1.5 px lower first, so the white triangle lies over it.
    p.fillPath(tri.translated(0, 1.5), QColor(0, 0, 0, 90));
    p.fillPath(tri, Qt::white);
    p.restore();
}

// Draws the picture over the target, cutting what exceeds the target's aspect ratio.
void DrawCovering(QPainter& p, const QRectF& target, const QPixmap& pix)
{
    if (pix.isNull() || target.isEmpty()) return;
    const double tw = target.width(), th = target.height();
    const double pw = pix.width(), ph = pix.height();
    QRectF src(0, 0, pw, ph);
    // E.g. a 400x300 picture on a 200x300 target is wider: w = 300 * 200 / 300 = 200, so source x
    // 100 to 300 is drawn; a taller picture loses top and bottom alike.
    if (pw / ph > tw / th) {
        const double w = ph * tw / th;
        src = QRectF((pw - w) / 2, 0, w, ph);
    } else {
        const double h = pw * th / tw;
        src = QRectF(0, (ph - h) / 2, pw, h);
    }
    p.drawPixmap(target, pix, src);
}

} // namespace

void PaintPosterItem(QPainter& p, const QRectF& cell, const TPosterRow& row, const QPixmap* picture, bool landscape)
{
    const TPosterItemRects r = PosterItemRects(cell, landscape);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);

    // "ClientBg": the ripple rectangle.
    TRipplePaintParams bg;
    bg.rect = r.Card;
    bg.progress = row.RippleProgress;
    bg.startScale = 0.9;
    bg.rippleColor = row.RippleColor;
    bg.fill = QBrush(Qt::white);
    bg.xRadius = bg.yRadius = CardRadius;
    PaintRipple(p, bg);

    // "Poster".
    const QPainterPath posterPath = RoundedRectPath(r.Poster, row.PosterRadius, row.PosterRadius);
    // An unfilled row is flat grey whatever picture there is; a filled row without a picture draws
    // nothing here, so the white card shows.
    if (!row.Filled) {
        p.fillPath(posterPath, QColor::fromRgba(0xFFE0E0E0));
    } else if (picture && !picture->isNull()) {
        p.save();
        p.setClipPath(posterPath, Qt::IntersectClip);
        DrawCovering(p, r.Poster, *picture);
        p.restore();
    }

    // "ItemHot" with "Circle1Style" and "PlayButton".
    if (row.Hot) {
        QRectF circle = r.PlayCircle;
        const double w = std::clamp(row.PlayCircleWidth, 0.0, 50.0);
        // The width is clamped to 0..50 and centred; the circle keeps its top and height.
        circle = QRectF(circle.center().x() - w / 2, circle.top(), w, circle.height());
        PaintPlayButton(p, circle, row.PlayButtonHot);
    }

    // "BottomCaption": "MovieTitle" with its "Clicked" dot, and "Year" at the right.
    const QRectF cap = r.BottomCaption;
    QFont titleFont = p.font();
    titleFont.setPixelSize(15);
    QFont yearFont = p.font();
    yearFont.setPixelSize(13);
    double right = cap.right();
    if (!row.YearText.isEmpty()) {
        const QFontMetricsF fm(yearFont);
        // The year takes at least 50 px and ends 10 from the caption's right; the title stops 5 px
        // before it.
        const double yw = std::max(50.0, fm.horizontalAdvance(row.YearText) + 2);
        const QRectF yr(cap.right() - 10 - yw, cap.top(), yw, cap.height());
        p.setFont(yearFont);
        p.setPen(QColor::fromRgba(0xFF9B9B9B));
        p.drawText(yr, Qt::AlignRight | Qt::AlignVCenter, row.YearText);
        right = yr.left() - 5;
    }
    double left = cap.left() + 10;
    if (row.ShowClickedDot) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(0xFFF42020));
        p.drawEllipse(QRectF(left, cap.center().y() - 3.5, 7, 7));
        // The dot is 7 px with a gap of 5 before the title.
        left += 7 + 5;
    }
    // With no room left the title is not drawn.
    if (right > left) {
        const QFontMetricsF fm(titleFont);
        const QString text = fm.elidedText(row.Title, Qt::ElideRight, right - left);
        p.setFont(titleFont);
        p.setPen(QColor::fromRgba(0xFF333333));
        p.drawText(QRectF(left, cap.top(), right - left, cap.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    p.restore();
}

TPosterDelegate::TPosterDelegate(TPosterModel* model, TPosterCache* cache, QObject* parent)
    : QStyledItemDelegate(parent), FModel(model), FCache(cache)
{
}

void TPosterDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    TPosterRow* row = FModel->MutableRow(index.row());
    // A row index the model does not give back paints nothing.
    if (!row) return;
    const bool landscape = PosterLandscape.load();
    const QPixmap* pic = nullptr;
    if (row->Filled && !row->PosterFile.isEmpty()) {
        const TPosterItemRects r = PosterItemRects(QRectF(option.rect), landscape);
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        // Sized in device pixels; e.g. a 150x225 poster at a ratio of 2 asks for 300x450.
        const QSize need(int(std::ceil(r.Poster.width() * dpr)), int(std::ceil(r.Poster.height() * dpr)));
        // Without CurrentGen the request is made for generation 0.
        pic = FCache->Picture(row->PosterFile, PosterSizeOf(landscape).Aspect, need, CurrentGen ? CurrentGen() : 0);
    }
    PaintPosterItem(*p, QRectF(option.rect), *row, pic, landscape);
    // Painted before it was filled: the item's style is applied (the wall starts at most
    // one fill per poster, so asking again while one is under way costs nothing).
    if (!row->Filled && OnApplyStyle) OnApplyStyle(row->PID);
}

QSize TPosterDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The same size for every item, whatever its index.
    return FCell;
}
