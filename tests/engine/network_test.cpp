// Playing over HTTP from a server that misbehaves, in MP4, MKV and MPEG-TS: it stalls
// (an error, never the end of the movie), drops or resets the connection in the middle of
// the movie, when a seek asks for a new one or while the movie is paused (the movie is
// read on from where it was; an error only when the server cannot be reached again),
// answers with an error status (an error after a few requests), or ignores byte ranges,
// saying so or not (a file that needs them fails to open, and seeks are refused rather
// than shown at the wrong place).
#include "EngineTestUtil.h"
#include "LoopbackHttp.h"

#include <QUrl>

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

enum class TFault { None, StallWhileOpening, Stall, Drop, Reset, DropOnSeek, DropForGood };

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
    case TFault::Drop:
    case TFault::DropForGood: return QStringLiteral("/drop/%1/%2").arg(at).arg(file);
    case TFault::Reset: return QStringLiteral("/reset/%1/%2").arg(at).arg(file);
    case TFault::None:
    case TFault::DropOnSeek: break;
    }
    return QStringLiteral("/ok/") + file;
}

class NetworkFaults : public ::testing::TestWithParam<TNetCase> {};

// Pictures shown in order, none missing beyond the few a busy machine drops late (under
// half a second): the movie went on from where it was, without a gap (from a second after
// picture `from` on: the start may drop pictures while the sound gets going).
void ExpectNoGap(const std::vector<TCaptured>& frames, int from, const char* what)
{
    int gaps = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i - 1].index < from + 25) continue;
        const int step = frames[i].index - frames[i - 1].index;
        if (step < 1 || step > 12) {
            if (gaps++ < 3) ADD_FAILURE() << what << ": picture " << frames[i].index << " came after " << frames[i - 1].index;
        }
    }
}

} // namespace

// A fault of the network before the end of the movie. A stall is an error (the player
// says so on the main thread) and never the end of the movie. A connection that the
// server closes or resets under the movie, also one that a seek opened, is opened again
// at the place reached and the movie plays on to its end without a gap; only a server
// that cannot be reached again is an error, after a few spaced attempts.
TEST_P(NetworkFaults, AFaultBeforeTheEndIsReadOnOrAnErrorNeverTheEnd)
{
    const TNetCase c = GetParam();
    const QString movie = NetMovie(c.container);
    TFaultHttp http(MediaDir());
    TAVPlayer player;
    TCaptureView view(player);
    // A short time-out where the stall is measured; elsewhere one that a loaded machine
    // does not reach (a seek in MPEG-TS over HTTP makes a dozen requests).
    const bool stall = c.fault == TFault::Stall || c.fault == TFault::StallWhileOpening;
    const int timeout = stall ? 3 : 6;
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
    if (c.fault == TFault::DropForGood) http.RefuseAfterAFault();
    const double duration = player.Duration();
    ASSERT_GT(duration, 11.5);
    EXPECT_TRUE(player.CanSeek());
    const int rangesAtOpen = http.RangeRequests();

    int seekedTo = 0; // the first picture index the movie goes on from
    if (c.fault == TFault::DropOnSeek) {
        ASSERT_TRUE(WaitFor([&] { return player.Position() > 2; }, 15000));
        http.CutNewTransfers(64 * 1024);
        player.SetPosition(duration * c.at);
        seekedTo = int(duration * c.at * 25) - 2;
    }

    if (c.fault == TFault::None || c.fault == TFault::Drop || c.fault == TFault::Reset || c.fault == TFault::DropOnSeek) {
        ASSERT_TRUE(WaitFor([&] { return ev.finished > 0 || ev.errors > 0; }, 40000)) << "the end never came";
        Pump(300);
        EXPECT_EQ(ev.errors, 0) << ev.error.toStdString();
        EXPECT_EQ(ev.finished, 1);
        EXPECT_EQ(player.InputFault(), TAVInputFault::None);
        ASSERT_GT(view.Count(), 0);
        EXPECT_GE(view.Frames().back().index, 12 * 25 - 5) << "played to the end";
        ExpectNoGap(view.Frames(), seekedTo, c.name);
        if (c.fault != TFault::None) {
            EXPECT_GT(http.RangeRequests(), rangesAtOpen) << "the movie was read on from the place reached";
        }
        return;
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
        // (A Matroska reader looks for its next cluster until the read times out.)
        EXPECT_TRUE(player.InputFault() == TAVInputFault::ConnectionLost ||
                    (c.fault == TFault::DropForGood && player.InputFault() == TAVInputFault::Stalled))
            << ev.error.toStdString();
        // The server was asked again a few times, not for ever.
        EXPECT_GE(http.ErrorReplies(), 1);
        EXPECT_LE(http.ErrorReplies(), 6);
    }
    EXPECT_EQ(player.ReadError(), ev.error);
    // Whatever was queued plays out; the end of the movie is never reported, and nothing
    // more is asked of the server.
    const int requests = http.Requests();
    Pump(2000);
    EXPECT_EQ(ev.finished, 0) << "the fault was reported as the end, " << ev.finishedAt - ev.errorAt << " s after it";
    EXPECT_EQ(ev.errors, 1);
    EXPECT_EQ(http.Requests(), requests);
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
                      TNetCase{"TsDropOnSeek", "ts", TFault::DropOnSeek, 0.75},
                      TNetCase{"Mp4DropForGood", "mp4", TFault::DropForGood, 0.5},
                      TNetCase{"MkvDropForGood", "mkv", TFault::DropForGood, 0.5},
                      TNetCase{"TsDropForGood", "ts", TFault::DropForGood, 0.5}),
    [](const ::testing::TestParamInfo<TNetCase>& info) { return std::string(info.param.name); });

