// Pictures of the detail page in the client's window, for looking at them on a real
// display: the download page over a playing detail page (its options bar open, the limit
// typed), the message of a subtitle that cannot be shown and a confirmation's title. Runs only when
// TARVEX_SHOTS_DIR names a folder (under Xvfb with the xcb platform).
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
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

using ScreensTest::Shot;

TEST(ItemViewWindowShots, TheDownloadPageOverAPlayingPageAndASubtitleThatFailsInBothLanguages)
{
    const QString dir = qEnvironmentVariable("TARVEX_SHOTS_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "set TARVEX_SHOTS_DIR to take the pictures";
    InBothLanguages([&](const QString& l) {
        ScreensTest::StartLog();
        ItemViewFixture f(20, true);
        AppClosing = false;
        DownloadTaskLibStartup();
        BackgroundDownloadStartup();
        InstallItemViewPages();
        InstallDownloadPage();
        ASSERT_TRUE(f.Start());
        // A movie of its own in each round: the first round queued its movie for download.
        const QString pid = l == "zh" ? "M002" : "M003";
        f.companion.library.SetPlayData(pid, "/media/sample.mp4", "/subs/bad.srt");
        f.companion.server.SetMediaFault("/subs/bad.srt", {fake::FaultKind::Body, 200, "no subtitle\n"});
        auto* form = new TMainBodyForm;
        form->setWindowState(Qt::WindowNoState);
        form->setGeometry(0, 0, 1600, 1000);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(TestEnv::WaitUntil(
            [] { return MainFrame && MainFrame->InitDone() && MainFrame->Loader()->RefreshesDone() >= 1 &&
                        MainFrame->Loader()->Idle(); },
            20000));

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

        delete form;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainThread::ServeQueued();
        f.dm.reset();
        SetWallPages(nullptr);
        TItemViewFrame::OpenDownloadPage = nullptr;
        BackgroundDownloadShutdown();
        DownloadTaskLibShutdown();
        DownloadTasks.Clear();
    });
}
