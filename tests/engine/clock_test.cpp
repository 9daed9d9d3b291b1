// Clocks, master selection and the timing rules of the refresh loop.
#include "EngineTestUtil.h"

#include "AVClock.h"

using namespace EngineTest;

namespace {

// A player with its clocks attached to queues the test controls.
struct TClockRig {
    // owner is declared first so the engine reference binds to a constructed player; both queues
    // are started so each has a serial for its clock to watch, while the external clock keeps its
    // own serial.
    TAVPlayer owner;
    TAVPlayerEngine& player = *EngineOf(&owner);
    TAVPacketQueue videoq{nullptr}, audioq{nullptr};
    AVStream fakeVideo{}, fakeAudio{};
    TClockRig()
    {
        videoq.Start();
        audioq.Start();
        init_clock(player.vidclk, videoq.SerialPtr());
        init_clock(player.audclk, audioq.SerialPtr());
        init_clock_own(player.extclk);
    }
    // Members are destroyed in reverse order, so the queues and fake streams go before owner;
    // clearing the stream pointers and detaching the clocks here keeps the engine from holding
    // pointers into them.
    ~TClockRig()
    {
        player.FVideoStream.store(nullptr);
        player.FAudioStream.store(nullptr);
        detach_clock(player.vidclk);
        detach_clock(player.audclk);
    }
    // The engine picks its master clock by which of these stream pointers are set.
    void Streams(bool video, bool audio)
    {
        player.FVideoStream.store(video ? &fakeVideo : nullptr);
        player.FAudioStream.store(audio ? &fakeAudio : nullptr);
    }
};

} // namespace

TEST(Clock, ValueStalenessPauseAndSpeed)
{
    TClockRig rig;
    TClock& c = rig.player.vidclk;
    // A clock that was never set reads NaN.
    EXPECT_TRUE(std::isnan(get_clock(c)));
    const double t = now_seconds();
    set_clock_at(c, 10.0, rig.videoq.Serial(), t);
    // At speed 1 the value runs with wall time: 10 set at t reads 10.5 at t + 0.5.
    EXPECT_NEAR(get_clock_at(c, t + 0.5), 10.5, 1e-9);
    rig.videoq.Flush(); // new serial: the clock is stale
    EXPECT_TRUE(std::isnan(get_clock_at(c, t + 0.5)));
    set_clock_paused(c, true); // a paused clock shows its value, stale or not
    EXPECT_DOUBLE_EQ(get_clock_at(c, t + 3), 10.0);
    set_clock_paused(c, false);
    set_clock_at(c, 20.0, rig.videoq.Serial(), t);
    {
        std::lock_guard<std::mutex> lk(c.lock);
        // Speed is written directly under the clock's lock, without re-anchoring, so elapsed time
        // is scaled: 20 + 2 × 0.5 = 21.
        c.speed = 0.5;
    }
    EXPECT_NEAR(get_clock_at(c, t + 2), 21.0, 1e-9);
    // A detached clock has no serial to match and reads NaN again.
    detach_clock(c);
    EXPECT_TRUE(std::isnan(get_clock(c)));
    // The external clock follows its own serial.
    set_clock(rig.player.extclk, 5.0, 7);
    // The tolerance absorbs the wall time that passes between the set and the read.
    EXPECT_NEAR(get_clock(rig.player.extclk), 5.0, 0.05);
}

TEST(Clock, SpeedChangeKeepsTheValueAndSlaveSync)
{
    TClockRig rig;
    TClock& ext = rig.player.extclk;
    set_clock(ext, 3.0, 0);
    const double before = get_clock(ext);
    // set_clock_speed re-anchors the clock at its current value, so the change of speed causes no
    // jump.
    set_clock_speed(ext, 0.9);
    EXPECT_NEAR(get_clock(ext), before, 0.01);
    EXPECT_DOUBLE_EQ(clock_speed(ext), 0.9);

    struct Row { double clock; double slave; bool follows; };
    // Each row gives the master value, the slave value and whether the master ends up on the
    // slave: a NaN master adopts the slave, a 0.5 s gap is left alone, a 10.5 s gap is closed, and
    // a NaN slave changes nothing.
    const Row rows[] = {{NAN, 4.0, true}, {4.0, 4.5, false}, {4.0, 14.5, true}, {4.0, NAN, false}};
    for (const Row& r : rows) {
        TClock& slave = rig.player.audclk;
        set_clock(ext, r.clock, 0);
        set_clock(slave, r.slave, rig.audioq.Serial());
        sync_clock_to_slave(ext, slave);
        const double v = get_clock(ext);
        if (r.follows)
            EXPECT_NEAR(v, r.slave, 0.05) << r.clock << " " << r.slave;
        else if (std::isnan(r.clock))
            EXPECT_TRUE(std::isnan(v));
        else
            EXPECT_NEAR(v, r.clock, 0.05) << r.clock << " " << r.slave;
    }
}

