// The download page "离线下载" against the fake companion server (run in a child process,
// so the CPU figures are the client's alone):
//   1. a store of 1,000 records: time from opening the page to its first rows painted,
//      and the time of each repaint while the list scrolls;
//   2. eight throttled downloads running: the client's CPU with the page open against
//      the same downloads with the page closed (the page's share of one core);
//   3. one large file over loopback: "curl -o" against the download manager alone and
//      against a start from the page (its progress updates running).
// Offscreen Qt, a temporary HOME. It prints its figures.
//   download_page_bench [large file in MiB, default 512] [rounds, default 3]
#include "dbRESTAPI.h"
#include "frmDownloadList.h"
#include "uBackgroundDownload.h"
#include "uDownloadListModel.h"
#include "uDownloadListView.h"
#include "uDownloadTaskLib.h"
#include "uMainThread.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uSQLiteManager.h"
#include "uTaskPool.h"

#include "FakeServerApi.h"
#include "FakeServerLibrary.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kListed = 1000;
constexpr int kRunning = 8;
constexpr double kWindowS = 4.0;

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (timeoutMs >= 0 && t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        MainThread::ServeQueued();
    }
    return true;
}

void Serve(int ms)
{
    WaitUntil([] { return false; }, ms);
}

double CpuSeconds(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double SelfCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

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

// Child process: the companion with the large file, the throttled ones and the listed
// ones, until its parent closes the pipe.
[[noreturn]] void RunServer(const QString& media, qint64 bigSize, int writeFd, int readFd)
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
    if (!c.Start()) _exit(2);
    const std::string ports = std::to_string(c.server.ApiPort()) + " " + std::to_string(c.server.MediaPort()) + "\n";
    if (::write(writeFd, ports.data(), ports.size()) < 0) _exit(3);
    ::close(writeFd);
    char ch;
    while (::read(readFd, &ch, 1) > 0) {
    }
    c.Stop();
    _exit(0);
}

double RunCurl(const QString& url, const QString& out)
{
    QFile::remove(out);
    const QByteArray u = url.toUtf8(), o = out.toLocal8Bit();
    const char* argv[] = {"curl", "-s", "-o", o.constData(), u.constData(), nullptr};
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t.nsecsElapsed() / 1e9 : -1;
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
            const double c0 = SelfCpu();
            QElapsedTimer t;
            t.start();
            Serve(int(kWindowS * 1000));
            return (SelfCpu() - c0) / (t.nsecsElapsed() / 1e9);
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

    // 3. One large file: curl, the manager alone, a start from the page.
    void LargeFile(qint64 size, int rounds, const QString& scratch)
    {
        const QString url = mediaBase + VideoPath("BIG");
        const QString curlOut = scratch + "/curl-out.bin";
        std::vector<double> curl, manager, page;
        RunCurl(url, curlOut); // warm-up
        for (int round = 0; round < rounds; ++round) {
            curl.push_back(RunCurl(url, curlOut));
            QFile::remove(curlOut);

            const QString managerOut = scratch + "/manager-out.bin";
            QFile::remove(managerOut);
            QElapsedTimer t;
            t.start();
            const qint32 id = DownloadManager->AddDownload(url, managerOut);
            DownloadManager->StartDownload(id);
            WaitUntil([&] {
                const TDownloadTaskPtr task = DownloadManager->FindTaskByID(id);
                return !task || task->Status() == dsCompleted || task->Status() == dsError;
            }, -1);
            manager.push_back(t.nsecsElapsed() / 1e9);
            DownloadManager->RemoveDownload(id);
            QFile::remove(managerOut);

            Store()->InsertMovieRecord(TMovieRecord::FromJsonObject(Item("BIG", size)));
            t.restart();
            Open();
            WaitUntil([] { return Rec("BIG").Status == dsCompleted && Rec("BIG").DownloadedData.Done; }, -1);
            page.push_back(t.nsecsElapsed() / 1e9);
            Close();
            Forget("BIG");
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
    QTemporaryDir home(QDir::tempPath() + "/tarvex-bench-XXXXXX");
    const QString media = home.path() + "/media";
    QDir().mkpath(media + "/video");
    QDir().mkpath(home.path() + "/Documents");
    if (!MakeFile(media + VideoPath("BIG"), mib << 20)) return 1;
    for (int i = 0; i < kRunning; ++i)
        if (!MakeFile(media + VideoPath(QStringLiteral("T%1").arg(i)), 64 << 20)) return 1;

    // The server is forked before any thread exists in this process.
    int toParent[2], toChild[2];
    if (pipe(toParent) != 0 || pipe(toChild) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        RunServer(media, mib << 20, toParent[1], toChild[0]);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    char buf[64] = {0};
    if (::read(toParent[0], buf, sizeof buf - 1) <= 0) return 1;
    const QStringList ports = QString::fromLatin1(buf).trimmed().split(' ');

    qputenv("HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ProTypeStartup();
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
        b.ListedPage();
        b.RunningDownloads();
        b.LargeFile(mib << 20, rounds, home.path());
        b.Close();
        delete b.dm;
    }
    BackgroundDownloadShutdown();
    DownloadTaskLibShutdown();
    TaskPool::WaitIdle(5000);
    ::close(toChild[1]); // the server ends
    waitpid(child, nullptr, 0);
    return 0;
}
