// Seeking: the frame a seek lands on, on a file starting at 0 and on one starting at 100 s.
#include "EngineTestUtil.h"
#include "LoopbackHttp.h"

#include <algorithm>
#include <map>

using namespace EngineTest;

namespace {

enum class TSeekMovie {
    Index,    // MP4, key frame every second, sound
    OffsetTs, // MPEG-TS starting at 100 s, key frame every second, no sound
    LongGop,  // MKV, key frame every 10 s, sound
    OffsetAv, // MPEG-TS starting at 3600 s, key frame every 2 s, sound
};

QString SeekMovie(TSeekMovie m)
{
    switch (m) {
    case TSeekMovie::Index: return IndexMovie();
    case TSeekMovie::OffsetTs: return OffsetMovie();
    case TSeekMovie::LongGop: return LongGopMovie();
    case TSeekMovie::OffsetAv: return OffsetAvMovie();
    }
    return {};
}

struct TSeekRow {
    const char* name;
    TSeekMovie movie;
    double from, to;   // seconds from the start of the play range
    TAVSeekMode mode;
    TAVSeekPositionMode posMode;
    int expectFirst;   // frame number of the first picture after the seek
};

// Key frames every 25 pictures (1 s). A seek shows the picture at its target: reading
// starts at the key frame at or before it and the pictures before the target are decoded
// but not shown (a forward request asks for the key frame at or after the target
// instead). An any-frame seek starts reading at the target itself, where H.264 has
// nothing to show until the next key frame. The MPEG-TS has no index: its search by time
// stamps lands between key frames and is made again from further back.
const TSeekRow kSeekRows[] = {
    {"ForwardKey", TSeekMovie::Index, 0, 2.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 62},
    {"ForwardKeyExact", TSeekMovie::Index, 0, 1.0, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 25},
    {"ForwardKeyBackwardRequest", TSeekMovie::Index, 0, 2.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spBackwardRequest, 62},
    {"ForwardKeyForwardRequest", TSeekMovie::Index, 0, 2.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spForwardRequest, 75},
    {"BackwardKey", TSeekMovie::Index, 3.5, 1.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 37},
    {"BackwardKeyForwardRequest", TSeekMovie::Index, 3.5, 1.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spForwardRequest, 50},
    {"BackwardKeyBackwardRequest", TSeekMovie::Index, 3.5, 1.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spBackwardRequest, 37},
    {"BackwardToStart", TSeekMovie::Index, 2.2, 0.0, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 0},
    {"ForwardAny", TSeekMovie::Index, 0, 2.5, TAVSeekMode::smAnyFrame, TAVSeekPositionMode::spDefault, 75},
    {"BackwardAny", TSeekMovie::Index, 3.5, 1.5, TAVSeekMode::smAnyFrame, TAVSeekPositionMode::spDefault, 50},
    {"OffsetForwardKey", TSeekMovie::OffsetTs, 0, 2.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 62},
    {"OffsetForwardKeyBackwardRequest", TSeekMovie::OffsetTs, 0, 2.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spBackwardRequest, 62},
    {"OffsetBackwardKey", TSeekMovie::OffsetTs, 2.5, 1.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 37},
    // Key frames 10 s apart: the picture at the target, not the next key frame's. The
    // pictures start 23 ms after the sound (the position's 0): picture n covers
    // 0.023 + n / 25 s and the next 40 ms.
    {"LongGopForward", TSeekMovie::LongGop, 0, 15.0, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 374},
    {"LongGopBackward", TSeekMovie::LongGop, 25.0, 12.0, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 299},
    {"LongGopJustBeforeAKeyFrame", TSeekMovie::LongGop, 0, 19.96, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 498},
    {"LongGopLastPicture", TSeekMovie::LongGop, 0, 29.99, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 749},
    // A broadcast recording with sound, starting at 3601.39 s; its pictures start 10 ms
    // after its sound.
    {"OffsetAvForward", TSeekMovie::OffsetAv, 0, 7.0, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 174},
    {"OffsetAvBackward", TSeekMovie::OffsetAv, 8.5, 3.3, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 82},
    {"OffsetAvIntoTheLastKeyFrame", TSeekMovie::OffsetAv, 0, 9.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 237},
};

class SeekTable : public ::testing::TestWithParam<TSeekRow> {};

// Opens paused (the first picture is shown), seeks to `from` and then to `to` while
// paused: each seek shows the picture at the new place and stays paused.
int SeekAndReadFirstPicture(TAVPlayer& player, TCaptureView& view, const QString& movie, const TSeekRow& row)
{
    player.SetSeekMode(row.mode);
    player.SetSeekPositionMode(row.posMode);
    player.OpenMovie(movie, true, false);
    EXPECT_TRUE(WaitFor([&] { return view.Count() >= 1 && player.Paused(); }, 10000));
    auto seekTo = [&](double pos) {
        const int before = view.Count();
        const double current = player.Position();
        player.SetPosition(pos);
        // The distance has the direction of the seek (also when the input starts late).
        EXPECT_EQ(EngineOf(&player)->FSeekRel.load() > 0, pos > current) << pos << " from " << current;
        EXPECT_TRUE(WaitFor([&] { return view.Count() > before && player.Paused(); }, 10000)) << "seek to " << pos;
        Pump(300);
        EXPECT_EQ(view.Count(), before + 1) << "more than one picture after a paused seek";
        return view.Frames()[before].index;
    };
    if (row.from > 0) {
        player.SetSeekPositionMode(TAVSeekPositionMode::spBackwardRequest);
        player.SetSeekMode(TAVSeekMode::smKeyFrame);
        seekTo(row.from);
        player.SetSeekMode(row.mode);
        player.SetSeekPositionMode(row.posMode);
    }
    return seekTo(row.to);
}

} // namespace

