// Playing real files: the end, loop, pause, steps, size changes, A/V sync, subtitles, cover.
#include "EngineTestUtil.h"

#include "AVDecoder.h"
#include "AVView.h"

using namespace EngineTest;

namespace {

// How often the player's own threads (reading, refreshing, decoding) have gone to sleep
// and been woken so far: the voluntary context switches the kernel counts for each.
int64_t EngineWakeups(TAVPlayer& player)
{
    TAVPlayerEngine* e = EngineOf(&player);
    std::vector<uint64_t> tids;
    for (const TAVThread* t : {static_cast<const TAVThread*>(e->FReadThread.get()),
                               static_cast<const TAVThread*>(e->FRefreshThread.get())})
        if (t) tids.push_back(t->ThreadID());
    for (const TDecoder* d : {e->viddec.get(), e->auddec.get(), e->subdec.get()})
        if (d && d->FThread) tids.push_back(d->FThread->ThreadID());
    int64_t total = 0;
    for (uint64_t tid : tids) {
        QFile f(QStringLiteral("/proc/self/task/%1/status").arg(tid));
        if (!f.open(QIODevice::ReadOnly)) continue; // the thread has ended
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:")) total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return total;
}

bool IsWhite(uint32_t bgra) { return (bgra & 0xFF) > 200 && ((bgra >> 8) & 0xFF) > 200 && ((bgra >> 16) & 0xFF) > 200; }

} // namespace

TEST(Playback, PlaysToTheLastFrameAndReportsTheEndOnce)
{
    const QString audio = UseDiskAudio();
    const QString movie = IndexMovie();
    TAVPlayer player;
    TCaptureView view(player);
    std::atomic<int> finished{0};
    bool finishedOnMain = false;
    player.OnPlaybackFinished = [&](QObject*) {
        finished++;
        finishedOnMain = AVInvoker::IsMainThread();
    };
    std::atomic<int> displays{0};
    player.OnVideoDisplay = [&](QObject*, AVFrame* f) {
        if (f && AVInvoker::IsMainThread()) displays++;
    };
    player.OpenMovie(movie, false, false);
    ASSERT_TRUE(WaitFor([&] { return finished.load() > 0; }, 30000)) << "no end reported";
    // The end comes once the last picture is on screen.
    auto frames = view.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().index, 99);
    EXPECT_EQ(frames.front().index, 0);
    EXPECT_GT(frames.size(), 80u); // frames may be dropped on a loaded machine, not most of them
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].index, frames[i - 1].index);
    for (auto& f : frames) EXPECT_TRUE(f.mainThread);
    EXPECT_TRUE(finishedOnMain);
    EXPECT_EQ(displays.load(), static_cast<int>(frames.size()));
    Pump(500);
    EXPECT_EQ(finished.load(), 1);
    EXPECT_TRUE(player.Playing()); // the end is reported, the movie stays open
    EXPECT_NEAR(player.Position(), 4.0, 0.3);
    player.CloseMovie();
    // The tone was played.
    const TStereo s = ReadStereo(audio);
    const auto [a, b] = SoundingRange(s.left);
    EXPECT_GT(b - a, static_cast<size_t>(3.5 * audio_device_frequency_or(44100)));
}

TEST(Playback, LoopRewindsAtTheEnd)
{
    TAVPlayer player;
    TCaptureView view(player);
    player.SetLoop(true);
    std::atomic<int> finished{0};
    player.OnPlaybackFinished = [&](QObject*) { finished++; };
    player.OpenMovie(IndexMovie(), false, true);
    ASSERT_TRUE(WaitFor([&] { return finished.load() > 0; }, 30000));
    ASSERT_TRUE(WaitFor([&] {
        auto f = view.Frames();
        return !f.empty() && f.back().index >= 0 && f.back().index < 20;
    }, 10000)) << "did not start again";
    player.CloseMovie();
}