TEST(Clock, MasterSelection)
{
    TClockRig rig;
    struct Row { TAVClock type; bool video, audio; TSyncType master; };
    // Audio requested but absent falls to the external clock; video requested but absent falls to
    // audio, even with no audio stream either; the external type is kept whatever streams exist.
    const Row rows[] = {
        {TAVClock::clAudio, true, true, TSyncType::Audio},     {TAVClock::clAudio, true, false, TSyncType::External},
        {TAVClock::clAudio, false, true, TSyncType::Audio},    {TAVClock::clVideo, true, true, TSyncType::Video},
        {TAVClock::clVideo, false, true, TSyncType::Audio},    {TAVClock::clVideo, false, false, TSyncType::Audio},
        {TAVClock::clExternal, true, true, TSyncType::External}};
    for (const Row& r : rows) {
        rig.owner.SetClockType(r.type);
        rig.Streams(r.video, r.audio);
        EXPECT_EQ(get_master_sync_type(&rig.player), r.master) << int(r.type) << r.video << r.audio;
    }
}

TEST(Clock, FrameDurationAndTargetDelay)
{
    TClockRig rig;
    TVideoFrame a, b;
    a.serial = b.serial = 1;
    a.duration = 0.04;
    struct DurRow { double pts_a, pts_b; int serial_b; double expect; };
    // The gap to the next picture is used only when both share a serial and the gap is positive
    // and not huge; equal pts, NaN, an 11 s jump or a backward step fall back to the frame's own
    // 0.04 s, and a serial change gives 0.
    const DurRow durs[] = {{1.0, 1.04, 1, 0.04}, {1.0, 1.0, 1, 0.04}, {1.0, NAN, 1, 0.04}, {1.0, 12.0, 1, 0.04},
                           {1.0, 0.5, 1, 0.04},  {1.0, 1.1, 2, 0.0},  {1.0, 1.08, 1, 0.08}};
    for (const DurRow& r : durs) {
        a.pts = r.pts_a;
        b.pts = r.pts_b;
        b.serial = r.serial_b;
        EXPECT_NEAR(vp_duration(&rig.player, &a, &b), r.expect, 1e-9);
    }

    // The video clock against the audio master: diff = video - audio.
    rig.Streams(true, true);
    rig.owner.SetClockType(TAVClock::clAudio);
    struct Row { double diff, delay, expect; };
    // Small differences keep the delay (0.02 with 0.04, 0.05 with 0.12); video 0.05 behind drops
    // it to max(0, 0.04 - 0.05) = 0; video 0.05 ahead doubles a 0.04 delay to 0.08, while longer
    // delays get the difference added (0.12 + 0.15 = 0.27); an 11 s gap is ignored.
    const Row rows[] = {
        {0.0, 0.04, 0.04},  {0.02, 0.04, 0.04},   {-0.05, 0.04, 0.0}, {-0.03, 0.06, 0.06}, {-0.07, 0.1, 0.1}, {-0.12, 0.1, 0.0},
        {0.05, 0.04, 0.08}, {0.2, 0.2, 0.4},     {0.05, 0.12, 0.12}, {0.15, 0.12, 0.27}, {11.0, 0.04, 0.04}};
    for (const Row& r : rows) {
        const double t = now_seconds();
        set_clock_at(rig.player.audclk, 100.0, rig.audioq.Serial(), t);
        set_clock_at(rig.player.vidclk, 100.0 + r.diff, rig.videoq.Serial(), t);
        EXPECT_NEAR(compute_target_delay(&rig.player, r.delay), r.expect, 0.002) << r.diff << " " << r.delay;
    }
    // With the video clock as master nothing changes.
    rig.owner.SetClockType(TAVClock::clVideo);
    EXPECT_DOUBLE_EQ(compute_target_delay(&rig.player, 0.04), 0.04);
}

