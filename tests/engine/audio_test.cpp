// Audio output through the shared device: level, pitch, channels, device sharing, rates.
#include "EngineTestUtil.h"

using namespace EngineTest;

namespace {

struct TToneResult {
    double freq = 0, rmsLeft = 0, rmsRight = 0;
    size_t sounding = 0;
};

// Analyses what the device played (after the players closed it).
TToneResult Analyse(const QString& file, int rate)
{
    const TStereo s = ReadStereo(file);
    auto [a, b] = SoundingRange(s.left, 500);
    auto [c, d] = SoundingRange(s.right, 500);
    const size_t from = std::min(a, c), to = std::max(b, d);
    TToneResult r;
    if (to <= from) return r;
    // Leave out the edges (fade of the first and last buffers).
    const size_t margin = std::min<size_t>(rate / 10, (to - from) / 4);
    r.sounding = to - from;
    r.rmsLeft = Rms(s.left, from + margin, to - margin);
    r.rmsRight = Rms(s.right, from + margin, to - margin);
    r.freq = ZeroCrossingFrequency(r.rmsLeft > r.rmsRight ? s.left : s.right, from + margin, to - margin, rate);
    return r;
}

void PlayFor(TAVPlayer& player, const QString& movie, int ms)
{
    player.OpenMovie(movie, false, true);
    Pump(ms);
    player.CloseMovie();
}

constexpr double kToneRms = 0.5 / 1.41421356; // a sine at half scale

} // namespace

TEST(Audio, LevelAndPitchAtEachVolume)
{
    const QString file = UseDiskAudio();
    const QString tone = ToneMovie();
    for (double volume : {1.0, 0.5, 0.0}) {
        TAVPlayer player;
        player.SetVolume(volume);
        std::atomic<int> buffers{0};
        player.OnAudioBuffer = [&](QObject*, uint8_t*, int n) {
            if (n > 0) buffers++;
        };
        PlayFor(player, tone, 1500);
        const TToneResult r = Analyse(file, 44100);
        EXPECT_GT(buffers.load(), 20) << volume; // decoded sound is reported at any volume
        if (volume == 0.0) {
            EXPECT_EQ(r.sounding, 0u);
        } else {
            EXPECT_NEAR(r.freq, 440.0, 440 * 0.02) << volume;
            EXPECT_NEAR(r.rmsLeft, kToneRms * volume, kToneRms * volume * 0.05) << volume;
            EXPECT_NEAR(r.rmsRight, kToneRms * volume, kToneRms * volume * 0.05) << volume;
        }
    }
    TAVPlayer p;
    p.SetVolume(1.5);
    EXPECT_DOUBLE_EQ(p.Volume(), 1.0);
    p.SetVolume(-0.2);
    EXPECT_DOUBLE_EQ(p.Volume(), 0.0);
}

TEST(Audio, OneSidedChannelChoiceOnTheFirstAndOnALaterChannel)
{
    const QString file = UseDiskAudio();
    const QString tone = ToneMovie();
    for (bool secondChannel : {false, true}) {
        for (TAVAudioChannel choice : {TAVAudioChannel::Left, TAVAudioChannel::Right, TAVAudioChannel::Stero}) {
            // A silent player holds mixer channel 0 when the tested one is to use another.
            std::unique_ptr<TAVPlayer> holder;
            if (secondChannel) {
                holder = std::make_unique<TAVPlayer>();
                holder->SetVolume(0);
                holder->OpenMovie(tone, false, true);
            }
            TAVPlayer player;
            player.OpenMovie(tone, false, true);
            EXPECT_EQ(EngineOf(&player)->mix_movie_channel == 0, !secondChannel);
            player.SetAudioChannel(choice); // applied at once
            Pump(1500);
            player.CloseMovie();
            if (holder) holder->CloseMovie();
            holder.reset();
            const TStereo s = ReadStereo(file);
            // Judge the last second only (the choice was made after the start).
            const size_t end = std::max(SoundingRange(s.left, 500).second, SoundingRange(s.right, 500).second);
            ASSERT_GT(end, 44100u) << (secondChannel ? "later " : "first ") << int(choice) << " samples " << s.left.size();
            const double l = Rms(s.left, end - 44100, end - 4410), r = Rms(s.right, end - 44100, end - 4410);
            const std::string what = std::string(secondChannel ? "later channel " : "channel 0 ") + std::to_string(int(choice));
            switch (choice) {
            case TAVAudioChannel::Left:
                EXPECT_NEAR(l, kToneRms, 0.02) << what;
                EXPECT_LT(r, 0.001) << what;
                break;
            case TAVAudioChannel::Right:
                EXPECT_NEAR(r, kToneRms, 0.02) << what;
                EXPECT_LT(l, 0.001) << what;
                break;
            case TAVAudioChannel::Stero:
                EXPECT_NEAR(l, kToneRms, 0.02) << what;
                EXPECT_NEAR(r, kToneRms, 0.02) << what;
                break;
            }
        }
    }
}