TEST(Playback, PauseStopsPicturesAndSoundAndPlayResumes)
{
    const QString audio = UseDiskAudio();
    TAVPlayer player;
    TCaptureView view(player);
    std::atomic<int> buffers{0};
    player.OnAudioBuffer = [&](QObject*, uint8_t*, int) { buffers++; };
    player.OpenMovie(IndexMovie(), false, true);
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 10; }, 10000));
    player.Pause();
    EXPECT_TRUE(player.Paused());
    Pump(200); // what was under way settles
    const int pictures = view.Count();
    const int before = buffers.load();
    const double position = player.Position();
    // The device is let go while paused: it is fed nothing, not even silence.
    ASSERT_TRUE(WaitFor([] { return audio_device_paused(); }, 5000));
    const qint64 bytesAtPause = QFileInfo(audio).size();
    Pump(1500);
    EXPECT_EQ(view.Count(), pictures);
    EXPECT_EQ(buffers.load(), before);
    EXPECT_NEAR(player.Position(), position, 0.01);
    EXPECT_EQ(QFileInfo(audio).size(), bytesAtPause) << "the paused device was still fed";
    player.Play();
    EXPECT_FALSE(player.Paused());
    EXPECT_TRUE(WaitFor([&] { return view.Count() > pictures + 5 && buffers.load() > before; }, 10000));
    // The sound comes out of the device again.
    EXPECT_TRUE(WaitFor([&] {
        const TStereo s = ReadStereo(audio);
        return s.left.size() > 8820 && Rms(s.left, s.left.size() - 4410, s.left.size()) > 0.1;
    }, 10000)) << "no sound after the pause";
    player.CloseMovie();
}

TEST(Playback, PausedPlayerRestsAndResumesAtOnce)
{
    TAVPlayer player;
    TCaptureView view(player);
    std::atomic<int> buffers{0};
    player.OnAudioBuffer = [&](QObject*, uint8_t*, int) { buffers++; };
    player.OpenMovie(IndexMovie(), false, true);
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 5 && buffers.load() > 0; }, 10000));
    player.Pause();
    // Reading fills the queues and the decoders their frames (however long a loaded
    // machine takes for it); then every thread of the player sleeps until it is woken.
    // What is counted is how often they wake, which a busy machine does not change: a
    // player that looks every few milliseconds whether there is work wakes hundreds of
    // times in 2 s. (A decoder thread waiting for room in its frame queue wakes once a
    // second: a bound on a wake-up that went astray.)
    ASSERT_TRUE(WaitFor([] { return audio_device_paused(); }, 5000));
    int64_t settled = EngineWakeups(player);
    for (int i = 0; i < 40; ++i) {
        Pump(250);
        const int64_t now = EngineWakeups(player);
        if (now == settled) break;
        settled = now;
    }
    const int64_t before = EngineWakeups(player);
    Pump(2000);
    const int64_t wakeups = EngineWakeups(player) - before;
    if (qEnvironmentVariableIsSet("TARVEX_PRINT_CPU")) fprintf(stderr, "paused threads woke %lld times\n", (long long)wakeups);
    EXPECT_LE(wakeups, 12) << "the paused player's threads woke " << wakeups << " times in 2 s";

    const int pictures = view.Count();
    const int sound = buffers.load();
    QElapsedTimer resumed;
    resumed.start();
    player.Play();
    ASSERT_TRUE(WaitFor([&] { return view.Count() > pictures && buffers.load() > sound; }, 5000));
    EXPECT_LT(resumed.elapsed(), 500) << "picture and sound came back after " << resumed.elapsed() << " ms";
    EXPECT_FALSE(audio_device_paused());
    player.CloseMovie();
}

TEST(Playback, StepWhilePausedShowsOnePicture)
{
    TAVPlayer player;
    TCaptureView view(player);
    player.OpenMovie(OffsetMovie(), true, false); // video only: each step is one picture
    ASSERT_TRUE(WaitFor([&] { return view.Count() == 1 && player.Paused(); }, 10000));
    Pump(300);
    for (int step = 1; step <= 3; ++step) {
        player.StepForward();
        ASSERT_TRUE(WaitFor([&] { return view.Count() == 1 + step; }, 5000)) << step;
        ASSERT_TRUE(WaitFor([&] { return player.Paused(); }, 5000));
        Pump(300);
        EXPECT_EQ(view.Count(), 1 + step);
    }
    auto frames = view.Frames();
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].index, frames[i - 1].index);
    EXPECT_LT(frames.back().index, 12); // steps move on picture by picture (a late one may be dropped)
    player.CloseMovie();
}

