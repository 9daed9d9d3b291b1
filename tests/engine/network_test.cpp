// Playing over HTTP from a server that misbehaves, in MP4, MKV and MPEG-TS: it stalls,
// drops or resets the connection in the middle of the movie or when a seek asks for a new
// one (an error, never the end of the movie), or it ignores byte ranges (a file that needs
// them fails to open, and seeks are refused rather than shown at the wrong place).
#include "EngineTestUtil.h"
#include "LoopbackHttp.h"

using namespace EngineTest;

namespace {

// What one player heard, with the time of each event (s since `clock` started).
struct TEvents {
    explicit TEvents(TAVPlayer& player) : FPlayer(player)
    {
        clock.start();
        player.OnPlaybackFinished = [this](QObject*) {
            finished++;
            finishedAt = Seconds(clock);
        };
        player.OnConnectionError = [this](QObject*, const QString& e) {
            errors++;
            error = e;
            errorAt = Seconds(clock);
            errorTime = TCaptureView::Now();
            errorPosition = FPlayer.Position();
            errorOnMain = AVInvoker::IsMainThread();
        };
    }
    TAVPlayer& FPlayer;
    QElapsedTimer clock;
    int finished = 0;
    int errors = 0;
    QString error;
    double finishedAt = -1, errorAt = -1, errorPosition = -1;
    double errorTime = 0; // steady clock, like the captured pictures
    bool errorOnMain = false;
};

enum class TFault { None, StallWhileOpening, Stall, Drop, Reset, DropOnSeek };

struct TNetCase {
    const char* name;
    const char* container;
    TFault fault;
    double at; // where the fault lies: a share of the file's bytes
};

std::ostream& operator<<(std::ostream& os, const TNetCase& c) { return os << c.name; }

QString FaultPath(const TNetCase& c, const QString& movie)
{
    const QString file = QFileInfo(movie).fileName();
    const qint64 at = qint64(QFileInfo(movie).size() * c.at);
    switch (c.fault) {
    case TFault::StallWhileOpening:
    case TFault::Stall: return QStringLiteral("/stall/%1/%2").arg(at).arg(file);
    case TFault::Drop: return QStringLiteral("/drop/%1/%2").arg(at).arg(file);
    case TFault::Reset: return QStringLiteral("/reset/%1/%2").arg(at).arg(file);
    case TFault::None:
    case TFault::DropOnSeek: break;
    }
    return QStringLiteral("/ok/") + file;
}

class NetworkFaults : public ::testing::TestWithParam<TNetCase> {};

} // namespace

