// The poster wall against replies far larger than a library has: the window must keep
// painting while they load, and the first poster must come as soon as with a small one.
// For each case the fake companion server runs as its own process with
//   - the sample library (the reference: 20 items, 5 navigation rows),
//   - 100,000 navigation labels in 10 rows of 10,000,
//   - 100,000 navigation labels in 10,000 rows of 10,
//   - one list reply of 100,000 items,
// and the wall's first show loads it (connection test, navigation bar, list). Measured
// from the show: the longest gap between two paints of the window (a timer asks for a
// paint every 10 ms, so a gap is time the main thread could not paint), the time to the
// first poster painted on the list and to its being painted filled (title, year and
// picture), and the resident memory after.
// Five runs of each case; medians (and the worst gap) are printed beside the reference.
//   wall_big_reply_bench [runs] [part of a case's name]
#include "BenchKit.h"
#include "dbRESTAPI.h"
#include "frmMain.h"
#include "frmMainBody.h"
#include "frmNAVBar.h"
#include "uMainThread.h"
#include "WallBenchKit.h"
#include "uPosterModel.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uTaskPool.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using BenchKit::Median;
using WallBench::ResidentKiB;
using WallBench::WaitUntil;

// Paints of a widget, timed: the longest gap between two of them.
class PaintClock : public QObject {
public:
    explicit PaintClock(QElapsedTimer& clock) : FClock(clock) {}
    void Restart()
    {
        last = FClock.nsecsElapsed();
        longestGapMs = 0;
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            const qint64 now = FClock.nsecsElapsed();
            longestGapMs = std::max(longestGapMs, (now - last) / 1e6);
            last = now;
        }
        return false;
    }
    double longestGapMs = 0;

private:
    QElapsedTimer& FClock;
    qint64 last = 0;
};

// Paints of the poster list: the first one that shows a poster, and the first one that
// shows it filled from its record (title, year, picture).
class ListPaints : public QObject {
public:
    explicit ListPaints(TMainFrame* wall) : FWall(wall) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && FWall->PosterModel()->rowCount() > 0) {
            posterPainted = true;
            if (FWall->PosterModel()->Row(0)->Filled) filledPainted = true;
        }
        return false;
    }
    bool posterPainted = false;
    bool filledPainted = false;

private:
    TMainFrame* FWall;
};

struct TCase {
    const char* name;
    int fillerMovies;
    QStringList serverOptions;
};

struct TFigures {
    double gapMs = 0, posterMs = 0, pictureMs = 0, rssMiB = 0;
    int rows = 0, posters = 0;
    bool ok = false;
};

