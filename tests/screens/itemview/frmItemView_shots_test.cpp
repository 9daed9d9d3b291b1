// Pictures of the detail page, for looking at them on a real display: each of the whole
// screen with ImageMagick's "import", saved when TARVEX_SHOTS_DIR names a folder (under
// Xvfb with the xcb platform); the checks run always.
#include "ItemViewPageKit.h"
#include "PointerKit.h"

#include "frmCustomPlayer.h"
#include "frmPlayerSettings.h"
#include "uControls.h"
#include "uDownloadTaskLib.h"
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
    const QString dir = ScreensTest::ShotsDir();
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

// The player when its server misbehaves: the hint of a seek key, a movie the server cut
// short (the error layer and its message), a file the server cannot serve without byte
// ranges, and a seek such a server cannot serve.
TEST(ItemViewShots, AMovieTheServerCutsShortAndSeeksItCannotServe)
{
    const QString dir = ScreensTest::ShotsDir();
    InBothLanguages([&](const QString& l) {
        ShotsPageKit k;
        ASSERT_TRUE(k.f.Start());
        k.f.companion.library.SetPlayData("M002", "/media/cut.mp4", "");
        k.f.LinkMovie("/media/cut.mp4");
        fake::Fault cut{fake::FaultKind::CutBody};
        cut.cutAfter = QFileInfo(k.f.movie).size() * 2 / 3;
        k.f.companion.server.SetMediaFault("/media/cut.mp4", cut);
        TItemViewFrame* p = k.Open("M002");
        TPlayerPane* pane = p->Pane();
        QWindow* win = k.host.windowHandle();
        ScreensTest::ClickAtCentre(pane->btnPlayMaxBtn);
        ASSERT_TRUE(k.WaitPlaying());
        // The server is gone after the cut (a dropped connection would be opened again).
        k.f.companion.server.SetMediaFault("/media/cut.mp4", fake::Fault{fake::FaultKind::Status, 503});
        ASSERT_TRUE(k.WaitPosition(1.0));
        QCursor::setPos(pane->mapToGlobal(QPoint(300, 120)));
        QTest::keyClick(win, Qt::Key_Right);
        Shot(dir, "server-" + l + "-1-seek-hint", 100);
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return pane->lytPlayError->isVisible(); }, 30000));
        Shot(dir, "server-" + l + "-2-cut-short", 300);

        // A server without byte ranges.
        cut.kind = fake::FaultKind::NoRanges;
        k.f.companion.server.SetMediaFault("/media/cut.mp4", cut);
        ScreensTest::ClickAtCentre(pane->btnPlayBtn);
        ASSERT_TRUE(k.WaitPlaying());
        ASSERT_TRUE(k.WaitPosition(1.0));
        QCursor::setPos(pane->mapToGlobal(QPoint(300, 120)));
        QTest::keyClick(win, Qt::Key_Right);
        Shot(dir, "server-" + l + "-3-seek-refused", 300);
        // An MP4 whose index lies at its end cannot be read from it.
        const QString tail = TestEnv::MakeTempDir("tail") + "/tail.mp4";
        ASSERT_TRUE(TestMedia::RunFFmpeg({"-i", k.f.movie, "-c", "copy", tail}));
        QFile::remove(k.f.media + "/media/cut.mp4");
        QFile::link(tail, k.f.media + "/media/cut.mp4");
        const int opens = p->OpensDone();
        p->Player()->CloseMovie();
        pane->MovieClosed();
        pane->SetPlayState(false);
        ScreensTest::ClickAtCentre(pane->btnPlayBtn);
        ASSERT_TRUE(k.WaitOpens(opens + 1));
        Shot(dir, "server-" + l + "-4-needs-ranges", 300);
    });
}

// The page's toasts about its downloaded copy: a delete that the folder refuses (it holds
// a file of the user's), and the download button of a movie that waits in the queue.
TEST(ItemViewShots, ARefusedDeleteAndAMovieAlreadyInTheQueue)
{
    const QString dir = ScreensTest::ShotsDir();
    InBothLanguages([&](const QString& l) {
        ShotsPageKit k;
        ASSERT_TRUE(k.f.Start());
        const QString folder = gWorkOfflineDataPath + "M001";
        if (!k.f.Store()->DownloadedMovie("M001")) k.f.StoreDownload("M001", folder + "/m.mp4");
        ASSERT_TRUE(TestEnv::WriteFile(folder + "/notes.txt", "mine"));
        k.f.answer = 6;
        TItemViewFrame* p = k.Open("M001");
        ScreensTest::ClickAtCentre(p->txtDeleteDownloadFiles);
        Shot(dir, "copy-" + l + "-1-delete-refused", 300);

        TMovieRecord waiting = TMovieRecord::FromJSON(Json::Compact(*k.f.companion.library.Find("M003")));
        TMovieRecord row;
        if (!k.f.Store()->GetMovieRecord(waiting.PID, row)) k.f.Store()->InsertMovieRecord(waiting);
        waiting.Status = dsWaiting;
        DownloadTasks.AddOrSet(waiting.PID, waiting);
        p->SetData(k.f.Record("M003"));
        QCursor::setPos(p->Pane()->mapToGlobal(QPoint(300, 120)));
        ScreensTest::ClickAtCentre(p->Pane()->btnDownload);
        Shot(dir, "copy-" + l + "-2-already-queued", 300);
        DownloadTasks.Clear();
        QFile::remove(folder + "/notes.txt");
    });
}