TEST(Audio, PlayersShareOneDevice)
{
    const QString file = UseDiskAudio();
    const QString tone = ToneMovie();
    TAVPlayer a, b;
    a.OpenMovie(tone, false, true);
    EXPECT_EQ(audio_device_open_count(), 1);
    b.OpenMovie(tone, false, true);
    EXPECT_EQ(audio_device_open_count(), 2);
    EXPECT_NE(EngineOf(&a)->mix_movie_channel, EngineOf(&b)->mix_movie_channel);
    a.SetVolume(0);
    Pump(300);
    a.CloseMovie();
    EXPECT_EQ(audio_device_open_count(), 1); // still open for the other player
    EXPECT_GT(audio_device_frequency(), 0);
    Pump(1000);
    b.CloseMovie();
    EXPECT_EQ(audio_device_open_count(), 0);
    EXPECT_EQ(audio_device_frequency(), 0);
    const TToneResult r = Analyse(file, 44100);
    EXPECT_GT(r.sounding, 44100u); // the second player went on after the first closed
    EXPECT_NEAR(r.freq, 440, 9);
}

TEST(Audio, SharedDevicePausesOnlyWhileEveryPlayerIsPaused)
{
    UseDiskAudio();
    const QString tone = ToneMovie();
    TAVPlayer a, b;
    std::atomic<int> soundOfA{0};
    a.OnAudioBuffer = [&](QObject*, uint8_t*, int) { soundOfA++; };
    a.OpenMovie(tone, false, true);
    b.OpenMovie(tone, false, true);
    auto devicePausedBecomes = [](bool paused) {
        return WaitFor([&] { return audio_device_paused() == paused; }, 5000);
    };
    a.Pause();
    Pump(200);
    EXPECT_FALSE(audio_device_paused()) << "the other player still plays";
    b.Pause();
    EXPECT_TRUE(devicePausedBecomes(true));
    const int heard = soundOfA.load();
    a.Play();
    EXPECT_TRUE(devicePausedBecomes(false));
    // The device opened again with the player that plays on a channel of it.
    EXPECT_TRUE(WaitFor([&] { return soundOfA.load() > heard + 5; }, 5000));
    a.Pause();
    EXPECT_TRUE(devicePausedBecomes(true));
    // Closing one of the two paused players leaves the device to the other, still paused.
    a.CloseMovie();
    Pump(200);
    EXPECT_TRUE(audio_device_paused());
    b.Play();
    EXPECT_TRUE(devicePausedBecomes(false));
    b.CloseMovie();
    EXPECT_FALSE(audio_device_paused());
}

