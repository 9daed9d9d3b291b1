// The player's controls on the detail page: keys, seeking, volume and mute with their
// settings, the hint box, full screen with its idle time and the control bar.
#include "ItemViewPageKit.h"
#include "PointerKit.h"

#include "AVView.h"
#include "uPlatformLib.h"
#include "uProSettings.h"
#include "uTrackBar.h"
#include "uControls.h"
#include "uProLib.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QToolButton>
#include <QTest>
#include <QTimer>

namespace {

// A clock the test moves by hand (100 ns ticks).
struct TFakeClock {
    qint64 now = 1000000000;
    std::function<qint64()> Fn()
    {
        return [this] { return now; };
    }
    void Seconds(double s) { now += qint64(s * 10000000); }
};

class PlayerControls : public ::testing::Test {
protected:
    // The page of a movie of `seconds` (the test pattern, or `movie` in its place) that plays.
    TItemViewFrame* OpenPlaying(int seconds = 30, const QString& movie = QString())
    {
        k = std::make_unique<ItemViewPageKit>(seconds);
        if (!movie.isEmpty()) {
            k->f.movie = movie;
            for (const std::string& path : k->f.companion.library.VideoPaths()) k->f.LinkMovie(QString::fromStdString(path));
        }
        EXPECT_TRUE(k->f.Start());
        TItemViewFrame* p = k->Open("M002");
        p->Pane()->SetClock(clock.Fn());
        p->Pane()->actPlayBtn->trigger();
        EXPECT_TRUE(k->WaitPlaying());
        EXPECT_TRUE(k->WaitPosition(0.3));
        return p;
    }
    static void Key(TItemViewFrame* p, int key, QChar ch = QChar())
    {
        p->FrameKeyDown(key, ch, Qt::NoModifier);
    }
    std::unique_ptr<ItemViewPageKit> k;
    TFakeClock clock;
};

} // namespace

TEST_F(PlayerControls, SpaceTogglesOncePerPressAndReturnSwitchesFullScreen)
{
    TItemViewFrame* p = OpenPlaying();
    TPlayerPane* pane = p->Pane();
    // Qt gives the key code and the character in one event.
    Key(p, Qt::Key_Space, QLatin1Char(' '));
    EXPECT_TRUE(p->Player()->Paused());
    EXPECT_EQ(pane->actPlayBtn->text(), U("播放"));
    EXPECT_TRUE(pane->crclPlayBtn->isVisible());
    EXPECT_FALSE(pane->UpdateTimerActive()) << "a paused page is at rest";
    Key(p, 0, QLatin1Char(' ')); // the character alone counts too
    EXPECT_FALSE(p->Player()->Paused());
    EXPECT_EQ(pane->actPlayBtn->text(), U("暂停"));
    EXPECT_TRUE(pane->UpdateTimerActive());

    Key(p, Qt::Key_Return);
    EXPECT_TRUE(pane->FullScreen());
    EXPECT_EQ(pane->parentWidget(), p);
    EXPECT_EQ(pane->geometry(), p->rect());
    EXPECT_TRUE(pane->txtFSMovieTitle->isVisible());
    EXPECT_TRUE(pane->tmr1->isActive());
    // Escape in full screen only leaves it; the page stays. In the window the timer goes
    // on for the bar's idle time.
    Key(p, Qt::Key_Escape);
    EXPECT_FALSE(pane->FullScreen());
    EXPECT_EQ(pane->parentWidget(), p->rtMain);
    EXPECT_TRUE(pane->lytBtnBar->isVisible());
    EXPECT_FALSE(pane->txtFSMovieTitle->isVisible());
    EXPECT_FALSE(p->IsClosing());
    // Escape outside full screen goes back to the wall.
    QPointer<TItemViewFrame> pp(p);
    Key(p, Qt::Key_Escape);
    EXPECT_TRUE(Kit::WaitFor([&] { return pp.isNull(); }, 5000));
}