namespace {
struct TStatusCase {
    const char* name;
    const char* container;
    int status;
};
std::ostream& operator<<(std::ostream& os, const TStatusCase& c) { return os << c.name; }
class ServerErrors : public ::testing::TestWithParam<TStatusCase> {};
} // namespace

// A server that answers every request for a byte offset above 0 with an error status: the
// seek ends in the connection error (on the main thread) after a few spaced requests, not
// in a freeze that asks again and again, and the error tells the server's refusal with its
// status; the end is never reported.
TEST_P(ServerErrors, ASeekAnsweredWithAnErrorStatusIsAConnectionErrorAfterAFewRequests)
{
    const TStatusCase c = GetParam();
    const QString movie = NetMovie(c.container);
    TFaultHttp http(MediaDir());
    TAVPlayer player;
    TCaptureView view(player);
    const int timeout = 6;
    player.SetTimeout(timeout);
    TEvents ev(player);
    player.OpenMovie(http.Url(QStringLiteral("/status/%1/%2").arg(c.status).arg(QFileInfo(movie).fileName())), false, true);
    ASSERT_TRUE(WaitFor([&] { return player.Position() > 1; }, 15000));
    const int refusedBefore = http.ErrorReplies();
    const double seekAt = Seconds(ev.clock);
    player.SetPosition(9);
    ASSERT_TRUE(WaitFor([&] { return ev.errors > 0; }, 4 * timeout * 1000)) << "no word for the refused seek";
    std::fprintf(stderr, "%s: the error came %.2f s after the seek, after %d refused requests\n", c.name,
                 ev.errorAt - seekAt, http.ErrorReplies() - refusedBefore);
    EXPECT_TRUE(ev.errorOnMain);
    EXPECT_EQ(player.InputFault(), TAVInputFault::Refused) << ev.error.toStdString();
    EXPECT_EQ(player.RefusedStatus(), c.status);
    EXPECT_TRUE(ev.error.contains(QStringLiteral("refused the request (HTTP %1)").arg(c.status))) << ev.error.toStdString();
    // (Position holds the place asked for while the seek is tried again: the pictures tell.)
    ASSERT_GT(view.Count(), 0);
    EXPECT_LT(view.Frames().back().index, 11 * 25) << "the word came only once the movie had played on to its end";
    EXPECT_GE(http.ErrorReplies() - refusedBefore, 1);
    // (A seek in MPEG-TS looks for time stamps at a dozen places of the file.)
    EXPECT_LE(http.ErrorReplies() - refusedBefore, 16) << "asked again and again";
    const int requests = http.Requests();
    Pump(1500);
    EXPECT_EQ(http.Requests(), requests) << "still asking after the error";
    EXPECT_EQ(ev.errors, 1);
    EXPECT_EQ(ev.finished, 0);
    player.CloseMovie();
}

