#pragma once
// What the engine benchmarks share, beside the benchmarks' common kit (child processes,
// clock, medians): watching the screen of the X display for pictures and their changes,
// ffplay paused for key presses, the children's commands, the benchmark movies (made
// once with ffmpeg), and a display of their own (Xvfb).
#include "BenchKit.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSocketNotifier>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace EngineBench {

using namespace BenchKit;

// The sum over every thread of a running child of what `value` reads from the thread's
// file `name` in /proc (threads that have ended count no more).
inline double SumOverThreads(pid_t pid, const char* name, const std::function<double(const QByteArray&)>& value)
{
    const QString dir = QStringLiteral("/proc/%1/task").arg(pid);
    double total = 0;
    for (const QString& tid : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(dir + "/" + tid + "/" + name);
        if (f.open(QIODevice::ReadOnly)) total += value(f.readAll());
    }
    return total;
}

// CPU seconds a running child has used so far (from the scheduler's nanosecond count).
inline double ChildCpuSeconds(pid_t pid)
{
    return SumOverThreads(pid, "schedstat", [](const QByteArray& text) { return text.split(' ').value(0).toDouble() / 1e9; });
}

// How often a running child's threads have been woken so far: the scheduler's count of
// switches to them (each thread's voluntary and involuntary context switches).
inline double ChildWakeups(pid_t pid)
{
    return SumOverThreads(pid, "status", [](const QByteArray& text) {
        double n = 0;
        for (const QByteArray& line : text.split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                n += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
        return n;
    });
}

struct TIdleUsage {
    double cpuShare = 0;       // share of one core
    double wakeupsPerSec = 0;  // thread wake-ups a second, all threads
};

// What a child uses over `ms` from now.
inline TIdleUsage ChildIdleUsage(pid_t pid, int ms)
{
    const double cpu = ChildCpuSeconds(pid);
    const double wakeups = ChildWakeups(pid);
    const double t0 = NowMs();
    QThread::msleep(ms);
    const double seconds = (NowMs() - t0) / 1000.0;
    return {(ChildCpuSeconds(pid) - cpu) / seconds, (ChildWakeups(pid) - wakeups) / seconds};
}

// The share of one core a child uses over `ms` from now.
inline double ChildCpuShare(pid_t pid, int ms) { return ChildIdleUsage(pid, ms).cpuShare; }

// The movie's time code in its top-left corner (both players show the picture at the
// top-left of the 1920x1080 screen), as a hash: it changes with every picture.
inline QByteArray ScreenSample()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage img = screen->grabWindow(0, 0, 0, 110, 40).toImage();
    return QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes()),
                                    QCryptographicHash::Md5);
}

inline bool ScreenShowsPicture()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage img = screen->grabWindow(0, 800, 440, 320, 200).toImage();
    for (int y = 0; y < img.height(); y += 8)
        for (int x = 0; x < img.width(); x += 8)
            if ((img.pixel(x, y) & 0xFFFFFF) > 0x202020) return true;
    return false;
}


// Waits until the screen centre shows something (ms since the child started), or -1.
inline double WaitForFirstPicture(const TChild& c, double timeoutMs)
{
    while (NowMs() - c.startedMs < timeoutMs) {
        if (ScreenShowsPicture()) return NowMs() - c.startedMs;
        QThread::msleep(2);
    }
    return -1;
}

// Sends the key or command and waits until the screen centre changes.
inline double MeasureSeek(const std::function<void()>& send)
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

inline void Xdotool(const QStringList& args)
{
    QProcess::execute("xdotool", args);
}

// ffplay playing file in a window titled "tarvexbench" at the top-left of the screen,
// paused (key p) after playMs of play, its window focused for the keys that follow.
inline TChild StartPausedFfplay(const std::string& file, int playMs)
{
    TChild c = Spawn({"ffplay", "-hide_banner", "-loglevel", "error", "-window_title", "tarvexbench", file}, false);
    WaitForFirstPicture(c, 20000);
    QThread::msleep(playMs);
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", "^tarvexbench$"});
    search.waitForFinished();
    const QString win = QString::fromUtf8(search.readAll()).trimmed().split('\n').value(0);
    Xdotool({"windowfocus", "--sync", win});
    Xdotool({"key", "p"});
    QThread::msleep(800);
    return c;
}

inline void BlankScreen()
{
    // Nothing else on the display between runs.
    QThread::msleep(300);
}

inline std::vector<double> Values(const std::string& text, const std::string& key)
{
    std::vector<double> v;
    size_t pos = 0;
    while ((pos = text.find(key + " ", pos)) != std::string::npos) {
        v.push_back(std::atof(text.c_str() + pos + key.size() + 1));
        pos += key.size();
    }
    return v;
}

// Makes `name` in the benchmark cache once with ffmpeg's `args` (input and output options).
inline QString MakeMovie(const QString& name, const QStringList& args)
{
    const QString dir = QStringLiteral(TARVEX_BENCH_CACHE);
    QDir().mkpath(dir);
    const QString path = dir + "/" + name;
    if (QFileInfo::exists(path)) return path;
    std::printf("making %s ...\n", path.toUtf8().constData());
    std::fflush(stdout);
    const QString tmp = dir + "/part-" + name;
    const int rc = QProcess::execute("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args + QStringList{tmp});
    if (rc != 0 || !QFile::rename(tmp, path)) return {};
    return path;
}

// A child's commands: calls `handle` with each piece the driver writes to standard input
// (one command a line), until the driver closes it.
inline void ServeCommands(QSocketNotifier& commands, const std::function<void(const char* line)>& handle)
{
    QObject::connect(&commands, &QSocketNotifier::activated, [&commands, handle] {
        char line[64] = {0};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            commands.setEnabled(false);
            return;
        }
        handle(line);
    });
}

// A 60 s 1920x1080 24 fps H.264 movie with AAC sound, a key frame every `gop` pictures.
inline QString Make1080pMovie(const QString& name, int gop)
{
    return MakeMovie(name, {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=24:d=60", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=48000:duration=60", "-c:v", "libx264", "-preset", "medium",
                            "-crf", "20", "-g", QString::number(gop), "-keyint_min", QString::number(gop),
                            "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-shortest"});
}

// Runs the program again inside a 1920x1080 Xvfb display when none is set, and sets up
// the platform and the audio device for the players. Returns false when it could not.
inline bool EnterDisplay(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        // Start our own display of 1920x1080 and run again inside it.
        std::vector<char*> av = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                 const_cast<char*>("-screen 0 1920x1080x24")};
        for (int i = 0; i < argc; ++i) av.push_back(argv[i]);
        av.push_back(nullptr);
        ::execvp("xvfb-run", av.data());
        std::perror("xvfb-run");
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // No sound card is needed: both players play into SDL's dummy device.
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    return true;
}

// The main routine of an engine benchmark: its own display and the application, then
// the engine's child (arguments after "--engine-child") or the driver (every argument,
// and the count after "--runs", at least 1).
inline int BenchMain(int argc, char** argv, const std::function<int(const QStringList& childArgs)>& child,
                     const std::function<int(const QStringList& args, int runs)>& driver)
{
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (!EnterDisplay(argc, argv)) return 1;
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (args.value(0) == "--engine-child") return child(args.mid(1));
    int runs = 1;
    for (int i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--runs") runs = std::max(1, args[i + 1].toInt());
    return driver(args, runs);
}

} // namespace EngineBench
