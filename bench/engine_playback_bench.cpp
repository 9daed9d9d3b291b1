// Playback benchmark: the engine with a view, Debian's ffplay, and ffmpeg decoding to
// nothing (the floor), side by side on one 60-second 1080p H.264 file with sound, under
// one X display (Xvfb: the program starts one itself when DISPLAY is not set).
//
// For each player: CPU seconds per second of media, peak memory (the kernel's high-water
// mark of the resident set), time from start to the first picture on screen, and seek
// latency (while paused, a jump of +10 s until the picture on screen changes), and, while
// paused, the share of one core used and how often the threads wake a second. Screen
// changes are watched from outside the same way for both players; the engine also
// reports its own figures (request to picture handed to the view).
//
//   engine_playback_bench [--runs N] [--file movie]
#include "AVPlayer.h"
#include "AVPlayerEngine.h"
#include "EngineBenchChild.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace EngineBench;

namespace {

constexpr double kMediaSeconds = 60.0;
constexpr int kSeeks = 4;
constexpr int kPausedMs = 5000;

// ---------------------------------------------------------------------------------------
// Child: the engine playing in a window
// ---------------------------------------------------------------------------------------

// Plays `file` in a 1920x1080 view. Commands on standard input: "pause", "seek" (+10 s),
// "quit". Prints "first <ms>" (open to first picture), "seek <ms>" (request to the next
// picture) and "frames <n>" at the end.
int RunEngineChild(const QString& file, bool autoExit)
{
    TEngineWindow w;
    TAVPlayer& player = w.player;
    double openAt = 0, seekAt = -1;
    int frames = 0;
    player.OnVideoDisplay = [&](QObject*, AVFrame*) {
        if (frames++ == 0) std::printf("first %.1f\n", NowMs() - openAt);
        if (seekAt >= 0 && EngineOf(&player)->FCurrentVP && EngineOf(&player)->FVideoQ && EngineOf(&player)->FCurrentVP->serial == EngineOf(&player)->FVideoQ->Serial() &&
            !EngineOf(&player)->FSeekReq.load()) {
            std::printf("seek %.1f\n", NowMs() - seekAt);
            seekAt = -1;
        }
        std::fflush(stdout);
    };
    player.OnPlaybackFinished = [&](QObject*) {
        if (autoExit) QTimer::singleShot(200, qApp, &QCoreApplication::quit);
    };
    openAt = NowMs();
    const int rc = w.Run(file, [&](const char* line) {
        if (!std::strncmp(line, "seek", 4)) {
            seekAt = NowMs();
            player.SetPosition(player.Position() + 10);
        }
    });
    std::printf("frames %d\n", frames);
    std::fflush(stdout);
    return rc;
}

// ---------------------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------------------

struct TResult {
    std::vector<double> cpu, peak, first, seek, internalFirst, internalSeek, frames, paused, pausedWakeups;
};

int RunDriver(const QString& self, const QString& movie, int runs)
{
    const std::string file = movie.toStdString();
    std::map<std::string, TResult> results;
    for (int run = 0; run < runs; ++run) {
        std::printf("run %d/%d\n", run + 1, runs);
        std::fflush(stdout);
        // Engine, played through.
        {
            BlankScreen();
            TChild c = Spawn({self.toStdString(), "--engine-child", file, "--auto-exit"}, true);
            const double first = WaitForFirstPicture(c, 20000);
            ::close(c.in);
            const std::string out = ReadAll(c.out);
            const TUsage u = Wait(c);
            TResult& r = results["engine"];
            r.cpu.push_back(u.cpuSeconds / kMediaSeconds);
            r.peak.push_back(u.peakMiB);
            r.first.push_back(first);
            for (double v : Values(out, "first")) r.internalFirst.push_back(v);
            for (double v : Values(out, "frames")) r.frames.push_back(v);
        }
        // Engine, seeks while paused.
        {
            BlankScreen();
            TChild c = Spawn({self.toStdString(), "--engine-child", file}, true);
            WaitForFirstPicture(c, 20000);
            QThread::msleep(8000);
            auto cmd = [&](const char* s) { (void)!::write(c.in, s, std::strlen(s)); };
            cmd("pause\n");
            QThread::msleep(800);
            TResult& r = results["engine"];
            const TIdleUsage idle = ChildIdleUsage(c.pid, kPausedMs);
            r.paused.push_back(idle.cpuShare);
            r.pausedWakeups.push_back(idle.wakeupsPerSec);
            for (int i = 0; i < kSeeks; ++i) {
                r.seek.push_back(MeasureSeek([&] { cmd("seek\n"); }));
                QThread::msleep(800);
            }
            cmd("quit\n");
            ::close(c.in);
            const std::string out = ReadAll(c.out);
            Wait(c);
            for (double v : Values(out, "seek")) r.internalSeek.push_back(v);
        }
        // ffplay, played through.
        {
            BlankScreen();
            TChild c = Spawn({"ffplay", "-hide_banner", "-loglevel", "error", "-autoexit", "-window_title", "tarvexbench", file}, false);
            const double first = WaitForFirstPicture(c, 20000);
            const TUsage u = Wait(c);
            TResult& r = results["ffplay"];
            r.cpu.push_back(u.cpuSeconds / kMediaSeconds);
            r.peak.push_back(u.peakMiB);
            r.first.push_back(first);
        }
        // ffplay, seeks while paused (keys: p pauses, Right seeks +10 s).
        {
            BlankScreen();
            TChild c = StartPausedFfplay(file, 8000);
            TResult& r = results["ffplay"];
            const TIdleUsage idle = ChildIdleUsage(c.pid, kPausedMs);
            r.paused.push_back(idle.cpuShare);
            r.pausedWakeups.push_back(idle.wakeupsPerSec);
            for (int i = 0; i < kSeeks; ++i) {
                r.seek.push_back(MeasureSeek([&] { Xdotool({"key", "Right"}); }));
                QThread::msleep(800);
            }
            ::kill(c.pid, SIGTERM);
            Wait(c);
        }
        // The floor: decoding alone, as fast as it goes (and with the conversion to the
        // view's 32-bit layout that the engine does too).
        for (const char* name : {"ffmpeg-null", "ffmpeg-null-bgra"}) {
            std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", file};
            if (!std::strcmp(name, "ffmpeg-null-bgra")) args.insert(args.end(), {"-vf", "format=bgra"});
            args.insert(args.end(), {"-f", "null", "-"});
            TChild c = Spawn(args, false);
            const TUsage u = Wait(c);
            TResult& r = results[name];
            r.cpu.push_back(u.cpuSeconds / kMediaSeconds);
            r.peak.push_back(u.peakMiB);
            // First frame: open and decode one picture; seek: the same 30 s in.
            TChild f = Spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", file, "-frames:v", "1",
                              "-f", "null", "-"}, false);
            r.first.push_back(Wait(f).wallSeconds * 1000);
            TChild s = Spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-ss", "30", "-i", file,
                              "-frames:v", "1", "-f", "null", "-"}, false);
            r.seek.push_back(Wait(s).wallSeconds * 1000 - r.first.back());
        }
    }

    auto m = [](const std::vector<double>& v) { return Median(v); };
    std::printf("\nmedians of %d run(s), %s\n", runs, file.c_str());
    std::printf("%-18s %12s %10s %16s %14s %16s %16s\n", "player", "CPU s/s", "peak MiB", "first pic ms", "seek ms",
                "paused % core", "paused wakeups/s");
    for (const char* name : {"engine", "ffplay", "ffmpeg-null", "ffmpeg-null-bgra"}) {
        const TResult& r = results[name];
        std::printf("%-18s %12.3f %10.1f %16.0f %14.0f %16.2f %16.1f\n", name, m(r.cpu), m(r.peak), m(r.first), m(r.seek),
                    m(r.paused) * 100, m(r.pausedWakeups));
    }
    const TResult& e = results["engine"];
    const TResult& f = results["ffplay"];
    const TResult& n = results["ffmpeg-null"];
    std::printf("\nengine, own figures: open to first picture %.0f ms, seek request to picture %.0f ms, %0.f pictures shown of 1440\n",
                m(e.internalFirst), m(e.internalSeek), m(e.frames));
    std::printf("ratios engine/ffplay: CPU %.2f, peak memory %.2f, first picture %.2f, seek %.2f\n", m(e.cpu) / m(f.cpu),
                m(e.peak) / m(f.peak), m(e.first) / m(f.first), m(e.seek) / m(f.seek));
    std::printf("paused: engine %.2f %% of a core and %.1f wake-ups/s, ffplay %.2f %% and %.1f wake-ups/s\n",
                m(e.paused) * 100, m(e.pausedWakeups), m(f.paused) * 100, m(f.pausedWakeups));
    std::printf("ratios engine/floor (ffmpeg -f null): CPU %.2f, peak memory %.2f\n", m(e.cpu) / m(n.cpu),
                m(e.peak) / m(n.peak));
    const TResult& nb = results["ffmpeg-null-bgra"];
    std::printf("ratio engine/decode-and-convert floor (ffmpeg -vf format=bgra -f null): CPU %.2f\n",
                m(e.cpu) / m(nb.cpu));
    std::printf("ratios ffplay/floor: CPU %.2f, peak memory %.2f\n", m(f.cpu) / m(n.cpu), m(f.peak) / m(n.peak));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return BenchMain(
        argc, argv,
        [](const QStringList& child) { return RunEngineChild(child.value(0), child.contains("--auto-exit")); },
        [](const QStringList& args, int runs) {
            QString movie = args.value(args.indexOf("--file") + 1);
            if (!args.contains("--file")) movie = Make1080pMovie("bench-1080p24-60s.mp4", 48);
            if (movie.isEmpty()) {
                std::fprintf(stderr, "could not make the benchmark movie\n");
                return 1;
            }
            return RunDriver(QCoreApplication::applicationFilePath(), movie, runs);
        });
}