TEST_F(PlayerControls, ArrowKeysSeekByTenSecondsWithinTheMovie)
{
    TItemViewFrame* p = OpenPlaying(30);
    TPlayerPane* pane = p->Pane();
    // Seeks land on a key frame (this movie has one every 2 s), so the expected target
    // is worked out from where the movie stands when the key comes.
    struct Case {
        double from;
        int key;
    };
    const double d = p->Player()->Duration();
    const double gop = 2.1;
    for (const Case& c : {Case{4, Qt::Key_Left}, Case{12, Qt::Key_Left}, Case{5, Qt::Key_Right},
                          Case{d - 5, Qt::Key_Right}}) {
        p->Player()->SetPosition(c.from);
        // (The position is the place asked for at once; the movie is there once the seek
        // is no longer on its way.)
        ASSERT_TRUE(TestEnv::WaitUntil([&] {
            return !p->Player()->SeekInFlight() && std::abs(p->Player()->Position() - c.from) < gop;
        }, 5000)) << c.from;
        const double at = p->Player()->Position();
        double to = at + (c.key == Qt::Key_Left ? -10 : 10);
        if (to < 0) to = 1;
        if (to > d) to = d - 1;
        Key(p, c.key);
        EXPECT_TRUE(pane->lytVolumeHint->isVisible());
        EXPECT_EQ(pane->LastKeyDownKind(), lkdkProgress);
        EXPECT_TRUE(pane->txtVolumeHint->text().startsWith(U("进度：")));
        ASSERT_TRUE(TestEnv::WaitUntil([&] {
            return !p->Player()->SeekInFlight() && std::abs(p->Player()->Position() - to) < gop;
        }, 5000)) << at << " -> " << to << " is " << p->Player()->Position();
    }
    // The hint box goes 3 s after the last key.
    clock.Seconds(2.9);
    QTest::qWait(250);
    EXPECT_TRUE(pane->lytVolumeHint->isVisible());
    clock.Seconds(0.2);
    EXPECT_TRUE(TestEnv::WaitUntil([&] { return !pane->lytVolumeHint->isVisible(); }, 1000));
}

TEST_F(PlayerControls, VolumeKeysMuteAndTheirSettings)
{
    TItemViewFrame* p = OpenPlaying();
    TPlayerPane* pane = p->Pane();
    for (int i = 0; i < 20; ++i) Key(p, Qt::Key_Down);
    EXPECT_EQ(pane->tbVolume->Value(), 0);
    EXPECT_EQ(p->Player()->Volume(), 0);
    EXPECT_EQ(pane->txtVolumeHint->text(), U("音量：0"));
    EXPECT_EQ(pane->LastKeyDownKind(), lkdkVolume);
    EXPECT_TRUE(ProSettings()->Player()->Quiet());
    EXPECT_EQ(ProSettings()->Player()->Volume(), 0);
    EXPECT_EQ(pane->actVoiceBtn->property("imageIndex").toInt(), TPlayerPane::iiVolumeOff);
    for (int i = 0; i < 13; ++i) Key(p, Qt::Key_Up);
    EXPECT_EQ(pane->tbVolume->Value(), 65);
    EXPECT_DOUBLE_EQ(p->Player()->Volume(), 0.65);
    EXPECT_FALSE(ProSettings()->Player()->Quiet());

    // Mute and unmute give back the exact player volume.
    p->Player()->SetVolume(0.37);
    pane->actVoiceBtn->trigger();
    EXPECT_EQ(p->Player()->Volume(), 0);
    EXPECT_EQ(pane->VoiceTag(), 1);
    EXPECT_TRUE(ProSettings()->Player()->Quiet());
    EXPECT_EQ(pane->tbVolume->Value(), 65) << "muting does not move the bar";
    pane->actVoiceBtn->trigger();
    EXPECT_DOUBLE_EQ(p->Player()->Volume(), 0.37);
    EXPECT_FALSE(ProSettings()->Player()->Quiet());

    // The volume keys work while nothing plays; seek keys are ignored then.
    p->Player()->CloseMovie();
    Key(p, Qt::Key_Up);
    EXPECT_EQ(pane->tbVolume->Value(), 70);
    Key(p, Qt::Key_Right);
    EXPECT_EQ(pane->LastKeyDownKind(), lkdkNormal);
}