TEST(Playback, SizeChangeResizesTheViews)
{
    TAVPlayer player;
    TCaptureView view(player);
    std::atomic<int> finished{0};
    player.OnPlaybackFinished = [&](QObject*) { finished++; };
    player.OpenMovie(SizeChangeMovie(), false, true);
    ASSERT_TRUE(WaitFor([&] { return finished.load() > 0; }, 20000));
    const auto sizes = view.Sizes();
    std::vector<std::pair<int, int>> distinct;
    for (auto s : sizes)
        if (distinct.empty() || distinct.back() != s) distinct.push_back(s);
    EXPECT_EQ(distinct, (std::vector<std::pair<int, int>>{{320, 240}, {640, 480}}));
    auto frames = view.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().width, 320);
    EXPECT_EQ(frames.back().width, 640);
    player.CloseMovie();
}

TEST(Playback, FlashAndBeepStayTogether)
{
    UseDiskAudio();
    TAVPlayer player;
    TCaptureView view(player);
    // Every run of decoded sound, with the time its device buffer was handed over and
    // where in that buffer it lies.
    struct TRun { int64_t callback; int offset; std::vector<int16_t> samples; };
    std::mutex m;
    std::vector<TRun> runs;
    int64_t lastCallback = -1;
    int offset = 0;
    player.OnAudioBuffer = [&](QObject*, uint8_t* buf, int n) {
        const int64_t cb = player.AudioCallbackTime();
        if (cb != lastCallback) {
            lastCallback = cb;
            offset = 0;
        }
        TRun r{cb, offset, std::vector<int16_t>(n / 2)};
        std::memcpy(r.samples.data(), buf, n);
        offset += n;
        std::lock_guard<std::mutex> lk(m);
        runs.push_back(std::move(r));
    };
    std::atomic<bool> finished{false};
    player.OnPlaybackFinished = [&](QObject*) { finished = true; };
    player.OpenMovie(FlashBeepMovie(), false, true);
    // The whole movie (eight flashes and beeps), however long a loaded machine takes.
    ASSERT_TRUE(WaitFor([&] { return finished.load(); }, 60000)) << "the movie did not play to its end";
    player.CloseMovie();

    const double bps = EngineOf(&player)->audio_tgt.bytes_per_sec;
    ASSERT_GT(bps, 0);
    // Beep onsets on FFmpeg's relative clock (seconds).
    std::vector<double> beeps;
    double lastLoud = -10;
    for (const TRun& r : runs) {
        for (size_t i = 0; i < r.samples.size(); i += 2) {
            const double t = r.callback / 1e6 + (r.offset + i * 2) / bps;
            if (std::abs(r.samples[i]) > 3000) {
                if (t - lastLoud > 0.5) beeps.push_back(t);
                lastLoud = t;
            }
        }
    }
    // Flash onsets: the first white picture after dark ones, on the same clock, when it was
    // shown and when the player meant to show it.
    const double toRelative = now_seconds() - TCaptureView::Now();
    std::vector<std::pair<double, double>> flashes; // (shown, due)
    bool white = false;
    for (const TCaptured& c : view.Frames()) {
        const bool w = IsWhite(c.centre);
        if (w && !white) flashes.emplace_back(c.time + toRelative, c.due);
        white = w;
    }
    ASSERT_GE(beeps.size(), 4u);
    ASSERT_GE(flashes.size(), 4u);
    // A player in step lets picture and sound move apart by up to its synchronisation
    // threshold (40 ms) before it pulls them together (the disk device runs about half a
    // percent off real time, so the offset walks to the threshold and back). A loaded
    // machine adds to a flash now and then what it holds back of one beat: a late sound
    // buffer (its samples are handed over late, and the clock ran on meanwhile) or a late
    // picture. So the time each flash was due is held to the threshold plus 20 ms for
    // every beep but one; one flash further off is a hold-up of the machine, more are a
    // player out of step (pictures late by a constant, or drifting away from the sound,
    // pass the bound at several beeps). What the eye sees adds the display's own latency,
    // which a busy machine stretches: the flashes as shown are held to the same bound at
    // their median.
    constexpr double kInStep = 0.060;
    auto nearest = [&](double beep, bool due) {
        double best = 1e9;
        for (const auto& f : flashes) {
            const double t = due ? f.second : f.first;
            if (std::fabs(t - beep) < std::fabs(best)) best = t - beep;
        }
        return best;
    };
    std::vector<double> dueOffsets, shownOffsets;
    for (size_t i = 1; i < beeps.size(); ++i) { // the first second settles the clocks
        const double due = nearest(beeps[i], true);
        const double shown = nearest(beeps[i], false);
        // A flash is one picture: a loaded machine may drop it as late. A beep with no
        // flash within half a second has no picture to be in step with (too many of
        // them fail the count below).
        if (std::fabs(due) > 0.5) continue;
        if (qEnvironmentVariableIsSet("TARVEX_PRINT_SYNC"))
            fprintf(stderr, "offset due %.1f ms, shown %.1f ms\n", due * 1000, shown * 1000);
        dueOffsets.push_back(std::fabs(due));
        shownOffsets.push_back(std::fabs(shown));
    }
    ASSERT_GE(dueOffsets.size(), 4u) << "flashes missing for most beeps";
    std::sort(dueOffsets.begin(), dueOffsets.end());
    std::sort(shownOffsets.begin(), shownOffsets.end());
    EXPECT_LT(dueOffsets[dueOffsets.size() - 2], kInStep)
        << "flashes due " << dueOffsets[dueOffsets.size() - 2] * 1000 << " and " << dueOffsets.back() * 1000
        << " ms away from their beeps";
    EXPECT_LT(shownOffsets[shownOffsets.size() / 2], kInStep)
        << "median offset " << shownOffsets[shownOffsets.size() / 2] * 1000 << " ms";
}

