#pragma once
// Shared pieces of the download tests: a fake media server with scripted download
// routes, source files made at test time, and a recorder of the manager's events.
#include "uDownloadTaskLib.h"
#include "uMainThread.h"
#include "uProSettings.h"
#include "uProType.h"

#include "FakeServerDownload.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <vector>

namespace dltest {

inline QByteArray Sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

inline QByteArray FileSha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "(missing)";
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

inline qint64 FileSize(const QString& path)
{
    QFileInfo fi(path);
    return fi.exists() ? fi.size() : -1;
}

// Body bytes the task has received so far (-1 when the manager has no such task).
inline qint64 Received(const TDownloadManager& m, qint32 id)
{
    TDownloadTaskPtr t = m.FindTaskByID(id);
    return t ? t->Downloaded() : -1;
}

// What the manager reported, in order, with the time since the recorder was made.
struct Event {
    QString kind; // "start", "progress", "complete", "error", "paused", "status"
    TDownloadTask* sender = nullptr;
    qint32 id = 0;
    double speed = 0;
    qint64 downloaded = 0;
    qint64 total = 0;
    QString message;
    int status = -1; // the sender's state when the event ran
    bool onMain = false;
    qint64 ms = 0;
};

class EventLog {
public:
    EventLog() { m_clock.start(); }

    void Bind(TDownloadManager& m)
    {
        m.SetOnStart([this](TDownloadTask* s, qint32 id) { Add("start", s, id); });
        m.SetOnComplete([this](TDownloadTask* s, qint32 id) { Add("complete", s, id); });
        m.SetOnPaused([this](TDownloadTask* s, qint32 id) { Add("paused", s, id); });
        m.SetOnStatusChanged([this](TDownloadTask* s, qint32 id) { Add("status", s, id); });
        m.SetOnError([this](TDownloadTask* s, qint32 id, const QString& msg) {
            Event& e = Add("error", s, id);
            e.message = msg;
        });
        m.SetOnProgress([this](TDownloadTask* s, qint32 id, double speed, qint64 d, qint64 t) {
            Event& e = Add("progress", s, id);
            e.speed = speed;
            e.downloaded = d;
            e.total = t;
        });
    }

    std::vector<Event> Of(const QString& kind, qint32 id = 0) const
    {
        std::vector<Event> out;
        for (const Event& e : m_events)
            if (e.kind == kind && (id == 0 || e.id == id)) out.push_back(e);
        return out;
    }
    int Count(const QString& kind, qint32 id = 0) const { return int(Of(kind, id).size()); }
    // The states reported by the status events of one task, in order.
    std::vector<int> Statuses(qint32 id) const
    {
        std::vector<int> out;
        for (const Event& e : Of("status", id)) out.push_back(e.status);
        return out;
    }
    // Serves the main thread until an event of that kind (and id) has come.
    bool WaitFor(const QString& kind, qint32 id, int timeoutMs = 20000)
    {
        return WaitOnMain([&] { return Count(kind, id) > 0; }, timeoutMs, true);
    }
    // Serves the main thread until the task has completed or failed.
    bool WaitEnd(qint32 id, int timeoutMs = 20000)
    {
        return WaitOnMain([&] { return Count("complete", id) + Count("error", id) > 0; }, timeoutMs, true);
    }
    bool AllOnMain() const
    {
        for (const Event& e : m_events)
            if (!e.onMain) return false;
        return true;
    }
    size_t Size() const { return m_events.size(); }
    qint64 Now() const { return m_clock.elapsed(); }
    const std::vector<Event>& All() const { return m_events; }

private:
    Event& Add(const char* kind, TDownloadTask* s, qint32 id)
    {
        Event e;
        e.kind = QString::fromLatin1(kind);
        e.sender = s;
        e.id = id;
        e.status = s ? int(s->Status()) : -1;
        e.onMain = MainThread::IsMainThread();
        e.ms = m_clock.elapsed();
        m_events.push_back(e);
        return m_events.back();
    }

    std::vector<Event> m_events; // written on the main thread only (handlers run there)
    QElapsedTimer m_clock;
};

// A fake media server with download routes over files made in a media folder, and the
// client's folders in the temporary HOME.
class DownloadTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitAppPaths();
        DownloadTimeouts().ConnectMs = 3000;
        DownloadTimeouts().ProbeMs = 15000;
        DownloadTimeouts().StallMs = 60000;
        media = TestEnv::MakeTempDir(QStringLiteral("media"));
        folder = DownloadFolder();
        // Start from an empty download folder even when several tests share a process.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        server = std::make_unique<fake::FakeServer>(media.toStdString());
        routes = std::make_unique<fake::DownloadRoutes>(*server);
        ASSERT_TRUE(server->Start());
    }
    void TearDown() override
    {
        server->Stop();
        FreeProSettings();
    }

    // Makes a source file of that size and serves it as /dl/<name> with the route.
    QByteArray Serve(const QString& name, qint64 size, fake::DownloadRoute route = {})
    {
        QByteArray data = TestEnv::PatternBytes(size, quint32(qHash(name)));
        const QString path = media + QLatin1Char('/') + name;
        EXPECT_TRUE(TestEnv::WriteFile(path, data));
        route.file = path.toStdString();
        routes->Set(name.toStdString(), route);
        return data;
    }
    void Script(const QString& name, fake::DownloadRoute route)
    {
        route.file = (media + QLatin1Char('/') + name).toStdString();
        routes->Set(name.toStdString(), route);
    }
    QString Url(const QString& name) const { return QString::fromStdString(routes->Url(name.toStdString())); }
    // The route on the plain listener, which sends exactly the scripted headers.
    QString PlainUrl(const QString& name) { return QString::fromStdString(routes->PlainUrl(name.toStdString())); }
    QString Local(const QString& name) const { return folder + QLatin1Char('/') + name; }
    std::vector<fake::RecordedRequest> Requests(const QString& name, const char* method) const
    {
        std::vector<fake::RecordedRequest> out;
        for (const auto& r : server->Requests("media", "/dl/" + name.toStdString()))
            if (r.method == method) out.push_back(r);
        for (const auto& r : routes->PlainRequests(name.toStdString()))
            if (r.method == method) out.push_back(r);
        return out;
    }

    QString media;
    QString folder;
    std::unique_ptr<fake::FakeServer> server;
    std::unique_ptr<fake::DownloadRoutes> routes;
};

} // namespace dltest