TEST_F(PlayerControls, TheSavedVolumeAndMuteComeBackOnTheNextPage)
{
    ProSettings()->Player()->SetVolume(40);
    ProSettings()->Player()->SetQuiet(true);
    ItemViewPageKit kit;
    ASSERT_TRUE(kit.f.Start());
    TItemViewFrame* p = kit.Open("M002");
    EXPECT_EQ(p->Pane()->tbVolume->Value(), 40);
    EXPECT_EQ(p->Pane()->VoiceTag(), 1);
    EXPECT_EQ(p->Player()->Volume(), 0);
    EXPECT_TRUE(ProSettings()->Player()->Quiet()) << "restoring does not rewrite the mute flag";
}

TEST_F(PlayerControls, ProgressBarClickSeeksToTheFractionAndDragSeeksAlong)
{
    TItemViewFrame* p = OpenPlaying(30);
    TPlayerPane* pane = p->Pane();
    TTrackBar* bar = pane->tbPlayProgress;
    const double d = p->Player()->Duration();
    // Seeks land on a key frame (one every 2 s) near the target, and the movie plays on
    // from there: however late the check comes, the position lies between the key frame
    // and where it has played to since the seek was asked for.
    const double gop = 2.1;
    auto near = [&](double to) {
        QElapsedTimer since;
        since.start();
        return TestEnv::WaitUntil([&] {
            const double at = p->Player()->Position();
            return !p->Player()->SeekInFlight() && at > to - gop && at < to + gop + since.elapsed() / 1000.0;
        }, 5000);
    };
    // A press on the track away from the thumb: one seek.
    const int x = bar->width() / 2;
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(x, bar->height() / 2));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(x, bar->height() / 2));
    EXPECT_FALSE(pane->UserDrag());
    ASSERT_TRUE(near(d * x / bar->width())) << p->Player()->Position();
    // Dragging the thumb.
    pane->tbPlayProgressMouseEnter(bar->ThumbRect().center().x());
    EXPECT_TRUE(bar->ThumbVisible());
    EXPECT_EQ(bar->TrackHeight(), 5);
    const QPoint thumb = bar->ThumbRect().center().toPoint();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, thumb);
    EXPECT_TRUE(pane->UserDrag());
    QMouseEvent move(QEvent::MouseMove, QPointF(bar->width() * 0.8, thumb.y()), bar->mapToGlobal(QPointF(bar->width() * 0.8, thumb.y())),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(int(bar->width() * 0.8), thumb.y()));
    EXPECT_FALSE(pane->UserDrag());
    ASSERT_TRUE(near(d * 0.8)) << p->Player()->Position();
    // The preview shows the time under the mouse.
    pane->tbPlayProgressMouseMove(bar->width() / 4.0);
    EXPECT_TRUE(pane->txtSkipTime->isVisible());
    EXPECT_EQ(pane->txtSkipTime->text(), FormatDuration(d / 4));
}

TEST_F(PlayerControls, FullScreenHidesTheControlsAndCursorWhenIdleAndLeavingRestoresThem)
{
    TItemViewFrame* p = OpenPlaying();
    TPlayerPane* pane = p->Pane();
    pane->actFullScreenExecute();
    ASSERT_TRUE(pane->FullScreen());
    // The mouse resting in the middle: after 5 s the controls and the cursor go.
    QCursor::setPos(pane->mapToGlobal(pane->rect().center()));
    clock.Seconds(5.1);
    pane->tmr1Timer();
    EXPECT_FALSE(pane->lytBtnBar->isVisible());
    EXPECT_FALSE(pane->txtFSMovieTitle->isVisible());
    EXPECT_FALSE(pane->tmr1->isActive());
    EXPECT_EQ(CursorService()->GetCursor(), crNone);
    // Moving over the picture brings them back.
    pane->rtMainMouseMove();
    EXPECT_TRUE(pane->lytBtnBar->isVisible());
    EXPECT_EQ(CursorService()->GetCursor(), crDefault);
    // Leaving full screen: the cursor and the controls back; the bar's idle time in the
    // window starts afresh.
    clock.Seconds(6);
    pane->tmr1Timer();
    ASSERT_EQ(CursorService()->GetCursor(), crNone);
    pane->actFullScreenExecute();
    pane->tmr1Timer();
    EXPECT_EQ(CursorService()->GetCursor(), crDefault);
    EXPECT_TRUE(pane->lytBtnBar->isVisible());
    EXPECT_FALSE(QGuiApplication::overrideCursor());

    // Closing the page in full screen leaves nothing behind either.
    pane->actFullScreenExecute();
    clock.Seconds(6);
    pane->tmr1Timer();
    QPointer<TItemViewFrame> pp(p);
    p->btnCloseClick();
    ASSERT_TRUE(Kit::WaitFor([&] { return pp.isNull(); }, 5000));
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    EXPECT_FALSE(k->host.isFullScreen());
}

