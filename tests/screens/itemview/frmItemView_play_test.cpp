// Playing on the detail page against the fake companion server with a real short movie:
// the request, the burnt-in subtitle, failures, requests made stale, the lock and closing
// the page while it opens.
#include "ItemViewPageKit.h"
#include "PointerKit.h"

#include "AVView.h"
#include "uControls.h"
#include "uLockAppLib.h"
#include "uProLib.h"
#include "uTrackBar.h"
#include "uLoadingSpinner.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>

#include <map>

using ScreensTest::TextPixelsDuringFirstCue;

TEST(ItemViewPlay, PlayButtonPlaysTheServersMovieWithItsSubtitleBurntIn)
{
    ItemViewPageKit k(4, true);
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = k.Open("M001");
    TPlayerPane* pane = p->Pane();
    EXPECT_TRUE(pane->btnPlayMaxBtn->isVisible());
    pane->btnPlayMaxBtn->click();
    EXPECT_FALSE(pane->btnPlayMaxBtn->isVisible());
    EXPECT_TRUE(pane->lytLoding->isVisible());
    EXPECT_EQ(pane->actPlayBtn->text(), U("暂停"));
    ASSERT_TRUE(k.WaitPlaying());
    EXPECT_FALSE(pane->lytLoding->isVisible());
    EXPECT_EQ(p->UrlFileName(), k.f.MediaBase() + "/media/sample.mp4");
    EXPECT_NEAR(pane->tbPlayProgress->Max(), p->Player()->Duration(), 1e-9);
    EXPECT_GT(p->Player()->Duration(), 3.5);
    // The first cue runs from 0.5 s to 2 s: some picture shown inside it carries text.
    EXPECT_GT(TextPixelsDuringFirstCue([&] { return p->Player()->Position(); },
                                       [&] { return pane->AVView1->Bitmap(); }),
              50)
        << "the subtitle is burnt in";
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return pane->txtProgress->text().endsWith(" / 00:00:04") &&
                                                !pane->txtProgress->text().startsWith("00:00:00"); }, 5000));
    EXPECT_TRUE(k.Errors().isEmpty()) << k.Errors().join('\n').toStdString();
}

TEST(ItemViewPlay, TheEndShowsTheStoppedHintAndThePlayText)
{
    ItemViewPageKit k(2);
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = k.Open("M002");
    p->Pane()->actPlayBtn->trigger();
    ASSERT_TRUE(k.WaitPlaying());
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return p->Pane()->lytStoppedHint->isVisible(); }, 10000));
    EXPECT_FALSE(p->Player()->Playing());
    EXPECT_EQ(p->Pane()->actPlayBtn->text(), U("播放"));
    EXPECT_EQ(p->Pane()->txtProgress->text(), "00:00:00 / 00:00:02");
    EXPECT_GE(p->Player()->Duration(), 0);
    // At rest afterwards: no timer runs.
    EXPECT_FALSE(p->Pane()->UpdateTimerActive());
    // The next click starts a new request.
    p->Pane()->actPlayBtn->trigger();
    ASSERT_TRUE(k.WaitPlaying());
}

namespace {

// Counts the paint events of every widget while it is on.
class TPaintCounter : public QObject {
public:
    std::map<QString, int> Painted;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType())
            ++Painted[o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName()];
        return false;
    }
};

} // namespace

TEST(ItemViewPlay, WhileAMoviePlaysWithItsControlsHiddenOnlyThePictureRepaints)
{
    ItemViewPageKit k(4);
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = k.Open("M002");
    p->Pane()->actPlayBtn->trigger();
    ASSERT_TRUE(k.WaitPlaying());
    ASSERT_TRUE(k.WaitPosition(0.3));
    // As when the mouse rests outside the picture.
    p->Pane()->lytBtnBar->hide();
    QTest::qWait(200);
    TPaintCounter counter;
    qApp->installEventFilter(&counter);
    QTest::qWait(1000);
    qApp->removeEventFilter(&counter);
    ASSERT_TRUE(p->Player()->Playing());
    EXPECT_GE(counter.Painted["AVView1"], 5) << "the pictures are shown";
    counter.Painted.erase("AVView1");
    QStringList others;
    for (const auto& [name, n] : counter.Painted) others << QStringLiteral("%1 x%2").arg(name).arg(n);
    EXPECT_TRUE(others.isEmpty()) << "repainted with every picture: " << others.join(", ").toStdString();
}

