// Pictures of the detail page, for looking at them on a real display: runs only when
// TARVEX_SHOTS_DIR names a folder (under Xvfb with the xcb platform), and takes each
// picture of the whole screen with ImageMagick's "import".
#include "ItemViewPageKit.h"
#include "PointerKit.h"

#include "frmCustomPlayer.h"
#include "frmPlayerSettings.h"
#include "uControls.h"
#include "uProSettings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QFileDevice>
#include <QProcess>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using ScreensTest::Shot;

TEST(ItemViewShots, ThePageItsPlayerLayersAndPanelsInBothLanguages)
{
    const QString dir = qEnvironmentVariable("TARVEX_SHOTS_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "set TARVEX_SHOTS_DIR to take the pictures";
    InBothLanguages([&](const QString& l) {
        ShotsPageKit k;
        ASSERT_TRUE(k.f.Start());
        // A downloaded movie (the offline mark shows), played from the server, with two
        // built-in subtitle streams.
        if (!k.f.Store()->DownloadedMovie("M001")) k.f.StoreDownload("M001", gWorkOfflineDataPath + "M001/m.mp4");
        k.f.answer = 7;
        QFile::remove(k.f.media + "/media/subs.mp4");
        QFile::link(ItemViewMedia::LongAndShortSubtitleMovie(), k.f.media + "/media/subs.mp4");
        k.f.companion.library.SetPlayData("M001", "/media/subs.mp4", "");
        TItemViewFrame* p = k.Open("M001");
        Shot(dir, "page-" + l + "-1-before");

        p->Pane()->actPlayBtn->trigger();
        ASSERT_TRUE(k.WaitPlaying());
        ASSERT_TRUE(k.WaitPosition(1.0));
        QCursor::setPos(p->Pane()->mapToGlobal(QPoint(300, 120)));
        Shot(dir, "page-" + l + "-2-playing");

        ScreensTest::ClickAtCentre(p->Pane()->btnSettings);
        Shot(dir, "page-" + l + "-3-settings-panel");
        TPlayerSettingsFrame* settings = p->SettingsPanel();
        settings->vsBox1->verticalScrollBar()->setValue(settings->vsBox1->verticalScrollBar()->maximum());
        Shot(dir, "page-" + l + "-3b-settings-panel-keys", 300);
        ScreensTest::ClickAtCentre(p->Pane()->btnSettings);
        ScreensTest::ClickAtCentre(p->Pane()->txtCustomPlayer);
        Shot(dir, "page-" + l + "-4-custom-player-panel");
        ScreensTest::ClickAtCentre(p->CustomPanel()->rbCustom);
        Shot(dir, "page-" + l + "-4b-custom-player-chosen", 300);
        ScreensTest::ClickAtCentre(p->CustomPanel()->rbDefault);
        ScreensTest::ClickAtCentre(p->Pane()->txtCustomPlayer);

        p->Pane()->actFullScreen->trigger();
        Shot(dir, "page-" + l + "-5-full-screen", 1200);
        p->Pane()->actFullScreen->trigger();
        int key = Qt::Key_Up;
        QChar ch;
        p->FrameKeyDown(key, ch, Qt::NoModifier);
        Shot(dir, "page-" + l + "-6-volume-hint", 300);

        // The error layer.
        TestEnv::WriteFile(k.f.media + "/media/junk.mp4", QByteArray(20000, 'x'));
        k.f.companion.library.SetPlayData("M001", "/media/junk.mp4", "");
        p->PlayMovie("M001", "x", "D:", false);
        ASSERT_TRUE(k.WaitOpens(2));
        Shot(dir, "page-" + l + "-7-error");

        // The external player's layer.
        const QString player = TestEnv::MakeTempDir("bin") + "/mpv";
        TestEnv::WriteFile(player, "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(player, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ProSettings()->Player()->SetUseCustomPlayer(true);
        ProSettings()->Player()->SetCustomPlayerFileName(player);
        k.f.companion.library.SetPlayData("M001", "/media/sample.mp4", "");
        const int done = p->RequestsDone();
        p->PlayMovie("M001", "x", "D:", false);
        ASSERT_TRUE(k.WaitRequests(done + 1));
        Shot(dir, "page-" + l + "-8-external");
        ScreensTest::ClickAtCentre(p->Pane()->btnSettings);
        Shot(dir, "page-" + l + "-9-external-with-settings-panel", 300);
        ScreensTest::ClickAtCentre(p->Pane()->btnSettings);
        ProSettings()->Player()->SetUseCustomPlayer(false);
    });
}
