// Small pieces the wall benchmarks share: serving the main thread while waiting, the
// process's resident memory and the run's own HOME.
#pragma once

#include "ScreenBenchKit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace WallBench {

using ScreenBench::WaitUntil;

// VmRSS of this process in KiB, -1 when it cannot be read.
inline long ResidentKiB()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// A HOME of the run's own, with the Documents and media folders the client and the fake
// server use, and the offscreen platform unless another one is chosen.
class TBenchHome {
public:
    TBenchHome() : FDir(QDir::tempPath() + "/tarvex-bench-XXXXXX")
    {
        qputenv("HOME", FDir.path().toUtf8());
        QDir().mkpath(FDir.path() + "/Documents");
        QDir().mkpath(FDir.path() + "/media");
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QString path() const { return FDir.path(); }

private:
    QTemporaryDir FDir;
};

} // namespace WallBench
