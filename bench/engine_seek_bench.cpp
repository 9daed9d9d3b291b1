// Seek benchmark: how long a seek takes until the new picture is on screen, for 1080p
// H.264 with a key frame every 2 s and every 10 s, the engine beside Debian's ffplay
// seeking to key frames on the same files, under one X display (Xvfb: the program
// starts one itself when DISPLAY is not set).
//
// Both players are paused and jump by the same steps (+10 s and -10 s, like ffplay's
// arrow keys), watched from outside the same way (the screen changes). The engine shows
// the picture at the target (it decodes forward from the key frame before it); ffplay
// shows the key frame it lands on. As the floor, ffmpeg decodes to the places the engine
// was sent to, from the key frame before each (-ss before -i), with nothing to show.
//
//   engine_seek_bench [--runs N]
#include "EngineBenchChild.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <map>

#include <signal.h>

using namespace EngineBench;

namespace {

// Relative steps from about 8 s in: every landing lies between key frames.
const double kSteps[] = {+10, +10, -10, +10, +10, -10, +10, -10, +10, -10};

// ---------------------------------------------------------------------------------------
// Child: the engine in a window
// ---------------------------------------------------------------------------------------

// Plays `file` in a 1920x1080 view. Commands on standard input: "pause", "step <s>"
// (a seek by s seconds), "quit". Prints "target <s>" (where a seek goes), "seek <ms>"
// (request to the picture handed to the view) and "landed <s>" (the position shown).
int RunEngineChild(const QString& file)
{
    TEngineWindow w;
    TAVPlayer& player = w.player;
    double seekAt = -1;
    player.OnVideoDisplay = [&](QObject*, AVFrame*) {
        if (seekAt < 0) return;
        std::printf("seek %.1f\n", NowMs() - seekAt);
        seekAt = -1;
        QTimer::singleShot(300, [&] {
            std::printf("landed %.3f\n", player.Position());
            std::fflush(stdout);
        });
        std::fflush(stdout);
    };
    return w.Run(file, [&](const char* line) {
        if (!std::strncmp(line, "step ", 5)) {
            seekAt = NowMs();
            const double target = player.Position() + std::atof(line + 5);
            std::printf("target %.3f\n", target);
            player.SetPosition(target);
        }
    });
}

// ---------------------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------------------

struct TSeekResult {
    std::vector<double> screen, internal, landedError;
    std::vector<double> targets; // where the engine's seeks of the last run went, s
};

void RunEngine(const QString& self, const std::string& file, TSeekResult& r)
{
    BlankScreen();
    TChild c = Spawn({self.toStdString(), "--engine-child", file}, true);
    WaitForFirstPicture(c, 20000);
    QThread::msleep(8000);
    auto cmd = [&](const std::string& s) { (void)!::write(c.in, s.c_str(), s.size()); };
    cmd("pause\n");
    QThread::msleep(800);
    for (double step : kSteps) {
        r.screen.push_back(MeasureSeek([&] { cmd("step " + std::to_string(step) + "\n"); }));
        QThread::msleep(800);
    }
    cmd("quit\n");
    ::close(c.in);
    const std::string out = ReadAll(c.out);
    Wait(c);
    for (double v : Values(out, "seek")) r.internal.push_back(v);
    // Where it landed (the position shown, paused) against where it was asked to go.
    const std::vector<double> landed = Values(out, "landed"), targets = Values(out, "target");
    for (size_t i = 0; i < std::min(landed.size(), targets.size()); ++i) r.landedError.push_back(std::fabs(landed[i] - targets[i]));
    r.targets = targets;
}

void RunFfplay(const std::string& file, TSeekResult& r)
{
    BlankScreen();
    TChild c = StartPausedFfplay(file, 8000);
    for (double step : kSteps) {
        r.screen.push_back(MeasureSeek([&] { Xdotool({"key", step > 0 ? "Right" : "Left"}); }));
        QThread::msleep(800);
    }
    ::kill(c.pid, SIGTERM);
    Wait(c);
}

// ffmpeg decoding to the places of the engine's run (`targets`) from the key frame before
// each, less its open.
void RunFloor(const std::string& file, const std::vector<double>& targets, TSeekResult& r)
{
    TChild open = Spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", file, "-frames:v", "1",
                         "-f", "null", "-"}, false);
    const double openMs = Wait(open).wallSeconds * 1000;
    for (double at : targets) {
        TChild s = Spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-ss", std::to_string(at), "-i",
                          file, "-frames:v", "1", "-f", "null", "-"}, false);
        r.screen.push_back(Wait(s).wallSeconds * 1000 - openMs);
    }
}

int RunDriver(const QString& self, int runs)
{
    const struct {
        const char* name;
        QString file;
    } files[] = {{"2 s GOP", Make1080pMovie("bench-1080p24-60s-gop2.mp4", 48)},
                 {"10 s GOP", Make1080pMovie("bench-1080p24-60s-gop10.mp4", 240)}};
    std::map<std::string, std::map<std::string, TSeekResult>> results;
    for (int run = 0; run < runs; ++run) {
        for (const auto& f : files) {
            if (f.file.isEmpty()) {
                std::fprintf(stderr, "could not make the %s movie\n", f.name);
                return 1;
            }
            std::printf("run %d/%d, %s\n", run + 1, runs, f.name);
            std::fflush(stdout);
            const std::string file = f.file.toStdString();
            RunEngine(self, file, results[f.name]["engine"]);
            RunFfplay(file, results[f.name]["ffplay"]);
            RunFloor(file, results[f.name]["engine"].targets, results[f.name]["ffmpeg -ss"]);
        }
    }
    std::printf("\nseek latency, paused, until the picture on screen changes: medians (and 90th percentile) "
                "of %d run(s) x %zu seeks, ms\n",
                runs, std::size(kSteps));
    auto p90 = [](std::vector<double> v) -> double {
        v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0 || std::isnan(x); }), v.end());
        if (v.empty()) return NAN;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(std::ceil(0.9 * v.size())) - 1)];
    };
    std::printf("%-10s %22s %22s %22s %18s %14s\n", "file", "engine (target)", "ffplay (key frame)", "ffmpeg -ss (floor)",
                "engine own", "landing error");
    for (const auto& f : files) {
        auto& r = results[f.name];
        std::printf("%-10s %14.0f (%5.0f) %14.0f (%5.0f) %14.0f (%5.0f) %18.0f %11.3f s\n", f.name,
                    Median(r["engine"].screen), p90(r["engine"].screen), Median(r["ffplay"].screen),
                    p90(r["ffplay"].screen), Median(r["ffmpeg -ss"].screen), p90(r["ffmpeg -ss"].screen),
                    Median(r["engine"].internal), Median(r["engine"].landedError));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return BenchMain(
        argc, argv, [](const QStringList& child) { return RunEngineChild(child.value(0)); },
        [](const QStringList&, int runs) { return RunDriver(QCoreApplication::applicationFilePath(), runs); });
}
