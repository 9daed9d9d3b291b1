#pragma once
// Shared set-up of the server API client tests: the client's folders and log in the
// test's own HOME, the template store beside the runtime files, the fake companion
// server on 127.0.0.1 and a few recorders.
#include "FakeServerApi.h"
#include "TestEnv.h"
#include "dbRESTAPI.h"
#include "uLockAppLib.h"
#include "uMainFrameHook.h"
#include "uMainThread.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uQLog.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace apitest {

// Folders, log file and the template store's folder; the settings start from defaults.
inline void SetupClient()
{
    InitAppPaths();
    AppPath = QStringLiteral(TARVEX_RUNTIME_DIR "/");
    SetupLogFile(DataPath + QStringLiteral("Log/TarvexClient.log"));
    TRESTAPITiming::Reset();
}

inline void UseServer(const QString& host, int apiPort, int mediaPort = 0)
{
    ProSettings()->HLS()->SetServer(host);
    ProSettings()->HLS()->SetPort_API(QString::number(apiPort));
    if (mediaPort > 0) ProSettings()->HLS()->SetPort_HLS(QString::number(mediaPort));
}

inline QString LogText()
{
    return QString::fromUtf8(TestEnv::ReadFile(QLog::FileName()));
}

// Lines of the log that contain text.
inline QStringList LogLinesWith(const QString& text)
{
    QStringList out;
    for (const QString& line : LogText().split('\n'))
        if (line.contains(text)) out << line;
    return out;
}

// A scripted fault of the fake server.
inline fake::Fault MakeFault(fake::FaultKind kind, int status = 500, std::string body = std::string(),
                             std::string contentType = "text/plain", int delayMs = 0)
{
    fake::Fault f;
    f.kind = kind;
    f.status = status;
    f.body = std::move(body);
    f.contentType = std::move(contentType);
    f.delayMs = delayMs;
    return f;
}

inline bool Wait(const std::function<bool()>& pred, int ms = 10000) { return TestEnv::WaitUntil(pred, ms); }

// The requests the server saw for one command.
inline std::vector<fake::RecordedRequest> Sent(fake::FakeServer& s, const std::string& command)
{
    return s.Requests("api", fake::ApiPath(command));
}

// A stand-in for the poster wall.
class TestMainFrame : public IMainFrameHook {
public:
    void ApplyPosterOrientation() override { ++applied; }
    std::atomic<int> applied{0};
};

// Records what the lock signal tells it.
class LockRecorder : public QObject {
public:
    void OnLock(QObject*, bool lock) { calls.push_back(lock); }
    TLockSignalEvent Event() { return TLockSignalEvent::Bind(this, &LockRecorder::OnLock); }
    std::vector<bool> calls;
};

// MIME Base64 computed here, independently of the client's helper.
inline QString MimeBase64(const QString& text)
{
    const QByteArray b = text.toUtf8().toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b.size(); i += 76) {
        if (i) out += "\r\n";
        out += b.mid(i, 76);
    }
    return QString::fromLatin1(out);
}

// A companion server and a data module connected to it.
struct Connected {
    std::unique_ptr<fake::FakeCompanion> server;
    std::unique_ptr<TRESTAPIDataModule> module;

    explicit Connected(bool startModule = true)
    {
        server = std::make_unique<fake::FakeCompanion>();
        EXPECT_TRUE(server->Start());
        UseServer(QStringLiteral("127.0.0.1"), server->server.ApiPort(), server->server.MediaPort());
        if (startModule) Create();
    }
    void Create()
    {
        module = std::make_unique<TRESTAPIDataModule>();
        // The background test of the start-up.
        EXPECT_TRUE(Wait([this] { return module->ConnectedServer() && !TestingConnection; }));
        MainThread::ServeQueued();
    }
    ~Connected()
    {
        module.reset();
        server.reset();
    }
};

} // namespace apitest
