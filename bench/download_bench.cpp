// One large file over loopback: a TDownloadTask (with its size and resume probes and
// its progress steps on the main thread) against "curl -o" of the same URL.
//
// The fake media server runs in a child process, so the CPU time measured for the task
// is the client's alone; curl's CPU time is that of its own process.
//
//   download_bench [size in MiB, default 1024] [rounds, default 5]
#include "uDownloadTaskLib.h"
#include "uMainThread.h"
#include "uProType.h"

#include "FakeServerDownload.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Figures {
    double wallS = 0;
    double cpuS = 0;
};

double CpuSeconds(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QString BenchFolder()
{
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(exe).absolutePath() + QStringLiteral("/../bench-cache/download");
}

// The source file, made once and kept between runs.
bool MakeSource(const QString& path, qint64 size)
{
    if (QFileInfo(path).size() == size) return true;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint64 x = 88172645463325252ULL;
    for (qint64 done = 0; done < size; done += block.size()) {
        for (int i = 0; i < block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(block.data() + i, &x, 8);
        }
        const qint64 n = std::min<qint64>(block.size(), size - done);
        if (f.write(block.constData(), n) != n) return false;
    }
    return true;
}

QByteArray Sha256Of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// Child process: serves the file until its parent closes the pipe.
[[noreturn]] void RunServer(const std::string& file, int writeFd, int readFd)
{
    fake::FakeServer server;
    fake::DownloadRoutes routes(server);
    fake::DownloadRoute r;
    r.file = file;
    r.chunk = 1 << 20;
    routes.Set("big.bin", r);
    if (!server.Start()) _exit(2);
    const std::string url = routes.Url("big.bin") + "\n";
    if (::write(writeFd, url.data(), url.size()) < 0) _exit(3);
    ::close(writeFd);
    char c;
    while (::read(readFd, &c, 1) > 0) {
    }
    server.Stop();
    _exit(0);
}

Figures RunCurl(const QString& url, const QString& out)
{
    QFile::remove(out);
    const QByteArray u = url.toUtf8(), o = out.toLocal8Bit();
    const char* argv[] = {"curl", "-s", "-o", o.constData(), u.constData(), nullptr};
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::fprintf(stderr, "cannot start curl\n");
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Figures f;
    f.wallS = t.nsecsElapsed() / 1e9;
    f.cpuS = CpuSeconds(usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
    return f;
}

Figures RunTask(const QString& url, const QString& out)
{
    QFile::remove(out);
    TDownloadManager m;
    bool ended = false;
    QString error;
    m.SetOnComplete([&](TDownloadTask*, qint32) { ended = true; });
    m.SetOnError([&](TDownloadTask*, qint32, const QString& msg) {
        ended = true;
        error = msg.isEmpty() ? QStringLiteral("?") : msg;
    });
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer t;
    t.start();
    const qint32 id = m.AddDownload(url, out);
    if (id > 0) {
        m.StartDownload(id);
        WaitOnMain([&] { return ended; }, -1, true);
    }
    Figures f;
    f.wallS = t.nsecsElapsed() / 1e9;
    getrusage(RUSAGE_SELF, &after);
    f.cpuS = CpuSeconds(after) - CpuSeconds(before);
    if (id <= 0 || !error.isEmpty()) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(error));
        std::exit(1);
    }
    return f;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

} // namespace

int main(int argc, char** argv)
{
    const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const QString folder = BenchFolder();
    QDir().mkpath(folder + "/home/Documents");
    const QString source = folder + "/big.bin";
    if (!MakeSource(source, mib << 20)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return 1;
    }

    // The server is forked before any thread exists in this process.
    int toParent[2], toChild[2];
    if (pipe(toParent) != 0 || pipe(toChild) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        RunServer(source.toStdString(), toParent[1], toChild[0]);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    char buf[256] = {0};
    const ssize_t n = ::read(toParent[0], buf, sizeof buf - 1);
    if (n <= 0) return 1;
    const QString url = QString::fromLatin1(buf, int(n)).trimmed();

    qputenv("HOME", (folder + "/home").toLocal8Bit());
    QCoreApplication app(argc, argv);
    InitAppPaths();
    const QString outTask = DownloadFolder() + "/big.bin";
    const QString outCurl = folder + "/curl-out.bin";

    std::printf("file: %lld MiB over loopback, %d rounds (median)\n", (long long)mib, rounds);
    RunCurl(url, outCurl); // warm-up: page cache and connection paths
    RunTask(url, outTask);
    std::vector<double> cw, cc, tw, tc;
    for (int i = 0; i < rounds; ++i) {
        const Figures c = RunCurl(url, outCurl);
        const Figures t = RunTask(url, outTask);
        cw.push_back(c.wallS);
        cc.push_back(c.cpuS);
        tw.push_back(t.wallS);
        tc.push_back(t.cpuS);
    }
    const QByteArray want = Sha256Of(source);
    const bool okTask = Sha256Of(outTask) == want, okCurl = Sha256Of(outCurl) == want;

    const double mb = double(mib);
    std::printf("%-16s %10s %10s %10s\n", "", "wall s", "cpu s", "MiB/s");
    std::printf("%-16s %10.3f %10.3f %10.0f\n", "curl -o", Median(cw), Median(cc), mb / Median(cw));
    std::printf("%-16s %10.3f %10.3f %10.0f\n", "TDownloadTask", Median(tw), Median(tc), mb / Median(tw));
    std::printf("ratio task/curl: wall %.2f, cpu %.2f\n", Median(tw) / Median(cw), Median(tc) / Median(cc));
    std::printf("sha-256 equal to the source: task %s, curl %s\n", okTask ? "yes" : "NO", okCurl ? "yes" : "NO");

    QFile::remove(outTask);
    QFile::remove(outCurl);
    ::close(toChild[1]); // the server ends
    waitpid(child, nullptr, 0);
    return okTask && okCurl ? 0 : 1;
}
