// Pictures of the TV series and series pages, for looking at them on a real display:
// runs only when TARVEX_SHOTS_DIR names a folder (under Xvfb with the xcb platform), and
// takes each picture of the whole screen with ImageMagick's "import".
#include "GroupPageKit.h"

#include "frmItemView_Series.h"
#include "frmItemView_TV.h"
#include "frmVqCheckBox.h"
#include "uProSettings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QProcess>
#include <QToolButton>

using ScreensTest::Shot;

TEST(GroupPageShots, TheTVAndSeriesPagesAndThePickerInBothLanguages)
{
    const QString dir = qEnvironmentVariable("TARVEX_SHOTS_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "set TARVEX_SHOTS_DIR to take the pictures";
    InBothLanguages([&](const QString& l) {
        {
            ShotsPageKit k;
            AppClosing = false;
            GroupKit::AddTVSeries(k.f.companion.library, 24, {2, 5, 6});
            ASSERT_TRUE(k.f.Start());
            auto* p = k.Open<TItemView_TVFrame>("TVLE01");
            ASSERT_TRUE(GroupKit::WaitLoads(p, 1));
            Shot(dir, "tv-" + l + "-1-list");
            GroupKit::ClickRow(p, 2);
            ASSERT_TRUE(k.WaitPlaying());
            ASSERT_TRUE(GroupKit::WaitClickReports(p, 1));
            QCursor::setPos(p->Pane()->mapToGlobal(QPoint(300, 120)));
            Shot(dir, "tv-" + l + "-2-third-playing", 1500);
            p->Pane()->actPlayBtn->trigger();
            // (The store outlives the first language's round.)
            if (!k.f.Store()->ExistsMovieRecord("ATVLE04"))
                GroupKit::StoreEpisode(k.f, "TVLE04", gWorkOfflineDataPath + "G-TV-L/ATVLE04/EP04.mp4");
            p->Pane()->btnDownload->click();
            ASSERT_TRUE(VqCheckBoxFrame);
            VqCheckBoxFrame->ToggleCheckItem(1);
            VqCheckBoxFrame->ToggleCheckItem(7);
            Shot(dir, "tv-" + l + "-3-picker");
        }
        {
            ShotsPageKit k;
            AppClosing = false; // the data module of the round before ended the run
            GroupKit::AddSeries(k.f.companion.library, {"2001", "2003", "2007", "2011"});
            ASSERT_TRUE(k.f.Start());
            auto* p = k.Open<TItemView_SeriesFrame>("SRM1");
            ASSERT_TRUE(GroupKit::WaitLoads(p, 1));
            TestEnv::WaitUntil([&] { return p->PostersDone() >= 4; }, 10000);
            Shot(dir, "series-" + l + "-1-list");
            p->SelectSeriesItem(1);
            Shot(dir, "series-" + l + "-2-second-selected");
        }
    });
}
