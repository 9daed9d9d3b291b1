#pragma once
// What the download benchmarks share: one file fetched by a download manager of its
// own, the figure that "curl -o" is set against.
#include "BenchKit.h"
#include "uDownloadTaskLib.h"
#include "uMainThread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

namespace BenchKit {

// Fetches url into out (which must lie in the download folder) with a TDownloadManager
// of its own, from AddDownload (its size probe included) to the completion event, the
// main thread serving the task's steps meanwhile. The wall time and this process's CPU
// time; succeeded false, with the message in error, when the download failed.
inline TUsage ManagerDownload(const QString& url, const QString& out, QString* error = nullptr)
{
    QFile::remove(out);
    TDownloadManager m;
    bool ended = false;
    QString failure;
    m.SetOnComplete([&](TDownloadTask*, qint32) { ended = true; });
    m.SetOnError([&](TDownloadTask*, qint32, const QString& msg) {
        ended = true;
        failure = msg.isEmpty() ? QStringLiteral("?") : msg;
    });
    const double cpu0 = SelfCpuSeconds();
    QElapsedTimer t;
    t.start();
    const qint32 id = m.AddDownload(url, out);
    if (id > 0) {
        m.StartDownload(id);
        WaitOnMain([&] { return ended; }, -1, true);
    }
    TUsage u;
    u.wallSeconds = t.nsecsElapsed() / 1e9;
    u.cpuSeconds = SelfCpuSeconds() - cpu0;
    u.succeeded = id > 0 && failure.isEmpty();
    if (id <= 0 && failure.isEmpty()) failure = QStringLiteral("the download was refused");
    if (error) *error = failure;
    return u;
}

} // namespace BenchKit