TEST(Audio, RefusedRateIsRememberedAndTheObtainedRateIsUsed)
{
    const QString file = UseDiskAudio();
    std::vector<int> asked;
    // A device that refuses 44100 Hz.
    SetMixOpenHookForTesting([&](int freq, Uint16 fmt, int ch, int chunk, const char* dev, int allowed) {
        asked.push_back(freq);
        if (freq == 44100) return -1;
        return avlib::Mix_OpenAudioDevice(freq, fmt, ch, chunk, dev, allowed);
    });
    {
        TAVPlayer player;
        PlayFor(player, ToneMovie(), 300);
        EXPECT_EQ(EngineOf(&player)->audio_tgt.freq, 48000);
        PlayFor(player, ToneMovie(), 1200);
    }
    EXPECT_EQ(asked, (std::vector<int>{44100, 48000, 48000}));
    TToneResult r = Analyse(file, 48000);
    EXPECT_NEAR(r.freq, 440, 9);

    // A device that opens at another rate than asked: the engine follows what it got.
    ResetAudioFrequencyForTesting();
    SetMixOpenHookForTesting([&](int, Uint16 fmt, int ch, int chunk, const char* dev, int allowed) {
        return avlib::Mix_OpenAudioDevice(32000, fmt, ch, chunk, dev, allowed);
    });
    {
        TAVPlayer player;
        player.OpenMovie(ToneMovie(), false, true);
        EXPECT_EQ(EngineOf(&player)->audio_tgt.freq, 32000);
        EXPECT_EQ(audio_device_frequency(), 32000);
        Pump(1500);
        player.CloseMovie();
    }
    SetMixOpenHookForTesting(nullptr);
    r = Analyse(file, 32000);
    EXPECT_NEAR(r.freq, 440, 9); // right pitch at the rate the device really has
    EXPECT_GT(r.sounding, 32000u);
}

