// The main routine, run as the program itself: log file, start-up lines and their order,
// the archive of the previous log.
#include "FakeServerApi.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <QProcess>
#include <QRegularExpression>

namespace {

QString Documents() { return TestEnv::DocumentsDir(); }
QString LogFile() { return Documents() + "/TarvexClient/Log/TarvexClient.log"; }

// The texts of the log's entries, in order.
QStringList Entries(const QString& file)
{
    // The file is decoded from raw bytes, so a leading byte-order mark becomes U+FEFF and would
    // stop the first entry matching.
    QString text = QString::fromUtf8(TestEnv::ReadFile(file));
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    // An entry reads "[12:03:04.567][42][INFO]:text"; capture 1 is everything after the colon, so
    // that line yields "text", and lines of any other shape are skipped.
    static const QRegularExpression entry(R"(^\[\d\d:\d\d:\d\d\.\d{3}\]\[\d+\]\[[A-Z]+\]:(.*)$)");
    QStringList out;
    for (const QString& l : text.split('\n')) {
        const auto m = entry.match(l);
        if (m.hasMatch()) out.append(m.captured(1));
    }
    return out;
}

QStringList Archives()
{
    return QDir(Documents() + "/TarvexClient/Log").entryList({"TarvexClient_*.log.gz"}, QDir::Files);
}

// Runs the client until `until` holds (or the time is up), then stops it.
bool RunClient(const std::function<bool()>& until, int timeoutMs)
{
    QProcess p;
    p.setProgram(QStringLiteral(TARVEX_RUNTIME_DIR) + "/TarvexClient");
    // Offscreen needs no display; HOME is the test's home directory, so the client runs in the
    // test's environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", TestEnv::HomeDir());
    p.setProcessEnvironment(env);
    p.start();
    if (!p.waitForStarted(10000)) return false;
    // The result is whether until held in time, not how the process ended.
    const bool seen = TestEnv::WaitUntil(until, timeoutMs);
    // Terminate first; kill only after five seconds without an exit.
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return seen;
}

} // namespace

TEST(MainRoutine, LogLinesInOrderThenTheDataModuleAndTheWall)
{
    fake::FakeCompanion companion;
    ASSERT_TRUE(companion.Start());
    QDir().mkpath(Documents() + "/TarvexClient");
    // The settings point the client at the fake server's two ports.
    TestEnv::WriteFile(Documents() + "/TarvexClient/Options.xml",
                       QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><root><HLS Server=\"127.0.0.1\" "
                                      "Port_API=\"%1\" Port_HLS=\"%2\"/></root>")
                           .arg(companion.server.ApiPort())
                           .arg(companion.server.MediaPort())
                           .toUtf8());
    // First start: no log folder yet.
    ASSERT_FALSE(QDir(Documents() + "/TarvexClient/Log").exists());
    // The first answered movie-list request shows that the wall has refreshed.
    ASSERT_TRUE(RunClient([&] { return companion.api.Answered("GetMovieFileList") >= 1; }, 30000));

    const QByteArray raw = TestEnv::ReadFile(LogFile());
    // The log is written as UTF-8 with a byte-order mark.
    ASSERT_TRUE(raw.startsWith("\xEF\xBB\xBF"));
    const QStringList e = Entries(LogFile());
    const QStringList ordered{"程序启动...", "初始化完成", "开始加载相关模块...", "基础数据通讯模块已创建, 主界面已加载",
                              "数据接口URL准备就绪", "正在刷新影片列表..."};
    // last starts at -1 so the first expected line may be entry 0; each later line must come after
    // the one before.
    int last = -1;
    for (const QString& line : ordered) {
        const int at = e.indexOf(line);
        ASSERT_GE(at, 0) << line.toStdString();
        EXPECT_GT(at, last) << line.toStdString();
        last = at;
    }
    EXPECT_EQ(e.value(0), "程序启动...");
    // Exactly one list request in the whole first run.
    EXPECT_EQ(companion.api.Answered("GetMovieFileList"), 1);

    // Second start: the previous log is archived before the first new line.
    ASSERT_TRUE(Archives().isEmpty());
    // On the second start the wait needs both the archive and the new log's start-up line.
    ASSERT_TRUE(RunClient([] { return !Archives().isEmpty() && Entries(LogFile()).contains("初始化完成"); }, 30000));
    EXPECT_EQ(Archives().size(), 1);
    // Entry 0 is the start-up line again: the earlier lines no longer head the log.
    EXPECT_EQ(Entries(LogFile()).value(0), "程序启动...");
    companion.Stop();
}
