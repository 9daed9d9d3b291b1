#pragma once
// Shared helpers of the engine tests: media made with Debian's ffmpeg program (cached in
// the build tree), a view that records every picture, disk-audio analysis.
#include "AVAudio.h"
#include "AVClock.h"
#include "AVInvoker.h"
#include "AVPlayer.h"
#include "AVPlayerEngine.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace EngineTest {

// ---------------------------------------------------------------------------------------
// Media
// ---------------------------------------------------------------------------------------

inline QString MediaDir()
{
    const QString dir = TestEnv::CacheDir() + QStringLiteral("/engine-media");
    QDir().mkpath(dir);
    return dir;
}

inline bool RunFFmpeg(const QStringList& args, QString* err = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    if (!p.waitForFinished(180000)) {
        p.kill();
        if (err) *err = QStringLiteral("ffmpeg timed out");
        return false;
    }
    if (err) *err = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Makes `name` in the media cache once (other test processes may make it at the same time:
// each writes its own temporary file and renames it into place).
inline QString Make(const QString& name, const std::function<bool(const QString& out)>& make)
{
    const QString path = MediaDir() + "/" + name;
    if (QFileInfo::exists(path)) return path;
    const QString tmp = MediaDir() + "/tmp-" + QUuid::createUuid().toString(QUuid::Id128) + "-" + name;
    if (!make(tmp)) {
        QFile::remove(tmp);
        ADD_FAILURE() << "could not make " << name.toStdString();
        return path;
    }
    if (!QFile::rename(tmp, path)) QFile::remove(tmp); // another process was first
    return path;
}

inline QString FFmpegMedia(const QString& name, const QStringList& args)
{
    return Make(name, [&](const QString& out) {
        QString err;
        const bool ok = RunFFmpeg(args + QStringList{out}, &err);
        if (!ok) ADD_FAILURE() << err.toStdString();
        return ok;
    });
}

// The frame-index pictures (DecodeIndex below reads their number).
using TestMedia::IndexFilter;

inline QString ToneFilter(double freq, int rate, int seconds, double amp = 0.5)
{
    return QStringLiteral("aevalsrc=%1*sin(2*PI*%2*t)|%1*sin(2*PI*%2*t):s=%3:d=%4")
        .arg(amp)
        .arg(freq)
        .arg(rate)
        .arg(seconds);
}

// Frame-index video (25 fps, key frame every 25) with a 440 Hz tone, 4 s.
inline QString IndexMovie()
{
    return FFmpegMedia("index.mp4", {"-f", "lavfi", "-i", IndexFilter(4), "-f", "lavfi", "-i", ToneFilter(440, 44100, 4),
                                     "-c:v", "libx264", "-g", "25", "-sc_threshold", "0", "-bf", "2", "-pix_fmt", "yuv420p", "-crf", "12",
                                     "-c:a", "aac", "-b:a", "128k", "-shortest"});
}

// The same pictures, video only, in MPEG-TS starting at 100 s.
inline QString OffsetMovie()
{
    return FFmpegMedia("offset.ts", {"-f", "lavfi", "-i", IndexFilter(4), "-c:v", "libx264", "-g", "25", "-sc_threshold", "0", "-bf", "0",
                                     "-pix_fmt", "yuv420p", "-crf", "12", "-output_ts_offset", "100"});
}

// A 440 Hz tone at half scale, stereo 16-bit PCM (no codec delay), 6 s.
inline QString ToneMovie(int rate = 44100, int seconds = 6)
{
    return FFmpegMedia(QStringLiteral("tone-%1-%2.wav").arg(rate).arg(seconds),
                       {"-f", "lavfi", "-i", ToneFilter(440, rate, seconds), "-c:a", "pcm_s16le"});
}

// A flash (one white frame) and a 1 kHz beep at the start of every second, 8 s.
inline QString FlashBeepMovie()
{
    return FFmpegMedia("flashbeep.mkv",
                       {"-f", "lavfi", "-i",
                        "color=black:s=160x120:r=25:d=8,drawbox=x=0:y=0:w=160:h=120:color=white:t=fill:"
                        "enable='lt(mod(t\\,1)\\,0.04)'",
                        "-f", "lavfi", "-i",
                        "aevalsrc='if(lt(mod(t\\,1)\\,0.04)\\,0.5*sin(2*PI*1000*t)\\,0)|"
                        "if(lt(mod(t\\,1)\\,0.04)\\,0.5*sin(2*PI*1000*t)\\,0)':s=44100:d=8",
                        "-c:v", "libx264", "-g", "25", "-pix_fmt", "yuv420p", "-crf", "18", "-c:a", "pcm_s16le"});
}

// A 64x32 grey picture with a red 8x8 block in its top-left corner, 1 s; `rotate` is the
// rotation tag written into the file (0: none).
inline QString RotatedMovie(int rotate)
{
    const QString plain = FFmpegMedia("corner.mp4", {"-f", "lavfi", "-i",
                                                     "color=gray:s=64x32:r=25:d=1,drawbox=x=0:y=0:w=8:h=8:color=red:t=fill",
                                                     "-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "5"});
    if (rotate == 0) return plain;
    return FFmpegMedia(QStringLiteral("corner-rot%1.mp4").arg(rotate),
                       {"-i", plain, "-c", "copy", "-metadata:s:v:0", QStringLiteral("rotate=%1").arg(rotate)});
}

// Grey video, 4 s, no sound (for burnt-in subtitles).
inline QString GreyMovie()
{
    return FFmpegMedia("grey.mp4", {"-f", "lavfi", "-i", "color=gray:s=320x180:r=25:d=4", "-c:v", "libx264",
                                    "-pix_fmt", "yuv420p", "-crf", "10"});
}

inline QString WriteText(const QString& name, const QByteArray& text)
{
    return Make(name, [&](const QString& out) { return TestEnv::WriteFile(out, text); });
}

// A UTF-8 subtitle file with one cue from 1.0 s to 2.0 s.
inline QString CueSubtitles()
{
    return WriteText("cue.srt", QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n中文字幕 Subtitle\n\n").toUtf8());
}

// Frame-index video with a tone and an SRT stream "Hello" from 0.5 s to 2.0 s, in MKV.
inline QString SubtitledMovie()
{
    const QString srt = WriteText("hello.srt", "1\n00:00:00,500 --> 00:00:02,000\nHello\n\n");
    return FFmpegMedia("subtitled.mkv", {"-f", "lavfi", "-i", IndexFilter(3), "-f", "lavfi", "-i",
                                         ToneFilter(440, 44100, 3), "-i", srt, "-map", "0", "-map", "1", "-map", "2",
                                         "-c:v", "libx264", "-g", "25", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-crf", "12", "-c:a",
                                         "pcm_s16le", "-c:s", "srt"});
}

// 320x240 for 1 s, then 640x480 for 1 s, in one MPEG-TS.
inline QString SizeChangeMovie()
{
    const QString a = FFmpegMedia("size-a.ts", {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=1", "-c:v", "libx264",
                                                "-pix_fmt", "yuv420p", "-bf", "0"});
    const QString b = FFmpegMedia("size-b.ts", {"-f", "lavfi", "-i", "testsrc=s=640x480:r=25:d=1", "-c:v", "libx264",
                                                "-pix_fmt", "yuv420p", "-bf", "0", "-output_ts_offset", "1"});
    return Make("size-change.ts", [&](const QString& out) {
        QByteArray data = TestEnv::ReadFile(a) + TestEnv::ReadFile(b);
        return !data.isEmpty() && TestEnv::WriteFile(out, data);
    });
}

// Two audio streams: 440 Hz then 880 Hz, 6 s, in MKV.
inline QString DualAudioMovie()
{
    return FFmpegMedia("dual-audio.mkv", {"-f", "lavfi", "-i", ToneFilter(440, 44100, 6), "-f", "lavfi", "-i",
                                          ToneFilter(880, 44100, 6), "-map", "0", "-map", "1", "-c:a", "pcm_s16le"});
}

// An MP3 with a cover picture.
inline QString CoverMp3()
{
    const QString png = FFmpegMedia("cover.png", {"-f", "lavfi", "-i", "color=red:s=64x64:d=1", "-frames:v", "1"});
    return FFmpegMedia("cover.mp3", {"-f", "lavfi", "-i", ToneFilter(440, 44100, 3), "-i", png, "-map", "0", "-map",
                                     "1", "-c:a", "libmp3lame", "-c:v", "png", "-disposition:v", "attached_pic"});
}

// Frame-index video with a key frame every 10 s (250 pictures) and a 440 Hz tone, 30 s,
// in MKV.
inline QString LongGopMovie()
{
    return FFmpegMedia("gop10.mkv", {"-f", "lavfi", "-i", IndexFilter(30), "-f", "lavfi", "-i", ToneFilter(440, 44100, 30),
                                     "-c:v", "libx264", "-g", "250", "-keyint_min", "250", "-sc_threshold", "0",
                                     "-pix_fmt", "yuv420p", "-crf", "12", "-c:a", "aac", "-b:a", "96k"});
}

// Frame-index pictures over a moving test pattern (320x304, 25 fps, 6 s), a key frame
// every 3 s and always three B-pictures between references, the middle one a reference
// and the outer two not: a picture decoded wrongly spoils the ones that follow it. A
// tone under the first `soundSeconds`.
inline QString TexturedMovie(int soundSeconds)
{
    return FFmpegMedia(QStringLiteral("textured-gop3-sound%1.mp4").arg(soundSeconds),
                       {"-f", "lavfi", "-i", IndexFilter(6), "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=6", "-f",
                        "lavfi", "-i", ToneFilter(440, 44100, soundSeconds), "-filter_complex",
                        "[0:v]pad=320:64[top];[top][1:v]vstack=inputs=2,format=yuv420p[v]", "-map", "[v]", "-map", "2:a",
                        "-c:v", "libx264", "-g", "75", "-keyint_min", "75", "-sc_threshold", "0", "-x264-params",
                        "bframes=3:b-adapt=0:b-pyramid=normal", "-crf", "18", "-c:a", "aac"});
}

// MPEG-TS starting at 3600 s: frame-index video with a key frame every 2 s for 10 s, and
// sound for 12 s (a 440 Hz tone), the way broadcast recordings look.
inline QString OffsetAvMovie()
{
    return FFmpegMedia("offset-av.ts", {"-f", "lavfi", "-i", IndexFilter(10), "-f", "lavfi", "-i", ToneFilter(440, 48000, 12),
                                        "-c:v", "libx264", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0",
                                        "-pix_fmt", "yuv420p", "-crf", "12", "-c:a", "mp2", "-b:a", "192k",
                                        "-output_ts_offset", "3600"});
}

// A movie the way the library's files come over the network, in the container named by
// its extension ("mp4" with its index at the end, "faststart.mp4" with it at the front,
// "mkv", "ts"): frame-index pictures over a noisy test pattern (320x304, 25 fps, about
// 2 Mbit/s), a key frame every 2 s, a 440 Hz tone, 12 s. All carry the same streams.
inline QString NetMovie(const QString& container)
{
    const QString mkv = FFmpegMedia("net12.mkv", {"-f", "lavfi", "-i", IndexFilter(12), "-f", "lavfi", "-i",
                                                "testsrc2=s=320x240:r=25:d=12,noise=alls=24:allf=t", "-f", "lavfi", "-i",
                                                ToneFilter(440, 44100, 12), "-filter_complex",
                                                "[0:v]pad=320:64[top];[top][1:v]vstack=inputs=2,format=yuv420p[v]",
                                                "-map", "[v]", "-map", "2:a", "-c:v", "libx264", "-preset", "veryfast",
                                                "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-b:v", "2M",
                                                "-c:a", "aac", "-b:a", "128k"});
    if (container == "mkv") return mkv;
    QStringList extra;
    if (container == "faststart.mp4") extra = {"-movflags", "+faststart"};
    return FFmpegMedia("net12." + container, QStringList{"-i", mkv, "-map", "0", "-c", "copy"} + extra);
}

// Frame-index video (10 s) with two sound tracks and subtitles, in MKV: track 0 a steady
// 440 Hz, track 1 a tone that tells the time (300 Hz + 100 Hz per whole second), subtitle
// cues at 1-2 s and 8-9 s.
inline QString TwoTracksAndSubtitlesMovie()
{
    const QString srt = WriteText("two-cues.srt", "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n"
                                                  "2\n00:00:08,000 --> 00:00:09,000\nTwo\n\n");
    const QString clockTone = QStringLiteral("aevalsrc=0.5*sin(2*PI*(300+100*floor(t))*t)|0.5*sin(2*PI*(300+100*floor(t))*t):s=44100:d=10");
    return FFmpegMedia("two-tracks-subs.mkv",
                       {"-f", "lavfi", "-i", IndexFilter(10), "-f", "lavfi", "-i", ToneFilter(440, 44100, 10), "-f", "lavfi",
                        "-i", clockTone, "-i", srt, "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-c:v", "libx264",
                        "-g", "25", "-pix_fmt", "yuv420p", "-crf", "12", "-c:a", "pcm_s16le", "-c:s", "srt"});
}

// An MKV whose video and sound use codecs no decoder knows (their codec names are
// changed in the file).
inline QString UndecodableMovie()
{
    const QString plain = FFmpegMedia("decodable.mkv", {"-f", "lavfi", "-i", IndexFilter(2), "-f", "lavfi", "-i",
                                                        ToneFilter(440, 44100, 2), "-c:v", "libx264", "-c:a", "pcm_s16le"});
    return Make("undecodable.mkv", [&](const QString& out) {
        QByteArray data = TestEnv::ReadFile(plain);
        if (!data.contains("V_MPEG4/ISO/AVC") || !data.contains("A_PCM/INT/LIT")) return false;
        data.replace("V_MPEG4/ISO/AVC", "V_MPEG4/ISO/XYZ").replace("A_PCM/INT/LIT", "A_PCM/INT/XYZ");
        return TestEnv::WriteFile(out, data);
    });
}

// 64 KB of noise named like a movie.
inline QString GarbageFile()
{
    return Make("garbage.mp4", [](const QString& out) {
        std::mt19937 rng(12345);
        QByteArray data(64 * 1024, 0);
        for (auto& c : data) c = static_cast<char>(rng() & 0xFF);
        return TestEnv::WriteFile(out, data);
    });
}

// ---------------------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------------------

// The frame number carried by a 256x64 index picture (BGRA), -1 when it is none.
inline int DecodeIndex(const uint8_t* data, int linesize, int width, int height)
{
    if (width < 256 || height < 64) return -1;
    int n = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const int bx = bit % 8, by = bit / 8;
        const uint8_t* px = data + (by * 32 + 16) * linesize + (bx * 32 + 16) * 4;
        const int g = px[1];
        if (g > 170)
            n |= 1 << bit;
        else if (g > 80)
            return -1; // neither black nor white: not a clean index picture
    }
    return n;
}

struct TCaptured {
    double time;    // seconds, steady clock
    int index;      // frame number read from the pixels, -1 if none
    int width, height;
    bool mainThread;
    uint32_t centre; // BGRA of the centre pixel
    uint64_t hash;   // of every pixel, when the view was asked for it (0 otherwise)
    double due;      // when the player meant it to be shown (FFmpeg's relative clock, s; 0: unknown)
};

// A view that records every picture it is handed.
class TCaptureView : public IAVView {
public:
    TCaptureView() = default;
    // Registered with a player, and unregistered again when the view goes first.
    explicit TCaptureView(TAVPlayer& player) : FPlayer(&player) { player.RegisterView(this); }
    ~TCaptureView() override
    {
        if (FPlayer) FPlayer->UnRegisterView(this);
    }
    TAVPlayer* FPlayer = nullptr;

    void DisplayFrame(AVFrame* frame) override
    {
        TCaptured c{};
        c.time = Now();
        c.width = frame->width;
        c.height = frame->height;
        c.mainThread = AVInvoker::IsMainThread();
        // The refresh thread waits while its picture is handed over, so its timer still
        // holds this picture's due time.
        c.due = FPlayer ? EngineOf(FPlayer)->frame_timer.load() : 0;
        c.index = DecodeIndex(frame->data[0], frame->linesize[0], frame->width, frame->height);
        const uint8_t* px = frame->data[0] + (frame->height / 2) * frame->linesize[0] + (frame->width / 2) * 4;
        std::memcpy(&c.centre, px, 4);
        if (hashPictures) c.hash = PixelHash(frame);
        std::lock_guard<std::mutex> lk(m);
        frames.push_back(c);
        last = QImage(frame->data[0], frame->width, frame->height, frame->linesize[0], QImage::Format_RGB32).copy();
    }
    void SetVideoSize(int width, int height) override
    {
        std::lock_guard<std::mutex> lk(m);
        sizes.emplace_back(width, height);
        sizeCallsOnMain = sizeCallsOnMain && AVInvoker::IsMainThread();
    }
    void ClearFrame(TAlphaColor) override { clears++; }

    // FNV-1a over the picture's rows (BGRA, without the padding past each row).
    static uint64_t PixelHash(const AVFrame* frame)
    {
        uint64_t h = 1469598103934665603ULL;
        for (int y = 0; y < frame->height; ++y) {
            const uint8_t* row = frame->data[0] + y * frame->linesize[0];
            for (int x = 0; x < frame->width * 4; ++x) h = (h ^ row[x]) * 1099511628211ULL;
        }
        return h;
    }

    static double Now()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    std::vector<TCaptured> Frames()
    {
        std::lock_guard<std::mutex> lk(m);
        return frames;
    }
    int Count()
    {
        std::lock_guard<std::mutex> lk(m);
        return static_cast<int>(frames.size());
    }
    QImage Last()
    {
        std::lock_guard<std::mutex> lk(m);
        return last;
    }
    std::vector<std::pair<int, int>> Sizes()
    {
        std::lock_guard<std::mutex> lk(m);
        return sizes;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lk(m);
        frames.clear();
    }

    std::mutex m;
    std::vector<TCaptured> frames;
    std::vector<std::pair<int, int>> sizes;
    QImage last;
    bool sizeCallsOnMain = true;
    std::atomic<int> clears{0};
    bool hashPictures = false; // set before the first picture
};

// A blocking open's failure text ("" when the movie opened).
inline QString BlockingOpenError(TAVPlayer& player, const QString& movie)
{
    try {
        player.OpenMovie(movie, false, true);
    } catch (const EAVError& e) {
        return e.Message();
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// Waiting and audio
// ---------------------------------------------------------------------------------------

inline double Seconds(const QElapsedTimer& t) { return t.elapsed() / 1000.0; }

// Serves the engine's main-thread calls and Qt events until pred() or the time-out.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    return TestEnv::WaitUntil(pred, timeoutMs);
}

inline void Pump(int ms)
{
    WaitFor([] { return false; }, ms);
}

// Routes SDL's output into a raw file (call before the first player is made).
inline QString UseDiskAudio()
{
    const QString file = TestEnv::MakeTempDir("audio") + "/out.raw";
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", file.toUtf8());
    return file;
}

inline int audio_device_frequency_or(int fallback)
{
    const int f = audio_device_frequency();
    return f > 0 ? f : fallback;
}

struct TStereo {
    std::vector<int16_t> left, right;
};

inline TStereo ReadStereo(const QString& file, qint64 fromByte = 0)
{
    const QByteArray data = TestEnv::ReadFile(file);
    TStereo s;
    for (qint64 i = fromByte & ~3LL; i + 4 <= data.size(); i += 4) {
        int16_t l, r;
        std::memcpy(&l, data.constData() + i, 2);
        std::memcpy(&r, data.constData() + i + 2, 2);
        s.left.push_back(l);
        s.right.push_back(r);
    }
    return s;
}

inline double Rms(const std::vector<int16_t>& v, size_t from, size_t to)
{
    to = std::min(to, v.size());
    if (from >= to) return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(to - from)) / 32768.0;
}

// Frequency by rising zero crossings over [from, to).
inline double ZeroCrossingFrequency(const std::vector<int16_t>& v, size_t from, size_t to, int rate)
{
    to = std::min(to, v.size());
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (v[i - 1] < 0 && v[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * double(rate) / double(last - first);
}

// The sounding part of a recording: [first, last) sample whose level is above `level`.
inline std::pair<size_t, size_t> SoundingRange(const std::vector<int16_t>& v, int level = 1000)
{
    size_t first = v.size(), last = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (std::abs(int(v[i])) > level) {
            if (first == v.size()) first = i;
            last = i + 1;
        }
    }
    return {first, last};
}

} // namespace EngineTest