// The movie stops for a fault of the network: the player says so (on the main thread)
// and does not report the end, which a movie served whole still reaches.
TEST_P(NetworkFaults, AFaultBeforeTheEndIsAConnectionErrorNotTheEnd)
{
    const TNetCase c = GetParam();
    const QString movie = NetMovie(c.container);
    TFaultHttp http(MediaDir());
    TAVPlayer player;
    TCaptureView view(player);
    // A short time-out where the stall is measured; elsewhere one that a loaded machine
    // does not reach (a seek in MPEG-TS over HTTP makes a dozen requests).
    const bool stall = c.fault == TFault::Stall || c.fault == TFault::StallWhileOpening;
    const int timeout = stall ? 2 : 6;
    player.SetTimeout(timeout);
    TEvents ev(player);
    if (c.fault == TFault::StallWhileOpening) {
        // Probing reads past the fault: the open waits for Timeout in all, then fails.
        const QString err = BlockingOpenError(player, http.Url(FaultPath(c, movie)));
        EXPECT_GE(Seconds(ev.clock), timeout - 0.1);
        EXPECT_TRUE(err.startsWith("Failed to open the file:Opening ")) << err.toStdString();
        EXPECT_TRUE(err.contains("timed out")) << err.toStdString();
        EXPECT_EQ(player.InputFault(), TAVInputFault::Stalled);
        EXPECT_EQ(player.State(), TAVPlayerState::Idle);
        Pump(500);
        EXPECT_EQ(ev.finished, 0);
        return;
    }
    player.OpenMovie(http.Url(FaultPath(c, movie)), false, true);
    const double duration = player.Duration();
    ASSERT_GT(duration, 11.5);
    EXPECT_TRUE(player.CanSeek());

    if (c.fault == TFault::None) {
        ASSERT_TRUE(WaitFor([&] { return ev.finished > 0; }, 30000)) << "the end never came";
        Pump(300);
        EXPECT_EQ(ev.finished, 1);
        EXPECT_EQ(ev.errors, 0) << ev.error.toStdString();
        EXPECT_EQ(player.InputFault(), TAVInputFault::None);
        ASSERT_GT(view.Count(), 0);
        EXPECT_GE(view.Frames().back().index, 12 * 25 - 5) << "played to the end";
        return;
    }
    if (c.fault == TFault::DropOnSeek) {
        ASSERT_TRUE(WaitFor([&] { return player.Position() > 2; }, 15000));
        http.CutNewTransfers(64 * 1024);
        player.SetPosition(duration * c.at);
    }

    ASSERT_TRUE(WaitFor([&] { return ev.errors > 0; }, 30000)) << "no word for the fault";
    EXPECT_TRUE(ev.errorOnMain);
    EXPECT_LT(ev.errorPosition, duration - 1) << "the movie had not ended";
    if (c.fault == TFault::Stall) {
        EXPECT_EQ(player.InputFault(), TAVInputFault::Stalled);
        EXPECT_TRUE(ev.error.contains("stopped sending")) << ev.error.toStdString();
        // The picture froze when the read ran dry; the word comes once the read has waited
        // for Timeout (the queues hold well under a second of the movie).
        ASSERT_GT(view.Count(), 0);
        const double sinceFreeze = ev.errorTime - view.Frames().back().time;
        std::fprintf(stderr, "%s: the picture froze at %.2f s of the movie; the message came %.2f s later\n",
                     c.container, ev.errorPosition, sinceFreeze);
        EXPECT_GT(sinceFreeze, timeout - 1.0);
        EXPECT_LT(sinceFreeze, timeout + 3.0);
    } else {
        EXPECT_EQ(player.InputFault(), TAVInputFault::ConnectionLost) << ev.error.toStdString();
    }
    EXPECT_EQ(player.ReadError(), ev.error);
    // Whatever was queued plays out; the end of the movie is never reported.
    Pump(2000);
    EXPECT_EQ(ev.finished, 0) << "the fault was reported as the end, " << ev.finishedAt - ev.errorAt << " s after it";
    EXPECT_EQ(ev.errors, 1);
    player.CloseMovie();
}

INSTANTIATE_TEST_SUITE_P(
    Network, NetworkFaults,
    ::testing::Values(TNetCase{"Mp4Whole", "mp4", TFault::None, 0}, TNetCase{"MkvWhole", "mkv", TFault::None, 0},
                      TNetCase{"TsWhole", "ts", TFault::None, 0},
                      TNetCase{"Mp4StallWhileOpening", "mp4", TFault::StallWhileOpening, 0.02},
                      TNetCase{"MkvStallWhileOpening", "mkv", TFault::StallWhileOpening, 0.02},
                      TNetCase{"TsStallWhileOpening", "ts", TFault::StallWhileOpening, 0.02},
                      TNetCase{"Mp4StallAt60", "mp4", TFault::Stall, 0.6}, TNetCase{"Mp4StallAt85", "mp4", TFault::Stall, 0.85},
                      TNetCase{"MkvStallAt60", "mkv", TFault::Stall, 0.6}, TNetCase{"MkvStallAt85", "mkv", TFault::Stall, 0.85},
                      TNetCase{"TsStallAt60", "ts", TFault::Stall, 0.6}, TNetCase{"TsStallAt85", "ts", TFault::Stall, 0.85},
                      TNetCase{"Mp4Drop", "mp4", TFault::Drop, 0.5}, TNetCase{"MkvDrop", "mkv", TFault::Drop, 0.5},
                      TNetCase{"TsDrop", "ts", TFault::Drop, 0.5}, TNetCase{"Mp4Reset", "mp4", TFault::Reset, 0.5},
                      TNetCase{"MkvReset", "mkv", TFault::Reset, 0.5}, TNetCase{"TsReset", "ts", TFault::Reset, 0.5},
                      TNetCase{"Mp4DropOnSeek", "mp4", TFault::DropOnSeek, 0.75},
                      TNetCase{"MkvDropOnSeek", "mkv", TFault::DropOnSeek, 0.75},
                      TNetCase{"TsDropOnSeek", "ts", TFault::DropOnSeek, 0.75}),
    [](const ::testing::TestParamInfo<TNetCase>& info) { return std::string(info.param.name); });

