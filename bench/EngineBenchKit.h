#pragma once
// What the engine benchmarks share: child processes with their CPU time and peak memory,
// watching the screen of the X display for pictures and their changes, medians, the
// benchmark movies (made once with ffmpeg), and a display of their own (Xvfb).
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
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace EngineBench {

inline double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct TChild {
    pid_t pid = -1;
    int in = -1;  // its standard input
    int out = -1; // its standard output
    double startedMs = 0;
};

inline TChild Spawn(const std::vector<std::string>& args, bool pipes)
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

inline TUsage Wait(const TChild& c)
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

inline void BlankScreen()
{
    // Nothing else on the display between runs.
    QThread::msleep(300);
}

inline double Median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0 || std::isnan(x); }), v.end());
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline std::string ReadAll(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
    return s;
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
