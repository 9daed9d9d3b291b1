// The download page "离线下载" against the fake companion server (run in a child process,
// so the CPU figures are the client's alone):
//   1. a store of 1,000 records: time from opening the page to its first rows painted,
//      and the time of each repaint while the list scrolls;
//   2. eight throttled downloads running: the client's CPU with the page open against
//      the same downloads with the page closed (the page's share of one core);
//   3. one large file over loopback: "curl -o" against the download manager alone and
//      against a start from the page (its progress updates running);
//   4. 1,000 and 10,000 small downloads queued at once (limit 5): the main thread's
//      stalls over 100 ms from opening the page while the rows queue, wait, run and
//      finish;
//   5. the episode picker of 1,000 and 10,000 episodes: the main thread's longest step at
//      its opening, at "选择全部" and at "确定" (until the download page lists the picks).
// Offscreen Qt, a temporary HOME. It prints its figures.
//   download_page_bench [large file in MiB, default 512] [rounds, default 3]
//                       [sections, default 12345: the digits of the sections to run]
#include "dbRESTAPI.h"
#include "frmDownloadList.h"
#include "frmVqCheckBox.h"
#include "uJsonHelper.h"
#include "uPickedDownloads.h"
#include "uBackgroundDownload.h"
#include "uDownloadListModel.h"
#include "uDownloadListView.h"
#include "uDownloadTaskLib.h"
#include "uMainThread.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uQLog.h"
#include "uSQLiteManager.h"
#include "uTaskPool.h"

#include "DownloadBenchKit.h"
#include "ScreenBenchKit.h"
#include "FakeServerApi.h"
#include "FakeServerLibrary.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <sqlite3.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

using namespace BenchKit;

namespace {

constexpr int kListed = 1000;
constexpr int kRunning = 8;
constexpr double kWindowS = 4.0;
constexpr int kQueuedSizes[] = {1000, 10000};
constexpr qint64 kSmallSize = 4000;
constexpr int kStallMs = 100;

using ScreenBench::Serve;
using ScreenBench::WaitUntil;

QJsonObject Item(const QString& pid, qint64 size)
{
    fake::ItemSpec s;
    s.pid = pid;
    s.title = QStringLiteral("影片 ") + pid;
    s.fileName = QStringLiteral("D:\\Movies\\") + pid + QStringLiteral(".bin");
    s.size = size;
    return fake::MakeItem(s);
}

QString VideoPath(const QString& pid)
{
    return QStringLiteral("/video/") + pid + QStringLiteral(".bin");
}

// The queued small downloads of section 4 share one file on the server.
QString QueuedPID(int i)
{
    return QStringLiteral("Q%1").arg(i, 5, 10, QChar('0'));
}
const QString kSmallPath = QStringLiteral("/video/small.bin");

// A file of that size whose blocks are not all zero (sparse where it can be).
bool MakeFile(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i) block[i] = char((i * 131) ^ (i >> 9));
    for (qint64 done = 0; done < size; done += block.size())
        if (f.write(block.constData(), std::min<qint64>(block.size(), size - done)) <= 0) return false;
    return true;
}

// The child's server: the companion with the large file, the throttled ones and the
// listed ones, until the parent stops it. Its line: "<API port> <media port>".
bool ServeLibrary(const QString& media, qint64 bigSize, const std::function<void(const std::string&)>& ready)
{
    fake::FakeCompanion c(media.toStdString());
    c.library.Clear();
    c.library.Add(Item("BIG", bigSize), VideoPath("BIG"), QString());
    for (int i = 0; i < kRunning; ++i) {
        const QString pid = QStringLiteral("T%1").arg(i);
        c.library.Add(Item(pid, 64 << 20), VideoPath(pid), QString());
        fake::Fault f;
        f.kind = fake::FaultKind::Throttle;
        f.chunk = 16384;
        f.delayMs = 10; // about 1.6 MB/s each
        c.server.SetMediaFault(VideoPath(pid).toStdString(), f);
    }
    for (int i = 0; i < *std::max_element(std::begin(kQueuedSizes), std::end(kQueuedSizes)); ++i)
        c.library.Add(Item(QueuedPID(i), kSmallSize), kSmallPath, QString());
    if (!c.Start()) return false;
    ready(std::to_string(c.server.ApiPort()) + " " + std::to_string(c.server.MediaPort()));
    c.Stop();
    return true;
}

