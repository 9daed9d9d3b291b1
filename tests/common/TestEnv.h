#pragma once
// Test environment shared by every test program.
#include <QString>
#include <QByteArray>
#include <functional>
#include <ostream>

namespace TestEnv {
// The temporary HOME of this test process (removed when the process ends).
QString HomeDir();
// HOME + "/Documents": the Documents folder the client sees in tests.
QString DocumentsDir();
// A fresh empty folder inside the temporary HOME.
QString MakeTempDir(const QString& hint = QStringLiteral("tmp"));
// Folder for fixtures that are made once and reused between test runs (media files).
QString CacheDir();
// Reads and writes whole files.
QByteArray ReadFile(const QString& path);
bool WriteFile(const QString& path, const QByteArray& data);
// size bytes of a pseudo-random pattern that differs at every offset (so a shifted, cut
// or repeated block shows), the same for the same seed.
QByteArray PatternBytes(qint64 size, quint32 seed);
// A loopback port on which nothing listens.
int ClosedPort();
// Serves queued main-thread calls and Qt events until pred() is true or timeoutMs passes.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs);
}

// Test messages show texts as they are.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// A text written in UTF-8 in the test's source.
inline QString U(const char* s) { return QString::fromUtf8(s); }