TEST(ItemViewPlay, HiddenPositionBarAndTimeTextRestAndCatchUpWhenTheBarShows)
{
    ItemViewPageKit k(6);
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = k.Open("M002");
    TPlayerPane* pane = p->Pane();
    pane->actPlayBtn->trigger();
    ASSERT_TRUE(k.WaitPlaying());
    ASSERT_TRUE(k.WaitPosition(0.5));
    pane->lytBtnBar->hide();
    QTest::qWait(200);
    const QString text = pane->txtProgress->text();
    const double value = pane->tbPlayProgress->Value();
    ASSERT_TRUE(k.WaitPosition(2.2));
    EXPECT_EQ(pane->txtProgress->text(), text);
    EXPECT_EQ(pane->tbPlayProgress->Value(), value);
    // The bar shows again (the mouse comes over the picture): at the player's position.
    pane->rtMainMouseEnter();
    ASSERT_TRUE(pane->lytBtnBar->isVisible());
    EXPECT_NEAR(pane->tbPlayProgress->Value(), p->Player()->Position(), 0.3);
    EXPECT_NE(pane->txtProgress->text(), text);
    // Shown, they follow the movie again.
    const double shown = pane->tbPlayProgress->Value();
    QTest::qWait(600);
    EXPECT_GT(pane->tbPlayProgress->Value(), shown + 0.2);
    // An arrow key's hint shows the place the key asks for at once (the movie is 6 s
    // long: ten seconds on from 3.5 s is one second before its end), also while the bar
    // is hidden, before the player has got there.
    pane->lytBtnBar->hide();
    ASSERT_TRUE(k.WaitPosition(3.5));
    const double target = p->Player()->Duration() - 1;
    QTest::keyClick(k.host.windowHandle(), Qt::Key_Right);
    ASSERT_TRUE(pane->lytVolumeHint->isVisible());
    // (A loaded machine may have served the seek already: the clock is then there.)
    EXPECT_NEAR(pane->tbVolumeHint->Value(), target, 0.2);
    EXPECT_EQ(pane->txtVolumeHint->text(), U("进度：") + FormatDuration(target));
    EXPECT_EQ(pane->txtProgress->text(), FormatDuration(target) + " / " + FormatDuration(p->Player()->Duration()));
}

TEST(ItemViewPlay, AFileThatCannotBeOpenedShowsTheErrorLayerAndSaysWhy)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    // The server names a file that is no movie.
    const QString junk = k.f.media + "/media/junk.mp4";
    TestEnv::WriteFile(junk, QByteArray(20000, 'x'));
    k.f.companion.library.SetPlayData("M002", "/media/junk.mp4", "");
    TItemViewFrame* p = k.Open("M002");
    p->Pane()->actPlayBtn->trigger();
    ASSERT_TRUE(k.WaitOpens(1));
    EXPECT_TRUE(p->Pane()->lytPlayError->isVisible());
    EXPECT_FALSE(p->Pane()->lytLoding->isVisible()) << "the loading animation never stays";
    EXPECT_EQ(p->Pane()->actPlayBtn->text(), U("播放"));
    ASSERT_EQ(k.Errors().size(), 1);
    EXPECT_TRUE(k.Errors()[0].startsWith(U("打开影片失败："))) << k.Errors()[0].toStdString();
}

TEST(ItemViewPlay, AnUnusableReplyShowsTheErrorLayerAndTwoMessages)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    k.f.companion.server.SetApiFault(fake::ApiPath("PlayMovieDirectly"), {fake::FaultKind::Body, 200, "not json"});
    TItemViewFrame* p = k.Open("M002");
    p->Pane()->actPlayBtn->trigger();
    ASSERT_TRUE(k.WaitRequests(1));
    EXPECT_TRUE(p->Pane()->lytPlayError->isVisible());
    EXPECT_FALSE(p->Pane()->lytLoding->isVisible());
    EXPECT_EQ(k.Errors(), (QStringList{U("无法播放此影片！"), U("向服务器 [127.0.0.1:") +
                                                                   QString::number(k.f.companion.server.ApiPort()) +
                                                                   U("] 请求播放此影片失败！")}));
}

