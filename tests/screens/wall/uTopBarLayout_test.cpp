// Where the top bar's pieces go, without widgets.
#include "uTopBarLayout.h"

#include <gtest/gtest.h>

TEST(TopBarLayout, BandsKeepTheirFullHeightsWhateverTheBarsHeight)
{
    const TTopBarLayout::TBands b = TTopBarLayout::Bands(1200, 221, true);
    EXPECT_EQ(b.logoStrip, QRect(0, 0, 1200, 72));
    EXPECT_EQ(b.navigation, QRect(0, 72, 1200, 221));
    EXPECT_EQ(b.sortBar, QRect(0, 294, 1200, 43));
    EXPECT_EQ(TTopBarLayout::ExpandedHeight(221, true), 337);
    // Offline the navigation rows are hidden: the sort bar follows the logo strip.
    const TTopBarLayout::TBands off = TTopBarLayout::Bands(1200, 221, false);
    EXPECT_TRUE(off.navigation.isEmpty());
    EXPECT_EQ(off.sortBar.top(), 73);
    EXPECT_EQ(TTopBarLayout::ExpandedHeight(221, false), 116);
}

TEST(TopBarLayout, SearchBarCentredThenPushedAsideThenNarrowed)
{
    struct Case {
        int strip, classRight, buttonsLeft, preferred, min;
        int left, width;
        bool fits;
    } cases[] = {
        // Room on both sides: centred.
        {1600, 500, 1400, 400, 250, 600, 400, true},
        // The class bar reaches the centre: just right of it.
        {1200, 450, 1000, 400, 250, 461, 400, true},
        // The buttons at the right too: moved left as far as the class bar lets it, then
        // narrowed to end 10 before the buttons.
        {1000, 450, 800, 400, 250, 461, 329, true},
        // Narrower than its smallest width: does not fit (the caller gives up more room).
        {1000, 560, 800, 400, 250, 571, 250, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strip);
        const auto p = TTopBarLayout::PlaceSearchBar(c.strip, c.classRight, c.buttonsLeft, c.preferred, c.min);
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.fits, c.fits);
    }
}