INSTANTIATE_TEST_SUITE_P(Network, ServerErrors,
                         ::testing::Values(TStatusCase{"FastStartMp4InternalError", "faststart.mp4", 500},
                                           TStatusCase{"MkvNotFound", "mkv", 404},
                                           TStatusCase{"TsUnavailable", "ts", 503},
                                           TStatusCase{"Mp4Forbidden", "faststart.mp4", 403}),
                         [](const ::testing::TestParamInfo<TStatusCase>& info) { return std::string(info.param.name); });

namespace {
class IdleClose : public ::testing::TestWithParam<const char*> {};
} // namespace

// Paused longer than the server keeps a connection whose send waits: the server closes
// it; on resume the movie is read on from the place reached with a new request, and plays
// to its end without a gap.
TEST_P(IdleClose, APausePastTheServersIdleCloseResumesAndPlaysToTheEnd)
{
    const QString movie = NetMovie(GetParam());
    TFaultHttp http(MediaDir());
    TAVPlayer player;
    TCaptureView view(player);
    player.SetTimeout(6);
    TEvents ev(player);
    player.OpenMovie(http.Url("/idle/1000/" + QFileInfo(movie).fileName()), false, true);
    ASSERT_TRUE(WaitFor([&] { return player.Position() > 1.5; }, 15000));
    player.Pause();
    ASSERT_TRUE(WaitFor([&] { return http.IdleCloses() > 0; }, 20000)) << "the server never closed the paused connection";
    Pump(500);
    const int ranges = http.RangeRequests();
    player.Play();
    ASSERT_TRUE(WaitFor([&] { return ev.finished > 0 || ev.errors > 0; }, 40000)) << "the end never came";
    Pump(300);
    EXPECT_EQ(ev.errors, 0) << ev.error.toStdString();
    EXPECT_EQ(ev.finished, 1);
    EXPECT_GT(http.RangeRequests(), ranges) << "no new request for the rest of the movie";
    ASSERT_GT(view.Count(), 0);
    EXPECT_GE(view.Frames().back().index, 12 * 25 - 5) << "played to the end";
    ExpectNoGap(view.Frames(), 0, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Network, IdleClose, ::testing::Values("mp4", "mkv", "ts"));

// A server that answers every request whole (no byte ranges, or so it says but ignores
// them): an MP4 whose index lies behind its pictures cannot be read from it, and the open
// says so.
TEST(Network, AFileThatNeedsRangesFailsToOpenOnAServerWithout)
{
    const QString movie = NetMovie("mp4");
    TFaultHttp http(MediaDir());
    for (const char* server : {"/whole/", "/norange/"}) {
    SCOPED_TRACE(server);
    const QString url = http.Url(server + QFileInfo(movie).fileName());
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
    }
    // The same file from a server with ranges plays.
    TAVPlayer ranged;
    TCaptureView view(ranged);
    ranged.OpenMovie(http.Url("/ok/" + QFileInfo(movie).fileName()), false, true);
    EXPECT_TRUE(WaitFor([&] { return view.Count() > 5; }, 10000));
    EXPECT_EQ(ranged.InputFault(), TAVInputFault::None);
}

namespace {
struct TRangeCase {
    const char* container;
    const char* server; // the fault server's path: without ranges, or ranges not kept
};
std::ostream& operator<<(std::ostream& os, const TRangeCase& c) { return os << c.container << " from " << c.server; }
class NoRanges : public ::testing::TestWithParam<TRangeCase> {};
} // namespace

// From a server without byte ranges, or one that says it serves them but answers a range
// with the file from its start, the movie plays to its end; its length is the movie's or
// unknown (never one read from the wrong place); a seek back or forward is refused (the
// movie plays on from where it is) rather than shown at another place.
TEST_P(NoRanges, SeeksAreRefusedAndTheMoviePlaysOnToItsEnd)
{
    const QString movie = NetMovie(GetParam().container);
    TFaultHttp http(MediaDir());
    TAVPlayer player;
    TCaptureView view(player);
    TEvents ev(player);
    player.OpenMovie(http.Url(GetParam().server + QFileInfo(movie).fileName()), false, true);
    EXPECT_TRUE(player.IsStreamed());
    EXPECT_FALSE(player.CanSeek());
    if (!player.Infinite()) {
        EXPECT_NEAR(player.Duration(), 12, 0.5) << "a length read from the wrong place";
    }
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

INSTANTIATE_TEST_SUITE_P(Network, NoRanges,
                         ::testing::Values(TRangeCase{"faststart.mp4", "/norange/"}, TRangeCase{"mkv", "/norange/"},
                                           TRangeCase{"ts", "/norange/"}, TRangeCase{"faststart.mp4", "/whole/"},
                                           TRangeCase{"mkv", "/whole/"}, TRangeCase{"ts", "/whole/"},
                                           TRangeCase{"mkv", "/liar/"}, TRangeCase{"ts", "/liar/"}),
                         [](const ::testing::TestParamInfo<TRangeCase>& info) {
                             std::string n = std::string(info.param.container) + info.param.server;
                             n.erase(std::remove_if(n.begin(), n.end(), [](char ch) { return ch == '.' || ch == '/'; }), n.end());
                             return n;
                         });

namespace {
struct TRefusalCase {
    const char* name;
    const char* container;
    int status;          // the error status of every new range request, or
    long long misplace;  // bytes before the asked place that each reply starts at
};
std::ostream& operator<<(std::ostream& os, const TRefusalCase& c) { return os << c.name; }
class RefusedSeeks : public ::testing::TestWithParam<TRefusalCase> {};
} // namespace

// The server plays the movie, then refuses every new request for another place of it
// (an error status, or a reply from another place than asked). A seek back, which needs
// such a request, never shows a picture from another place than the target and never
// ends the movie: while the seek is tried again the player says it waits for its input,
// then the connection error comes within the time-out and tells the server's answer.
TEST_P(RefusedSeeks, ASeekTheServerRefusesIsAnErrorThatTellsItNeverAnotherPlaceOrTheEnd)
{
    const TRefusalCase c = GetParam();
    const QString movie = NetMovie(c.container);
    TFaultHttp http(MediaDir());
    TAVPlayer player;
    TCaptureView view(player);
    const int timeout = 6;
    player.SetTimeout(timeout);
    TEvents ev(player);
    player.OpenMovie(http.Url("/ok/" + QFileInfo(movie).fileName()), false, true);
    ASSERT_TRUE(WaitFor([&] { return player.Position() > 6 && view.Count() > 0; }, 15000));
    if (c.status) http.RefuseNewRanges(c.status);
    if (c.misplace) http.MisplaceNewRanges(c.misplace);
    const int lastBefore = view.Frames().back().index;
    const int shownBefore = view.Count();
    const double seekAt = Seconds(ev.clock);
    player.SetPosition(1);
    bool waited = false;
    ASSERT_TRUE(WaitFor([&] {
        waited = waited || player.WaitingForInput();
        return ev.errors > 0 || ev.finished > 0;
    }, (timeout + 4) * 1000)) << "no word for the refused seek";
    const double took = ev.errorAt - seekAt;
    std::fprintf(stderr, "%s: the error came %.2f s after the seek\n", c.name, took);
    EXPECT_EQ(ev.finished, 0) << "the refused seek was reported as the end";
    EXPECT_EQ(ev.errors, 1);
    EXPECT_TRUE(ev.errorOnMain);
    EXPECT_TRUE(waited) << "the player never said it waits for its input";
    EXPECT_LT(took, timeout + 1.0);
    if (c.status) {
        EXPECT_EQ(player.InputFault(), TAVInputFault::Refused) << ev.error.toStdString();
        EXPECT_EQ(player.RefusedStatus(), c.status) << ev.error.toStdString();
        EXPECT_TRUE(ev.error.contains(QString::number(c.status))) << ev.error.toStdString();
    } else {
        EXPECT_EQ(player.InputFault(), TAVInputFault::Misplaced) << ev.error.toStdString();
    }
    // Pictures after the seek: those queued before it (a few, just after the last one
    // shown), none from anywhere else.
    const auto frames = view.Frames();
    for (int i = shownBefore; i < int(frames.size()); ++i)
        EXPECT_TRUE(frames[i].index > lastBefore && frames[i].index <= lastBefore + 12)
            << "picture " << frames[i].index << " after the seek (the last one before it: " << lastBefore << ")";
    const int requests = http.Requests();
    Pump(1500);
    EXPECT_EQ(ev.finished, 0);
    EXPECT_EQ(ev.errors, 1);
    EXPECT_EQ(http.Requests(), requests) << "still asking after the error";
    EXPECT_FALSE(player.WaitingForInput());
    player.CloseMovie();
}

INSTANTIATE_TEST_SUITE_P(Network, RefusedSeeks,
                         ::testing::Values(TRefusalCase{"Mp4NotFound", "mp4", 404, 0},
                                           TRefusalCase{"Mp4InternalError", "mp4", 500, 0},
                                           TRefusalCase{"Mp4FromAnotherPlace", "mp4", 0, 2 << 20},
                                           TRefusalCase{"MkvNotFound", "mkv", 404, 0},
                                           TRefusalCase{"MkvUnavailable", "mkv", 503, 0},
                                           TRefusalCase{"MkvFromAnotherPlace", "mkv", 0, 2 << 20},
                                           TRefusalCase{"TsNotFound", "ts", 404, 0},
                                           TRefusalCase{"TsInternalError", "ts", 500, 0},
                                           TRefusalCase{"TsFromAnotherPlace", "ts", 0, 2 << 20}),
                         [](const ::testing::TestParamInfo<TRefusalCase>& info) { return std::string(info.param.name); });

// A media server that redirects the movie, or the request of a seek, to another server
// (localhost on another port, for 127.0.0.1): the redirect is not followed, nothing is
// asked of the other server, and the player says so (the open's failure, or the
// connection error), never the end. A redirect to the same server is followed.
TEST(Network, ARedirectToAnotherServerIsNotFollowedAndIsTold)
{
    const QString movie = NetMovie("mkv");
    const QString file = QFileInfo(movie).fileName();
    TFaultHttp http(MediaDir());
    TFaultHttp other(MediaDir());
    const QString elsewhere = QStringLiteral("localhost:%1").arg(QUrl(other.Url("/")).port());
    const QString redirected = http.Url(QStringLiteral("/redirect/%1/%2").arg(elsewhere, file));
    {
        TAVPlayer player;
        TEvents ev(player);
        const QString err = BlockingOpenError(player, redirected);
        EXPECT_TRUE(err.startsWith("Failed to open the file:The media server redirected the request to another server (http://" +
                                   elsewhere + ")"))
            << err.toStdString();
        EXPECT_EQ(player.InputFault(), TAVInputFault::Redirected);
        EXPECT_EQ(player.State(), TAVPlayerState::Idle);
    }
    {
        TAVPlayer player;
        TEvents ev(player);
        player.OpenMovie(redirected, false, false);
        ASSERT_TRUE(WaitFor([&] { return ev.errors > 0; }, 15000));
        EXPECT_TRUE(ev.error.startsWith("The media server redirected the request to another server")) << ev.error.toStdString();
        EXPECT_EQ(player.InputFault(), TAVInputFault::Redirected);
        Pump(300);
        EXPECT_EQ(ev.finished, 0);
    }
    {
        // To the same server: followed.
        TAVPlayer player;
        TCaptureView view(player);
        const QString own = QStringLiteral("127.0.0.1:%1").arg(QUrl(http.Url("/")).port());
        player.OpenMovie(http.Url(QStringLiteral("/redirect/%1/%2").arg(own, file)), false, true);
        EXPECT_TRUE(WaitFor([&] { return view.Count() > 5; }, 10000));
        EXPECT_EQ(player.InputFault(), TAVInputFault::None);
    }
    {
        // A seek's request, once the movie plays.
        TAVPlayer player;
        TCaptureView view(player);
        const int timeout = 6;
        player.SetTimeout(timeout);
        TEvents ev(player);
        player.OpenMovie(http.Url("/ok/" + file), false, true);
        ASSERT_TRUE(WaitFor([&] { return player.Position() > 6 && view.Count() > 0; }, 15000));
        http.RedirectNewRanges(elsewhere);
        const int lastBefore = view.Frames().back().index;
        const int shownBefore = view.Count();
        player.SetPosition(1);
        ASSERT_TRUE(WaitFor([&] { return ev.errors > 0 || ev.finished > 0; }, (timeout + 4) * 1000));
        EXPECT_EQ(ev.finished, 0);
        EXPECT_EQ(player.InputFault(), TAVInputFault::Redirected) << ev.error.toStdString();
        const auto frames = view.Frames();
        for (int i = shownBefore; i < int(frames.size()); ++i)
            EXPECT_TRUE(frames[i].index > lastBefore && frames[i].index <= lastBefore + 12)
                << "picture " << frames[i].index << " after the seek (the last one before it: " << lastBefore << ")";
        Pump(1000);
        EXPECT_EQ(ev.finished, 0);
        player.CloseMovie();
    }
    EXPECT_EQ(other.Requests(), 0) << "the redirect was followed";
}