TEST_P(SeekTable, LandsOnTheExpectedFrame)
{
    const TSeekRow& row = GetParam();
    TAVPlayer player;
    TCaptureView view(player);
    const QString movie = SeekMovie(row.movie);
    const int first = SeekAndReadFirstPicture(player, view, movie, row);
    EXPECT_EQ(first, row.expectFirst) << row.name;
    // The position counts from the start of the file, also for the one starting at 100 s:
    // it lies between the target and the picture shown (the audio clock lags the picture
    // by the device latency; without sound the external clock holds the target).
    EXPECT_GE(player.Position(), std::min(row.to, first / 25.0) - 0.15);
    EXPECT_LE(player.Position(), std::max(row.to, first / 25.0) + 0.15);
    if (row.movie == TSeekMovie::OffsetTs) {
        EXPECT_GT(EngineOf(&player)->FIc->start_time, 99 * AV_TIME_BASE);
    }
    player.CloseMovie();
}

INSTANTIATE_TEST_SUITE_P(Engine, SeekTable, ::testing::ValuesIn(kSeekRows),
                         [](const ::testing::TestParamInfo<TSeekRow>& info) { return std::string(info.param.name); });

TEST(Seek, OverHttpWhilePlaying)
{
    TFaultHttp http(MediaDir());
    TAVPlayer player;
    TCaptureView view(player);
    player.OpenMovie(http.Url("/ok/" + QFileInfo(IndexMovie()).fileName()), false, true);
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 3; }, 10000));
    view.Clear();
    player.SetPosition(3.0);
    ASSERT_TRUE(WaitFor([&] {
        auto f = view.Frames();
        return !f.empty() && f.back().index >= 75;
    }, 10000));
    EXPECT_GE(view.Frames().front().index, 0);
    player.CloseMovie();
}

// The read thread may serve the first request before the second is made (the two calls
// race with it), so pairs of requests are made until one pair found the first pending;
// every pair is checked for what it did.
TEST(Seek, ASecondRequestWhileOneIsPendingIsIgnored)
{
    TAVPlayer player;
    TCaptureView view(player);
    player.OpenMovie(IndexMovie(), true, false);
    ASSERT_TRUE(WaitFor([&] { return view.Count() >= 1 && player.Paused(); }, 10000));
    TAVPlayerEngine* e = EngineOf(&player);
    // (first, second) targets in seconds; the pictures are numbered 25 a second and each
    // target is a key frame.
    const std::pair<double, double> pairs[] = {{2.0, 0.0}, {1.0, 3.0}, {0.0, 2.0}, {3.0, 1.0}};
    int ignored = 0;
    for (int attempt = 0; attempt < 60 && ignored < 2; ++attempt) {
        const auto [first, second] = pairs[attempt % 4];
        SCOPED_TRACE(attempt);
        const int before = view.Count();
        const int gen = e->FSeekGen.load();
        player.SetPosition(first);
        player.SetPosition(second);
        const bool secondTaken = e->FSeekGen.load() == gen + 2;
        ASSERT_EQ(e->FSeekGen.load(), gen + (secondTaken ? 2 : 1));
        // Served and shown (each served seek steps one picture while paused).
        ASSERT_TRUE(WaitFor([&] { return e->FSeekServedGen.load() == e->FSeekGen.load() && !e->FSeekReq.load(); }, 10000));
        if (secondTaken) {
            // The first had been served already: both are, in order, and the second's
            // picture is the last one shown.
            EXPECT_TRUE(WaitFor([&] {
                const auto f = view.Frames();
                return int(f.size()) > before && f.back().index == int(second * 25) && player.Paused();
            }, 10000));
            Pump(300);
            EXPECT_EQ(view.Frames().back().index, int(second * 25));
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return view.Count() > before && player.Paused(); }, 10000));
        Pump(300);
        const auto frames = view.Frames();
        ++ignored;
        EXPECT_EQ(int(frames.size()), before + 1) << "more than one picture for one request";
        EXPECT_EQ(frames.back().index, int(first * 25)) << "the second request was not ignored";
    }
    EXPECT_EQ(ignored, 2) << "the read thread always served the first request at once";
    player.CloseMovie();
}