TEST(Clock, AudioCorrectionStartsAfterTwentyDifferencesAndIsBounded)
{
    TClockRig rig;
    rig.Streams(true, true);
    rig.owner.SetClockType(TAVClock::clVideo); // audio is not the master
    // With this coefficient a difference's weight falls to 0.01 after 20 more, so the running
    // average spans about 20 differences.
    rig.player.audio_diff_avg_coef = std::exp(std::log(0.01) / 20);
    rig.player.audio_diff_threshold = 0.02;
    rig.player.audio_src.freq = 44100;
    auto setDiff = [&](double diff) {
        const double t = now_seconds();
        set_clock_at(rig.player.vidclk, 50.0, rig.videoq.Serial(), t);
        set_clock_at(rig.player.audclk, 50.0 + diff, rig.audioq.Serial(), t);
    };
    setDiff(0.2); // audio ahead: more samples (it plays longer), at most 10 %
    // The first 20 calls only fill the average and return the count unchanged; the 21st applies
    // the correction, capped at +10 %, 1126 samples.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(synchronize_audio(&rig.player, 1024), 1024);
    EXPECT_EQ(synchronize_audio(&rig.player, 1024), 1024 * 110 / 100);
    setDiff(-0.2); // behind: fewer samples
    for (int i = 0; i < 40; ++i) synchronize_audio(&rig.player, 1024);
    // After 40 more calls the average has turned negative; the cut is capped at 10 %, 921 samples.
    EXPECT_EQ(synchronize_audio(&rig.player, 1024), 1024 * 90 / 100);
    setDiff(0.001); // within the threshold after the average settles
    for (int i = 0; i < 60; ++i) synchronize_audio(&rig.player, 1024);
    EXPECT_EQ(synchronize_audio(&rig.player, 1024), 1024);
    setDiff(20.0); // too far apart: no correction, the average starts again
    // A 20 s gap returns the count unchanged and resets the average count to zero, so the warm-up
    // starts over.
    EXPECT_EQ(synchronize_audio(&rig.player, 1024), 1024);
    EXPECT_EQ(rig.player.audio_diff_avg_count, 0);
    rig.owner.SetClockType(TAVClock::clAudio);
    setDiff(0.2);
    EXPECT_EQ(synchronize_audio(&rig.player, 777), 777); // the master is never corrected
}

TEST(Clock, ExternalClockSpeedWalksWithinBoundsAndBackToOne)
{
    TClockRig rig;
    rig.Streams(true, true);
    rig.player.FVideoQ = std::make_unique<TAVPacketQueue>(nullptr);
    rig.player.FAudioQ = std::make_unique<TAVPacketQueue>(nullptr);
    rig.player.FVideoQ->Start();
    rig.player.FAudioQ->Start();
    // Empties the queue and puts n one-byte packets, so only the packet count changes between
    // phases.
    auto fill = [&](TAVPacketQueue& q, int n) {
        q.Flush();
        for (int i = 0; i < n; ++i) {
            AVPacket* p = avlib::av_packet_alloc();
            avlib::av_new_packet(p, 1);
            q.Put(p);
            avlib::av_packet_free(&p);
        }
    };
    set_clock(rig.player.extclk, 1.0, 0);
    fill(*rig.player.FVideoQ, 1);
    fill(*rig.player.FAudioQ, 20);
    // A nearly empty video queue slows the external clock; 200 calls reach the 0.900 floor.
    for (int i = 0; i < 200; ++i) check_external_clock_speed(&rig.player);
    EXPECT_NEAR(clock_speed(rig.player.extclk), 0.900, 1e-9);
    fill(*rig.player.FVideoQ, 20);
    // With both queues well filled the speed rises to the 1.010 cap.
    for (int i = 0; i < 200; ++i) check_external_clock_speed(&rig.player);
    EXPECT_NEAR(clock_speed(rig.player.extclk), 1.010, 1e-9);
    fill(*rig.player.FVideoQ, 5);
    fill(*rig.player.FAudioQ, 5);
    // With middle-sized queues the speed walks back toward 1 by 0.001 per call: 1.010 − 9 × 0.001
    // = 1.001, then one more call reaches 1.0 and the remaining calls keep it there without
    // overshooting.
    for (int i = 0; i < 9; ++i) check_external_clock_speed(&rig.player);
    EXPECT_NEAR(clock_speed(rig.player.extclk), 1.001, 1e-9);
    for (int i = 0; i < 5; ++i) check_external_clock_speed(&rig.player);
    EXPECT_DOUBLE_EQ(clock_speed(rig.player.extclk), 1.0);
    rig.player.FVideoQ.reset();
    rig.player.FAudioQ.reset();
}

TEST(Clock, StepPausesAgainOnceAfterPictureAndAudioFrame)
{
    TClockRig rig;
    rig.Streams(true, true);
    rig.player.FPaused.store(false);
    rig.player.FStep.store(3);
    // After a step the first picture alone does not pause; the pause waits for an audio frame as
    // well, and then the step count drops to 0.
    update_step(&rig.player, true);
    EXPECT_FALSE(rig.owner.Paused());
    update_step(&rig.player, true); // a second picture changes nothing
    EXPECT_FALSE(rig.owner.Paused());
    update_step(&rig.player, false);
    EXPECT_TRUE(rig.owner.Paused());
    EXPECT_EQ(rig.player.FStep.load(), 0);

    // Picture and audio frame at the same moment on two threads: one toggle only.
    for (int round = 0; round < 200; ++round) {
        rig.player.FPaused.store(false);
        rig.player.FStep.store(3);
        std::thread a([&] { update_step(&rig.player, true); });
        std::thread b([&] { update_step(&rig.player, false); });
        a.join();
        b.join();
        ASSERT_TRUE(rig.owner.Paused()) << round;
    }
}