TEST_F(PlayerControls, TheBottomOfTheFullScreenKeepsTheControls)
{
    TItemViewFrame* p = OpenPlaying();
    TPlayerPane* pane = p->Pane();
    pane->actFullScreenExecute();
    QCursor::setPos(pane->mapToGlobal(QPoint(pane->width() / 2, pane->height() - 20)));
    for (int i = 0; i < 4; ++i) {
        clock.Seconds(3);
        pane->tmr1Timer();
    }
    EXPECT_TRUE(pane->lytBtnBar->isVisible());
    EXPECT_TRUE(pane->tmr1->isActive());
}

namespace {
// The position a time text "hh:mm:ss / hh:mm:ss" shows, in seconds.
double TextSeconds(const QString& text)
{
    const QStringList f = text.section(" / ", 0, 0).split(':');
    return f.size() == 3 ? f[0].toInt() * 3600 + f[1].toInt() * 60 + f[2].toInt() : -1;
}
} // namespace

// The time text follows the position after every click on the bar and every drag of its
// thumb, made with the mouse through the window, paused or not: at once it reads the place
// asked for, then the place the player got to; paused, the update timer stops again once
// the seek is served.
TEST_F(PlayerControls, TheTimeTextFollowsEveryClickAndDragPausedOrNot)
{
    TItemViewFrame* p = OpenPlaying(30);
    TPlayerPane* pane = p->Pane();
    TAVPlayer* player = p->Player();
    TTrackBar* bar = pane->tbPlayProgress;
    QWidget* win = &k->host;
    QWindow* handle = win->windowHandle();
    ASSERT_TRUE(handle);
    const double d = player->Duration();
    const auto inWindow = [&](QWidget* w, QPointF local) { return w->mapTo(win, local.toPoint()); };
    const auto textOf = [&](double s) { return FormatDuration(s) + " / " + FormatDuration(d); };
    const auto pointAt = [&](double fraction) { return inWindow(bar, QPointF(bar->width() * fraction, bar->height() / 2.0)); };
    // The pointer rests over the bar, so the bar stays up.
    QCursor::setPos(bar->mapToGlobal(bar->rect().center()));
    QTest::mouseMove(handle, inWindow(pane, pane->rect().center()));
    QTest::mouseMove(handle, pointAt(0.5));
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return pane->lytBtnBar->isVisible() && bar->ThumbVisible(); }, 2000));

    struct Case {
        const char* name;
        bool paused;
        bool drag; // the thumb is dragged, else the bar is clicked
        double to; // a share of the bar
    };
    for (const Case& c : {Case{"click while paused", true, false, 0.5}, Case{"drag while paused", true, true, 0.8},
                          Case{"click while playing", false, false, 0.3}, Case{"drag while playing", false, true, 0.6}}) {
        SCOPED_TRACE(c.name);
        if (player->Paused() != c.paused) {
            QTest::mouseClick(handle, Qt::LeftButton, {}, inWindow(pane->btnPlayBtn, pane->btnPlayBtn->rect().center()));
            ASSERT_TRUE(TestEnv::WaitUntil([&] { return player->Paused() == c.paused; }, 3000));
        }
        // Nothing on its way any more (paused: at rest, the update timer stopped).
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return !player->SeekInFlight(); }, 5000));
        if (c.paused) {
            ASSERT_TRUE(TestEnv::WaitUntil([&] { return !pane->UpdateTimerActive(); }, 3000));
        }
        QTest::mouseMove(handle, pointAt(0.5));
        if (c.drag) {
            const QPoint thumb = inWindow(bar, bar->ThumbRect().center());
            QTest::mouseMove(handle, thumb);
            QTest::mousePress(handle, Qt::LeftButton, {}, thumb);
            ASSERT_TRUE(pane->UserDrag());
            for (int i = 1; i <= 5; ++i) {
                const QPoint step = thumb + (pointAt(c.to) - thumb) * i / 5;
                QTest::mouseMove(handle, step);
            }
            QTest::mouseRelease(handle, Qt::LeftButton, {}, pointAt(c.to));
        } else {
            QTest::mouseClick(handle, Qt::LeftButton, {}, pointAt(c.to));
        }
        EXPECT_FALSE(pane->UserDrag());
        const double asked = d * c.to;
        // At once: the place asked for.
        EXPECT_NEAR(TextSeconds(pane->txtProgress->text()), asked, 1.0) << pane->txtProgress->text().toStdString();
        // Then the player's place, and (paused) nothing runs once it is there.
        ASSERT_TRUE(TestEnv::WaitUntil([&] {
            return !player->SeekInFlight() && std::abs(player->Position() - asked) < (c.paused ? 0.2 : 1.5);
        }, 5000)) << player->Position();
        if (c.paused) {
            ASSERT_TRUE(TestEnv::WaitUntil([&] { return !pane->UpdateTimerActive(); }, 3000));
            EXPECT_NEAR(player->Position(), asked, 0.2);
            EXPECT_EQ(pane->txtProgress->text(), textOf(player->Position()));
            EXPECT_NEAR(bar->Value(), player->Position(), 0.2);
            const QString atRest = pane->txtProgress->text();
            QTest::qWait(400);
            EXPECT_EQ(pane->txtProgress->text(), atRest);
            EXPECT_FALSE(pane->UpdateTimerActive());
        } else {
            ASSERT_TRUE(TestEnv::WaitUntil([&] {
                return std::abs(TextSeconds(pane->txtProgress->text()) - player->Position()) < 1.0;
            }, 2000));
        }
    }
}