// Pictures that no other picture refers to are not decoded on the way to a seek's target,
// every other one is decoded whole: the picture shown after a seek is, pixel for pixel,
// the one shown when the movie plays straight through.
TEST(Seek, ThePictureAtTheTargetIsTheOneDecodedStraightThrough)
{
    const QString movie = TexturedMovie(6);
    std::map<int, uint64_t> straight;
    {
        TAVPlayer player;
        player.SetFrameDrop(false);
        TCaptureView view(player);
        view.hashPictures = true;
        player.OpenMovie(movie, false, true);
        ASSERT_TRUE(WaitFor([&] { return !view.Frames().empty() && view.Frames().back().index >= 149; }, 30000));
        for (const TCaptured& c : view.Frames()) straight[c.index] = c.hash;
        player.CloseMovie();
    }
    ASSERT_EQ(straight.size(), 150u) << "a picture was missing when played straight through";

    TAVPlayer player;
    TCaptureView view(player);
    view.hashPictures = true;
    player.OpenMovie(movie, true, false);
    ASSERT_TRUE(WaitFor([&] { return view.Count() >= 1 && player.Paused(); }, 10000));
    // Forward and backward, from each key frame (0 and 3 s) to B-pictures of either kind,
    // to references and to the last picture before the next key frame.
    for (const double to : {2.5, 1.02, 4.7, 2.96, 0.22, 5.1, 3.5, 5.98}) {
        SCOPED_TRACE(to);
        const int before = view.Count();
        player.SetPosition(to);
        ASSERT_TRUE(WaitFor([&] { return view.Count() > before && player.Paused(); }, 10000));
        const TCaptured shown = view.Frames()[before];
        EXPECT_EQ(shown.index, int(to * 25 + 1e-6));
        ASSERT_TRUE(straight.count(shown.index));
        EXPECT_EQ(shown.hash, straight[shown.index]) << "picture " << shown.index << " differs";
    }
    player.CloseMovie();
}

// Paused seeks past the end of the movie's sound (it ends after 1 s): each shows its
// picture and the player is paused again (the step waits for no sound).
TEST(Seek, PausedSeeksPastTheEndOfTheSoundShowTheirPictureAndPauseAgain)
{
    TAVPlayer player;
    TCaptureView view(player);
    player.OpenMovie(TexturedMovie(1), true, false);
    ASSERT_TRUE(WaitFor([&] { return view.Count() >= 1 && player.Paused(); }, 10000));
    for (const double to : {2.0, 4.0, 1.6, 5.2}) {
        SCOPED_TRACE(to);
        const int before = view.Count();
        player.SetPosition(to);
        ASSERT_TRUE(WaitFor([&] {
            const auto f = view.Frames();
            return int(f.size()) > before && f.back().index == int(to * 25 + 1e-6);
        }, 10000)) << "the picture at the target was not shown";
        EXPECT_TRUE(WaitFor([&] { return player.Paused(); }, 10000)) << "not paused again";
    }
    player.CloseMovie();
}

namespace {

// Plays `movie` until a picture is on screen, then seeks to `to` (seconds) while playing.
// Returns the pictures shown from the seek on.
std::vector<TCaptured> PlayingSeek(TAVPlayer& player, TCaptureView& view, const QString& movie, double to,
                                   const std::function<bool(const std::vector<TCaptured>&)>& until, int timeoutMs = 10000)
{
    player.OpenMovie(movie, false, true);
    EXPECT_TRUE(WaitFor([&] { return view.Count() > 10; }, 10000));
    view.Clear();
    player.SetPosition(to);
    EXPECT_TRUE(WaitFor([&] { return until(view.Frames()); }, timeoutMs));
    return view.Frames();
}

} // namespace

