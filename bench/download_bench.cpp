// One large file over loopback: a TDownloadTask (with its size and resume probes and
// its progress steps on the main thread) against "curl -o" of the same URL.
//
// The fake media server runs in a child process, so the CPU time measured for the task
// is the client's alone; curl's CPU time is that of its own process.
//
//   download_bench [size in MiB, default 1024] [rounds, default 5]
#include "uProType.h"

#include "DownloadBenchKit.h"
#include "FakeServerDownload.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace BenchKit;

namespace {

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

// The child's server: the file as "big.bin", until the parent stops it.
bool ServeFile(const std::string& file, const std::function<void(const std::string&)>& ready)
{
    fake::FakeServer server;
    fake::DownloadRoutes routes(server);
    fake::DownloadRoute r;
    r.file = file;
    r.chunk = 1 << 20;
    routes.Set("big.bin", r);
    if (!server.Start()) return false;
    ready(routes.Url("big.bin"));
    server.Stop();
    return true;
}

TUsage RunCurl(const QString& url, const QString& out)
{
    const TUsage u = CurlDownload(url.toStdString(), out.toStdString());
    if (!u.succeeded) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
    return u;
}

TUsage RunTask(const QString& url, const QString& out)
{
    QString error;
    const TUsage u = ManagerDownload(url, out, &error);
    if (!u.succeeded) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(error));
        std::exit(1);
    }
    return u;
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

    TForkedServer server;
    if (!server.Start([&](const auto& ready) { return ServeFile(source.toStdString(), ready); })) return 1;
    const QString url = QString::fromStdString(server.Line());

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
        const TUsage c = RunCurl(url, outCurl);
        const TUsage t = RunTask(url, outTask);
        cw.push_back(c.wallSeconds);
        cc.push_back(c.cpuSeconds);
        tw.push_back(t.wallSeconds);
        tc.push_back(t.cpuSeconds);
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
    server.Stop();
    return okTask && okCurl ? 0 : 1;
}