// A server that answers every request whole (no byte ranges): an MP4 whose index lies
// behind its pictures cannot be read from it, and the open says so.
TEST(Network, AFileThatNeedsRangesFailsToOpenOnAServerWithout)
{
    const QString movie = NetMovie("mp4");
    TFaultHttp http(MediaDir());
    const QString url = http.Url("/norange/" + QFileInfo(movie).fileName());
    {
        TAVPlayer player;
        std::atomic<int> started{0};
        player.OnStart = [&](QObject*) { started++; };
        TEvents ev(player);
        const QString err = BlockingOpenError(player, url);
        EXPECT_TRUE(err.startsWith("Failed to open the file:The server does not serve byte ranges")) << err.toStdString();
        EXPECT_EQ(player.InputFault(), TAVInputFault::NeedsRanges);
        EXPECT_EQ(player.State(), TAVPlayerState::Idle);
        EXPECT_FALSE(player.Playing());
        Pump(300);
        EXPECT_EQ(started.load(), 0);
        EXPECT_EQ(ev.finished, 0);
    }
    // Not blocking: the same words through the connection-error event.
    TAVPlayer player;
    TEvents ev(player);
    player.OpenMovie(url, false, false);
    ASSERT_TRUE(WaitFor([&] { return ev.errors > 0; }, 15000));
    EXPECT_TRUE(ev.error.startsWith("The server does not serve byte ranges")) << ev.error.toStdString();
    EXPECT_EQ(player.InputFault(), TAVInputFault::NeedsRanges);
    Pump(300);
    EXPECT_EQ(ev.finished, 0);
    // The same file from a server with ranges plays.
    TAVPlayer ranged;
    TCaptureView view(ranged);
    ranged.OpenMovie(http.Url("/ok/" + QFileInfo(movie).fileName()), false, true);
    EXPECT_TRUE(WaitFor([&] { return view.Count() > 5; }, 10000));
    EXPECT_EQ(ranged.InputFault(), TAVInputFault::None);
}

namespace {
class NoRanges : public ::testing::TestWithParam<const char*> {};
} // namespace

// From a server without byte ranges the movie plays to its end; a seek back or forward is
// refused (the movie plays on from where it is) rather than shown at another place.
TEST_P(NoRanges, SeeksAreRefusedAndTheMoviePlaysOnToItsEnd)
{
    const QString movie = NetMovie(GetParam());
    TFaultHttp http(MediaDir());
    TAVPlayer player;
    TCaptureView view(player);
    TEvents ev(player);
    player.OpenMovie(http.Url("/norange/" + QFileInfo(movie).fileName()), false, true);
    EXPECT_TRUE(player.IsStreamed());
    EXPECT_FALSE(player.CanSeek());
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 0 && view.Frames().back().index >= 100; }, 15000));
    for (double target : {1.0, 9.0}) {
        const int before = view.Count();
        const int index = view.Frames().back().index;
        const double at = player.Position();
        player.SetPosition(target);
        EXPECT_FALSE(player.SeekInFlight()) << target;
        EXPECT_NEAR(player.Position(), at, 0.5) << target;
        ASSERT_TRUE(WaitFor([&] { return view.Count() > before + 10; }, 5000)) << target;
        const auto frames = view.Frames();
        for (int i = before; i < int(frames.size()); ++i) {
            EXPECT_GT(frames[i].index, index) << "after the seek to " << target;
            EXPECT_LT(frames[i].index, index + 40) << "after the seek to " << target;
        }
    }
    ASSERT_TRUE(WaitFor([&] { return ev.finished > 0 || ev.errors > 0; }, 20000));
    Pump(300);
    EXPECT_EQ(ev.errors, 0) << ev.error.toStdString();
    EXPECT_EQ(ev.finished, 1);
    EXPECT_GE(view.Frames().back().index, 12 * 25 - 5);
}

INSTANTIATE_TEST_SUITE_P(Network, NoRanges, ::testing::Values("faststart.mp4", "mkv", "ts"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             n.erase(std::remove(n.begin(), n.end(), '.'), n.end());
                             return n;
                         });
