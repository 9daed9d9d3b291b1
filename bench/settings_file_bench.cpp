// The start of the client with a settings file that cannot be used: the time from the
// program's start until the user is told that the settings were reset (the window is up
// and shows its notice), and the most memory the process held until then. Side by side:
// a broken file of a few bytes (the reference) and a file of many megabytes of small
// elements, which the client must turn down without reading it whole.
//
//   settings_file_bench [megabytes=100] [client=<bin>/TarvexClient]
//
// The platform is the environment's QT_QPA_PLATFORM (offscreen when unset).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// The highest resident set of a process so far, in KiB (-1 when it cannot be read).
long long PeakKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

struct Result {
    double seconds = -1;
    long long peakKiB = -1;
};

Result Measure(const QString& client, const std::function<void(QFile&)>& writeOptions)
{
    QTemporaryDir home(QDir::tempPath() + "/tarvex-settings-XXXXXX");
    const QString data = home.path() + "/Documents/TarvexClient";
    QDir().mkpath(data);
    QFile options(data + "/Options.xml");
    if (!options.open(QIODevice::WriteOnly)) return {};
    writeOptions(options);
    options.close();
    const QString log = data + "/Log/TarvexClient.log";

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    if (!env.contains("QT_QPA_PLATFORM")) env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setProgram(client);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start();
    if (!p.waitForStarted(10000)) return {};
    const qint64 pid = p.processId();
    Result r;
    long long peak = -1;
    while (t.elapsed() < 120000 && p.state() == QProcess::Running) {
        peak = std::max(peak, PeakKiB(pid));
        QFile f(log);
        // The window is up and has told the user (the notice is logged as it is shown).
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(QString::fromUtf8("提示：设置文件无法读取").toUtf8())) {
            r.seconds = double(t.elapsed()) / 1000.0;
            break;
        }
        QThread::msleep(10);
    }
    r.peakKiB = std::max(peak, PeakKiB(pid));
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 100;
    const QString client =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QCoreApplication::applicationDirPath() + "/../bin/TarvexClient";

    const Result small = Measure(client, [](QFile& f) { f.write("<?xml version=\"1.0\"?><root><HLS Server="); });
    const Result large = Measure(client, [megabytes](QFile& f) {
        f.write("<?xml version=\"1.0\"?><root><Normal ClientID=\"abcDEF1234\"/>");
        QByteArray block;
        while (block.size() < 1024 * 1024) block += "<Item a=\"1\"/>";
        for (qint64 i = 0; i < megabytes; ++i) f.write(block);
        f.write("</root>");
    });
    std::printf("platform %s; from the start until the settings notice is shown\n",
                qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? "offscreen" : qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("broken file of 40 bytes:      %6.2f s, peak %7.1f MB\n", small.seconds, small.peakKiB / 1024.0);
    std::printf("file of %4lld MB of elements: %6.2f s, peak %7.1f MB\n", megabytes, large.seconds, large.peakKiB / 1024.0);
    if (small.seconds > 0 && large.seconds > 0)
        std::printf("ratio: %.2f x the time, %.2f x the memory\n", large.seconds / small.seconds,
                    double(large.peakKiB) / double(small.peakKiB));
    return small.seconds > 0 && large.seconds > 0 ? 0 : 1;
}