TEST(ItemViewPlay, AHugePathInTheReplyIsRefusedTheToastFitsAndTheBackClickActsAtOnce)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    // A video path of 4 MB and a subtitle path of 1 MB: no real path is that long.
    const QString video = "/media/" + QString(4 * 1024 * 1024, 'a') + ".mp4";
    const QString subtitle = "/subs/" + QString(1024 * 1024, 's') + ".srt";
    struct Case {
        const char* name;
        QString video, subtitles, logged;
    };
    for (const Case& c : {Case{"video", video, "/subs/zh.utf8.srt", "a video path of"},
                          Case{"subtitle", "/media/sample.mp4", "/subs/zh.utf8.srt\n" + subtitle, "a subtitle path of"}}) {
        k.f.companion.library.SetPlayData("M002", c.video, c.subtitles);
        TItemViewFrame* p = k.Open("M002");
        k.toasts.clear();
        ScreensTest::ClickAtCentre(p->Pane()->btnPlayMaxBtn);
        ASSERT_TRUE(k.WaitRequests(1)) << c.name;
        EXPECT_TRUE(p->Pane()->lytPlayError->isVisible()) << c.name;
        EXPECT_EQ(p->OpensDone(), 0) << c.name << ": nothing is opened";
        EXPECT_EQ(k.toasts, (QStringList{U("无法播放此影片！"), U("向服务器 [127.0.0.1:") +
                                                              QString::number(k.f.companion.server.ApiPort()) +
                                                              U("] 请求播放此影片失败！")}))
            << c.name;
        // The reply is refused in the data module, and no line of the log is huge.
        EXPECT_EQ(ScreensTest::LogLinesWith(QStringLiteral("TRESTAPIDataModule.PlayMovieDirectly: the reply names ") +
                                            c.logged)
                      .size(),
                  1)
            << c.name;
        for (const QString& l : ScreensTest::LogLines()) EXPECT_LT(l.size(), 20000) << c.name;
        for (TToastLabel* t : p->ToastManager()->Toasts()) {
            EXPECT_LE(t->Lines().size(), TToastLabel::kMaxLines) << c.name;
            EXPECT_TRUE(k.host.rect().contains(t->geometry())) << c.name;
        }
        // The back button acts at once.
        QElapsedTimer clock;
        clock.start();
        ScreensTest::ClickAtCentre(p->btnClose);
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return k.page.isNull() || !k.page->isVisible(); }, 120000)) << c.name;
        EXPECT_LT(clock.elapsed(), 200) << c.name;
        ASSERT_TRUE(Kit::WaitFor([&] { return k.page.isNull(); }, 10000)) << c.name;
    }
}

TEST(ItemViewPlay, AFailedOpenTellsTheReasonInTheUsersLanguageAndLogsTheTechnicalOne)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    // The server names a file its media server does not have: the open meets a 404.
    k.f.companion.library.SetPlayData("M002", "/media/missing.mp4", "");
    InBothLanguages([&](const QString& lang) {
        TItemViewFrame* p = k.Open("M002");
        k.toasts.clear();
        const int logged = int(ScreensTest::LogLinesWith(U("打开影片失败：")).size());
        ScreensTest::ClickAtCentre(p->Pane()->btnPlayMaxBtn);
        ASSERT_TRUE(k.WaitOpens(1)) << lang.toStdString();
        EXPECT_TRUE(p->Pane()->lytPlayError->isVisible());
        const QString expected = lang == "en" ? QStringLiteral("Could not open the movie: HTTP error: 404")
                                              : U("打开影片失败：HTTP错误: 404");
        EXPECT_EQ(k.toasts, QStringList{expected}) << lang.toStdString();
        // The log keeps what the player said, in its own words.
        const QStringList lines = ScreensTest::LogLinesWith(U("打开影片失败："));
        ASSERT_EQ(int(lines.size()), logged + 1);
        EXPECT_TRUE(lines.last().contains("404 Not Found")) << lines.last().toStdString();
        p->Finish(TFrameAniType::None);
        ASSERT_TRUE(Kit::WaitFor([&] { return k.page.isNull(); }, 10000));
    });
}

