// The detail page playing a movie from the fake companion server, side by side with
// Debian's ffplay on the same URL, the engine benchmark's engine with its view on the same
// file, and ffmpeg decoding and converting to 32-bit pictures (the floor), under one X
// display (Xvfb: the program starts one itself when DISPLAY is not set).
//
// Figures, medians over the runs:
//   - play click to the first picture on screen (ffplay: start to first picture);
//   - CPU seconds per second of media while the page plays the 60 s movie through, its
//     controls hidden, the view 1280x720 in a window (the floor both from the file and
//     from the URL the page plays), and the context switches per second of media;
//   - arrow key (a real key through the page's key handler) to the new picture on screen,
//     paused;
//   - the paused page's CPU, in percent of one core, over 10 s.
//
//   itemview_playback_bench [--runs N] [--file movie]
#include "AVPlayer.h"
#include "dbRESTAPI.h"
#include "frmItemView.h"
#include "uControls.h"
#include "uJsonHelper.h"
#include "uLockAppLib.h"
#include "uPlatformLib.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uScreenServices.h"
#include "uStyleBook.h"
#include "uTaskPool.h"

#include "EngineBenchKit.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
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

using EngineBench::Median;
using EngineBench::NowMs;
using EngineBench::Spawn;
using EngineBench::TChild;

constexpr double kMediaSeconds = 60.0;
constexpr int kSeeks = 6;
constexpr int kViewWidth = 1280, kViewHeight = 720;

// ---------------------------------------------------------------------------------------
// Child: the detail page in a window
// ---------------------------------------------------------------------------------------

// Passes the window's keys to the page, as the main window does.
class TKeyForwarder : public QObject {
public:
    explicit TKeyForwarder(TItemViewFrame* page) : FPage(page) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress || !FPage) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        // The application sees a key again while it is passed on to parent widgets: once
        // per key, as the main window does.
        if (e == FLast && k->timestamp() == FLastTime && k->key() == FLastCode) return false;
        FLast = e;
        FLastTime = k->timestamp();
        FLastCode = k->key();
        int key = k->key();
        QChar ch = k->text().isEmpty() ? QChar() : k->text().at(0);
        // The moment the key reached the program (the clock is the system's, shared with
        // the driver).
        std::printf("key %.3f\n", NowMs());
        std::fflush(stdout);
        FPage->FrameKeyDown(key, ch, k->modifiers());
        return key == 0;
    }

private:
    QPointer<TItemViewFrame> FPage;
    const QEvent* FLast = nullptr;
    quint64 FLastTime = 0;
    int FLastCode = 0;
};

// Commands on standard input: "play", "pause", "quit". Prints "ready", "opened <ms>"
// (click to the movie open) and "ended".
int RunPageChild(int apiPort, int mediaPort)
{
    ProTypeStartup();
    LockAppStartup();
    InitCursorService();
    InstallScreenServices();
    AppPath = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/");
    SubCfgFile = AppPath + QStringLiteral("sub.cfg");
    AppImagesDir = AppPath + QStringLiteral("Images");
    ProSettings()->HLS()->SetServer(QStringLiteral("127.0.0.1"));
    ProSettings()->HLS()->SetPort_API(QString::number(apiPort));
    ProSettings()->HLS()->SetPort_HLS(QString::number(mediaPort));
    auto* dm = new TRESTAPIDataModule;

    auto* window = new QWidget;
    window->setStyleSheet(StyleBookText());
    window->setWindowTitle(QStringLiteral("tarvexbench"));
    window->setGeometry(0, 0, 1500, 1000);
    window->show();
    TFrameView* wall = TFrameView::ShowFrame([](QWidget* p) { return new TFrameView(p); }, window, {},
                                             TFrameAniType::None);
    auto* page = TFrameView::StartFrame<TItemViewFrame>(wall, TFrameAniType::None);
    TMovieListBoxItemDataRec rec;
    rec.PID = QStringLiteral("M002");
    rec.Title = QStringLiteral("bench");
    rec.FileJsonData = QStringLiteral("{\"FileName\":\"D:\\\\bench.mp4\",\"StoreSite\":\"D:\",\"AID\":\"AM002\"}");
    page->SetData(rec);
    TKeyForwarder keys(page);
    qApp->installEventFilter(&keys);
    // The view at 1280 x 720, the page's other parts around it.
    TPlayerPane* pane = page->Pane();
    // The page laid out for a player area of that height (the details below it), and the
    // picture centred in it at that width.
    page->LayoutDesign(page, kViewHeight);
    page->rtMain->setGeometry((page->lytPlayer->width() - kViewWidth) / 2, 0, kViewWidth, kViewHeight);
    pane->setGeometry(0, 0, kViewWidth, kViewHeight);
    window->activateWindow();
    pane->setFocus();
    // The mouse rests outside the picture, so the control bar stays hidden while it plays.
    QCursor::setPos(window->mapToGlobal(QPoint(100, window->height() - 10)));

    double clickAt = 0;
    bool reported = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!reported && pane->MovieOpened()) {
            reported = true;
            std::printf("opened %.1f\n", NowMs() - clickAt);
            // Controls hidden, as when the mouse rests elsewhere.
            pane->lytBtnBar->hide();
            std::fflush(stdout);
            // The end is only looked for now and then, so that the program's own watch
            // does not count in the paused page's figure.
            watch.setInterval(500);
        }
        if (reported && pane->lytStoppedHint->isVisible()) {
            std::printf("ended\n");
            std::fflush(stdout);
            watch.stop();
        }
    });
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char line[64] = {0};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            commands.setEnabled(false);
            return;
        }
        if (!std::strncmp(line, "play", 4)) {
            clickAt = NowMs();
            watch.start();
            pane->btnPlayMaxBtn->click();
        }
        if (!std::strncmp(line, "pause", 5)) pane->actPlayBtn->trigger();
        if (!std::strncmp(line, "quit", 4)) qApp->quit();
    });
    QCoreApplication::processEvents();
    const QPoint at = pane->mapToGlobal(QPoint(0, 0));
    std::printf("view %d %d\n", at.x(), at.y());
    std::printf("ready\n");
    std::fflush(stdout);
    const int rc = QApplication::exec();
    qApp->removeEventFilter(&keys);
    delete window;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete dm;
    TaskPool::WaitIdle(3000);
    return rc;
}

