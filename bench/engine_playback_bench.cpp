// Playback benchmark: the engine with a view, Debian's ffplay, and ffmpeg decoding to
// nothing (the floor), side by side on one 60-second 1080p H.264 file with sound, under
// one X display (Xvfb: the program starts one itself when DISPLAY is not set).
//
// For each player: CPU seconds per second of media, peak memory (the kernel's high-water
// mark of the resident set), time from start to the first picture on screen, and seek
// latency (while paused, a jump of +10 s until the picture on screen changes). Screen
// changes are watched from outside the same way for both players; the engine also
// reports its own figures (request to picture handed to the view).
//
//   engine_playback_bench [--runs N] [--file movie]
#include "AVPlayer.h"
#include "AVPlayerEngine.h"
#include "AVView.h"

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

namespace {

constexpr double kMediaSeconds = 60.0;
constexpr int kSeeks = 4;

double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------------------
// Child: the engine playing in a window
// ---------------------------------------------------------------------------------------

// Plays `file` in a 1920x1080 view. Commands on standard input: "pause", "seek" (+10 s),
// "quit". Prints "first <ms>" (open to first picture), "seek <ms>" (request to the next
// picture) and "frames <n>" at the end.
int RunEngineChild(const QString& file, bool autoExit)
{
    TAVPlayer player;
    TAVView view;
    view.setWindowTitle("tarvexbench");
    view.resize(1920, 1080);
    view.move(0, 0);
    view.show();
    view.SetPlayer(&player);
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
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char line[64] = {0};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            commands.setEnabled(false);
            return;
        }
        if (!std::strncmp(line, "pause", 5)) player.Pause();
        if (!std::strncmp(line, "seek", 4)) {
            seekAt = NowMs();
            player.SetPosition(player.Position() + 10);
        }
        if (!std::strncmp(line, "quit", 4)) qApp->quit();
    });
    openAt = NowMs();
    player.OpenMovie(file, false, false);
    const int rc = QApplication::exec();
    player.CloseMovie();
    std::printf("frames %d\n", frames);
    std::fflush(stdout);
    return rc;
}

// ---------------------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------------------

struct TChild {
    pid_t pid = -1;
    int in = -1;  // its standard input
    int out = -1; // its standard output
    double startedMs = 0;
};

TChild Spawn(const std::vector<std::string>& args, bool pipes)
{
    TChild c;
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (pipes) {
        if (::pipe(inPipe) != 0 || ::pipe(outPipe) != 0) return c;
        posix_spawn_file_actions_adddup2(&fa, inPipe[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, outPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&fa, inPipe[1]);
        posix_spawn_file_actions_addclose(&fa, outPipe[0]);
    } else {
        posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    c.startedMs = NowMs();
    if (posix_spawnp(&c.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (pipes) {
        ::close(inPipe[0]);
        ::close(outPipe[1]);
        c.in = inPipe[1];
        c.out = outPipe[0];
    }
    return c;
}

struct TUsage {
    double cpuSeconds = 0;
    double peakMiB = 0;
    double wallSeconds = 0;
};

TUsage Wait(const TChild& c)
{
    int status = 0;
    struct rusage ru {};
    ::wait4(c.pid, &status, 0, &ru);
    TUsage u;
    u.cpuSeconds = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    u.peakMiB = ru.ru_maxrss / 1024.0;
    u.wallSeconds = (NowMs() - c.startedMs) / 1000.0;
    return u;
}

// The movie's time code in its top-left corner (both players show the picture at the
// top-left of the 1920x1080 screen), as a hash: it changes with every picture.
QByteArray ScreenSample()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage img = screen->grabWindow(0, 0, 0, 110, 40).toImage();
    return QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes()),
                                    QCryptographicHash::Md5);
}

bool ScreenShowsPicture()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage img = screen->grabWindow(0, 800, 440, 320, 200).toImage();
    for (int y = 0; y < img.height(); y += 8)
        for (int x = 0; x < img.width(); x += 8)
            if ((img.pixel(x, y) & 0xFFFFFF) > 0x202020) return true;
    return false;
}


// Waits until the screen centre shows something (ms since the child started), or -1.
double WaitForFirstPicture(const TChild& c, double timeoutMs)
{
    while (NowMs() - c.startedMs < timeoutMs) {
        if (ScreenShowsPicture()) return NowMs() - c.startedMs;
        QThread::msleep(2);
    }
    return -1;
}

// Sends the key or command and waits until the screen centre changes.
double MeasureSeek(const std::function<void()>& send)
{
    const QByteArray before = ScreenSample();
    const double t0 = NowMs();
    send();
    while (NowMs() - t0 < 8000) {
        if (ScreenSample() != before) return NowMs() - t0;
        QThread::msleep(1);
    }
    return -1;
}