TEST(Playback, TextSubtitlesAreReportedOnlyDuringTheirCue)
{
    TAVPlayer player;
    TCaptureView view(player);
    std::mutex m;
    std::vector<std::pair<double, QString>> cues; // (video position, text)
    player.OnSubtitle = [&](QObject*, const QString& text, const QString& ass) {
        std::lock_guard<std::mutex> lk(m);
        cues.push_back({EngineOf(&player)->pictq->peek_last()->pts, text + "|" + ass});
    };
    std::atomic<int> finished{0};
    player.OnPlaybackFinished = [&](QObject*) { finished++; };
    player.OpenMovie(SubtitledMovie(), false, true);
    EXPECT_EQ(player.SubtitleStreamCount(), 1);
    EXPECT_EQ(player.SubtitleStreamIndex(), 0);
    ASSERT_TRUE(WaitFor([&] { return finished.load() > 0; }, 20000));
    player.CloseMovie();
    std::lock_guard<std::mutex> lk(m);
    ASSERT_GT(cues.size(), 10u); // once per picture while due
    for (auto& [pts, text] : cues) {
        EXPECT_GE(pts, 0.5 - 1e-6);
        EXPECT_LT(pts, 2.0 + 1e-6);
        EXPECT_TRUE(text.contains("Hello")) << text.toStdString();
    }
}

TEST(Playback, CoverImageStandsInForVideo)
{
    for (bool withCover : {false, true}) {
        TAVPlayer player;
        TCaptureView view(player);
        if (withCover) {
            QImage cover(40, 30, QImage::Format_RGB32);
            cover.fill(0xFF4080C0);
            player.SetCoverImage(cover);
        }
        std::atomic<int> displays{0};
        player.OnVideoDisplay = [&](QObject*, AVFrame* f) {
            if (f && f->width == 40) displays++;
        };
        player.OpenMovie(ToneMovie(), false, true);
        Pump(1000);
        player.CloseMovie();
        if (withCover) {
            EXPECT_GT(displays.load(), 5);
            ASSERT_GT(view.Count(), 5);
            EXPECT_EQ(view.Frames().back().centre, 0xFF4080C0u);
            EXPECT_EQ(view.Sizes().front(), std::make_pair(40, 30));
        } else {
            EXPECT_EQ(displays.load(), 0);
            EXPECT_EQ(view.Count(), 0);
        }
    }
}

