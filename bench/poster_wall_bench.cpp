// The poster wall with a 10,000-item library from the fake companion server:
//   - time from RefreshList to the first page painted (rows, then their pictures),
//   - time to page through the whole library with "load more", each click timed against
//     the first page,
//   - resident memory with all 10,000 posters listed.
// Five runs; the medians are reported.
// A program of its own (offscreen Qt, a temporary HOME); the fake server runs as its own
// process, so the memory figure is the client's. It prints its figures.
//   poster_wall_bench [items] [server page size, default 100] [window WxH, default 1600x1000]
#include "FakeServerProcess.h"
#include "dbRESTAPI.h"
#include "frmMain.h"
#include "frmMainBody.h"
#include "uMainThread.h"
#include "WallBenchKit.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uTaskPool.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <clocale>
#include <malloc.h>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <vector>

namespace {

using WallBench::ResidentKiB;
using WallBench::WaitUntil;

// The rows the list shows now: those whose cell lies at least in part inside the
// viewport, wherever the list is scrolled to and whatever its height. A cell that starts
// just at the viewport's bottom edge is not shown (nor painted).
std::vector<int> RowsOnScreen(const QListView* list)
{
    std::vector<int> rows;
    const QAbstractItemModel* m = list->model();
    const QRect shown = list->viewport()->rect();
    for (int i = 0; m && i < m->rowCount(); ++i)
        if (list->visualRect(m->index(i, 0)).intersects(shown)) rows.push_back(i);
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    LimitHeapArenas(); // as the client does
    const WallBench::TBenchHome home;
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int items = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int pageSize = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100; // the fake server's page
    QSize window(1600, 1000);
    if (argc > 3) {
        const QStringList wh = QString::fromLocal8Bit(argv[3]).split(QLatin1Char('x'));
        const QSize asked(wh.value(0).toInt(), wh.value(1).toInt());
        if (wh.size() != 2 || asked.width() < 200 || asked.height() < 200) {
            std::fprintf(stderr, "window size as WxH, at least 200x200: %s\n", argv[3]);
            return 2;
        }
        window = asked;
    }

    // The fake server with the filler movies beside its sample library (15 items).
    TFakeServerProcess server;
    if (!server.Start({"0", "0", home.path() + "/media", QString::number(items),
                       "--page-size=" + QString::number(pageSize)})) {
        std::fprintf(stderr, "cannot start the fake server: %s\n", qUtf8Printable(server.Error()));
        return 1;
    }
    const int total = server.Items();

    ProTypeStartup();
    ProSettings()->HLS()->SetServer("127.0.0.1");
    ProSettings()->HLS()->SetPort_API(QString::number(server.ApiPort()));
    ProSettings()->HLS()->SetPort_HLS(QString::number(server.MediaPort()));
    auto* dm = new TRESTAPIDataModule;
    dm->TestConnectServer("127.0.0.1", QString::number(server.ApiPort()), false);
    const long rssStart = ResidentKiB();

    QWidget host;
    host.resize(window);
    host.show();
    // The server address is set, so the first show loads the list; wait for that load
    // (navigation bar included) before measuring a plain refresh.
    auto* wall = TFrameView::ShowFrame<TMainFrame>(&host, "Tarvex - 点播端", TFrameAniType::None);
    TWallLoader* S = wall->Loader();
    WaitUntil([&] { return S->RefreshesDone() >= 1 && !wall->Loading(); }, 60000);
    WaitUntil([&] { return wall->PosterWorkers()->Pending() == 0; }, 60000);

    PaintCounter counter;
    wall->lstMovieList->viewport()->installEventFilter(&counter);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };

    // Five runs, each: RefreshList to the first page painted (rows), then to the pictures
    // of the visible posters painted; then paging through everything with "load more"
    // (scrolled to the end each time, as a user would), each click timed; then the
    // resident memory with all listed. Medians of the five are reported.
    std::vector<double> pageMs, pictureMs, clickMs, lastClicksMs, slowestClickMs, pagingMs, rssAllKiB;
    int firstRows = 0, clicks = 0, listed = 0, onScreen = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        const int done0 = S->RefreshesDone();
        t.start();
        wall->RefreshList(false);
        int paintsAtFull = -1;
        WaitUntil([&] {
            // The refresh has ended (its first page is in): the next paint shows it.
            if (paintsAtFull < 0 && S->RefreshesDone() > done0) paintsAtFull = counter.paints;
            return paintsAtFull >= 0 && counter.paints > paintsAtFull;
        }, 60000);
        pageMs.push_back(t.nsecsElapsed() / 1e6);
        // The posters the viewport shows, as the user sees them (the list is laid out: the
        // page was painted). A row below the viewport is never painted, so never filled.
        WaitUntil([&] {
            const std::vector<int> shown = RowsOnScreen(wall->lstMovieList);
            if (shown.empty()) return wall->PosterModel()->rowCount() == 0;
            for (int i : shown)
                if (!wall->PosterModel()->Row(i)->Filled) return false;
            return true;
        }, 60000);
        WaitUntil([&] { return counter.paints > paintsAtFull + 1; }, 1000);
        pictureMs.push_back(t.nsecsElapsed() / 1e6);
        onScreen = int(RowsOnScreen(wall->lstMovieList).size());
        firstRows = wall->PosterModel()->rowCount();
        WaitUntil([&] { return wall->PosterWorkers()->Pending() == 0; }, 60000);