// ---------------------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------------------

// The child's CPU seconds, all its threads' (and, when asked, their context switches).
double WaitCpu(const TChild& c, double* switches = nullptr)
{
    int status = 0;
    struct rusage ru {};
    ::wait4(c.pid, &status, 0, &ru);
    if (switches) *switches = double(ru.ru_nvcsw + ru.ru_nivcsw);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

// Context switches (voluntary and not) of a running process's threads so far.
double SwitchesSoFar(pid_t pid)
{
    double n = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid) + QStringLiteral("/status"));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.contains("ctxt_switches:")) n += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
    }
    return n;
}

// CPU seconds a running process (or, with a thread id, one of its threads) has used so far.
double CpuSoFar(pid_t pid, pid_t tid = 0)
{
    QFile f(tid ? QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid) : QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return NAN;
    const QString s = QString::fromLatin1(f.readAll());
    const QStringList fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// Reads lines of a child's output until one starts with `key`; its number (or -1).
double WaitLine(const TChild& c, const std::string& key, double timeoutMs, std::string* all = nullptr)
{
    std::string buf;
    const double t0 = NowMs();
    fcntl(c.out, F_SETFL, fcntl(c.out, F_GETFL) | O_NONBLOCK);
    while (NowMs() - t0 < timeoutMs) {
        char tmp[512];
        const ssize_t n = ::read(c.out, tmp, sizeof tmp);
        if (n > 0) buf.append(tmp, size_t(n));
        size_t pos;
        while ((pos = buf.find('\n')) != std::string::npos) {
            const std::string line = buf.substr(0, pos);
            buf.erase(0, pos + 1);
            if (all) *all += line + "\n";
            if (line.rfind(key, 0) == 0) return line.size() > key.size() ? std::atof(line.c_str() + key.size()) : 0;
        }
        QThread::msleep(2);
    }
    return -1;
}

QImage Grab(int x, int y, int w, int h)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, x, y, w, h).toImage();
}

QByteArray Hash(const QImage& img)
{
    return QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes()),
                                    QCryptographicHash::Md5);
}

// The test picture's colour bars fill the area; the play button's ring, the loading
// animation or a caption cover only a small part of it.
bool ShowsPicture(const QImage& img)
{
    int lit = 0, all = 0;
    for (int y = 0; y < img.height(); y += 8)
        for (int x = 0; x < img.width(); x += 8) {
            const QRgb c = img.pixel(x, y);
            ++all;
            if (std::max({qRed(c), qGreen(c), qBlue(c)}) > 0x60) ++lit;
        }
    return all > 0 && lit * 2 > all;
}

// Waits until the area shows a picture; ms since t0, or -1.
double WaitPicture(const QRect& area, double t0, double timeoutMs)
{
    while (NowMs() - t0 < timeoutMs) {
        if (ShowsPicture(Grab(area.x(), area.y(), area.width(), area.height()))) return NowMs() - t0;
        QThread::msleep(2);
    }
    return -1;
}

