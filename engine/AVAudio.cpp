#include "AVAudio.h"

#include "AVClock.h"
#include "AVDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

int engine_player_count(); // AVPlayer.cpp

namespace {

constexpr int kFrequencies[] = {44100, 48000, 96000, 192000};
constexpr int kOutputChannels = 2;
constexpr int kChunkFrames = 1024;

struct TAudioDevice {
    // Opens and closes of the shared device (never taken inside a mixer callback).
    std::mutex deviceLock;
    int openCount = 0;
    int frequencyIndex = -1;
    int frequency = 0; // what the device actually opened with
    TMixOpenHook openHook;
    // The players whose output is open, in the order they opened it.
    std::vector<TAVPlayerEngine*> outputs;
    // While every open output is paused the device is closed, so that no thread of it
    // keeps waking to play silence; it opens again (with the same rate and name, every
    // output on a channel again) when one of them plays.
    int pausedOutputs = 0;
    bool closedForPause = false;
    QByteArray name; // the device chosen at the first open (empty: the default one)
};

TAudioDevice& Device()
{
    static TAudioDevice* d = new TAudioDevice; // outlives every player
    return *d;
}

// Held around every mixer callback of every player.
std::mutex& AudioLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

int MixOpen(int freq, const char* device)
{
    if (Device().openHook)
        return Device().openHook(freq, AUDIO_S16LSB, kOutputChannels, kChunkFrames, device,
                                 SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    return avlib::Mix_OpenAudioDevice(freq, AUDIO_S16LSB, kOutputChannels, kChunkFrames, device,
                                      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
}

QString SdlError() { return QString::fromUtf8(avlib::SDL_GetError ? avlib::SDL_GetError() : ""); }

const char* DeviceName()
{
    return Device().name.isEmpty() ? nullptr : Device().name.constData();
}

// The rate the mixer opened with (the table's when it does not tell).
int ObtainedFrequency(int asked)
{
    int freq = 0, channels = 0;
    Uint16 fmt = 0;
    if (avlib::Mix_QuerySpec(&freq, &fmt, &channels) == 0 || freq <= 0) return asked;
    return freq;
}

// Puts the player's output on a mixer channel of the open device (deviceLock held): its
// silent chunk keeps the channel busy, and the channel's buffer is filled with the
// player's audio by the effect (or, on channel 0, the music hook).
void AttachOutputLocked(TAVPlayerEngine* player)
{
    player->chunk_movie = avlib::Mix_QuickLoad_RAW(player->chunk_buffer, sizeof player->chunk_buffer);
    if (!player->chunk_movie) throw EAVError(QStringLiteral("no chunk movie avaiable:%1").arg(SdlError()));
    const int ch = avlib::Mix_PlayChannelTimed(-1, player->chunk_movie, -1, -1);
    if (ch < 0) {
        avlib::Mix_FreeChunk(player->chunk_movie);
        player->chunk_movie = nullptr;
        throw EAVError("no free channel available");
    }
    player->mix_movie_channel = ch;
    if (ch == 0) {
        avlib::Mix_HookMusic(music_hook_callback, player);
    } else if (avlib::Mix_RegisterEffect(ch, mixer_effect_callback, mixer_effect_done, player) == 0) {
        const QString err = SdlError();
        avlib::Mix_HaltChannel(ch);
        avlib::Mix_FreeChunk(player->chunk_movie);
        player->chunk_movie = nullptr;
        player->mix_movie_channel = -1;
        throw EAVError(QStringLiteral("no free channel available:%1").arg(err));
    }
}

// Takes the player's output off its channel (deviceLock held); after it the callback no
// longer runs for this player.
void DetachOutputLocked(TAVPlayerEngine* player)
{
    const int ch = player->mix_movie_channel;
    if (ch >= 0) {
        if (ch == 0) {
            avlib::Mix_HookMusic(nullptr, nullptr);
        } else if (avlib::Mix_UnregisterEffect(ch, mixer_effect_callback) == 0) {
            avlib::av_log(nullptr, AV_LOG_ERROR, "Can not unregister audio mixer:%s\n", avlib::SDL_GetError());
        }
        avlib::Mix_HaltChannel(ch);
        player->mix_movie_channel = -1;
    }
    if (player->chunk_movie) {
        avlib::Mix_FreeChunk(player->chunk_movie);
        player->chunk_movie = nullptr;
    }
}

// Opens the device again after a pause, with the rate it had, and puts every output on
// a channel again (deviceLock held). A failure is logged; the next resume tries again.
void ReopenAfterPauseLocked()
{
    TAudioDevice& d = Device();
    if (MixOpen(d.frequency, DeviceName()) < 0) {
        avlib::av_log(nullptr, AV_LOG_ERROR, "SDL_OpenAudio:%s\n", avlib::SDL_GetError());
        return;
    }
    const int freq = ObtainedFrequency(d.frequency);
    if (freq != d.frequency)
        avlib::av_log(nullptr, AV_LOG_WARNING, "The audio device opened again at %d Hz instead of %d Hz\n", freq,
                      d.frequency);
    d.closedForPause = false;
    for (TAVPlayerEngine* player : d.outputs) {
        try {
            AttachOutputLocked(player);
            apply_audio_channel(player);

        } catch (const std::exception& e) {
            avlib::av_log(nullptr, AV_LOG_ERROR, "%s\n", e.what());
        }
    }
}

// Closes the device while every open output is paused, opens it again otherwise
// (deviceLock held).
void ApplyDevicePauseLocked()
{
    TAudioDevice& d = Device();
    const bool paused = d.openCount > 0 && d.pausedOutputs >= d.openCount;
    if (paused && !d.closedForPause) {
        for (TAVPlayerEngine* player : d.outputs) DetachOutputLocked(player);
        avlib::Mix_CloseAudio();
        d.closedForPause = true;
    } else if (!paused && d.closedForPause && d.openCount > 0) {
        ReopenAfterPauseLocked();
    }
}

// Opens the shared device when no player has it (deviceLock held); returns its rate.
int OpenDeviceLocked(TAVPlayerEngine* player)
{
    TAudioDevice& d = Device();
    if (d.openCount > 0) {
        if (d.closedForPause) ReopenAfterPauseLocked(); // this player is about to play
        return d.frequency;
    }
    QByteArray name;
    if (player->FAudioDevice >= 0 && avlib::SDL_GetAudioDeviceName) {
        const char* n = avlib::SDL_GetAudioDeviceName(player->FAudioDevice, 0);
        if (n) name = n;
    }
    const char* devname = name.isEmpty() ? nullptr : name.constData();
    if (d.frequencyIndex < 0) {
        for (int i = 0; i < static_cast<int>(std::size(kFrequencies)); ++i) {
            if (MixOpen(kFrequencies[i], devname) >= 0) {
                d.frequencyIndex = i;
                break;
            }
        }
        if (d.frequencyIndex < 0) throw EAVError(QStringLiteral("SDL_OpenAudio:%1").arg(SdlError()));
    } else if (MixOpen(kFrequencies[d.frequencyIndex], devname) < 0) {
        throw EAVError(QStringLiteral("SDL_OpenAudio:%1").arg(SdlError()));
    }
    d.frequency = ObtainedFrequency(kFrequencies[d.frequencyIndex]);
    d.name = name;
    d.pausedOutputs = 0;
    d.closedForPause = false;
    return d.frequency;
}

void CloseDeviceLocked()
{
    if (!Device().closedForPause) avlib::Mix_CloseAudio();
    Device().frequency = 0;
    Device().outputs.clear();
    Device().pausedOutputs = 0;
    Device().closedForPause = false;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------------------

void apply_audio_channel(TAVPlayerEngine* player)
{
    const int ch = player->mix_movie_channel;
    if (ch < 0 || Device().openCount <= 0 || !avlib::Mix_SetPanning) return;
    switch (player->FAudioChannel.load()) {
    case TAVAudioChannel::Left: avlib::Mix_SetPanning(ch, 255, 0); break;
    case TAVAudioChannel::Right: avlib::Mix_SetPanning(ch, 0, 255); break;
    // Both sides at full level: the mixer's 127/127 would halve the volume.
    case TAVAudioChannel::Stero: avlib::Mix_SetPanning(ch, 255, 255); break;
    }
}

void open_audio_output(TAVPlayerEngine* player)
{
    AttachOutputLocked(player);
    Device().openCount++;
    Device().outputs.push_back(player);
    player->FOutputPaused = false;
    ApplyDevicePauseLocked();
    apply_audio_channel(player);
}

void set_audio_output_paused(TAVPlayerEngine* player, bool paused)
{
    std::lock_guard<std::mutex> lk(Device().deviceLock);
    const std::vector<TAVPlayerEngine*>& outputs = Device().outputs;
    if (player->FOutputPaused == paused || std::find(outputs.begin(), outputs.end(), player) == outputs.end()) return;
    player->FOutputPaused = paused;
    Device().pausedOutputs += paused ? 1 : -1;
    ApplyDevicePauseLocked();
}

bool audio_device_paused()
{
    std::lock_guard<std::mutex> lk(Device().deviceLock);
    return Device().closedForPause;
}

void audio_open(TAVPlayerEngine* player, AVChannelLayout* wanted_channel_layout)
{
    AVCodecContext* ctx = player->FAudioCodecCtx;
    if (!ctx || ctx->sample_rate <= 0 || ctx->ch_layout.nb_channels <= 0)
        throw EAVError("Invalid sample rate or channel count");
    if (AVStream* st = player->FAudioStream.load()) st->discard = AVDISCARD_DEFAULT;
    player->audio_diff_avg_coef = std::exp(std::log(0.01) / 20);
    std::memset(player->chunk_buffer, 0, sizeof player->chunk_buffer);
    avlib::av_channel_layout_uninit(&player->audio_tgt.ch_layout);
    player->audio_tgt = TAudioParams{};
    avlib::av_channel_layout_uninit(wanted_channel_layout);
    avlib::av_channel_layout_default(wanted_channel_layout, kOutputChannels);

    std::lock_guard<std::mutex> lk(Device().deviceLock);
    const bool openedHere = Device().openCount == 0;
    const int freq = OpenDeviceLocked(player);
    try {
        // Everything the callback reads is set before the callback is installed.
        player->FAudioHWBufSize = kChunkFrames * kOutputChannels * 2; // the device buffer in bytes
        const char* driver = avlib::SDL_GetCurrentAudioDriver ? avlib::SDL_GetCurrentAudioDriver() : nullptr;
        const bool synchronous = driver && (!std::strcmp(driver, "disk") || !std::strcmp(driver, "dummy"));
        player->FAudioBuffersInFlight = synchronous ? 1 : 2;
        player->audio_tgt.fmt = AV_SAMPLE_FMT_S16;
        player->audio_tgt.freq = freq;
        if (avlib::av_channel_layout_copy(&player->audio_tgt.ch_layout, wanted_channel_layout) < 0)
            throw EAVError("can not set channel layout");
        const int nb = player->audio_tgt.ch_layout.nb_channels;
        player->audio_tgt.frame_size = avlib::av_samples_get_buffer_size(nullptr, nb, 1, AV_SAMPLE_FMT_S16, 1);
        player->audio_tgt.bytes_per_sec = avlib::av_samples_get_buffer_size(nullptr, nb, freq, AV_SAMPLE_FMT_S16, 1);
        if (player->audio_tgt.bytes_per_sec <= 0 || player->audio_tgt.frame_size <= 0)
            throw EAVError("av_samples_get_buffer_size failed");
        player->audio_diff_threshold = player->FAudioHWBufSize / static_cast<double>(player->audio_tgt.bytes_per_sec);
        player->FAudioBufSize = 0;
        player->audio_buf_index = 0;
        player->audio_clock = NAN;
        player->audio_clock_serial = -1;
        open_audio_output(player);
    } catch (...) {
        if (openedHere && Device().openCount == 0) CloseDeviceLocked();
        throw;
    }
}

// ---------------------------------------------------------------------------------------
// The callback
// ---------------------------------------------------------------------------------------

int audio_decode_frame(TAVPlayerEngine* player)
{
    if (player->FPaused.load()) return -1;
    const int step = player->FStep.load();
    if (step != 0 && !(step & 1)) return -1; // this step's sound has played; the picture's is on its way
    TFrameQueue* sampq = player->sampq.get();
    TAVPacketQueue* audioq = player->FAudioQ.get();
    if (!sampq || !audioq) return -1;
    sampq->apply_pending_flush();
    TVideoFrame* af = nullptr;
    do {
        af = sampq->peek_readable(false);
        if (!af) return -1;
        // A frame taken (played, or dropped as left from before a seek): when the output
        // runs dry again, that is news for the end of playback.
        player->FAudioDrySerial.store(-1);
        sampq->next();
        if (player->FAbortRequest.load()) return -1;
    } while (af->serial != audioq->Serial());
    // Only a frame that is played ends a step: frames left from before a seek are dropped
    // without counting, so the clock shows the new place when the step pauses again.
    if (player->FStep.load() != 0 && !player->FPaused.load()) update_step(player, false);

    AVFrame* f = af->frame;
    const int data_size = avlib::av_samples_get_buffer_size(nullptr, f->ch_layout.nb_channels, f->nb_samples,
                                                            static_cast<AVSampleFormat>(f->format), 1);
    const int wanted_nb_samples = synchronize_audio(player, f->nb_samples);

    TAudioParams& src = player->audio_src;
    const TAudioParams& tgt = player->audio_tgt;
    if (f->format != src.fmt || avlib::av_channel_layout_compare(&f->ch_layout, &src.ch_layout) != 0 ||
        f->sample_rate != src.freq || (wanted_nb_samples != f->nb_samples && !player->FSwrCtx)) {
        avlib::swr_free(&player->FSwrCtx);
        if (avlib::swr_alloc_set_opts2(&player->FSwrCtx, const_cast<AVChannelLayout*>(&tgt.ch_layout), tgt.fmt, tgt.freq, &f->ch_layout,
                                       static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
            avlib::swr_init(player->FSwrCtx) < 0) {
            avlib::swr_free(&player->FSwrCtx);
            return -1;
        }
        if (avlib::av_channel_layout_copy(&src.ch_layout, &f->ch_layout) < 0) return -1;
        src.freq = f->sample_rate;
        src.fmt = static_cast<AVSampleFormat>(f->format);
    }

    int resampled_data_size;
    if (player->FSwrCtx) {
        const uint8_t** in = const_cast<const uint8_t**>(f->extended_data);
        const int out_count = static_cast<int>(static_cast<int64_t>(wanted_nb_samples) * tgt.freq / f->sample_rate + 256);
        const int out_size = avlib::av_samples_get_buffer_size(nullptr, tgt.ch_layout.nb_channels, out_count, tgt.fmt, 0);
        if (out_size < 0) return -1;
        if (wanted_nb_samples != f->nb_samples) {
            if (avlib::swr_set_compensation(
                    player->FSwrCtx, (wanted_nb_samples - f->nb_samples) * tgt.freq / f->sample_rate,
                    wanted_nb_samples * tgt.freq / f->sample_rate) < 0)
                return -1;
        }
        avlib::av_fast_malloc(&player->FAudioBuf1, &player->audio_buf1_size, out_size);
        if (!player->FAudioBuf1) return -1;
        uint8_t** out = &player->FAudioBuf1;
        const int len2 = avlib::swr_convert(player->FSwrCtx, out, out_count, in, f->nb_samples);
        if (len2 < 0) return -1;
        if (len2 == out_count) {
            if (avlib::swr_init(player->FSwrCtx) < 0) avlib::swr_free(&player->FSwrCtx);
        }
        player->FAudioBuf = player->FAudioBuf1;
        resampled_data_size = len2 * tgt.ch_layout.nb_channels * avlib::av_get_bytes_per_sample(tgt.fmt);
    } else {
        player->FAudioBuf = f->data[0];
        resampled_data_size = data_size;
    }
    player->audio_clock = std::isnan(af->pts) ? NAN : af->pts + static_cast<double>(f->nb_samples) / f->sample_rate;
    player->audio_clock_serial = af->serial;
    return resampled_data_size;
}

void fill_audio_buffer(TAVPlayerEngine* player, uint8_t* stream, int len)
{
    if (player->FAudioStreamChanged.load() || player->FAudioSwitching.load()) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    const int64_t callback_time = avlib::av_gettime_relative();
    player->FAudioCallbackTime.store(callback_time);
    const int frame_size = player->audio_tgt.frame_size;
    while (len > 0) {
        if (frame_size <= 0) {
            std::memset(stream, 0, static_cast<size_t>(len));
            break;
        }
        bool decoded = true;
        if (player->audio_buf_index >= player->FAudioBufSize) {
            const int size = audio_decode_frame(player);
            if (size < 0) {
                // Nothing left to play of this serial (the end is reported once every
                // stream has played out; a step waiting for sound ends without it). A
                // step whose sound has played is not dry, only waiting for its picture.
                const int step = player->FStep.load();
                if (!player->FPaused.load() && (step == 0 || (step & 1)) && player->FAudioQ &&
                    player->FAudioDrySerial.exchange(player->FAudioQ->Serial()) != player->FAudioQ->Serial())
                    player->FRefreshWake.Signal(); // the end may have come
                player->FAudioBuf = player->FSilenceBuf;
                player->FAudioBufSize = static_cast<unsigned>(sizeof(player->FSilenceBuf) / frame_size * frame_size);
                decoded = false;
            } else {
                player->FAudioBufSize = static_cast<unsigned>(size);
            }
            player->audio_buf_index = 0;
        } else {
            decoded = player->FAudioBuf != player->FSilenceBuf;
        }
        int n = static_cast<int>(player->FAudioBufSize - player->audio_buf_index);
        if (n > len) n = len;
        if (n <= 0) {
            std::memset(stream, 0, static_cast<size_t>(len));
            break;
        }
        const uint8_t* src = player->FAudioBuf + player->audio_buf_index;
        if (decoded && player->Owner->OnAudioBuffer) player->Owner->OnAudioBuffer(player->Owner, const_cast<uint8_t*>(src), n);
        const double volume = player->FVolume.load();
        if (volume == 1.0) {
            std::memcpy(stream, src, static_cast<size_t>(n));
        } else {
            std::memset(stream, 0, static_cast<size_t>(n));
            avlib::SDL_MixAudioFormat(stream, src, AUDIO_S16LSB, static_cast<Uint32>(n),
                                      static_cast<int>(std::nearbyint(volume * SDL_MIX_MAXVOLUME)));
        }
        stream += n;
        len -= n;
        player->audio_buf_index += static_cast<unsigned>(n);
    }
    player->audio_write_buf_size.store(static_cast<int>(player->FAudioBufSize - player->audio_buf_index));
    if (!std::isnan(player->audio_clock) && player->audio_tgt.bytes_per_sec > 0) {
        set_clock_at(player->audclk,
                     player->audio_clock - static_cast<double>(player->FAudioBuffersInFlight * player->FAudioHWBufSize +
                                                                   player->audio_write_buf_size.load()) /
                                               player->audio_tgt.bytes_per_sec,
                     player->audio_clock_serial, callback_time / 1000000.0);
        sync_clock_to_slave(player->extclk, player->audclk);
    }
}

void mixer_effect_callback(int /*chan*/, void* stream, int len, void* udata)
{
    try {
        std::lock_guard<std::mutex> lk(AudioLock());
        fill_audio_buffer(static_cast<TAVPlayerEngine*>(udata), static_cast<uint8_t*>(stream), len);
    } catch (...) {
        std::memset(stream, 0, static_cast<size_t>(len));
    }
}

void music_hook_callback(void* udata, Uint8* stream, int len)
{
    try {
        std::lock_guard<std::mutex> lk(AudioLock());
        auto* player = static_cast<TAVPlayerEngine*>(udata);
        fill_audio_buffer(player, stream, len);
        // The music part of the mix is not a channel, so the mixer's panning does not reach
        // it: the speaker choice is applied here (16-bit stereo frames).
        const TAVAudioChannel choice = player->FAudioChannel.load();
        if (choice != TAVAudioChannel::Stero) {
            int16_t* s = reinterpret_cast<int16_t*>(stream);
            const int silent = choice == TAVAudioChannel::Left ? 1 : 0;
            for (int i = 0; i + 1 < len / 2; i += 2) s[i + silent] = 0;
        }
    } catch (...) {
        std::memset(stream, 0, static_cast<size_t>(len));
    }
}

void mixer_effect_done(int /*chan*/, void* /*udata*/) {}

// ---------------------------------------------------------------------------------------
// Closing
// ---------------------------------------------------------------------------------------

void close_audio_output(TAVPlayerEngine* player) noexcept
{
    try {
        std::lock_guard<std::mutex> lk(Device().deviceLock);
        TAudioDevice& d = Device();
        auto it = std::find(d.outputs.begin(), d.outputs.end(), player);
        if (it != d.outputs.end()) {
            DetachOutputLocked(player); // (nothing left to take off while the device is closed for a pause)
            d.outputs.erase(it);
            if (player->FOutputPaused) {
                player->FOutputPaused = false;
                d.pausedOutputs--;
            }
            if (d.openCount == 1) CloseDeviceLocked();
            if (d.openCount > 0) d.openCount--;
            ApplyDevicePauseLocked();
        }
        if (player->chunk_movie) {
            avlib::Mix_FreeChunk(player->chunk_movie);
            player->chunk_movie = nullptr;
        }
        avlib::swr_free(&player->FSwrCtx);
        player->FAudioBuf = nullptr;
        player->FAudioBufSize = 0;
        player->audio_buf_index = 0;
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------
// Unit start and end
// ---------------------------------------------------------------------------------------

void engine_unit_initialize()
{
    (void)Device();
    (void)AudioLock();
}

void engine_unit_finalize()
{
    if (engine_player_count() > 0) return; // a player still uses the libraries
    {
        std::lock_guard<std::mutex> lk(Device().deviceLock);
        if (Device().openCount >= 1 && avlib::Mix_CloseAudio) CloseDeviceLocked();
        Device().openCount = 0;
    }
    if (!av_libraries_loaded() && !sdl_libraries_loaded()) return;
    unload_av_libraries();
    unload_sdl_libraries();
}

namespace {
struct TEngineUnit {
    ~TEngineUnit() { engine_unit_finalize(); }
};
const TEngineUnit gEngineUnit;
} // namespace

int audio_device_open_count()
{
    std::lock_guard<std::mutex> lk(Device().deviceLock);
    return Device().openCount;
}

int audio_device_frequency()
{
    std::lock_guard<std::mutex> lk(Device().deviceLock);
    return Device().frequency;
}

void SetMixOpenHookForTesting(TMixOpenHook hook)
{
    std::lock_guard<std::mutex> lk(Device().deviceLock);
    Device().openHook = std::move(hook);
}

void ResetAudioFrequencyForTesting()
{
    std::lock_guard<std::mutex> lk(Device().deviceLock);
    Device().frequencyIndex = -1;
}