// The movie ends up where the user let go of the thumb, clicked last or sent it with the
// last seek key, however long the server takes for each seek: a place asked for while the
// player still serves the seek before is asked for again once that one is served. Through
// the window, paused and playing, on a movie whose pictures carry their number: the thumb
// dragged in steps and let go; the bar clicked twice quickly while the movie is on its way
// to a place clicked before; a seek key pressed twice quickly while the movie is on its
// way after a first one. The picture and the time text end at the place let go at, clicked
// last or keyed last (the time text reads it at once), and paused, nothing runs once it
// is there.
TEST_F(PlayerControls, TheMovieEndsWhereTheThumbIsLetGoOrTheBarIsClickedLast)
{
    TItemViewFrame* p = OpenPlaying(30, TestMedia::CountingMovie(30));
    TPlayerPane* pane = p->Pane();
    TAVPlayer* player = p->Player();
    TTrackBar* bar = pane->tbPlayProgress;
    fake::FakeServer& server = k->f.companion.server;
    QWidget* win = &k->host;
    QWindow* handle = win->windowHandle();
    ASSERT_TRUE(handle);
    const double d = player->Duration();
    ASSERT_GT(d, 29);
    const auto inWindow = [&](QWidget* w, QPointF local) { return w->mapTo(win, local.toPoint()); };
    const auto pointAt = [&](double fraction) { return inWindow(bar, QPointF(bar->width() * fraction, bar->height() / 2.0)); };
    const auto picture = [&] { return TestMedia::PictureNumber(pane->AVView1->Bitmap()) / 25.0; };
    const auto requests = [&] { return server.Requests().size(); };
    QCursor::setPos(bar->mapToGlobal(bar->rect().center()));
    QTest::mouseMove(handle, inWindow(pane, pane->rect().center()));
    QTest::mouseMove(handle, pointAt(0.5));
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return pane->lytBtnBar->isVisible() && bar->ThumbVisible(); }, 2000));
    // Every request for the movie's data after a seek waits a while at the server, so a
    // seek's reading is still on its way when the gesture goes on.
    fake::Fault slow;
    slow.kind = fake::FaultKind::Slow;
    slow.delayMs = 600;
    server.SetMediaFault("*", slow);

    enum TGesture { Drag, Clicks, Keys };
    struct Case {
        const char* name;
        bool paused;
        TGesture gesture;
        // Shares of the bar. Drag: the thumb from `from` in five steps, let go at `to`.
        // Clicks: at `from`, then at `via` and `to` quickly. Keys (from `from`, at rest):
        // right, then right and left quickly.
        double from, via, to;
    };
    for (const Case& c : {Case{"drag while paused", true, Drag, 0.2, 0, 0.8}, Case{"clicks while paused", true, Clicks, 0.7, 0.5, 0.3},
                          Case{"keys while paused", true, Keys, 0.1, 0, 0}, Case{"drag while playing", false, Drag, 0.75, 0, 0.25},
                          Case{"clicks while playing", false, Clicks, 0.2, 0.6, 0.4},
                          Case{"keys while playing", false, Keys, 0.1, 0, 0}}) {
        SCOPED_TRACE(c.name);
        if (player->Paused() != c.paused) {
            QTest::mouseClick(handle, Qt::LeftButton, {}, inWindow(pane->btnPlayBtn, pane->btnPlayBtn->rect().center()));
            ASSERT_TRUE(TestEnv::WaitUntil([&] { return player->Paused() == c.paused; }, 3000));
        }
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return !player->SeekInFlight(); }, 8000));
        if (c.gesture != Clicks) {
            // From a place at rest.
            QTest::mouseMove(handle, pointAt(c.from));
            QTest::mouseClick(handle, Qt::LeftButton, {}, pointAt(c.from));
            ASSERT_TRUE(TestEnv::WaitUntil([&] {
                return !player->SeekInFlight() && std::abs(picture() - d * c.from) < 1.5;
            }, 8000)) << picture();
            QTest::mouseMove(handle, pointAt(0.5));
        }
        double asked = d * c.to;
        const size_t before = requests();
        if (c.gesture == Drag) {
            const QPoint thumb = inWindow(bar, bar->ThumbRect().center());
            QTest::mouseMove(handle, thumb);
            QTest::mousePress(handle, Qt::LeftButton, {}, thumb);
            ASSERT_TRUE(pane->UserDrag());
            for (int i = 1; i <= 5; ++i) QTest::mouseMove(handle, thumb + (pointAt(c.to) - thumb) * i / 5);
            QTest::mouseRelease(handle, Qt::LeftButton, {}, pointAt(c.to));
        } else if (c.gesture == Clicks) {
            // The movie is on its way to the first place (its data asked for) when the
            // next two clicks come.
            QTest::mouseMove(handle, pointAt(c.from));
            QTest::mouseClick(handle, Qt::LeftButton, {}, pointAt(c.from));
            ASSERT_TRUE(TestEnv::WaitUntil([&] { return requests() > before; }, 5000));
            QTest::mouseMove(handle, pointAt(c.via));
            QTest::mouseClick(handle, Qt::LeftButton, {}, pointAt(c.via));
            QTest::mouseMove(handle, pointAt(c.to));
            QTest::mouseClick(handle, Qt::LeftButton, {}, pointAt(c.to));
        } else {
            asked = player->Position() + TPlayerPane::SeekStep;
            QTest::keyClick(handle, Qt::Key_Right);
            ASSERT_TRUE(TestEnv::WaitUntil([&] { return requests() > before; }, 5000));
            QTest::keyClick(handle, Qt::Key_Right);
            QTest::keyClick(handle, Qt::Key_Left);
        }
        QElapsedTimer since;
        since.start();
        // At once the time text reads the place asked for last.
        EXPECT_NEAR(TextSeconds(pane->txtProgress->text()), asked, 1.0) << pane->txtProgress->text().toStdString();
        // Then the picture and the text are there (playing, the movie plays on from there).
        const auto there = [&](double at) {
            return at > asked - 1.0 && at < asked + 1.0 + (c.paused ? 0 : since.elapsed() / 1000.0);
        };
        EXPECT_TRUE(TestEnv::WaitUntil([&] {
            return !player->SeekInFlight() && there(picture()) && there(player->Position()) &&
                   there(TextSeconds(pane->txtProgress->text()));
        }, 10000)) << "asked for " << asked << " s; the picture shows " << picture() << " s, the player is at "
                   << player->Position() << " s, the text reads " << pane->txtProgress->text().toStdString();
        clock.Seconds(3.1); // the keys' hint goes
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return !pane->lytVolumeHint->isVisible(); }, 2000));
        if (c.paused) {
            ASSERT_TRUE(TestEnv::WaitUntil([&] { return !pane->UpdateTimerActive(); }, 3000));
            const double shown = picture();
            const QString atRest = pane->txtProgress->text();
            QTest::qWait(600);
            EXPECT_EQ(picture(), shown);
            EXPECT_EQ(pane->txtProgress->text(), atRest);
            EXPECT_FALSE(pane->UpdateTimerActive());
        }
    }
}