// One load of the wall against a fresh server started with the case's options.
TFigures RunOnce(const QString& home, const TCase& c)
{
    TFigures out;
    QProcess server;
    server.setProgram(QCoreApplication::applicationDirPath() + "/../bin/fake_companion_server");
    server.setArguments(QStringList{"0", "0", home + "/media", QString::number(c.fillerMovies)} + c.serverOptions);
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start();
    QString banner;
    WaitUntil([&] {
        server.waitForReadyRead(50);
        banner += QString::fromUtf8(server.readAllStandardOutput());
        return banner.contains('\n') || server.state() == QProcess::NotRunning;
    }, 120000);
    const QRegularExpression ports(R"(API http://127\.0\.0\.1:(\d+), media http://127\.0\.0\.1:(\d+))");
    const QRegularExpressionMatch m = ports.match(banner);
    if (!m.hasMatch()) {
        std::fprintf(stderr, "cannot start the fake server: %s\n", qUtf8Printable(banner));
        return out;
    }
    ProSettings()->HLS()->SetServer("127.0.0.1");
    ProSettings()->HLS()->SetPort_API(m.captured(1));
    ProSettings()->HLS()->SetPort_HLS(m.captured(2));
    ProSettings()->View()->SetNAVBarCollapse(false);
    auto* dm = new TRESTAPIDataModule;
    dm->TestConnectServer("127.0.0.1", m.captured(1), false);

    QElapsedTimer clock;
    clock.start();
    QWidget host;
    host.resize(1600, 1000);
    host.show();
    PaintClock paints(clock);
    host.installEventFilter(&paints);
    // Asks for a paint every 10 ms: a paint that does not come is the main thread held up.
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, &host, [&host] { host.update(); });
    WaitUntil([] { return false; }, 100);
    ticker.start();
    paints.Restart();

    const qint64 t0 = clock.nsecsElapsed();
    auto* wall = TFrameView::ShowFrame<TMainFrame>(&host, "Tarvex - 点播端", TFrameAniType::None);
    ListPaints list(wall);
    wall->lstMovieList->viewport()->installEventFilter(&list);
    TWallLoader* S = wall->Loader();
    const int limitMs = 60000;
    out.ok = WaitUntil([&] { return list.posterPainted; }, limitMs);
    out.posterMs = (clock.nsecsElapsed() - t0) / 1e6;
    out.ok = WaitUntil([&] { return list.filledPainted; }, limitMs) && out.ok;
    out.pictureMs = (clock.nsecsElapsed() - t0) / 1e6;
    out.ok = WaitUntil([&] { return S->RefreshesDone() >= 1 && S->Idle(); }, limitMs) && out.ok;
    // The load has ended: what is left to paint is painted.
    WaitUntil([] { return false; }, 300);
    out.gapMs = paints.longestGapMs;
    ticker.stop();
    out.rows = wall->NAVBar ? int(wall->NAVBar->Rows().size()) : 0;
    out.posters = wall->PosterModel()->rowCount();
    out.rssMiB = ResidentKiB() / 1024.0;

    host.hide();
    delete wall;
    delete dm;
    TaskPool::WaitIdle(5000);
    server.terminate();
    server.waitForFinished(5000);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    LimitHeapArenas(); // as the client does
    const WallBench::TBenchHome home;
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ProTypeStartup();
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString only = argc > 2 ? QString::fromUtf8(argv[2]) : QString(); // cases whose name holds this

    const TCase cases[] = {
        {"sample library (reference)", 0, {}},
        {"100,000 labels: 10 rows x 10,000", 0, {"--nav-labels=10x10000"}},
        {"100,000 labels: 10,000 rows x 10", 0, {"--nav-labels=10000x10"}},
        {"100,000 list items in one reply", 100000, {"--page-size=100000"}},
    };
    std::printf("poster wall, window 1600x1000, first show against the fake server; medians of %d runs "
                "(longest paint gap: median and worst)\n",
                runs);
    std::printf("  %-36s %16s %14s %14s %10s %6s %8s\n", "case", "paint gap ms", "poster ms", "filled ms",
                "RSS MiB", "rows", "posters");
    for (const TCase& c : cases) {
        if (!only.isEmpty() && !QString::fromUtf8(c.name).contains(only)) continue;
        std::vector<double> gap, poster, picture, rss;
        TFigures last;
        for (int r = 0; r < runs; ++r) {
            last = RunOnce(home.path(), c);
            if (!last.ok) std::fprintf(stderr, "%s: the load did not end\n", c.name);
            gap.push_back(last.gapMs);
            poster.push_back(last.posterMs);
            picture.push_back(last.pictureMs);
            rss.push_back(last.rssMiB);
        }
        std::printf("  %-36s %7.1f (%6.1f) %14.1f %14.1f %10.1f %6d %8d\n", c.name, Median(gap),
                    *std::max_element(gap.begin(), gap.end()), Median(poster), Median(picture), Median(rss), last.rows,
                    last.posters);
        std::fflush(stdout);
    }
    std::printf("  goal: no paint gap over 100 ms in any case; the first poster as soon as with the sample library\n");
    std::printf("  reported before: 3.2 s frozen with 100,000 labels, 3.4 s to the first poster with 100,000 items\n");
    return 0;
}