// A timer on the main thread that should tick every 5 ms: each gap between its ticks is
// how long the main thread did not answer; a gap over 100 ms is a stall the user sees as a
// window that does not answer.
class TStallProbe {
public:
    TStallProbe()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const double now = FClock.nsecsElapsed() / 1e6;
            FGaps.push_back(now - FLast);
            if (now - FLast > kStallMs) FStalls.emplace_back(now - FLast, now / 1000.0);
            FLast = now;
        });
    }
    void Start()
    {
        FClock.start();
        FLast = 0;
        FTimer.start(5);
    }
    void Stop() { FTimer.stop(); }
    // From now on the figures start again.
    void Reset()
    {
        FGaps.clear();
        FStalls.clear();
    }
    double Longest() const { return FGaps.empty() ? 0.0 : *std::max_element(FGaps.begin(), FGaps.end()); }
    double Percentile(double q) const
    {
        std::vector<double> g = FGaps;
        std::sort(g.begin(), g.end());
        return g.empty() ? 0.0 : g[size_t(double(g.size() - 1) * q)];
    }
    // The stalls, with the second from the start each came at.
    const std::vector<std::pair<double, double>>& Stalls() const { return FStalls; }
    void PrintStalls() const
    {
        if (FStalls.empty()) return;
        std::printf("   stalls (ms at s):");
        for (size_t i = 0; i < FStalls.size() && i < 20; ++i) std::printf(" %.0f@%.1f", FStalls[i].first, FStalls[i].second);
        std::printf(FStalls.size() > 20 ? " ...\n" : "\n");
    }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    double FLast = 0;
    std::vector<double> FGaps;
    std::vector<std::pair<double, double>> FStalls;
};

QString gLogFile; // the client's log of this run