TEST(Audio, OtherSourceRatesAndLayoutsKeepThePitch)
{
    const QString file = UseDiskAudio();
    struct Row { QString name; QStringList args; };
    const Row rows[] = {
        {"mono-22050.wav", {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t):s=22050:d=4", "-c:a", "pcm_s16le"}},
        {"surround-48000.mkv", {"-f", "lavfi", "-i",
                                "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t)|"
                                "0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):c=5.1:s=48000:d=4",
                                "-c:a", "flac"}},
    };
    for (const Row& row : rows) {
        TAVPlayer player;
        PlayFor(player, FFmpegMedia(row.name, row.args), 2000);
        const TToneResult r = Analyse(file, 44100);
        EXPECT_NEAR(r.freq, 440, 9) << row.name.toStdString();
        EXPECT_GT(r.rmsLeft, 0.05) << row.name.toStdString();
        EXPECT_GT(r.rmsRight, 0.05) << row.name.toStdString();
        EXPECT_EQ(EngineOf(&player)->audio_tgt.ch_layout.nb_channels, 2);
    }
}

TEST(Audio, SwitchingTheAudioStreamChangesTheTone)
{
    const QString file = UseDiskAudio();
    // A silent second player keeps the device (and its output file) open across the
    // switch, which closes and opens this player's output.
    TAVPlayer holder;
    holder.SetVolume(0);
    holder.OpenMovie(ToneMovie(), false, true);
    TAVPlayer player;
    player.OpenMovie(DualAudioMovie(), false, true);
    ASSERT_EQ(player.AudioStreamCount(), 2);
    EXPECT_EQ(player.AudioStreamIndex(), 0);
    Pump(1500);
    player.SetAudioStreamIndex(1);
    ASSERT_TRUE(WaitFor([&] {
        return !EngineOf(&player)->FAudioStreamChanged.load() && !EngineOf(&player)->FAudioSwitching.load();
    }, 5000));
    EXPECT_EQ(player.AudioStreamIndex(), 1);
    EXPECT_EQ(audio_device_open_count(), 2);
    Pump(1500);
    player.CloseMovie();
    holder.CloseMovie();
    const TStereo s = ReadStereo(file);
    const auto [a, b] = SoundingRange(s.left, 500);
    ASSERT_GT(b - a, 2u * 44100);
    EXPECT_NEAR(ZeroCrossingFrequency(s.left, a + 4410, a + 44100, 44100), 440, 9);
    EXPECT_NEAR(ZeroCrossingFrequency(s.left, b - 44100, b - 4410, 44100), 880, 18);
}

namespace {

// What the output was handed, with the time of each piece (left channel only).
struct TSoundLog {
    std::mutex m;
    std::vector<std::pair<double, std::vector<int16_t>>> pieces;
    void Add(const uint8_t* buf, int n)
    {
        std::vector<int16_t> left(n / 4);
        for (int i = 0; i < n / 4; ++i) std::memcpy(&left[i], buf + i * 4, 2);
        std::lock_guard<std::mutex> lk(m);
        pieces.emplace_back(TCaptureView::Now(), std::move(left));
    }
    // The first 0.1 s of sound handed out after `from` (seconds) whose frequency is not
    // `except`: its time and frequency (time 0: none).
    std::pair<double, double> FirstToneAfter(double from, double except, int rate)
    {
        std::lock_guard<std::mutex> lk(m);
        std::vector<int16_t> run;
        double runStart = 0;
        for (const auto& [t, samples] : pieces) {
            if (t < from) continue;
            if (run.empty()) runStart = t;
            run.insert(run.end(), samples.begin(), samples.end());
            if (run.size() < size_t(rate / 10)) continue;
            const double f = ZeroCrossingFrequency(run, 0, run.size(), rate);
            if (Rms(run, 0, run.size()) > 0.05 && std::fabs(f - except) > 20) return {runStart, f};
            run.clear();
        }
        return {0, 0};
    }
};

} // namespace

// With a subtitle stream open (the read thread is far ahead), the sound of a new track
// follows within half a second, at the place the picture is at; requests made one after
// the other are all served and the last one wins; Position never drops to 0 meanwhile.
TEST(Audio, TrackSwitchWithSubtitlesIsHeardAtOnceAtTheCurrentPlace)
{
    TAVPlayer player;
    TCaptureView view(player);
    TSoundLog sound;
    player.OnAudioBuffer = [&](QObject*, uint8_t* buf, int n) { sound.Add(buf, n); };
    player.OpenMovie(TwoTracksAndSubtitlesMovie(), false, true);
    ASSERT_EQ(player.AudioStreamCount(), 2);
    ASSERT_GE(player.SubtitleStreamIndex(), 0);
    const int rate = audio_device_frequency_or(44100);
    ASSERT_TRUE(WaitFor([&] { return player.Position() > 2.2; }, 10000));

    double lowest = 1e9;
    auto watch = [&](int ms) {
        WaitFor([&] {
            lowest = std::min(lowest, player.Position());
            return false;
        }, ms);
    };
    const double switchAt = TCaptureView::Now();
    const double position = player.Position();
    player.SetAudioStreamIndex(1);
    watch(1200);
    auto [heardAt, freq] = sound.FirstToneAfter(switchAt, 440, rate);
    ASSERT_GT(heardAt, 0) << "no sound of the new track";
    EXPECT_LT(heardAt - switchAt, 0.5);
    // The track tells the time: 300 Hz + 100 Hz per whole second.
    const double heardPosition = position + (heardAt - switchAt);
    EXPECT_NEAR(freq, 300 + 100 * std::floor(heardPosition), 25) << "heard at " << heardPosition;
    EXPECT_GT(lowest, position - 0.3);

    // Three requests in a row: back to 0, and again to 1. The last one wins.
    const double againAt = TCaptureView::Now();
    const double againPosition = player.Position();
    player.SetAudioStreamIndex(0);
    player.SetAudioStreamIndex(1);
    watch(1500);
    EXPECT_EQ(player.AudioStreamIndex(), 1);
    auto [heardAgainAt, freqAgain] = sound.FirstToneAfter(againAt, 440, rate);
    ASSERT_GT(heardAgainAt, 0) << "no sound after the second switch";
    EXPECT_LT(heardAgainAt - againAt, 0.5);
    EXPECT_NEAR(freqAgain, 300 + 100 * std::floor(againPosition + (heardAgainAt - againAt)), 25);
    EXPECT_GT(lowest, position - 0.3);
    player.CloseMovie();
}