TEST(ItemViewPlay, ASecondRequestWhileTheFirstIsSlowOpensOnlyTheSecond)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    k.f.companion.server.SetApiFault(fake::ApiPath("PlayMovieDirectly"), {fake::FaultKind::Slow, 0, "", "", 0, 1500, 16384, 1});
    k.f.companion.library.SetPlayData("M003", "/media/second.mp4", "");
    k.f.LinkMovie("/media/second.mp4");
    TItemViewFrame* p = k.Open("M002");
    p->PlayMovie("M002", "a", "D:", false);
    QTest::qWait(200);
    p->PlayMovie("M003", "b", "D:", false);
    ASSERT_TRUE(k.WaitRequests(2));
    ASSERT_TRUE(k.WaitPlaying());
    EXPECT_EQ(p->UrlFileName(), k.f.MediaBase() + "/media/second.mp4");
    EXPECT_EQ(p->OpensDone(), 1) << "the first reply opened nothing";
    QTest::qWait(500);
    EXPECT_EQ(p->OpensDone(), 1);
}

TEST(ItemViewPlay, TheLockStopsPlaybackAndARequestInFlightNeverStarts)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = k.Open("M002");
    p->Pane()->actPlayBtn->trigger();
    ASSERT_TRUE(k.WaitPlaying());
    ExecLockApp();
    EXPECT_FALSE(p->Player()->Playing());
    EXPECT_TRUE(p->Pane()->lytPlayError->isVisible());
    EXPECT_FALSE(p->Pane()->lytLoding->isVisible());
    UnLockApp();

    // A request under way when the lock comes plays nothing.
    k.f.companion.server.SetApiFault(fake::ApiPath("PlayMovieDirectly"), {fake::FaultKind::Slow, 0, "", "", 0, 800});
    p->Pane()->actPlayBtn->trigger();
    ASSERT_EQ(p->Pane()->actPlayBtn->text(), U("暂停"));
    QTest::qWait(100);
    ExecLockApp();
    ASSERT_TRUE(k.WaitRequests(2));
    QTest::qWait(800);
    EXPECT_FALSE(p->Player()->Playing());
    EXPECT_EQ(p->Player()->State(), TAVPlayerState::Idle);
    UnLockApp();
}

TEST(ItemViewPlay, ClosingThePageWhileItsOpenStallsIsQuickAndClean)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    // The media server answers the headers and then sends nothing.
    k.f.companion.server.SetMediaFault("/media/sample.mp4", {fake::FaultKind::HangAfterHeaders});
    TItemViewFrame* p = k.Open("M002");
    p->Pane()->actPlayBtn->trigger();
    ASSERT_TRUE(k.WaitRequests(1));
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return p->Player()->State() == TAVPlayerState::Opening; }, 5000));
    QElapsedTimer t;
    t.start();
    QPointer<TItemViewFrame> pp(p);
    p->btnCloseClick();
    ASSERT_TRUE(Kit::WaitFor([&] { return pp.isNull(); }, 10000));
    EXPECT_LT(t.elapsed(), 5000) << "far below the open's time-out";
    EXPECT_TRUE(k.wall->isVisible());
}

TEST(ItemViewPlay, AStalledOpenWaitsForThePlayersTimeOutAndSaysItTimedOut)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    k.f.companion.server.SetMediaFault("/media/sample.mp4", {fake::FaultKind::HangAfterHeaders});
    TItemViewFrame* p = k.Open("M002");
    p->Player()->SetTimeout(3);
    p->Pane()->actPlayBtn->trigger();
    ASSERT_TRUE(k.WaitRequests(1));
    QElapsedTimer t;
    t.start();
    // The page keeps waiting while the player does.
    QTest::qWait(2000);
    EXPECT_EQ(p->OpensDone(), 0);
    EXPECT_TRUE(p->Pane()->lytLoding->isVisible());
    EXPECT_FALSE(p->Pane()->lytPlayError->isVisible());
    ASSERT_TRUE(k.WaitOpens(1, 15000));
    EXPECT_GE(t.elapsed(), 2500);
    EXPECT_TRUE(p->Pane()->lytPlayError->isVisible());
    EXPECT_FALSE(p->Pane()->lytLoding->isVisible());
    EXPECT_EQ(p->Pane()->actPlayBtn->text(), U("播放"));
    // One message, the player's own words on the time-out.
    ASSERT_EQ(k.Errors().size(), 1) << k.Errors().join('\n').toStdString();
    EXPECT_TRUE(k.Errors()[0].startsWith(U("打开影片失败："))) << k.Errors()[0].toStdString();
    EXPECT_TRUE(k.Errors()[0].contains("timed out")) << k.Errors()[0].toStdString();
    EXPECT_TRUE(k.Errors()[0].contains("3 s")) << k.Errors()[0].toStdString();
}