QByteArray ReadLog()
{
    QFile f(gLogFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TMovieRecord Rec(const QString& pid)
{
    TMovieRecord r;
    DownloadTasks.TryGetValue(pid, r);
    return r;
}

class Bench {
public:
    QWidget host;
    TFrameView* base = nullptr;
    TRESTAPIDataModule* dm = nullptr;
    QString mediaBase;

    TSQLiteDBManager* Store() const { return dm->SQLiteDBManager(); }

    TDownloadListFrame* Open()
    {
        return OpenDownloadList(base);
    }
    void Close()
    {
        QPointer<TDownloadListFrame> p = DownloadListFrame.data();
        if (!p) return;
        p->btnGoBackClick();
        WaitUntil([&] { return p.isNull(); }, 30000);
    }
    void Forget(const QString& pid)
    {
        Store()->DeleteMovieRecord_Downloaded(pid, true);
        DownloadTasks.Remove(pid);
    }

    // 1. The page over 1,000 finished records.
    void ListedPage()
    {
        for (int i = 0; i < kListed; ++i) {
            TMovieRecord r = TMovieRecord::FromJsonObject(Item(QStringLiteral("L%1").arg(i, 4, 10, QChar('0')), 4000));
            r.DownloadedData.FileName = DownloadFolder() + "/" + r.PID + "/" + r.PID + ".bin";
            r.DownloadedData.FileSize = 4000;
            r.DownloadedData.Done = true;
            Store()->InsertMovieRecord(r);
            Store()->UpdateMovieRecord_Downloaded(r);
        }
        std::vector<double> openMs, frameMs;
        for (int run = 0; run < 5; ++run) {
            DownloadTasks.Clear(); // each opening seeds its records from the store
            QElapsedTimer t;
            t.start();
            TDownloadListFrame* page = Open();
            PaintCounter counter;
            page->lstDownload->viewport()->installEventFilter(&counter);
            WaitUntil([&] { return counter.paints > 0 && page->Model()->rowCount() == kListed; }, 30000);
            openMs.push_back(t.nsecsElapsed() / 1e6);
            page->lstDownload->viewport()->removeEventFilter(&counter);
            Serve(400); // the slide ends
            QScrollBar* bar = page->lstDownload->verticalScrollBar();
            for (int step = 0; step < 120 && bar->value() < bar->maximum(); ++step) {
                bar->setValue(bar->value() + 3 * 60);
                QElapsedTimer f;
                f.start();
                page->lstDownload->viewport()->repaint();
                frameMs.push_back(f.nsecsElapsed() / 1e6);
            }
            Close();
        }
        std::sort(frameMs.begin(), frameMs.end());
        std::printf("1. page with %d records (5 openings)\n", kListed);
        std::printf("   open to first rows painted: median %.1f ms, slowest %.1f ms   (reference: under 200 ms)\n",
                    Median(openMs), *std::max_element(openMs.begin(), openMs.end()));
        std::printf("   repaint while scrolling:    median %.2f ms, slowest %.2f ms over %zu steps"
                    "   (reference: a 60 Hz frame, 16.7 ms)\n",
                    Median(frameMs), frameMs.empty() ? 0.0 : frameMs.back(), frameMs.size());
        for (int i = 0; i < kListed; ++i) Forget(QStringLiteral("L%1").arg(i, 4, 10, QChar('0')));
        DownloadTasks.Clear();
    }

    // 2. Eight downloads running, with the page open and closed.
    void RunningDownloads()
    {
        DownloadManager->SetMaxConcurrentTasks(kRunning);
        QStringList pids;
        for (int i = 0; i < kRunning; ++i) {
            pids << QStringLiteral("T%1").arg(i);
            Store()->InsertMovieRecord(TMovieRecord::FromJsonObject(Item(pids.back(), 64 << 20)));
        }
        Open();
        const bool running = WaitUntil(
            [&] {
                for (const QString& pid : pids)
                    if (Rec(pid).Status != dsDownloading || Rec(pid).DownloadedSize == 0) return false;
                return true;
            },
            30000);
        if (!running) {
            std::printf("2. the %d downloads did not start\n", kRunning);
            return;
        }
        Serve(500);
        auto window = [] {
            const double c0 = SelfCpuSeconds();
            QElapsedTimer t;
            t.start();
            Serve(int(kWindowS * 1000));
            return (SelfCpuSeconds() - c0) / (t.nsecsElapsed() / 1e9);
        };
        std::vector<double> with, without;
        for (int round = 0; round < 2; ++round) {
            if (!DownloadListFrame) Open();
            Serve(500);
            with.push_back(window());
            Close();
            Serve(500);
            without.push_back(window());
        }
        qint64 bytes = 0;
        for (const QString& pid : pids) bytes += Rec(pid).DownloadedSize;
        for (const QString& pid : pids) DownloadManager->StopDownload(Rec(pid).TaskID);
        Serve(500);
        const double w = Median(with), wo = Median(without);
        std::printf("2. %d downloads running (%.1f MiB so far), CPU share of one core over %.0f s windows\n", kRunning,
                    bytes / 1048576.0, kWindowS);
        std::printf("   page open %.2f %%, page closed %.2f %%: the page's updates %.2f %%   (reference: under 5 %%)\n",
                    w * 100, wo * 100, (w - wo) * 100);
        for (const QString& pid : pids) Forget(pid);
        DownloadTasks.Clear();
    }

    // 4. n small downloads queued at once: from opening the page until every row has
    //    finished (at most two minutes), a timer on the main thread that should tick every
    //    5 ms records each gap between its ticks; a gap over 100 ms is a stall the user
    //    sees as a window that does not answer.
    void QueuedRows(int n)
    {
        DownloadManager->SetMaxConcurrentTasks(5);
        std::vector<TMovieRecord> records;
        records.reserve(size_t(n));
        QStringList pids;
        for (int i = 0; i < n; ++i) {
            pids << QueuedPID(i);
            records.push_back(TMovieRecord::FromJsonObject(Item(pids.back(), kSmallSize)));
        }
        std::vector<TSQLiteDBManager::TAddOutcome> outcomes;
        Store()->AddDownloadRecords(records, outcomes);
        DownloadTasks.Clear();

        TStallProbe probe;
        probe.Start();
        Serve(100);
        QElapsedTimer t;
        t.start();
        Open();
        // Counted on the page's rows, which the page keeps anyway (no copies of records).
        auto finished = [&] {
            int done = 0;
            const TDownloadListModel* m = DownloadListFrame ? DownloadListFrame->Model() : nullptr;
            for (int row = 0; m && row < m->rowCount(); ++row) done += m->View(row)->Status == dsCompleted;
            return done;
        };
        // The wait looks only at the counts the page keeps (a walk of every row inside it
        // would be part of the figure); it ends when every row has finished, or when
        // nothing is left to run (a row that failed stays failed).
        auto settled = [&] {
            const TDownloadListFrame* page = DownloadListFrame.data();
            if (!page || !page->TasksLoaded()) return false;
            const TDownloadFilterCounts& c = page->Model()->Counts();
            if (c.Completed == n) return true;
            return c.Downloading == 0 && c.Waiting == 0 && page->PendingStarts() == 0 &&
                   DownloadManager->GetActiveCount() == 0;
        };
        WaitUntil(settled, 120000);
        const double seconds = t.nsecsElapsed() / 1e9;
        Serve(100);
        probe.Stop();
        const int done = finished();
        // The rows that did not finish, by state.
        std::map<int, int> others;
        if (const TDownloadListModel* m = DownloadListFrame ? DownloadListFrame->Model() : nullptr)
            for (int row = 0; row < m->rowCount(); ++row)
                if (m->View(row)->Status != dsCompleted) ++others[m->View(row)->Status];

        std::printf("4. %5d rows queued (limit 5): %d finished in %.1f s; main-thread stalls over %d ms: %zu,"
                    " longest %.0f ms, 99th percentile gap %.1f ms   (reference: no stall)\n",
                    n, done, seconds, kStallMs, probe.Stalls().size(), probe.Longest(), probe.Percentile(0.99));
        if (!others.empty()) {
            std::printf("   not finished, by state:");
            for (const auto& [status, count] : others) std::printf(" %d in state %d", count, status);
            std::printf("\n");
        }
        // Why the failed ones failed, as the download met it (the first few).
        int told = 0;
        for (const QString& pid : pids) {
            const TMovieRecord r = Rec(pid);
            if (r.Status != dsError || told >= 5) continue;
            std::printf("   %s failed: %s\n", qUtf8Printable(pid),
                        r.ErrorMsg.isEmpty() ? "(no message)" : qUtf8Printable(r.ErrorMsg));
            ++told;
            // What the client's log says of its requests' failures.
            const QStringList log = QString::fromUtf8(ReadLog()).split('\n');
            for (const QString& line : log)
                if (line.contains(QLatin1String("[ERROR]")) && !line.contains(QLatin1String("下载失败")))
                    std::printf("   log: %s\n", qUtf8Printable(line.left(300)));
        }
        probe.PrintStalls();
        Close();
        ForgetAll();
        DownloadTasks.Clear();
    }

    // 5. The episode picker of a group of n episodes: the longest main-thread step from
    //    its opening until it is drawn, at "选择全部", and at "确定" until the picks are
    //    stored and the download page lists them all (as a group page does); then the
    //    page's "全部停止" and "开始全部" over those rows.
    void Picker(int n)
    {
        QJsonArray array;
        std::vector<TVqElement> elements;
        elements.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            const QJsonObject item = Item(QueuedPID(i), kSmallSize);
            array.append(item);
            elements.push_back({i, Json::Str(Json::Obj(item, u"FileData"), u"AID"), Json::Compact(item)});
        }
        const QString json = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
        DownloadTasks.Clear();
        DownloadManager->SetMaxConcurrentTasks(1);
        QWidget client(&host);
        client.setGeometry(host.rect());
        client.show();
        client.raise();
        TStallProbe probe;
        probe.Start();
        Serve(100);
        auto phase = [&](const char* name, const std::function<void()>& act, const std::function<bool()>& done) {
            probe.Reset();
            QElapsedTimer t;
            t.start();
            act();
            WaitUntil(done, 60000);
            const double ms = t.nsecsElapsed() / 1e6;
            Serve(300); // what follows the step (paints)
            std::printf("   %-36s longest main-thread step %4.0f ms, stalls over %d ms: %zu   (%.0f ms until done)\n",
                        name, probe.Longest(), kStallMs, probe.Stalls().size(), ms);
            probe.PrintStalls();
        };
        std::printf("5. the episode picker of %d episodes   (reference: no stall)\n", n);
        TVqCheckBoxFrame* picker = nullptr;
        bool stored = false;
        auto onChecked = [&](QObject* sender) {
            auto* p = qobject_cast<TVqCheckBoxFrame*>(sender);
            std::vector<TVqCheckItem> items = p->CheckedItems();
            TSQLiteDBManager* store = Store();
            TaskPool::Run([store, items = std::move(items), &stored] {
                AddPickedDownloads(store, items, [](const TVqCheckItem& t) { return TMovieRecord::FromJSON(t.TagString); },
                                   [] { return false; });
                RunOnMainQueued([&stored] { stored = true; });
            });
        };
        phase("opening", [&] { picker = OpenEpisodePicker(&host, &client, json, elements, onChecked, {}); },
              [&] { return picker && picker->isVisible(); });
        phase("选择全部", [&] { picker->btnSelectAll->click(); }, [] { return true; });
        phase("确定, until the page lists them", [&] { picker->btnOK->click(); },
              [&] {
                  if (stored && !DownloadListFrame) Open();
                  return stored && DownloadListFrame && DownloadListFrame->TasksLoaded() &&
                         DownloadListFrame->Model()->rowCount() == n;
              });
        // The page's bar over all those rows.
        TDownloadListFrame* page = DownloadListFrame.data();
        phase("全部停止", [&] { page->btnStopAll->click(); }, [] { return true; });
        phase("开始全部", [&] { page->btnStartAll->click(); }, [] { return true; });
        probe.Stop();
        Close();
        delete VqCheckBoxFrame.data();
        ForgetAll();
        DownloadTasks.Clear();
    }

    // Every row of the store at once (removing 10,000 one by one takes longer than the
    // measurement).
    void ForgetAll()
    {
        TSQLiteConnection* c = Store()->GetConnection();
        sqlite3_exec(c->Handle(), "DELETE FROM Movies", nullptr, nullptr, nullptr);
        sqlite3_exec(c->Handle(), "DELETE FROM DownloadFailures", nullptr, nullptr, nullptr);
        Store()->ReleaseConnection(c);
    }

    // 3. One large file: curl, the manager alone, a start from the page.
    void LargeFile(qint64 size, int rounds, const QString& scratch)
    {
        const QString url = mediaBase + VideoPath("BIG");
        const QString curlOut = scratch + "/curl-out.bin";
        // The manager's file lies where every download must be saved.
        const QString managerOut = DownloadFolder() + "/manager-out.bin";
        std::vector<double> curl, manager, page;
        auto runCurl = [&] {
            const TUsage u = CurlDownload(url.toStdString(), curlOut.toStdString());
            QFile::remove(curlOut);
            return u.succeeded ? u.wallSeconds : -1;
        };
        runCurl(); // warm-up
        for (int round = 0; round < rounds; ++round) {
            curl.push_back(runCurl());

            QString error;
            const TUsage m = ManagerDownload(url, managerOut, &error);
            QFile::remove(managerOut);
            if (!m.succeeded) std::fprintf(stderr, "the download manager failed: %s\n", qPrintable(error));
            manager.push_back(m.succeeded ? m.wallSeconds : -1);

            QElapsedTimer t;
            Store()->InsertMovieRecord(TMovieRecord::FromJsonObject(Item("BIG", size)));
            t.start();
            Open();
            WaitUntil([] { return Rec("BIG").Status == dsCompleted && Rec("BIG").DownloadedData.Done; }, -1);
            page.push_back(t.nsecsElapsed() / 1e9);
            const QString pageOut = Rec("BIG").DownloadedData.FileName;
            if (QFileInfo(pageOut).size() != size) std::fprintf(stderr, "the page's file is not complete\n");
            Close();
            Forget("BIG");
            // The next round downloads the whole file again instead of finding it complete.
            if (!pageOut.isEmpty()) QFile::remove(pageOut);
        }
        const double mib = size / 1048576.0;
        std::printf("3. %.0f MiB over loopback, %d rounds (median)\n", mib, rounds);
        std::printf("   %-28s %8s %8s %12s\n", "", "wall s", "MiB/s", "x curl -o");
        std::printf("   %-28s %8.3f %8.0f %12.2f\n", "curl -o", Median(curl), mib / Median(curl), 1.0);
        std::printf("   %-28s %8.3f %8.0f %12.2f\n", "download manager alone", Median(manager), mib / Median(manager),
                    Median(curl) / Median(manager));
        std::printf("   %-28s %8.3f %8.0f %12.2f   (reference: at least 0.95)\n", "started from the page",
                    Median(page), mib / Median(page), Median(curl) / Median(page));
    }
};

} // namespace