        std::vector<double> times;
        QElapsedTimer all;
        all.start();
        while (wall->PosterModel()->rowCount() < total && int(times.size()) < 100000) {
            const int before = wall->PosterModel()->rowCount();
            QScrollBar* sb = wall->lstMovieList->verticalScrollBar();
            sb->setValue(sb->maximum());
            QElapsedTimer click;
            click.start();
            wall->txtLoadMoreClick();
            // Done when posters were added, or when neither the buffer nor the server has more.
            auto usedUp = [&] {
                return S->ServerExhausted() && S->MovieListRecNo() >= dm->MovieFileCount() - 1;
            };
            if (!WaitUntil([&] {
                    return (wall->PosterModel()->rowCount() > before || usedUp()) && !wall->Loading() &&
                           !S->FetchingNext() && !wall->rctnglLoading->isVisible();
                }, 60000))
                break;
            times.push_back(click.nsecsElapsed() / 1e6);
            if (wall->PosterModel()->rowCount() == before && usedUp()) break;
        }
        pagingMs.push_back(all.nsecsElapsed() / 1e6);
        clicks = int(times.size());
        listed = wall->PosterModel()->rowCount();
        if (!times.empty()) {
            double sum = 0;
            for (double v : times) sum += v;
            clickMs.push_back(sum / double(times.size()));
            const size_t tail = std::min<size_t>(10, times.size());
            double last = 0;
            for (size_t i = times.size() - tail; i < times.size(); ++i) last += times[i];
            lastClicksMs.push_back(last / double(tail));
            slowestClickMs.push_back(*std::max_element(times.begin(), times.end()));
        }
        WaitUntil([&] { return wall->PosterWorkers()->Pending() == 0; }, 60000);
        // Let the last page be painted and its pictures land.
        WaitUntil([] { return false; }, 500);
        rssAllKiB.push_back(double(ResidentKiB()));
    }
    const double firstPageMs = median(pageMs), firstPicturesMs = median(pictureMs);
    const double firstPageMax = *std::max_element(pageMs.begin(), pageMs.end());
    const double firstPicturesMax = *std::max_element(pictureMs.begin(), pictureMs.end());
    const double perClick = median(clickMs), lastClicks = median(lastClicksMs);
    const long rssAll = long(median(rssAllKiB));
    const long rssFirst = rssAllKiB.empty() ? 0 : long(rssAllKiB.front());
    // How much of that is heap the allocator keeps (returned to the system here, for the
    // figure only: the client never does this).
    malloc_trim(0);
    const long rssTrimmed = ResidentKiB();

    std::printf("poster wall, %d library items (%d filler movies and the sample), server pages of %d, window "
                "%dx%d, %d columns; medians of 5 runs\n",
                total, items, pageSize, window.width(), window.height(), wall->Columns());
    std::printf("  RefreshList -> first page painted:        %8.1f ms median, %.1f ms slowest of 5 (%d posters)\n",
                firstPageMs, firstPageMax, firstRows);
    std::printf("  RefreshList -> visible pictures painted:  %8.1f ms median, %.1f ms slowest of 5\n", firstPicturesMs,
                firstPicturesMax);
    std::printf("  visible pictures painted, each run:      ");
    for (double v : pictureMs) std::printf(" %.1f", v);
    std::printf(" ms (%d posters on screen)\n", onScreen);
    std::printf("  paging through all with load more:        %8.1f ms (%d clicks, %d posters listed)\n", median(pagingMs),
                clicks, listed);
    std::printf("  per load-more click:                      %8.2f ms   ratio to the first page %.2f (goal <= 1.5)\n",
                perClick, firstPageMs > 0 ? perClick / firstPageMs : 0.0);
    std::printf("  the last 10 clicks (most listed):         %8.2f ms   ratio to the first page %.2f\n", lastClicks,
                firstPageMs > 0 ? lastClicks / firstPageMs : 0.0);
    std::printf("  slowest click:                            %8.2f ms\n", median(slowestClickMs));
    std::printf("  resident memory, all listed:              %8.1f MiB (first run %.1f MiB; %.1f MiB before the "
                "wall; goal <= 150)\n",
                rssAll / 1024.0, rssFirst / 1024.0, rssStart / 1024.0);
    std::printf("  the same after free heap is returned:     %8.1f MiB\n", rssTrimmed / 1024.0);
    std::printf("  picture cache: %d pictures, %.1f MiB\n", wall->PosterCache()->Count(),
                wall->PosterCache()->TotalKiB() / 1024.0);
    std::fflush(stdout);

    host.hide();
    delete wall;
    delete dm;
    TaskPool::WaitIdle(5000);
    server.Stop();
    return 0;
}