// The media server stops in the middle of the movie: it closes the connection, or it
// stops sending for longer than the player's time-out. The movie did not end: the page
// shows its error layer and says why in the user's language, never "Playback ended".
TEST(ItemViewPlay, AMovieTheServerCutsShortShowsTheErrorLayerAndSaysWhy)
{
    struct Case {
        const char* name;
        fake::FaultKind fault;
        const char* zh;
        const char* en;
    };
    for (const Case& c : {Case{"dropped", fake::FaultKind::CutBody, "播放时出现异常：与媒体服务器的连接中断，影片未能播放完",
                               "Playback error: The connection to the media server was lost before the movie ended"},
                          Case{"stalled", fake::FaultKind::StallBody, "播放时出现异常：服务器停止发送影片数据，已有 2 秒没有收到数据",
                               "Playback error: The server stopped sending the movie: no data for 2 s"}}) {
        SCOPED_TRACE(c.name);
        InBothLanguages([&](const QString& lang) {
            ItemViewPageKit k(8);
            ASSERT_TRUE(k.f.Start());
            k.f.companion.library.SetPlayData("M002", "/media/cut.mp4", "");
            k.f.LinkMovie("/media/cut.mp4");
            fake::Fault f{c.fault};
            f.cutAfter = QFileInfo(k.f.movie).size() / 2;
            k.f.companion.server.SetMediaFault("/media/cut.mp4", f);
            TItemViewFrame* p = k.Open("M002");
            TPlayerPane* pane = p->Pane();
            p->Player()->SetTimeout(2);
            QWidget* win = &k.host;
            QTest::mouseClick(win->windowHandle(), Qt::LeftButton, {},
                              pane->btnPlayMaxBtn->mapTo(win, pane->btnPlayMaxBtn->rect().center()));
            ASSERT_TRUE(k.WaitPlaying());
            // A dropped connection is opened again where it broke off: here the server is
            // gone by then (every new request is refused).
            if (c.fault == fake::FaultKind::CutBody)
                k.f.companion.server.SetMediaFault("/media/cut.mp4", fake::Fault{fake::FaultKind::Status, 503});
            ASSERT_TRUE(TestEnv::WaitUntil([&] { return pane->lytPlayError->isVisible(); }, 20000)) << "no error layer";
            EXPECT_EQ(k.toasts.value(0), QString::fromUtf8(lang == "en" ? c.en : c.zh));
            EXPECT_EQ(k.toasts.size(), 1) << k.toasts.join('\n').toStdString();
            EXPECT_FALSE(pane->lytLoding->isVisible());
            EXPECT_FALSE(pane->lytStoppedHint->isVisible());
            EXPECT_FALSE(p->Player()->Playing());
            EXPECT_EQ(pane->actPlayBtn->text(), TranslateText(U("播放")));
            // The time text keeps the place where the movie stopped (about its middle).
            EXPECT_FALSE(pane->txtProgress->text().startsWith("00:00:00")) << pane->txtProgress->text().toStdString();
            // The end never follows.
            QTest::qWait(1500);
            EXPECT_FALSE(pane->lytStoppedHint->isVisible());
            EXPECT_TRUE(pane->lytPlayError->isVisible());
            EXPECT_EQ(k.toasts.size(), 1);
            EXPECT_FALSE(pane->UpdateTimerActive());
        });
    }
}