int main(int argc, char** argv)
{
    const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 512;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string sections = argc > 3 ? argv[3] : "12345";
    const auto runs = [&](char section) { return sections.find(section) != std::string::npos; };
    QTemporaryDir home(QDir::tempPath() + "/tarvex-bench-XXXXXX");
    const QString media = home.path() + "/media";
    QDir().mkpath(media + "/video");
    QDir().mkpath(home.path() + "/Documents");
    if (!MakeFile(media + VideoPath("BIG"), mib << 20)) return 1;
    for (int i = 0; i < kRunning; ++i)
        if (!MakeFile(media + VideoPath(QStringLiteral("T%1").arg(i)), 64 << 20)) return 1;
    if (!MakeFile(media + kSmallPath, kSmallSize)) return 1;

    TForkedServer server;
    if (!server.Start([&](const auto& ready) { return ServeLibrary(media, mib << 20, ready); })) return 1;
    const QStringList ports = QString::fromStdString(server.Line()).split(' ');

    qputenv("HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ProTypeStartup();
    gLogFile = home.path() + QStringLiteral("/client.log");
    SetupLogFile(gLogFile);
    AppPath = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/");
    AppImagesDir = AppPath + QStringLiteral("Images");
    DownloadTaskLibStartup();
    BackgroundDownloadStartup();
    ProSettings()->HLS()->SetServer(QStringLiteral("127.0.0.1"));
    ProSettings()->HLS()->SetPort_API(ports.value(0));
    ProSettings()->HLS()->SetPort_HLS(ports.value(1));
    {
        Bench b;
        b.mediaBase = QStringLiteral("http://127.0.0.1:") + ports.value(1);
        b.dm = new TRESTAPIDataModule;
        WaitUntil([] { return !TestingConnection.load(); }, 10000);
        if (!b.dm->TestConnectServer(QStringLiteral("127.0.0.1"), ports.value(0), false)) {
            std::fprintf(stderr, "cannot reach the fake server\n");
            return 1;
        }
        b.host.resize(1096, 701);
        b.host.show();
        b.base = TFrameView::ShowFrame([](QWidget* p) { return new TFrameView(p); }, &b.host, QString(),
                                       TFrameAniType::None);
        if (runs('1')) b.ListedPage();
        if (runs('2')) b.RunningDownloads();
        if (runs('3')) b.LargeFile(mib << 20, rounds, home.path());
        if (runs('4'))
            for (int n : kQueuedSizes) b.QueuedRows(n);
        if (runs('5'))
            for (int n : kQueuedSizes) b.Picker(n);
        b.Close();
        delete b.dm;
    }
    BackgroundDownloadShutdown();
    DownloadTaskLibShutdown();
    TaskPool::WaitIdle(5000);
    server.Stop();
    return 0;
}