void Xdotool(const QStringList& args)
{
    QProcess::execute("xdotool", args);
}

void BlankScreen()
{
    // Nothing else on the display between runs.
    QThread::msleep(300);
}

double Median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0 || std::isnan(x); }), v.end());
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string ReadAll(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
    return s;
}

std::vector<double> Values(const std::string& text, const std::string& key)
{
    std::vector<double> v;
    size_t pos = 0;
    while ((pos = text.find(key + " ", pos)) != std::string::npos) {
        v.push_back(std::atof(text.c_str() + pos + key.size() + 1));
        pos += key.size();
    }
    return v;
}

struct TResult {
    std::vector<double> cpu, peak, first, seek, internalFirst, internalSeek, frames;
};

QString MakeMovie()
{
    const QString dir = QStringLiteral(TARVEX_BENCH_CACHE);
    QDir().mkpath(dir);
    const QString path = dir + "/bench-1080p24-60s.mp4";
    if (QFileInfo::exists(path)) return path;
    std::printf("making %s ...\n", path.toUtf8().constData());
    std::fflush(stdout);
    const QString tmp = path + ".part.mp4";
    const int rc = QProcess::execute(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=24:d=60",
                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60", "-c:v", "libx264", "-preset",
                   "medium", "-crf", "20", "-g", "48", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-shortest", tmp});
    if (rc != 0 || !QFile::rename(tmp, path)) return {};
    return path;
}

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
            TChild c = Spawn({"ffplay", "-hide_banner", "-loglevel", "error", "-window_title", "tarvexbench", file}, false);
            WaitForFirstPicture(c, 20000);
            QThread::msleep(8000);
            QProcess search;
            search.start("xdotool", {"search", "--onlyvisible", "--name", "^tarvexbench$"});
            search.waitForFinished();
            const QString win = QString::fromUtf8(search.readAll()).trimmed().split('\n').value(0);
            Xdotool({"windowfocus", "--sync", win});
            Xdotool({"key", "p"});
            QThread::msleep(800);
            TResult& r = results["ffplay"];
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
    std::printf("%-18s %12s %10s %16s %14s\n", "player", "CPU s/s", "peak MiB", "first pic ms", "seek ms");
    for (const char* name : {"engine", "ffplay", "ffmpeg-null", "ffmpeg-null-bgra"}) {
        const TResult& r = results[name];
        std::printf("%-18s %12.3f %10.1f %16.0f %14.0f\n", name, m(r.cpu), m(r.peak), m(r.first), m(r.seek));
    }
    const TResult& e = results["engine"];
    const TResult& f = results["ffplay"];
    const TResult& n = results["ffmpeg-null"];
    std::printf("\nengine, own figures: open to first picture %.0f ms, seek request to picture %.0f ms, %0.f pictures shown of 1440\n",
                m(e.internalFirst), m(e.internalSeek), m(e.frames));
    std::printf("ratios engine/ffplay: CPU %.2f, peak memory %.2f, first picture %.2f, seek %.2f\n", m(e.cpu) / m(f.cpu),
                m(e.peak) / m(f.peak), m(e.first) / m(f.first), m(e.seek) / m(f.seek));
    std::printf("ratios engine/floor (ffmpeg -f null): CPU %.2f, peak memory %.2f\n", m(e.cpu) / m(n.cpu),
                m(e.peak) / m(n.peak));
    std::printf("ratios ffplay/floor: CPU %.2f, peak memory %.2f\n", m(f.cpu) / m(n.cpu), m(f.peak) / m(n.peak));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        // Start our own display of 1920x1080 and run again inside it.
        std::vector<char*> av = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                 const_cast<char*>("-screen 0 1920x1080x24")};
        for (int i = 0; i < argc; ++i) av.push_back(argv[i]);
        av.push_back(nullptr);
        ::execvp("xvfb-run", av.data());
        std::perror("xvfb-run");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // No sound card is needed: both players play into SDL's dummy device.
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (args.value(0) == "--engine-child") return RunEngineChild(args.value(1), args.contains("--auto-exit"));

    int runs = 1;
    QString movie;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--runs") runs = std::max(1, args.value(++i).toInt());
        if (args[i] == "--file") movie = args.value(++i);
    }
    if (movie.isEmpty()) movie = MakeMovie();
    if (movie.isEmpty()) {
        std::fprintf(stderr, "could not make the benchmark movie\n");
        return 1;
    }
    return RunDriver(QCoreApplication::applicationFilePath(), movie, runs);
}
