#pragma once
// Where the pieces of the poster wall's top bar go, without widgets: the three bands
// (logo strip, navigation rows, sort bar) at their full heights, whatever height the bar
// has at the moment (the bar clips them while it is collapsed or moving), and the search
// bar between the class bar and the buttons at the right of the logo strip.
#include <QRect>

class TTopBarLayout {
public:
    static constexpr int LogoStripHeight = 72;
    static constexpr int SortBarHeight = 43;
    // Space kept between the search bar and its neighbours.
    static constexpr int SearchGap = 10;

    struct TBands {
        QRect logoStrip;
        QRect navigation; // empty while the navigation rows are hidden
        QRect sortBar;
    };
    // The bands of a bar of the given width whose navigation area is navHeight high.
    static TBands Bands(int width, int navHeight, bool navVisible);
    // Full height of the expanded bar: the bands plus the line under the navigation rows.
    static int ExpandedHeight(int navHeight, bool navVisible);

    struct TSearchPlace {
        int left = 0;
        int width = 0;
        bool fits = false; // the search bar keeps at least its narrowest width
    };
    // The search bar centred on a strip stripWidth wide; pushed right of the class bar
    // when that reaches it (classRight + SearchGap + 1), moved left or narrowed (down to
    // minWidth) so that it ends SearchGap before buttonsLeft.
    static TSearchPlace PlaceSearchBar(int stripWidth, int classRight, int buttonsLeft, int preferredWidth,
                                       int minWidth);
};
