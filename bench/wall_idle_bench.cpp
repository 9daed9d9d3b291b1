// CPU the client uses while its poster wall sits still: the client is started as its own
// program, the wall loads, and then nothing is touched for a while; what the process
// used in that while is printed as a share of one core. Two servers: the fake companion
// server on 127.0.0.1 (its sample library and filler movies, about 120 posters), and a
// server that is down (nothing listens on its ports).
//
//   wall_idle_bench [seconds=20] [client=<bin>/TarvexClient] [filler=112]
//
// The platform is the environment's QT_QPA_PLATFORM (offscreen when unset); under Xvfb
// set QT_QPA_PLATFORM=xcb and DISPLAY to measure real painting.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A port on 127.0.0.1 that nothing listens on right now.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

void Sleep(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        Sleep(100);
    }
    return true;
}

// User + system CPU time of a process, in clock ticks.
long long CpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = f.readAll();
    const int close = line.lastIndexOf(')');
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state is field 3, utime field 14, stime field 15.
    if (fields.size() < 13) return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

int ThreadCount(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

struct Result {
    double cpuPercent = -1;
    int threads = 0;
};

Result Measure(const QString& client, int apiPort, int mediaPort, bool serverUp, int seconds)
{
    QTemporaryDir home(QDir::tempPath() + "/tarvex-idle-XXXXXX");
    const QString data = home.path() + "/Documents/TarvexClient";
    QDir().mkpath(data);
    QFile options(data + "/Options.xml");
    options.open(QIODevice::WriteOnly);
    options.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
                                 "<root><HLS Server=\"127.0.0.1\" Port_API=\"%1\" Port_HLS=\"%2\"/></root>\n")
                      .arg(apiPort)
                      .arg(mediaPort)
                      .toUtf8());
    options.close();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    if (!env.contains("QT_QPA_PLATFORM")) env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setProgram(client);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start();
    if (!p.waitForStarted(10000)) return {};
    const qint64 pid = p.processId();

    if (serverUp) {
        // Loaded: the list request was made and the posters in view stopped arriving.
        const QString images = data + "/Images";
        WaitUntil([&] { return QDir(images).exists(); }, 30000);
        int last = -1, stableFor = 0;
        WaitUntil([&] {
            const int n = int(QDir(images).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size());
            stableFor = (n == last && n > 0) ? stableFor + 1 : 0;
            last = n;
            return stableFor >= 30; // three seconds without a new poster
        }, 60000);
    } else {
        Sleep(5000); // the connection test failed; the wall stays empty
    }
    Sleep(2000);

    Result r;
    const long long a = CpuTicks(pid);
    Sleep(seconds * 1000);
    const long long b = CpuTicks(pid);
    r.threads = ThreadCount(pid);
    if (a >= 0 && b >= a) r.cpuPercent = 100.0 * double(b - a) / double(sysconf(_SC_CLK_TCK)) / seconds;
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
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const QString bin = QCoreApplication::applicationDirPath() + "/../bin";
    const QString client = argc > 2 ? QString::fromLocal8Bit(argv[2]) : bin + "/TarvexClient";
    const int filler = argc > 3 ? std::atoi(argv[3]) : 112;

    // The fake companion server, as its own program.
    QTemporaryDir library(QDir::tempPath() + "/tarvex-idle-lib-XXXXXX");
    const int api = FreePort(), media = FreePort();
    QProcess server;
    server.setProgram(bin + "/fake_companion_server");
    server.setArguments({QString::number(api), QString::number(media), library.path(), QString::number(filler)});
    server.start();
    if (!server.waitForStarted(10000) ||
        !WaitUntil([&] { return server.state() != QProcess::Running || server.bytesAvailable() > 0 ||
                                server.canReadLine(); }, 300000)) {
        std::fprintf(stderr, "wall_idle_bench: the fake server did not start\n");
        return 1;
    }
    server.readAll();

    const Result up = Measure(client, api, media, true, seconds);
    server.terminate();
    server.waitForFinished(5000);
    const int downApi = FreePort(), downMedia = FreePort(); // nothing listens there
    const Result down = Measure(client, downApi, downMedia, false, seconds);

    std::printf("platform %s, %d s of a still wall after loading\n",
                qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? "offscreen" : qgetenv("QT_QPA_PLATFORM").constData(),
                seconds);
    std::printf("server on 127.0.0.1: %.2f %% of one core (%d threads)\n", up.cpuPercent, up.threads);
    std::printf("server down:         %.2f %% of one core (%d threads)\n", down.cpuPercent, down.threads);
    return 0;
}
