#include "uPosterGeometry.h"

#include "uProType.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

using namespace PosterStyle;

TPosterSize PosterSizeOf(bool landscape)
{
    if (landscape) return {294, 201, 1.7777778};
    return {203, 318, 0.8333333};
}

double PosterItemWidth() { return PosterSizeOf(PosterLandscape.load()).ItemWidth; }
double PosterItemHeight() { return PosterSizeOf(PosterLandscape.load()).ItemHeight; }
double PosterAspect() { return PosterSizeOf(PosterLandscape.load()).Aspect; }

double WallRound(double v)
{
    // nearbyint rounds in the current mode, which is to nearest with ties to even.
    const int old = std::fegetround();
    if (old != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    if (old != FE_TONEAREST) std::fesetround(old);
    return r;
}

int WallColumns(bool landscape, double listWidth)
{
    const int c = int(WallRound(listWidth / PosterSizeOf(landscape).ItemWidth));
    return std::max(c, 1);
}

double WallItemHeight(bool landscape, double listWidth, int columns)
{
    if (landscape && columns > 0) return (listWidth / columns - 14) * 9 / 16 + 47;
    return PosterSizeOf(landscape).ItemHeight + 4;
}

int WallPageSize(bool landscape, double listHeight, int columns)
{
    const double rows = WallRound(listHeight / (PosterSizeOf(landscape).ItemHeight + 15) + 10);
    return int(rows) * std::max(columns, 1);
}

TPosterItemRects PosterItemRects(const QRectF& cell, bool landscape)
{
    TPosterItemRects r;
    if (landscape) {
        // The card fills its cell (the cell height follows the poster's 16:9 picture).
        r.Card = cell.adjusted(CardGap, CardGap / 2, -CardGap, -CardGap / 2);
    } else {
        // The design's card, centred, made smaller when the cell is narrower.
        const double s = std::min({1.0, (cell.width() - 2 * CardGap) / StyleWidth,
                                   (cell.height() - 2 * CardGap) / StyleHeight});
        const QSizeF size(StyleWidth * s, StyleHeight * s);
        r.Card = QRectF(cell.center().x() - size.width() / 2, cell.center().y() - size.height() / 2, size.width(),
                        size.height());
    }
    const QRectF c = r.Card;
    r.BottomCaption = QRectF(c.left() + PosterMargin, c.bottom() - CaptionHeight, c.width() - 2 * PosterMargin,
                             CaptionHeight);
    r.Poster = QRectF(c.left() + PosterMargin, c.top() + PosterMargin, c.width() - 2 * PosterMargin,
                      c.height() - CaptionHeight - 2 * PosterMargin);
    // "Circle1Style" is centred in the poster below its top margin; its full width is 50.
    const double top = r.Poster.top() + CircleTopMargin;
    const double cy = top + (r.Poster.bottom() - top) / 2;
    r.PlayCircle = QRectF(r.Poster.center().x() - 25, cy - CircleHeight / 2, 50, CircleHeight);
    return r;
}