// ---------------------------------------------------------------- the bar in the window

namespace {

// A grey movie with a white line at the bottom of its picture, where a burnt-in subtitle
// is drawn.
QString MovieWithASubtitleLine()
{
    return TestMedia::FFmpeg(
        "grey-subtitle-line-30s.mp4",
        {"-f", "lavfi", "-i",
         "color=c=0x808080:size=320x240:rate=25:duration=30,drawbox=x=60:y=204:w=200:h=14:color=white:t=fill", "-f",
         "lavfi", "-i", "sine=frequency=440:duration=30", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
         "yuv420p", "-c:a", "aac", "-shortest", "-movflags", "+faststart"});
}

// The subtitle's pixels of the view (white in the view's own picture), and how many of
// them the window shows white.
struct TSubtitleSeen {
    int pixels = 0;
    int shown = 0;
};
TSubtitleSeen SubtitleSeen(TPlayerPane* pane)
{
    QWidget* win = pane->window();
    const QImage own = pane->AVView1->grab().toImage();
    const QImage shown = win->grab().toImage();
    const QPoint at = pane->AVView1->mapTo(win, QPoint(0, 0));
    TSubtitleSeen out;
    for (int y = 0; y < own.height(); y += 2)
        for (int x = 0; x < own.width(); x += 2) {
            if (qGray(own.pixel(x, y)) < 200) continue;
            ++out.pixels;
            if (qGray(shown.pixel(at + QPoint(x, y))) >= 200) ++out.shown;
        }
    return out;
}

// The pointer goes to the point p of the page's window, in one move.
void PointTo(QWidget* win, const QPoint& p)
{
    QCursor::setPos(win->mapToGlobal(p));
    QTest::mouseMove(win->windowHandle(), p);
}

} // namespace

