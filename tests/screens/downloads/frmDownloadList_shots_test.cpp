// Pictures of the download page, for looking at them on a real display: runs only when
// TARVEX_SHOTS_DIR names a folder (under Xvfb with the xcb platform). The page holds a
// finished, two running, a waiting and a failed download, then shows its options bar.
#include "DownloadPageFixture.h"

#include "uMultiLang.h"
#include "uStyleBook.h"

#include <QToolButton>
#include <QVariantAnimation>

using namespace dlpage;

TEST_F(DownloadPageTest, ShotsOfRunningWaitingFinishedAndFailedRowsInBothLanguages)
{
    const QString dir = qEnvironmentVariable("TARVEX_SHOTS_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "set TARVEX_SHOTS_DIR to take the pictures";
    DownloadManager->SetMaxConcurrentTasks(2);
    Queue(AddMovie("F1", 400000, U("霸王别姬")));
    Queue(AddMovie("R1", 40000000, U("星际穿越")));
    Queue(AddMovie("R2", 30000000, U("流浪地球"), U("G1"), 0));
    Queue(AddMovie("W1", 20000000, U("千与千寻")));
    for (const char* pid : {"R1", "R2", "W1"}) Throttle(pid, 16384, 40);
    // The failed one: its file is gone from the server.
    Queue(AddMovie("X1", 1000, U("消失的影片")));
    companion->library.SetPlayData("X1", "", "");

    ShowWall();
    host->setStyleSheet(StyleBookText());
    host->move(0, 0);
    for (const char* lang : {"zh", "en"}) {
        const QString l = QString::fromLatin1(lang);
        SetAppLanguage(l == "en" ? alEnglish : alSimplified);
        OpenPage();
        ASSERT_TRUE(WaitStatus("F1", dsCompleted));
        // Two of the three large ones run, the third waits (whichever was queued last).
        auto count = [&](int status) {
            int n = 0;
            for (const char* pid : {"R1", "R2", "W1"}) n += StatusOf(pid) == status;
            return n;
        };
        ASSERT_TRUE(TestEnv::WaitUntil(
            [&] { return count(dsDownloading) == 2 && count(dsWaiting) == 1 && StatusOf("X1") == dsError; }, 20000))
            << StatusOf("R1") << StatusOf("R2") << StatusOf("W1") << StatusOf("X1");
        WaitStartsDone();
        ScreensTest::Shot(dir, "downloads-" + l + "-1-rows", 1500);
        page->actOptionsExecute();
        ScreensTest::Shot(dir, "downloads-" + l + "-2-options", 800);
        page->btnDownloading->click();
        ScreensTest::Shot(dir, "downloads-" + l + "-3-filter-downloading");
        ClosePage();
    }
    SetAppLanguage(alSimplified);
}
