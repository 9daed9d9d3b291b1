// The client's own window with a TV series of thousands of episodes, as a user meets it:
// the series' page, its "离线下载", "选择全部" and "确定" in the episode picker, then the
// download page listing, queueing and running the episodes (limit 5) for a while. A
// timer on the main thread that should tick every 5 ms records each gap between its
// ticks; a gap over 100 ms is a stall the user sees as a window that does not answer
// (and a window manager's ping answered late). The clicks go through the window.
// Run it on a display (QT_QPA_PLATFORM=xcb under Xvfb) to have the window system's part
// in the figures; it runs offscreen when no platform is set. A temporary HOME.
//   download_window_bench [episodes, default 10000] [seconds of downloads, default 100]
#include "dbRESTAPI.h"
#include "frmDownloadList.h"
#include "frmItemView_TV.h"
#include "frmMain.h"
#include "frmMainBody.h"
#include "frmVqCheckBox.h"
#include "uBackgroundDownload.h"
#include "uDownloadListModel.h"
#include "uDownloadTaskLib.h"
#include "uGroupListModel.h"
#include "uItemViewPages.h"
#include "uMainThread.h"
#include "uPlayerPane.h"
#include "uPosterGeometry.h"
#include "uPosterListView.h"
#include "uPosterModel.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uTaskPool.h"

#include "DownloadBenchKit.h"
#include "FakeServerApi.h"
#include "FakeServerLibrary.h"
#include "ScreenBenchKit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <vector>

using namespace BenchKit;
using ScreenBench::Serve;
using ScreenBench::WaitUntil;