// The media server refuses the request of a seek (an error status): while the player asks
// again the picture shows the waiting sign; then the page shows its error layer and says
// that the server refused, with its status, in the user's language; never "Playback ended".
TEST(ItemViewPlay, ASeekTheServerRefusesShowsTheWaitingSignThenSaysTheServerRefused)
{
    InBothLanguages([&](const QString& lang) {
        ItemViewPageKit k(10);
        ASSERT_TRUE(k.f.Start());
        k.f.companion.library.SetPlayData("M002", "/media/refused.mp4", "");
        k.f.LinkMovie("/media/refused.mp4");
        TItemViewFrame* p = k.Open("M002");
        TPlayerPane* pane = p->Pane();
        p->Player()->SetTimeout(6);
        QWidget* win = &k.host;
        QTest::mouseClick(win->windowHandle(), Qt::LeftButton, {},
                          pane->btnPlayMaxBtn->mapTo(win, pane->btnPlayMaxBtn->rect().center()));
        ASSERT_TRUE(k.WaitPlaying());
        ASSERT_TRUE(k.WaitPosition(5));
        k.f.companion.server.SetMediaFault("/media/refused.mp4", fake::Fault{fake::FaultKind::Status, 404});
        // A click near the start of the position bar: back to about its first second.
        QWidget* bar = pane->tbPlayProgress;
        const QPoint at = bar->mapTo(win, QPoint(bar->width() / 20, bar->height() / 2));
        QTest::mouseMove(win->windowHandle(), at); // the control bar shows
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return bar->isVisible(); }, 3000));
        QTest::mouseClick(win->windowHandle(), Qt::LeftButton, {}, at);
        bool waited = false;
        ASSERT_TRUE(TestEnv::WaitUntil([&] {
            waited = waited || pane->lytLoding->isVisible();
            return pane->lytPlayError->isVisible() || pane->lytStoppedHint->isVisible();
        }, 15000)) << "no word for the refused seek";
        EXPECT_TRUE(waited) << "no waiting sign while the seek was asked again";
        EXPECT_TRUE(pane->lytPlayError->isVisible());
        EXPECT_FALSE(pane->lytStoppedHint->isVisible());
        EXPECT_FALSE(pane->lytLoding->isVisible());
        EXPECT_EQ(k.toasts.value(0),
                  lang == "en" ? U("Playback error: The media server refused the request for the movie (HTTP 404) before it ended")
                               : U("播放时出现异常：媒体服务器拒绝了影片的请求（HTTP 404），影片未能播放完"));
        EXPECT_EQ(k.toasts.size(), 1) << k.toasts.join('\n').toStdString();
        QTest::qWait(1500);
        EXPECT_FALSE(pane->lytStoppedHint->isVisible()) << "the refused seek was reported as the end";
        EXPECT_EQ(k.toasts.size(), 1);
    });
}

// The media server redirects the movie to another server (its own port under another
// name): the player does not follow, and the page says why with its error layer.
TEST(ItemViewPlay, AMovieRedirectedToAnotherServerIsNotPlayedAndTheErrorSaysWhy)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    k.f.companion.library.SetPlayData("M002", "/media/moved.mp4", "");
    k.f.LinkMovie("/media/moved.mp4");
    fake::Fault moved{fake::FaultKind::Redirect};
    moved.location = "http://localhost:" + std::to_string(k.f.companion.server.MediaPort()) + "/media/moved.mp4";
    k.f.companion.server.SetMediaFault("/media/moved.mp4", moved);
    TItemViewFrame* p = k.Open("M002");
    TPlayerPane* pane = p->Pane();
    QWidget* win = &k.host;
    QTest::mouseClick(win->windowHandle(), Qt::LeftButton, {},
                      pane->btnPlayMaxBtn->mapTo(win, pane->btnPlayMaxBtn->rect().center()));
    ASSERT_TRUE(k.WaitOpens(1, 15000));
    EXPECT_TRUE(pane->lytPlayError->isVisible());
    EXPECT_FALSE(pane->lytStoppedHint->isVisible());
    EXPECT_FALSE(pane->lytLoding->isVisible());
    EXPECT_EQ(k.toasts.value(0), U("打开影片失败：媒体服务器把影片的请求转到了另一台服务器，为安全起见没有跟随"))
        << k.toasts.join('\n').toStdString();
}

TEST(ItemViewPlay, ClosingThePageDuringASlowReplyMakesNoLateChange)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    k.f.companion.server.SetApiFault(fake::ApiPath("PlayMovieDirectly"), {fake::FaultKind::Slow, 0, "", "", 0, 3000});
    TItemViewFrame* p = k.Open("M002");
    p->Pane()->actPlayBtn->trigger();
    QTest::qWait(100);
    QElapsedTimer t;
    t.start();
    QPointer<TItemViewFrame> pp(p);
    p->btnCloseClick();
    ASSERT_TRUE(Kit::WaitFor([&] { return pp.isNull(); }, 10000));
    EXPECT_LT(t.elapsed(), 2500) << "the server request is cancelled, not waited out";
    QTest::qWait(300);
    EXPECT_TRUE(k.Errors().isEmpty());
}
