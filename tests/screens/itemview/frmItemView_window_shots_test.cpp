// Pictures of the detail page in the client's window, for looking at them on a real
// display: the download page over a playing detail page (its options bar open, the limit
// typed), the message of a subtitle that cannot be shown, a confirmation's title, and the toasts
// of two pages at once and of several lines. Saved when TARVEX_SHOTS_DIR names a folder
// (under Xvfb with the xcb platform); the checks run always.
#include "ItemViewPageKit.h"
#include "ItemViewTestFixture.h"
#include "PointerKit.h"
#include "ScreensTestUtil.h"

#include "frmDownloadList.h"
#include "frmItemView.h"
#include "frmMain.h"
#include "frmMainBody.h"
#include "uBackgroundDownload.h"
#include "uDownloadTaskLib.h"
#include "uItemViewPages.h"
#include "uMainThread.h"
#include "uScreenServices.h"
#include "uUIHooks.h"
#include "uWallLoader.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

using ScreensTest::Shot;

namespace {

// One round of pictures: the fake server, the download services and the client's window
// of 1600x1000 with the wall loaded; all of it ends with the round.
class WindowRound {
public:
    WindowRound()
    {
        DownloadTaskLibStartup();
        BackgroundDownloadStartup();
        InstallItemViewPages();
        InstallDownloadPage();
    }
    // Shows the window once the server holds what the round needs.
    bool Start()
    {
        if (!f.Start()) return false;
        form = new TMainBodyForm;
        form->setWindowState(Qt::WindowNoState);
        form->setGeometry(0, 0, 1600, 1000);
        form->show();
        form->activateWindow();
        return TestEnv::WaitUntil(
            [] { return MainFrame && MainFrame->InitDone() && MainFrame->Loader()->RefreshesDone() >= 1 &&
                        MainFrame->Loader()->Idle(); },
            20000);
    }
    ~WindowRound()
    {
        delete form;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainThread::ServeQueued();
        f.dm.reset();
        SetWallPages(nullptr);
        TItemViewFrame::OpenDownloadPage = nullptr;
        BackgroundDownloadShutdown();
        DownloadTaskLibShutdown();
        DownloadTasks.Clear();
    }

    QString log = ScreensTest::StartLog();
    ItemViewFixture f{20, true};
    TMainBodyForm* form = nullptr;
};

} // namespace

TEST(ItemViewWindowShots, TheDownloadPageOverAPlayingPageAndASubtitleThatFailsInBothLanguages)
{
    const QString dir = ScreensTest::ShotsDir();
    InBothLanguages([&](const QString& l) {
        WindowRound round;
        ItemViewFixture& f = round.f;
        // A movie of its own in each round: the first round queued its movie for download.
        const QString pid = l == "zh" ? "M002" : "M003";
        f.companion.library.SetPlayData(pid, "/media/sample.mp4", "/subs/bad.srt");
        f.companion.server.SetMediaFault("/subs/bad.srt", {fake::FaultKind::Body, 200, "no subtitle\n"});
        ASSERT_TRUE(round.Start());
        TMainBodyForm* form = round.form;

        // The subtitle that cannot be shown: its message over the playing movie.
        MainFrame->imgPosterClick(pid, true);
        auto* page = qobject_cast<TItemViewFrame*>(MainFrame->ItemView());
        ASSERT_TRUE(page);
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->Pane()->MovieOpened() && page->Player()->Playing(); }, 20000));
        Shot(dir, "window-" + l + "-1-subtitle-fails", 500);

        // The download page over the playing page, its limit typed.
        ScreensTest::ClickAtCentre(page->Pane()->btnDownload);
        TDownloadListFrame* downloads = DownloadListFrame.data();
        ASSERT_TRUE(downloads);
        TestEnv::WaitUntil([] { return false; }, 600);
        ScreensTest::ClickAtCentre(downloads->btnOptions);
        TestEnv::WaitUntil([&] { return downloads->faRightBar->state() != QAbstractAnimation::Running; }, 5000);
        ScreensTest::ClickAtCentre(downloads->edtMaxDownloadingTask);
        QTest::keyClick(form->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(form->windowHandle(), '4');
        Shot(dir, "window-" + l + "-2-download-page-over-the-page");

        // A confirmation: its title is the application's, in the language of the program.
        InstallScreenServices();
        QApplication::setApplicationName(QStringLiteral("Tarvex-点播端"));
        QTimer::singleShot(300, [&] {
            Shot(dir, "window-" + l + "-3-confirmation", 400);
            if (QWidget* box = QApplication::activeModalWidget()) QTest::keyClick(box, Qt::Key_Escape);
        });
        UIHooks::Confirm(TranslateText(QStringLiteral("确认要将已下载到本地的缓存文件删除？")));

    });
}

// The detail page's toast and the download page's failure toast at once (the movie's file
// is not on the server), then the toast of a new download folder with a long path.
TEST(ItemViewWindowShots, ToastsOfTwoPagesAtOnceAndOfSeveralLinesInBothLanguages)
{
    const QString dir = ScreensTest::ShotsDir();
    InBothLanguages([&](const QString& l) {
        WindowRound round;
        // Movies of their own: the pictures above queue theirs for download.
        const QString pid = l == "zh" ? "M004" : "M005";
        round.f.companion.library.SetPlayData(pid, "/media/gone/" + pid + ".mp4", "");
        ASSERT_TRUE(round.Start());
        MainFrame->imgPosterClick(pid, false);
        auto* page = qobject_cast<TItemViewFrame*>(MainFrame->ItemView());
        ASSERT_TRUE(page);
        TestEnv::WaitUntil([] { return false; }, 500);
        ScreensTest::ClickAtCentre(page->Pane()->btnDownload);
        TDownloadListFrame* downloads = DownloadListFrame.data();
        ASSERT_TRUE(downloads);
        ASSERT_TRUE(TestEnv::WaitUntil(
            [&] { return downloads->ToastManager() && !downloads->ToastManager()->Toasts().isEmpty(); }, 20000));
        Shot(dir, "toasts-" + l + "-1-two-pages-at-once", 400);

        TestEnv::WaitUntil([] { return false; }, 6000); // both have gone
        const QString folder = TestEnv::MakeTempDir("shots") +
                               "/Users/someone/Movies/Downloaded for the long journeys across the country/" +
                               U("电影下载") + "/Offline";
        QDir().mkpath(folder);
        const auto chooser = TDownloadListFrame::FolderChooser;
        TDownloadListFrame::FolderChooser = [&](QWidget*, const QString&, const QString&) { return folder; };
        ScreensTest::ClickAtCentre(downloads->btnOptions);
        TestEnv::WaitUntil([&] { return downloads->faRightBar->state() != QAbstractAnimation::Running; }, 5000);
        ScreensTest::ClickAtCentre(downloads->btnSelectSavePath);
        Shot(dir, "toasts-" + l + "-2-new-folder-several-lines", 400);
        TDownloadListFrame::FolderChooser = chooser;

    });
}