namespace {

constexpr int kStallMs = 100;
constexpr qint64 kEpisodeSize = 40000;

// A press and release at a point of the widget's window, as the user's click arrives.
void ClickInWindow(QWidget* w, const QPoint& inWindow)
{
    QWindow* handle = w->window()->windowHandle();
    QTest::mouseMove(handle, inWindow);
    QTest::mouseClick(handle, Qt::LeftButton, {}, inWindow);
}

void ClickAtCentre(QWidget* w)
{
    ClickInWindow(w, w->mapTo(w->window(), w->rect().center()));
}

struct TPhase {
    const char* name;
    struct TStall {
        double ms, cpu, runQueue; // the gap, the main thread's CPU time and its wait for a CPU in it
    };
    std::vector<TStall> stalls;
    double longest = 0;
    double mostCpu = 0; // the main thread's CPU time in one gap at most (ms)
    double seconds = 0;
};

// The CPU time of the calling thread in milliseconds: a stall whose CPU time is near its
// length is work of the main thread; one with little is a wait (a lock, the disk, or a
// machine too busy to run it).
double ThreadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// How long the calling thread has waited, runnable, for a CPU (ms; Linux's scheduler
// statistics): a stall that is mostly this is the machine's load, not the client.
double ThreadRunQueueMs()
{
    static const QByteArray path = "/proc/self/task/" + QByteArray::number(qint64(gettid())) + "/schedstat";
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() / 1e6 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int episodes = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int downloadSeconds = argc > 2 ? std::atoi(argv[2]) : 100;
    QTemporaryDir home(QDir::tempPath() + "/tarvex-bench-XXXXXX");
    const QString media = home.path() + "/media";
    QDir().mkpath(media + "/video");
    QDir().mkpath(home.path() + "/Documents");
    {
        QFile f(media + "/video/ep.mkv");
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QByteArray bytes(int(kEpisodeSize), Qt::Uninitialized);
        for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131);
        f.write(bytes);
    }
    qputenv("HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    TForkedServer server;
    const bool started = server.Start([&](const auto& ready) {
        fake::FakeCompanion c(media.toStdString());
        c.library.Clear();
        c.library.AddSeries(QStringLiteral("万集剧"), QStringLiteral("G-TV-W"), QStringLiteral("WE"), episodes, kEpisodeSize,
                            "/video/ep.mkv");
        if (!c.Start()) return false;
        ready(std::to_string(c.server.ApiPort()) + " " + std::to_string(c.server.MediaPort()));
        c.Stop();
        return true;
    });
    if (!started) return 1;
    const QStringList ports = QString::fromStdString(server.Line()).split(' ');

    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ProTypeStartup();
    AppPath = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/");
    AppImagesDir = AppPath + QStringLiteral("Images");
    ProSettings()->HLS()->SetServer(QStringLiteral("127.0.0.1"));
    ProSettings()->HLS()->SetPort_API(ports.value(0));
    ProSettings()->HLS()->SetPort_HLS(ports.value(1));
    ProSettings()->WorkOffline()->SetMaxDownloadingTask(5);
    DownloadTaskLibStartup();
    BackgroundDownloadStartup();
    InstallItemViewPages();
    InstallDownloadPage();
    auto* dm = new TRESTAPIDataModule;
    auto* form = new TMainBodyForm;
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->setWindowState(Qt::WindowNoState);
    form->resize(1400, 900);
    form->show();
    if (!WaitUntil([] { return MainFrame && MainFrame->InitDone() && MainFrame->PosterModel()->rowCount() == 1; }, 60000)) {
        std::fprintf(stderr, "the wall did not show the series\n");
        return 1;
    }
    Serve(500);

    // The main thread's probe.
    QElapsedTimer clock;
    clock.start();
    double last = 0, lastCpu = ThreadCpuMs(), lastQueue = ThreadRunQueueMs();
    std::vector<TPhase> phases;
    TPhase* current = nullptr;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6, cpu = ThreadCpuMs(), queue = ThreadRunQueueMs();
        const double gap = now - last, used = cpu - lastCpu, queued = queue - lastQueue;
        last = now;
        lastCpu = cpu;
        lastQueue = queue;
        if (!current) return;
        current->longest = std::max(current->longest, gap);
        current->mostCpu = std::max(current->mostCpu, used);
        if (gap > kStallMs) current->stalls.push_back({gap, used, queued});
    });
    probe.start(5);
    auto phase = [&](const char* name, const std::function<void()>& act, const std::function<bool()>& done, int ms) {
        phases.push_back({name, {}, 0, 0, 0});
        current = &phases.back();
        QElapsedTimer t;
        t.start();
        act();
        WaitUntil(done, ms);
        Serve(300); // what follows (paints)
        current->seconds = t.nsecsElapsed() / 1e9;
        current = nullptr;
    };
    phases.reserve(8);

    TMainFrame* wall = MainFrame;
    TItemView_TVFrame* page = nullptr;
    phase(
        "the series' page",
        [&] {
            const QRect cell = wall->lstMovieList->visualRect(wall->PosterModel()->index(0, 0));
            const TPosterItemRects r = PosterItemRects(QRectF(cell), PosterLandscape.load());
            const QPointF onPoster = r.Poster.center() + QPointF(0, r.Poster.height() / 4);
            ClickInWindow(wall->lstMovieList->viewport(),
                          wall->lstMovieList->viewport()->mapTo(form, onPoster.toPoint()));
        },
        [&] {
            page = form->findChild<TItemView_TVFrame*>();
            return page && page->LoadsDone() >= 1 && page->List()->rowCount() == episodes;
        },
        60000);
    if (!page) return 1;
    Serve(1000);
    phase("opening the picker", [&] { ClickAtCentre(page->Pane()->btnDownload); },
          [] { return VqCheckBoxFrame && VqCheckBoxFrame->isVisible(); }, 20000);
    TVqCheckBoxFrame* picker = VqCheckBoxFrame;
    if (!picker) return 1;
    phase("选择全部", [&] { ClickAtCentre(picker->btnSelectAll); }, [] { return true; }, 0);
    phase("确定, until the page lists the rows", [&] { ClickAtCentre(picker->btnOK); },
          [&] {
              return DownloadListFrame && DownloadListFrame->TasksLoaded() &&
                     DownloadListFrame->Model()->rowCount() == episodes;
          },
          120000);
    phase("downloads running", [] {}, [] { return false; }, downloadSeconds * 1000);
    const int done = DownloadListFrame ? DownloadListFrame->Model()->Counts().Completed : 0;

    std::printf("The client's window, a TV series of %d episodes (limit 5); main-thread stalls over %d ms"
                "   (reference: no stall)\n",
                episodes, kStallMs);
    for (const TPhase& p : phases) {
        std::printf("   %-38s %5.1f s, longest step %4.0f ms (most CPU in one %3.0f ms), stalls: %zu", p.name, p.seconds,
                    p.longest, p.mostCpu, p.stalls.size());
        for (size_t i = 0; i < p.stalls.size() && i < 12; ++i)
            std::printf(i ? " %.0f/%.0f/%.0f" : " (ms/CPU/waiting for a CPU: %.0f/%.0f/%.0f", p.stalls[i].ms, p.stalls[i].cpu,
                        p.stalls[i].runQueue);
        std::printf(p.stalls.empty() ? "\n" : (p.stalls.size() > 12 ? " ...)\n" : ")\n"));
    }
    std::printf("   %d episodes finished in the %d s of downloads\n", done, downloadSeconds);

    probe.stop();
    form->close();
    delete form;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MainThread::ServeQueued();
    delete dm;
    BackgroundDownloadShutdown();
    DownloadTaskLibShutdown();
    TaskPool::WaitIdle(5000);
    server.Stop();
    return 0;
}
