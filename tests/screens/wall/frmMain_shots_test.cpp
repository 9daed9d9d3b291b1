// Pictures of the poster wall with its pop-ups, for looking at them on a real display:
// each of the whole screen with ImageMagick's "import", saved when TARVEX_SHOTS_DIR names
// a folder (under Xvfb with the xcb platform); the checks run always.
#include "WallTestFixture.h"
#include "ScreensTestUtil.h"

#include "frmLocked.h"
#include "frmMainBody.h"
#include "frmMainmenu.h"
#include "frmPasswordEnter.h"
#include "uLockAppLib.h"
#include "uMainFrameHook.h"
#include "uMultiLang.h"
#include "uScreenServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

using ScreensTest::SaveGrab;
using ScreensTest::SettleForShot;
using ScreensTest::Shot;

// Drives the poster wall through states worth looking at and hands each one to Shot or SaveGrab
// with the folder from ShotsDir. The first test covers the menu, a wrong passcode, the lock screen
// and settings in simplified Chinese and English. The second covers the top bar expanded,
// collapsed and offline at three widths in three languages. Every pass builds a fresh WallFixture
// and starts its server before the wall is shown, and waits for refreshes and idle before its
// first picture. The language is put back to simplified at the end of each test.
TEST(WallShots, MenuPasscodeLockAndSettingsInBothLanguages)
{
    const QString dir = ScreensTest::ShotsDir();
    // Lock support, screen services and translation forms are set up once for both language
    // passes; LockAppShutdown at the end pairs with LockAppStartup.
    LockAppStartup();
    InstallScreenServices();
    InstallTranslationForms();
    for (const QString& lang : {QStringLiteral("zh-CN"), QStringLiteral("en")}) {
        auto f = std::make_unique<WallFixture>();
        AppPath = QStringLiteral(TARVEX_RUNTIME_DIR "/");
        ASSERT_TRUE(f->StartServer());
        f->dm = std::make_unique<TRESTAPIDataModule>();
        // Waits up to 10 s for TestingConnection to clear; the result is not asserted.
        TestEnv::WaitUntil([] { return !TestingConnection.load(); }, 10000);
        SetAppLanguage(lang == "en" ? alEnglish : alSimplified);
        auto* form = new TMainBodyForm;
        form->setWindowState(Qt::WindowNoState);
        form->setGeometry(0, 0, 1600, 1000);
        form->show();
        // The form sets MainFrame, and the wall is used only once InitDone reports true, with up
        // to 15 s allowed.
        ASSERT_TRUE(TestEnv::WaitUntil([] { return MainFrame && MainFrame->InitDone(); }, 15000));
        TMainFrame* w = MainFrame;
        f->wall = w;
        f->WaitRefreshes(1);
        f->WaitIdle();
        SettleForShot(dir, 1500);

        // The menu button is clicked twice, opening the menu for the shot and closing it again so
        // later pop-ups start from the bare wall.
        w->btnMainmenuClick();
        Shot(dir, "wall_menu_" + lang);
        w->btnMainmenuClick();

        w->btnPwdClassClick();
        // A wrong passcode is typed and submitted so the picture shows the rejected state.
        PasswordEnterFrame->edtPassword->setText(QStringLiteral("nope"));
        PasswordEnterFrame->btnDoneClick();
        f->WaitRefreshes(2);
        Shot(dir, "wall_passcode_" + lang);
        PasswordEnterFrame->txtClearClick();
        f->WaitRefreshes(3);
        f->WaitIdle();
        SettleForShot(dir, 1000);

        ExecLockApp();
        Shot(dir, "wall_locked_" + lang);
        UnLockApp();

        w->actAppSettingsExecute();
        SettleForShot(dir, 800);
        Shot(dir, "wall_settings_" + lang);

        // Deferred deletes are flushed and the wall and frame globals nulled before the fixture
        // goes, so the next language pass reaches no freed frames.
        delete form;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        f->wall = nullptr;
        f.reset();
        PasswordEnterFrame = nullptr;
        MainmenuFrame = nullptr;
    }
    SetAppLanguage(alSimplified);
    LockAppShutdown();
}

TEST(WallShots, TopBarExpandedAndCollapsedAtThreeWidths)
{
    const QString dir = ScreensTest::ShotsDir();
    for (const QString& lang : {QStringLiteral("zh-CN"), QStringLiteral("en"), QStringLiteral("zh-TW")}) {
        for (int width : {1000, 1200, 1600}) {
            SetAppLanguage(lang == "en" ? alEnglish : lang == "zh-TW" ? alTraditional : alSimplified);
            auto f = std::make_unique<WallFixture>();
            // The offline store is made from the program's own copy, as at a real start.
            AppPath = QStringLiteral(TARVEX_RUNTIME_DIR "/");
            // The collapse setting is forced off each run because the filter action below
            // collapses the bar.
            ProSettings()->View()->SetNAVBarCollapse(false);
            ASSERT_TRUE(f->StartServer());
            ASSERT_TRUE(f->Connect());
            TMainFrame* w = f->ShowWall(width, 870);
            f->WaitRefreshes(1);
            f->WaitIdle();
            SettleForShot(dir, 300);
            const QString name = QStringLiteral("topbar_%1_%2").arg(lang).arg(width);
            SaveGrab(f->host, dir, name + "_expanded");
            w->actShowFilterExecute();
            // Waits up to 3 s for the fltnmtn1 animation to stop so the grab shows the final
            // layout.
            TestEnv::WaitUntil([&] { return w->fltnmtn1->state() != QAbstractAnimation::Running; }, 3000);
            SettleForShot(dir, 300);
            SaveGrab(f->host, dir, name + "_collapsed");
            // Only the 1200 width also takes the offline picture, once per language.
            if (width == 1200) {
                // Offline: the bar collapses and the count banner shows under it.
                OfflineMode = true;
                w->SwitchOfflineMode(true);
                TestEnv::WaitUntil([&] { return w->lytLoadingDone->isVisible(); }, 5000);
                SettleForShot(dir, 600);
                SaveGrab(f->host, dir, name + "_offline");
                f->WaitIdle();
                // OfflineMode is a global flag, cleared so the next run starts online.
                OfflineMode = false;
            }
        }
    }
    SetAppLanguage(alSimplified);
}
