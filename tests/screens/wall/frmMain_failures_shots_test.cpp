// Pictures of what the wall says when things go wrong, for looking at them on a real
// display: the first start with the server down, a full data disk, the load-more bar
// while the next page is fetched. Each picture is of the whole screen, saved when
// TARVEX_SHOTS_DIR names a folder (under Xvfb with the xcb platform); the checks run always.
#include "WallTestFixture.h"

#include "DiskFullTestUtil.h"
#include "PointerKit.h"
#include "ScreensTestUtil.h"

#include "frmMainBody.h"
#include "uControls.h"
#include "uLockAppLib.h"
#include "uMainFrameHook.h"
#include "uMultiLang.h"
#include "uScreenServices.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QScrollBar>
#include <QToolButton>

using ScreensTest::SaveGrab;
using ScreensTest::SettleForShot;
using ScreensTest::Shot;

namespace {

// The main window at the top-left of the screen, its first show over.
TMainFrame* ShowMainWindow(WallFixture& f)
{
    auto* form = new TMainBodyForm;
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setWindowState(Qt::WindowNoState);
    form->setGeometry(0, 0, 1400, 900);
    form->show();
    EXPECT_TRUE(TestEnv::WaitUntil([] { return MainFrame && MainFrame->InitDone() && !MainFrame->Initing(); }, 15000));
    f.wall = MainFrame;
    f.host = form;
    return MainFrame;
}

} // namespace

TEST(WallShots, FirstStartWithTheServerDownAFullDiskAndTheLoadMoreBarInBothLanguages)
{
    const QString dir = ScreensTest::ShotsDir();
    LockAppStartup();
    InstallScreenServices();
    InstallTranslationForms();
    for (const QString& lang : {QStringLiteral("zh-CN"), QStringLiteral("en")}) {
        SetAppLanguage(lang == "en" ? alEnglish : alSimplified);
        {
            // The saved server does not answer.
            WallFixture f;
            AppPath = QStringLiteral(TARVEX_RUNTIME_DIR "/");
            f.UsePorts(TestEnv::ClosedPort(), TestEnv::ClosedPort());
            f.dm = std::make_unique<TRESTAPIDataModule>();
            ShowMainWindow(f);
            SettleForShot(dir, 1200);
            Shot(dir, "wall_server_down_" + lang);
        }
        {
            WallFixture f;
            AppPath = QStringLiteral(TARVEX_RUNTIME_DIR "/");
            std::vector<QJsonObject> items;
            for (int i = 1; i <= 100; ++i) items.push_back(Movie(QString("P%1").arg(i, 3, 10, QChar('0'))));
            f.SetItems(items);
            f.companion.api.SetPageSize(30);
            ASSERT_TRUE(f.StartServer());
            f.dm = std::make_unique<TRESTAPIDataModule>();
            TMainFrame* w = ShowMainWindow(f);
            ASSERT_TRUE(f.WaitRefreshes(1));
            f.WaitIdle();
            SettleForShot(dir, 1500);

            // The next page is slow: the bar reads the loading text from the click on.
            fake::Fault slow;
            slow.kind = fake::FaultKind::Slow;
            slow.delayMs = 4000;
            f.companion.server.SetApiFault(fake::ApiPath("GetMovieFileList_NextPage"), slow);
            QScrollBar* sb = w->lstMovieList->verticalScrollBar();
            sb->setValue(sb->maximum());
            ASSERT_TRUE(TestEnv::WaitUntil([&] { return w->rtLoadMore->isVisible(); }, 5000));
            ScreensTest::ClickAtCentre(w->txtLoadMore);
            SettleForShot(dir, 300);
            Shot(dir, "wall_load_more_waiting_" + lang, 200);
            ASSERT_TRUE(TestEnv::WaitUntil([&] { return f.Rows() == 60 && f.Idle(); }, 20000));
            f.companion.server.ClearFaults();

            // A refresh on a full data disk.
            const qint64 buffer = QFileInfo(BufferFile).size();
            disktest::FreshLog();
            {
                disktest::TFileSizeLimit full(rlim_t(buffer / 2));
                ScreensTest::ClickAtCentre(w->btnRefresh);
                ASSERT_TRUE(f.WaitRefreshes(2));
            }
            SettleForShot(dir, 300);
            Shot(dir, "wall_data_folder_full_" + lang, 200);
        }
    }
    SetAppLanguage(alSimplified);
    LockAppShutdown();
}
