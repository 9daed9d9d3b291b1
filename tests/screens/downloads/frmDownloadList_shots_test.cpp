// Pictures of the download page, for looking at them on a real display (saved when
// TARVEX_SHOTS_DIR names a folder, under Xvfb with the xcb platform; the checks run
// always). The page holds a finished, two running, a waiting and a failed download and
// one with a long title, at three widths, then shows its options bar with a long
// download folder.
#include "DownloadPageFixture.h"

#include "uDownloadRowGeometry.h"
#include "uMultiLang.h"
#include "uProLib.h"
#include "uStyleBook.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

using namespace dlpage;

TEST_F(DownloadPageTest, ShotsOfRunningWaitingFinishedAndFailedRowsInBothLanguages)
{
    const QString dir = ScreensTest::ShotsDir();
    DownloadManager->SetMaxConcurrentTasks(2);
    ShowWall();
    host->setStyleSheet(StyleBookText());
    host->move(0, 0);
    // The finished ones first, so that the large ones cannot hold them up.
    Queue(AddMovie("F1", 400000, U("霸王别姬")));
    Queue(AddMovie("F2", 400000, U("一部名字非常非常长的影片，长到窄的窗口里放不下它的整个标题，只好在末尾截断")));
    OpenPage();
    ASSERT_TRUE(WaitStatus("F1", dsCompleted));
    ASSERT_TRUE(WaitStatus("F2", dsCompleted));
    ClosePage();
    Queue(AddMovie("R1", 40000000, U("星际穿越")));
    Queue(AddMovie("R2", 30000000, U("流浪地球"), U("G1"), 0));
    Queue(AddMovie("W1", 20000000, U("千与千寻")));
    for (const char* pid : {"R1", "R2", "W1"}) Throttle(pid, 16384, 40);
    // The failed one: its file is gone from the server.
    Queue(AddMovie("X1", 1000, U("消失的影片")));
    companion->library.SetPlayData("X1", "", "");
    const QString longFolder =
        TestEnv::MakeTempDir("f") + "/MyDownloadedMoviesForWatchingOfflineOnLongJourneysAcrossTheCountry2024";
    QDir().mkpath(longFolder);

    for (const char* lang : {"zh", "en"}) {
        const QString l = QString::fromLatin1(lang);
        SetAppLanguage(l == "en" ? alEnglish : alSimplified);
        host->resize(1096, 701);
        OpenPage();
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
        for (int width : {1096, 900, 1400}) {
            host->resize(width, 701);
            ScreensTest::Shot(dir, "downloads-" + l + "-1-rows-" + QString::number(width), 1500);
        }
        host->resize(1096, 701);
        ClickInWindow(page->btnOptions);
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->lytRightBar->width() == TDownloadListFrame::RightBarWidth; }, 3000));
        chosenFolder = longFolder;
        ClickInWindow(page->btnSelectSavePath);
        // The limit typed away: its hint shows.
        ClickInWindow(page->edtMaxDownloadingTask);
        QTest::keyClick(host->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(host->windowHandle(), Qt::Key_Delete);
        ScreensTest::Shot(dir, "downloads-" + l + "-2-options", 800);
        ClickInWindow(page->btnOptions);
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->lytRightBar->width() == 0; }, 3000));
        // A movie whose folder holds the user's own file keeps its files and its row.
        const QString notes = ExtractFolderPath(Rec("F1").DownloadedData.FileName) + "notes.txt";
        WriteFile(notes, "mine");
        answer = 6;
        ClickInWindow(page, "F1", rbDelete);
        ScreensTest::Shot(dir, "downloads-" + l + "-3-delete-refused", 800);
        QFile::remove(notes);
        page->btnDownloading->click();
        ScreensTest::Shot(dir, "downloads-" + l + "-4-filter-downloading");
        ClosePage();
        ProSettings()->WorkOffline()->SetSavePath(gWorkOfflineDataPath);
    }
    SetAppLanguage(alSimplified);
}

// The page with 10,000 rows queued, and a row whose download the server cut, with its
// reason on the row and in its mark's tool tip, in both languages.
TEST_F(DownloadPageTest, ShotsOfTenThousandRowsAndAFailedRowsReason)
{
    const QString dir = ScreensTest::ShotsDir();
    DownloadManager->SetMaxConcurrentTasks(5);
    ShowWall();
    host->setStyleSheet(StyleBookText());
    host->move(0, 0);
    Queue(AddMovie("C1", 20000000, U("断线的影片")));
    CutAfter("C1", 6291456);
    ASSERT_TRUE(WriteFile(media + "/video/small.bin", TestEnv::PatternBytes(4000, 3)));
    std::vector<TMovieRecord> records;
    for (int i = 0; i < 10000; ++i) {
        fake::ItemSpec s;
        s.pid = QStringLiteral("Q%1").arg(i, 5, 10, QChar('0'));
        s.title = QStringLiteral("万集剧 第%1集").arg(i + 1);
        s.fileName = QStringLiteral("D:\\剧集\\万集剧\\E%1.mkv").arg(i + 1, 5, 10, QChar('0'));
        s.size = 4000;
        const QJsonObject item = fake::MakeItem(s);
        companion->library.Add(item, "/video/small.bin");
        records.push_back(TMovieRecord::FromJsonObject(item));
    }
    std::vector<TSQLiteDBManager::TAddOutcome> outcomes;
    ASSERT_TRUE(dm->SQLiteDBManager()->AddDownloadRecords(records, outcomes));
    for (const char* lang : {"zh", "en"}) {
        const QString l = QString::fromLatin1(lang);
        SetAppLanguage(l == "en" ? alEnglish : alSimplified);
        OpenPage();
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->TasksLoaded() && page->Model()->rowCount() == 10001; }, 60000));
        ASSERT_TRUE(WaitStatus("C1", dsError, 60000));
        ScreensTest::SettleForShot(dir, 3000); // downloads queue and run
        ScreensTest::Shot(dir, "downloads-" + l + "-5-ten-thousand-rows", 500);
        const TDownloadRowView* failed = RowOf(page, "C1");
        ASSERT_NE(failed, nullptr);
        EXPECT_FALSE(failed->Reason.isEmpty()) << "the cut download says why";
        EXPECT_TRUE(failed->StartTip.contains(failed->Reason)) << failed->StartTip.toStdString();
        const int row = page->Model()->RowOf("C1");
        const QPoint mark = page->lstDownload->ButtonRect(row, rbStart).center();
        QTest::mouseMove(host->windowHandle(), page->lstDownload->viewport()->mapTo(host, mark));
        QHelpEvent help(QEvent::ToolTip, mark, page->lstDownload->viewport()->mapToGlobal(mark));
        QApplication::sendEvent(page->lstDownload->viewport(), &help);
        ScreensTest::Shot(dir, "downloads-" + l + "-6-failed-row-reason", 800);
        ClosePage();
    }
    SetAppLanguage(alSimplified);
}
