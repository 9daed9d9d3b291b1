// Seeking: the frame a seek lands on, on a file starting at 0 and on one starting at 100 s.
#include "EngineTestUtil.h"
#include "LoopbackHttp.h"

using namespace EngineTest;

namespace {

struct TSeekRow {
    const char* name;
    bool offsetFile;   // the MPEG-TS starting at 100 s (no sound) instead of the MP4
    double from, to;   // seconds from the start of the play range
    TAVSeekMode mode;
    TAVSeekPositionMode posMode;
    int expectFirst;   // frame number of the first picture after the seek
};

// Key frames every 25 pictures (1 s). A forward seek goes to the next key frame at or
// after the target, a backward one to the key frame at or before it. An any-frame seek
// starts reading at the target itself, where H.264 has nothing to show until the next
// key frame.
const TSeekRow kSeekRows[] = {
    {"ForwardKey", false, 0, 2.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 75},
    {"ForwardKeyExact", false, 0, 1.0, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 25},
    {"ForwardKeyBackwardRequest", false, 0, 2.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spBackwardRequest, 50},
    {"ForwardKeyForwardRequest", false, 0, 2.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spForwardRequest, 75},
    {"BackwardKey", false, 3.5, 1.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 25},
    {"BackwardKeyForwardRequest", false, 3.5, 1.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spForwardRequest, 50},
    {"BackwardKeyBackwardRequest", false, 3.5, 1.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spBackwardRequest, 25},
    {"BackwardToStart", false, 2.2, 0.0, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 0},
    {"ForwardAny", false, 0, 2.5, TAVSeekMode::smAnyFrame, TAVSeekPositionMode::spDefault, 75},
    {"BackwardAny", false, 3.5, 1.5, TAVSeekMode::smAnyFrame, TAVSeekPositionMode::spDefault, 50},
    // MPEG-TS is searched by time stamps, not by an index: reading starts near the target
    // and the picture comes with the next key frame.
    {"OffsetForwardKey", true, 0, 2.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 75},
    {"OffsetForwardKeyBackwardRequest", true, 0, 2.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spBackwardRequest, 75},
    {"OffsetBackwardKey", true, 2.5, 1.5, TAVSeekMode::smKeyFrame, TAVSeekPositionMode::spDefault, 50},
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
    const QString movie = row.offsetFile ? OffsetMovie() : IndexMovie();
    const int first = SeekAndReadFirstPicture(player, view, movie, row);
    EXPECT_EQ(first, row.expectFirst) << row.name;
    // The position counts from the start of the file, also for the one starting at 100 s:
    // it lies between the target and the picture shown (the audio clock lags the picture
    // by the device latency; without sound the external clock holds the target).
    EXPECT_GE(player.Position(), std::min(row.to, first / 25.0) - 0.15);
    EXPECT_LE(player.Position(), std::max(row.to, first / 25.0) + 0.15);
    if (row.offsetFile) EXPECT_GT(EngineOf(&player)->FIc->start_time, 99 * AV_TIME_BASE);
    player.CloseMovie();
}

INSTANTIATE_TEST_SUITE_P(Engine, SeekTable, ::testing::ValuesIn(kSeekRows),
                         [](const ::testing::TestParamInfo<TSeekRow>& info) { return std::string(info.param.name); });

TEST(Seek, OverHttpWhilePlaying)
{
    TLoopbackHttp http(MediaDir());
    TAVPlayer player;
    TCaptureView view(player);
    player.OpenMovie(http.Url("/media/" + QFileInfo(IndexMovie()).fileName()), false, true);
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

TEST(Seek, ASecondRequestWhileOneIsPendingIsIgnored)
{
    TAVPlayer player;
    TCaptureView view(player);
    player.OpenMovie(IndexMovie(), true, false);
    ASSERT_TRUE(WaitFor([&] { return view.Count() >= 1 && player.Paused(); }, 10000));
    player.SetPosition(2.0);
    player.SetPosition(0.2); // the first is still pending
    ASSERT_TRUE(WaitFor([&] { return view.Count() >= 2 && player.Paused(); }, 10000));
    Pump(300);
    EXPECT_EQ(view.Frames()[1].index, 50);
    player.CloseMovie();
}