// A movie plays in the window with the pointer resting on the picture: a few seconds on,
// the bar has made way and every pixel of the subtitle line shows. A move brings the bar
// back; resting over the bar keeps it.
TEST_F(PlayerControls, InTheWindowTheBarMakesWayForTheSubtitleWhileThePointerRests)
{
    TItemViewFrame* p = OpenPlaying(30, MovieWithASubtitleLine());
    TPlayerPane* pane = p->Pane();
    QWidget* win = &k->host;
    const QPoint onPicture = pane->mapTo(win, QPoint(pane->width() / 2, pane->height() / 3));
    PointTo(win, onPicture);
    TSubtitleSeen seen;
    // (The view is black until its first picture is in.)
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return (seen = SubtitleSeen(pane)).pixels > 100; }, 10000))
        << "the subtitle line is in the picture";
    ASSERT_TRUE(pane->lytBtnBar->isVisible());
    EXPECT_LT(seen.shown, seen.pixels) << "the bar lies over the subtitle while it shows";

    clock.Seconds(5.1);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !pane->lytBtnBar->isVisible(); }, 3000)) << "the bar stays";
    Kit::Settle();
    seen = SubtitleSeen(pane);
    EXPECT_EQ(seen.shown, seen.pixels);
    EXPECT_FALSE(pane->tmr1->isActive()) << "at rest once the bar is gone";
    EXPECT_EQ(CursorService()->GetCursor(), crDefault) << "in the window the pointer stays";
    EXPECT_FALSE(pane->FullScreen());

    PointTo(win, onPicture + QPoint(30, 10));
    EXPECT_TRUE(pane->lytBtnBar->isVisible());
    PointTo(win, ScreensTest::CentreInWindow(pane->txtProgress));
    for (int i = 0; i < 3; ++i) {
        clock.Seconds(3);
        TestEnv::WaitUntil([] { return false; }, 600); // a tick of the idle timer
    }
    EXPECT_TRUE(pane->lytBtnBar->isVisible()) << "the pointer rests over the bar";
}