// Presses the right arrow key on the display; ms from the key reaching the page (the
// page tells when) to the area's first change, or -1.
double SeekLatency(const TChild& page, const QRect& area)
{
    const QByteArray before = Hash(Grab(area.x(), area.y(), area.width(), area.height()));
    const TChild key = Spawn({"xdotool", "key", "Right"}, false);
    const double keyAt = WaitLine(page, "key ", 5000);
    WaitCpu(key);
    if (keyAt < 0) return -1;
    while (NowMs() - keyAt < 8000) {
        if (Hash(Grab(area.x(), area.y(), area.width(), area.height())) != before) return NowMs() - keyAt;
        QThread::msleep(1);
    }
    return -1;
}

QString MakeMovie()
{
    return EngineBench::MakeMovie(
        QStringLiteral("bench-1080p24-60s.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=24:d=60", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=60", "-c:v", "libx264", "-preset", "medium", "-crf", "20", "-g",
         "48", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-shortest"});
}

struct TServer {
    TChild proc;
    int api = 0, media = 0;
};

TServer StartServer(const QString& library)
{
    TServer s;
    const std::string bin = (QCoreApplication::applicationDirPath() + "/../bin/fake_companion_server").toStdString();
    s.proc = Spawn({bin, "0", "0", library.toStdString(), "0"}, true);
    std::string out;
    WaitLine(s.proc, "fake companion server:", 60000, &out);
    auto port = [&](const std::string& key) {
        const size_t p = out.find(key);
        if (p == std::string::npos) return 0;
        const size_t colon = out.find(':', out.find("//", p) + 2);
        return std::atoi(out.c_str() + colon + 1);
    };
    s.api = port("API ");
    s.media = port("media ");
    return s;
}

struct TResult {
    std::vector<double> cpu, first, seek, pausedPercent, pausedMainPercent, switches;
};

int RunDriver(const QString& self, const QString& movie, int runs)
{
    QTemporaryDir library;
    QDir().mkpath(library.path() + "/media");
    QFile::link(movie, library.path() + "/media/sample.mp4");
    const TServer server = StartServer(library.path());
    if (!server.api || !server.media) {
        std::fprintf(stderr, "the fake server did not start\n");
        return 1;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(server.media) + "/media/sample.mp4";
    const std::string file = movie.toStdString();
    const QString engineBench = QCoreApplication::applicationDirPath() + "/engine_playback_bench";
    std::map<std::string, TResult> results;

    for (int run = 0; run < runs; ++run) {
        std::printf("run %d/%d\n", run + 1, runs);
        std::fflush(stdout);
        // The page, played through: first picture, CPU.
        for (int pass = 0; pass < 2; ++pass) {
            QTemporaryDir home;
            qputenv("HOME", home.path().toUtf8());
            QThread::msleep(300);
            TChild c = Spawn({self.toStdString(), "--page-child", std::to_string(server.api),
                              std::to_string(server.media)}, true);
            std::string lines;
            WaitLine(c, "ready", 30000, &lines);
            QThread::msleep(1500); // the page settles (its caption lookup, its first paint)
            int vx = 0, vy = 0;
            std::sscanf(lines.c_str() + lines.find("view "), "view %d %d", &vx, &vy);
            // Where the picture shows (away from the control bar), and where a seek shows
            // (away from the hint box and the paused sign too).
            const QRect viewArea(vx + 100, vy + 100, kViewWidth - 400, kViewHeight - 300);
            const QRect seekArea(vx + 700, vy + 250, 500, 370);
            TResult& r = results["page"];
            const double cpuBefore = CpuSoFar(c.pid), switchesBefore = SwitchesSoFar(c.pid);
            const double t0 = NowMs();
            (void)!::write(c.in, "play\n", 5);
            const double first = WaitPicture(viewArea, t0, 20000);
            if (pass == 0) {
                r.first.push_back(first);
                WaitLine(c, "ended", 90000);
                const double cpu = CpuSoFar(c.pid) - cpuBefore;
                r.cpu.push_back(cpu / kMediaSeconds);
                (void)!::write(c.in, "quit\n", 5);
                ::close(c.in);
                // The player's threads are gone by now: their switches are only in the
                // child's own count when it ends (its closing included).
                double switches = 0;
                WaitCpu(c, &switches);
                r.switches.push_back((switches - switchesBefore) / kMediaSeconds);
            } else {
                // Seeks by the right arrow while paused, then the paused page's CPU.
                QThread::msleep(6000);
                (void)!::write(c.in, "pause\n", 6);
                QThread::msleep(1000);
                for (int i = 0; i < kSeeks; ++i) {
                    r.seek.push_back(SeekLatency(c, seekArea));
                    QThread::msleep(600);
                }
                QThread::msleep(3500); // the hint box goes
                const double before = CpuSoFar(c.pid), mainBefore = CpuSoFar(c.pid, c.pid);
                QThread::msleep(10000);
                r.pausedPercent.push_back((CpuSoFar(c.pid) - before) / 10.0 * 100.0);
                r.pausedMainPercent.push_back((CpuSoFar(c.pid, c.pid) - mainBefore) / 10.0 * 100.0);
                (void)!::write(c.in, "quit\n", 5);
                ::close(c.in);
                WaitCpu(c);
            }
        }
        // ffplay on the same URL: first picture, CPU.
        {
            QThread::msleep(300);
            TChild c = Spawn({"ffplay", "-hide_banner", "-loglevel", "error", "-autoexit", "-x", "1280", "-y", "720",
                              "-left", "0", "-top", "0", "-window_title", "tarvexbench", url}, false);
            const double first = WaitPicture(QRect(400, 200, 480, 300), c.startedMs, 20000);
            TResult& r = results["ffplay"];
            r.first.push_back(first);
            r.cpu.push_back(WaitCpu(c) / kMediaSeconds);
        }
        // The engine benchmark's engine with its view, on the file.
        if (QFileInfo::exists(engineBench)) {
            QThread::msleep(300);
            TChild c = Spawn({engineBench.toStdString(), "--engine-child", file, "--auto-exit"}, true);
            ::close(c.in);
            results["engine+view"].cpu.push_back(WaitCpu(c) / kMediaSeconds);
        }
        // The floor: decoding and converting to 32-bit pictures, as fast as it goes, from
        // the file and from the URL the page plays.
        for (const std::string& input : {file, url}) {
            TChild c = Spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", input, "-vf", "format=bgra",
                              "-f", "null", "-"}, false);
            double switches = 0;
            TResult& r = results[input == file ? "ffmpeg-bgra" : "ffmpeg-bgra-http"];
            r.cpu.push_back(WaitCpu(c, &switches) / kMediaSeconds);
            r.switches.push_back(switches / kMediaSeconds);
        }
    }
    ::kill(server.proc.pid, SIGTERM);
    WaitCpu(server.proc);

    auto m = [](const std::vector<double>& v) { return Median(v); };
    const TResult& p = results["page"];
    const TResult& f = results["ffplay"];
    const TResult& e = results["engine+view"];
    const TResult& n = results["ffmpeg-bgra"];
    const TResult& nh = results["ffmpeg-bgra-http"];
    std::printf("\nmedians of %d run(s), %s served as %s\n", runs, file.c_str(), url.c_str());
    std::printf("%-16s %12s %16s %12s %12s %14s\n", "", "CPU s/s", "first pic ms", "seek ms", "paused %", "switches/s");
    std::printf("%-16s %12.3f %16.0f %12.0f %12.2f %14.0f\n", "page", m(p.cpu), m(p.first), m(p.seek),
                m(p.pausedPercent), m(p.switches));
    std::printf("%-16s %12.3f %16.0f\n", "ffplay", m(f.cpu), m(f.first));
    std::printf("%-16s %12.3f\n", "engine+view", m(e.cpu));
    std::printf("%-16s %12.3f %58.0f\n", "ffmpeg-bgra", m(n.cpu), m(n.switches));
    std::printf("%-16s %12.3f %58.0f\n", "ffmpeg-bgra-http", m(nh.cpu), m(nh.switches));
    std::printf("(switches/s: context switches of all threads per second of media)\n");
    std::printf("\nfirst picture page/ffplay %.2f (goal <= 1.2)\n", m(p.first) / m(f.first));
    std::printf("CPU page/engine+view %.2f (goal <= 1.15), page/ffmpeg-bgra %.2f (goal <= 1.3; on the same URL %.2f)\n",
                m(p.cpu) / m(e.cpu), m(p.cpu) / m(n.cpu), m(p.cpu) / m(nh.cpu));
    std::printf("seek median %.0f ms (goal < 100), paused page %.2f %% of a core (goal < 1; its main thread %.2f %%)\n",
                m(p.seek), m(p.pausedPercent), m(p.pausedMainPercent));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (!EngineBench::EnterDisplay(argc, argv)) return 1;
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (args.value(0) == "--page-child") return RunPageChild(args.value(1).toInt(), args.value(2).toInt());

    int runs = 1;
    QString movie;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--runs") runs = std::max(1, args.value(++i).toInt());
        if (args[i] == "--file") movie = args.value(++i);
    }
    if (movie.isEmpty()) movie = MakeMovie();
    if (movie.isEmpty()) {
        std::fprintf(stderr, "no movie\n");
        return 1;
    }
    return RunDriver(QString::fromLocal8Bit(argv[0]), QFileInfo(movie).absoluteFilePath(), runs);
}