// While playing too, a seek shows nothing before its target: every picture after the
// request is either one of the few already on their way or one from the target on.
TEST(Seek, PlayingSeekOverALongGopShowsNothingBeforeTheTarget)
{
    TAVPlayer player;
    TCaptureView view(player);
    const auto frames = PlayingSeek(player, view, LongGopMovie(), 15.0, [](const std::vector<TCaptured>& f) {
        return std::any_of(f.begin(), f.end(), [](const TCaptured& c) { return c.index >= 380; });
    });
    bool reached = false;
    for (const TCaptured& c : frames) {
        if (c.index >= 250) {
            if (!reached) {
                EXPECT_GE(c.index, 374) << "the first picture after the seek";
                EXPECT_LE(c.index, 377) << "the first picture after the seek";
            }
            reached = true;
        } else {
            EXPECT_FALSE(reached) << "an old picture after the new ones";
            EXPECT_LT(c.index, 60) << "a picture from before the target";
        }
    }
    EXPECT_TRUE(reached);
    player.CloseMovie();
}

// A seek at or past the end ends playback at once (nothing of the last key frame's
// pictures is played again).
TEST(Seek, AtOrPastTheEndEndsPlayback)
{
    for (const double past : {0.0, 5.0}) {
        SCOPED_TRACE(past);
        TAVPlayer player;
        TCaptureView view(player);
        std::atomic<int> finished{0};
        player.OnPlaybackFinished = [&](QObject*) { finished++; };
        player.OpenMovie(LongGopMovie(), false, true);
        ASSERT_TRUE(WaitFor([&] { return view.Count() > 10; }, 10000));
        view.Clear();
        QElapsedTimer t;
        t.start();
        player.SetPosition(player.Duration() + past);
        EXPECT_TRUE(WaitFor([&] { return finished.load() > 0; }, 5000)) << "no end";
        EXPECT_LT(t.elapsed(), 3000);
        for (const TCaptured& c : view.Frames()) EXPECT_LT(c.index, 100) << "a picture of the last key frame shown";
        EXPECT_NEAR(player.Position(), player.Duration(), 0.1);
        player.CloseMovie();
    }
}

// From the request to the first picture of the new place, Position reports the place
// still playing, then the target (never the 0 of a clock without value), and the next
// seek's direction is measured from it.
TEST(Seek, PositionHoldsTheTargetUntilTheNewPlaceIsOnTheClock)
{
    TAVPlayer player;
    TCaptureView view(player);
    player.OpenMovie(LongGopMovie(), false, true);
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 10; }, 10000));
    const double before = player.Position();
    player.SetPosition(15.0);
    std::vector<double> samples;
    WaitFor([&] {
        samples.push_back(player.Position());
        auto f = view.Frames();
        return !f.empty() && f.back().index >= 385;
    }, 10000);
    ASSERT_FALSE(samples.empty());
    bool arrived = false;
    for (double v : samples) {
        arrived = arrived || v >= 14.9;
        if (arrived) {
            EXPECT_GE(v, 14.9);
            EXPECT_LE(v, 16.0);
        } else {
            EXPECT_GE(v, before - 0.05) << "the position dropped while the seek was on its way";
        }
    }
    EXPECT_TRUE(arrived);

    // Served, but the pictures of the new place are still being decoded: backwards from
    // the target, not from 0.
    player.SetPosition(25.0);
    TAVPlayerEngine* e = EngineOf(&player);
    ASSERT_TRUE(WaitFor([&] { return !e->FSeekReq.load(); }, 5000));
    player.SetPosition(21.0);
    EXPECT_LT(e->FSeekRel.load(), 0) << "a seek from 25 to 21 is a backward one";
    player.CloseMovie();
}

// A seek into the missing part of a truncated file leaves Position at the target or the
// last known place, not at 0.
TEST(Seek, PositionAfterASeekIntoTheMissingPartOfATruncatedFile)
{
    // The index at the front says 8 s; the second half of the data is missing.
    const QString full = FFmpegMedia("index-8s-faststart.mp4", {"-f", "lavfi", "-i", IndexFilter(8), "-f", "lavfi", "-i",
                                                                ToneFilter(440, 44100, 8), "-c:v", "libx264", "-g", "25",
                                                                "-pix_fmt", "yuv420p", "-crf", "12", "-c:a", "aac",
                                                                "-movflags", "+faststart"});
    const QString half = Make("index-8s-half.mp4", [&](const QString& out) {
        const QByteArray data = TestEnv::ReadFile(full);
        return !data.isEmpty() && TestEnv::WriteFile(out, data.left(data.size() / 2));
    });
    TAVPlayer player;
    TCaptureView view(player);
    player.OpenMovie(half, false, true);
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 25; }, 10000));
    player.SetPosition(6.0);
    double lowest = 1e9;
    WaitFor([&] {
        lowest = std::min(lowest, player.Position());
        return false;
    }, 1500);
    EXPECT_GT(lowest, 0.5);
    player.CloseMovie();
}