// The bar made way while the pointer rested on the picture; the pointer then comes onto
// the progress bar in one move and clicks. The time label shows over the place pointed
// at, not at the picture's top-left with the design's "00:00".
TEST_F(PlayerControls, TheTimeLabelShowsWhereThePointerComesOntoTheBar)
{
    TItemViewFrame* p = OpenPlaying(30);
    TPlayerPane* pane = p->Pane();
    TTrackBar* bar = pane->tbPlayProgress;
    QWidget* win = &k->host;
    PointTo(win, pane->mapTo(win, QPoint(pane->width() / 2, pane->height() / 3)));
    clock.Seconds(5.1);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !pane->lytBtnBar->isVisible(); }, 3000));
    const int x = bar->width() * 3 / 10;
    const QPoint onBar = bar->mapTo(win, QPoint(x, bar->height() / 2));
    PointTo(win, onBar);
    ASSERT_TRUE(pane->lytBtnBar->isVisible());
    QTest::mouseClick(win->windowHandle(), Qt::LeftButton, {}, onBar);
    QLabel* label = pane->txtSkipTime;
    ASSERT_TRUE(label->isVisible());
    EXPECT_EQ(label->geometry().bottom() + 1, pane->lytBtnBar->y());
    EXPECT_NEAR(label->geometry().center().x(), bar->mapTo(pane, QPoint(x, 0)).x(), 2);
    EXPECT_EQ(label->text(), FormatDuration(double(x) / bar->width() * p->Player()->Duration()));
}

// ---------------------------------------------------------------- a movie that cannot be sought

// An MPEG-TS movie from a server that does not serve byte ranges is read straight
// through, its length unknown: the seek keys say why nothing moves, in the user's
// language, as a click on the bar does.
TEST(PlayerSeekRefused, TheSeekKeysSayWhyAsTheBarDoes)
{
    InBothLanguages([&](const QString& lang) {
        ItemViewPageKit k(20);
        const QString ts = TestMedia::FFmpeg("movie-20s.ts", {"-i", k.f.movie, "-c", "copy"});
        const QString path = "/media/straight.ts";
        QFile::link(ts, k.f.media + path);
        k.f.companion.library.SetPlayData("M002", path, "");
        k.f.companion.server.SetMediaFault(path.toStdString(), fake::Fault{fake::FaultKind::NoRanges});
        ASSERT_TRUE(k.f.Start());
        TItemViewFrame* p = k.Open("M002");
        Kit::Settle();
        ScreensTest::ClickAtCentre(p->Pane()->btnPlayMaxBtn);
        ASSERT_TRUE(k.WaitPlaying());
        ASSERT_TRUE(k.WaitPosition(0.5));
        ASSERT_FALSE(p->Player()->CanSeek());
        const QString refused = lang == "en" ? QStringLiteral("The media server does not serve byte ranges (Range), so "
                                                              "you cannot skip within this movie")
                                             : U("媒体服务器不支持按范围读取（Range），此影片无法跳转");
        struct Case {
            const char* name;
            std::function<void()> seek;
        };
        const std::vector<Case> cases = {
            {"right", [&] { QTest::keyClick(k.host.windowHandle(), Qt::Key_Right); }},
            {"left", [&] { QTest::keyClick(k.host.windowHandle(), Qt::Key_Left); }},
            {"the bar", [&] { ScreensTest::ClickAtCentre(p->Pane()->tbPlayProgress); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            k.toasts.clear();
            c.seek();
            EXPECT_TRUE(TestEnv::WaitUntil([&] { return !k.toasts.isEmpty(); }, 3000));
            EXPECT_EQ(k.toasts, QStringList{refused});
        }
        EXPECT_TRUE(p->Player()->Playing());
    });
}
