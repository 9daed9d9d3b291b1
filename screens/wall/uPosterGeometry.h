#pragma once
// Geometry of the poster wall: the poster sizes of both orientations, the columns, item
// height and page size of the list, and where the parts of one poster ("MovieItemStyle")
// lie inside its cell.
#include <QRectF>

// Design values of "MovieItemStyle".
namespace PosterStyle {
constexpr double StyleWidth = 209;
constexpr double StyleHeight = 281;
constexpr double CardGap = 4; // free space left between neighbouring cards
constexpr double PosterMargin = 7;
constexpr double CaptionHeight = 33;
constexpr double CardRadius = 14;
constexpr double CircleHeight = 70;
constexpr double CircleTopMargin = 33;
} // namespace PosterStyle

// Poster sizes of one orientation.
struct TPosterSize {
    double ItemWidth;  // PosterItemWidth
    double ItemHeight; // PosterItemHeight
    double Aspect;     // PosterAspect: width / height of the poster picture
};
TPosterSize PosterSizeOf(bool landscape);
// The sizes of the orientation PosterLandscape selects.
double PosterItemWidth();
double PosterItemHeight();
double PosterAspect();

// Round to the nearest integer, halves to even.
double WallRound(double v);
// Columns for a list this wide: width / PosterItemWidth rounded, at least 1.
int WallColumns(bool landscape, double listWidth);
// Item height: portrait PosterItemHeight + 4; landscape (width / columns - 14) * 9 / 16 + 47.
double WallItemHeight(bool landscape, double listWidth, int columns);
// Posters of a first page: the rows that fit in the height plus ten more, times columns.
int WallPageSize(bool landscape, double listHeight, int columns);

// Where the parts of one poster lie inside its cell ("MovieItemStyle").
struct TPosterItemRects {
    QRectF Card;          // "ClientBg"
    QRectF Poster;        // "Poster"
    QRectF BottomCaption; // "BottomCaption"
    QRectF PlayCircle;    // "Circle1Style" at its full width
};
TPosterItemRects PosterItemRects(const QRectF& cell, bool landscape);
