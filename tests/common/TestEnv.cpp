/*
 * Helpers shared by every test process. InitHome makes a temporary HOME once, and HomeDir,
 * DocumentsDir and MakeTempDir build their paths on it; HomeDir returns an empty string until
 * InitHome has run. The other functions are stand-alone file, data, port and event-loop tools.
 */
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTemporaryDir>

#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
std::unique_ptr<QTemporaryDir>& Home()
{
    // This is a function-local static, so the folder lives until the process ends, and its
    // destructor deletes it then unless auto-remove was switched off.
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
int gTempCounter = 0;
}

namespace TestEnv {

void InitHome()
{
    Home() = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tarvex-test-XXXXXX");
    Home()->setAutoRemove(qEnvironmentVariableIsEmpty("TARVEX_KEEP_TEST_HOME"));
    const QString home = Home()->path();
    qputenv("HOME", home.toUtf8());
    // These are unset so that lookups which read them fall back to their HOME-based defaults.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DOCUMENTS_DIR");
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
    qputenv("XDG_RUNTIME_DIR", home.toUtf8());
    QDir().mkpath(home + "/Documents");
}

QString HomeDir() { return Home() ? Home()->path() : QString(); }
QString DocumentsDir() { return HomeDir() + "/Documents"; }

QString MakeTempDir(const QString& hint)
{
    // One counter is shared by all hints, so names are unique within the process:
    // MakeTempDir("media") followed by MakeTempDir() gives "media-1" and then "tmp-2".
    const QString p = HomeDir() + "/" + hint + "-" + QString::number(++gTempCounter);
    QDir().mkpath(p);
    return p;
}

QString CacheDir()
{
#ifdef TARVEX_TEST_CACHE
    return QStringLiteral(TARVEX_TEST_CACHE);
#else
    return QDir::tempPath();
#endif
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(data) == data.size();
}

QByteArray PatternBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    // Seed 0 starts from state 1 rather than 0, a state that the shift-and-xor steps below would
    // never leave.
    quint32 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x & 0xff);
    }
    return data;
}

int ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // pred is tried before the clock is checked, so a true pred returns at once even with a
    // timeout of 0. Otherwise events are served for up to 10 ms, with 2 ms sleeps, until the
    // elapsed time passes timeoutMs.
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

} // namespace TestEnv
