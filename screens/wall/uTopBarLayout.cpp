/*
 * Stacks the bar's bands from the top and places the search bar between the class bar and the
 * buttons.
 */
#include "uTopBarLayout.h"

#include <algorithm>

TTopBarLayout::TBands TTopBarLayout::Bands(int width, int navHeight, bool navVisible)
{
    TBands b;
    b.logoStrip = QRect(0, 0, width, LogoStripHeight);
    int y = LogoStripHeight;
    if (navVisible) {
        b.navigation = QRect(0, y, width, std::max(0, navHeight));
        y += std::max(0, navHeight);
    }
    // One pixel is skipped for the line under the navigation rows, matching the +1 in
    // ExpandedHeight.
    b.sortBar = QRect(0, y + 1, width, SortBarHeight);
    return b;
}

int TTopBarLayout::ExpandedHeight(int navHeight, bool navVisible)
{
    return LogoStripHeight + (navVisible ? std::max(0, navHeight) : 0) + 1 + SortBarHeight;
}

TTopBarLayout::TSearchPlace TTopBarLayout::PlaceSearchBar(int stripWidth, int classRight, int buttonsLeft,
                                                          int preferredWidth, int minWidth)
{
    TSearchPlace p;
    p.width = preferredWidth;
    p.left = (stripWidth - preferredWidth) / 2;
    // Example: strip 800, preferred 300, classRight 300, buttonsLeft 600, minWidth 200. Centring
    // gives left 250, leftmost 311 raises it to 311, rightmost is 590, width shrinks to 279, and
    // fits is true.
    const int leftmost = classRight + SearchGap + 1;
    if (leftmost > p.left) p.left = leftmost;
    const int rightmost = buttonsLeft - SearchGap;
    if (p.left + p.width > rightmost) {
        p.left = std::max(leftmost, rightmost - p.width);
        p.width = std::min(p.width, rightmost - p.left);
    }
    p.fits = p.width >= minWidth;
    p.width = std::max(p.width, minWidth);
    return p;
}