TEST(Playback, AttachedPictureOfAnAudioFileIsShown)
{
    TAVPlayer player;
    TCaptureView view(player);
    player.OpenMovie(CoverMp3(), false, true);
    EXPECT_EQ(player.VideoStreamCount(), 1);
    ASSERT_TRUE(WaitFor([&] { return view.Count() >= 1; }, 10000));
    EXPECT_EQ(view.Frames()[0].width, 64);
    const uint32_t c = view.Frames()[0].centre; // red, give or take the colour conversion
    EXPECT_GT((c >> 16) & 0xFF, 230u) << std::hex << c;
    EXPECT_LT((c >> 8) & 0xFF, 25u) << std::hex << c;
    EXPECT_LT(c & 0xFF, 25u) << std::hex << c;
    player.CloseMovie();
}

// The end comes when every playing stream has played out: on a recording whose sound
// goes on 2 s after its last picture, the end after a seek into the last key frame's
// pictures waits for the sound.
TEST(Playback, TheEndWaitsForEveryStreamAfterASeekIntoTheLastPictures)
{
    TAVPlayer player;
    TCaptureView view(player);
    std::atomic<int> finished{0};
    std::atomic<double> lastSound{0};
    player.OnPlaybackFinished = [&](QObject*) { finished++; };
    player.OnAudioBuffer = [&](QObject*, uint8_t*, int) { lastSound = TCaptureView::Now(); };
    player.OpenMovie(OffsetAvMovie(), false, true);
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 10; }, 10000));
    const double seekAt = TCaptureView::Now();
    player.SetPosition(9.0);
    ASSERT_TRUE(WaitFor([&] { return finished.load() > 0; }, 10000)) << "no end";
    const double endAt = TCaptureView::Now();
    // 3 s of sound were left after the target (1 s of pictures).
    EXPECT_GT(endAt - seekAt, 2.6);
    EXPECT_GE(endAt, lastSound.load() - 0.05) << "the end came while sound was still playing";
    const auto frames = view.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().index, 249);
    player.CloseMovie();
}

// After a seek the picture and the sound start from the new place together: the
// pictures come at their pace right away, no still picture while the sound runs.
TEST(Playback, NoStillPictureAfterASeekInABroadcastRecording)
{
    for (const double to : {5.0, 2.5, 7.3}) {
        SCOPED_TRACE(to);
        TAVPlayer player;
        TCaptureView view(player);
        std::atomic<int> buffers{0};
        player.OnAudioBuffer = [&](QObject*, uint8_t*, int) { buffers++; };
        player.OpenMovie(OffsetAvMovie(), false, true);
        ASSERT_TRUE(WaitFor([&] { return view.Count() > 10; }, 10000));
        const int first = int(to * 25);
        view.Clear();
        const double seekAt = TCaptureView::Now();
        player.SetPosition(to);
        ASSERT_TRUE(WaitFor([&] {
            auto f = view.Frames();
            return !f.empty() && f.back().index >= first + 50;
        }, 10000));
        std::vector<TCaptured> after;
        for (const TCaptured& c : view.Frames())
            if (c.index >= first) after.push_back(c);
        ASSERT_FALSE(after.empty());
        EXPECT_LT(after.front().index, first + 3);
        EXPECT_LT(after.front().time - seekAt, 1.0);
        double longest = 0;
        for (size_t i = 1; i < after.size(); ++i) longest = std::max(longest, after[i].time - after[i - 1].time);
        EXPECT_LT(longest, 0.3) << "the picture stood still";
        // Two seconds of pictures took two seconds, with the sound running.
        EXPECT_NEAR(after.back().time - after.front().time, (after.back().index - after.front().index) / 25.0, 0.3);
        EXPECT_GT(buffers.load(), 20);
        player.CloseMovie();
    }
}
