// The download task against the fake media server: size probe, resume, the faults of
// a real network, progress pacing, and the formatting routines.
#include "DownloadTestUtil.h"

#include <QLocale>

#include <cmath>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace dltest;

namespace {

struct LocaleGuard {
    explicit LocaleGuard(const QLocale& l) { QLocale::setDefault(l); }
    ~LocaleGuard() { QLocale::setDefault(QLocale::c()); }
};

class DownloadTaskTest : public DownloadTestBase {
protected:
    // Adds and starts one download, then serves the main thread until it ends.
    qint32 Run(TDownloadManager& m, const QString& name, int timeoutMs = 20000)
    {
        const qint32 id = m.AddDownload(Url(name), Local(name));
        EXPECT_GT(id, 0);
        if (id <= 0) return id;
        m.StartDownload(id);
        EXPECT_TRUE(log.WaitEnd(id, timeoutMs));
        return id;
    }
    EventLog log;
};

} // namespace

TEST(DownloadFormat, Speed)
{
    LocaleGuard c(QLocale::c());
    const std::vector<std::pair<double, QString>> cases = {
        {0, "0.00 B/s"},           {0.5, "0.50 B/s"},          {1023.5, "1023.50 B/s"},
        {1024, "1.00 KB/s"},       {1536, "1.50 KB/s"},        {1048575, "1024.00 KB/s"},
        {1048576, "1.00 MB/s"},    {1073741823, "1024.00 MB/s"}, {1073741824, "1.00 GB/s"},
        {5497558138880.0, "5120.00 GB/s"}, {123456789, "117.74 MB/s"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(FormatSpeed(v), text) << v;

    LocaleGuard de(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatSpeed(1536), QStringLiteral("1,50 KB/s"));
    EXPECT_EQ(FormatSpeed(2000000), QStringLiteral("1,91 MB/s")); // no group separator either
}

TEST(DownloadFormat, TimeRemaining)
{
    const std::vector<std::pair<double, QString>> cases = {
        {-1, "未知"},       {-0.001, "未知"},     {0, "00:00"},         {59.9, "00:59"},
        {61, "01:01"},      {3600, "60:00"},      {3601, "01:00:01"},   {86399, "23:59:59"},
        {86400, "24:00:00"}, {86401, "1天00:00:01"}, {90061, "1天01:01:01"}, {1000000, "11天13:46:40"},
    };
    for (const auto& [t, text] : cases) EXPECT_EQ(FormatTimeRemaining(t), text) << t;
    EXPECT_EQ(FormatTimeRemaining(std::nan("")), QStringLiteral("未知"));
}

TEST(DownloadFormat, EstimateRemaining)
{
    EXPECT_EQ(EstimateRemainingTime(100, 0, 10), -1);
    EXPECT_EQ(EstimateRemainingTime(100, -5, 10), -1);
    EXPECT_EQ(EstimateRemainingTime(100, 1000, 0), -1);
    EXPECT_EQ(EstimateRemainingTime(100, 1000, -3), -1);
    EXPECT_DOUBLE_EQ(EstimateRemainingTime(100, 1000, 10), 90);
    EXPECT_DOUBLE_EQ(EstimateRemainingTime(0, 3000000000LL, 1000), 3000000);
    EXPECT_EQ(FormatTimeRemaining(EstimateRemainingTime(100, 0, 10)), QStringLiteral("未知"));
}

// Probe answers that stop the task from being built: AddDownload gives -1 and reports
// the message with task id -1 on the main thread; no GET is ever sent.
TEST_F(DownloadTaskTest, SizeProbeFailures)
{
    struct Case {
        int headStatus;
        QString message;
    };
    const std::vector<Case> cases = {
        {403, "访问被拒绝"}, {404, "资源不存在"},    {500, "服务端错误"},
        {503, "服务端错误"}, {401, "401 Unauthorized"}, {410, "410 Gone"},
        {302, "302 Found"},
    };
    TDownloadManager m;
    log.Bind(m);
    for (const Case& c : cases) {
        const QString name = QStringLiteral("s%1.bin").arg(c.headStatus);
        fake::DownloadRoute r;
        r.headStatus = c.headStatus;
        Serve(name, 1000, r);
        const size_t before = log.Size();
        EXPECT_EQ(m.AddDownload(Url(name), Local(name)), -1) << c.headStatus;
        ASSERT_EQ(log.Size(), before + 1) << c.headStatus;
        const Event& e = log.All().back();
        EXPECT_EQ(e.kind, QStringLiteral("error"));
        EXPECT_EQ(e.id, -1);
        EXPECT_EQ(e.sender, nullptr);
        EXPECT_EQ(e.message, c.message) << c.headStatus;
        EXPECT_TRUE(Requests(name, "GET").empty());
        EXPECT_FALSE(QFile::exists(Local(name)));
    }
    EXPECT_TRUE(m.Tasks().empty());

    // Nothing listens: the platform's own message.
    const qint32 port = server->MediaPort();
    server->Stop();
    EXPECT_EQ(m.AddDownload(QStringLiteral("http://127.0.0.1:%1/dl/x.bin").arg(port), Local("x.bin")), -1);
    EXPECT_EQ(log.All().back().id, -1);
    EXPECT_FALSE(log.All().back().message.isEmpty());
    EXPECT_TRUE(log.AllOnMain());
}

TEST_F(DownloadTaskTest, SizeProbeHasTimeLimit)
{
    DownloadTimeouts().ProbeMs = 1000;
    fake::DownloadRoute r;
    r.headHang = true;
    Serve("hang.bin", 1000, r);
    TDownloadManager m;
    log.Bind(m);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(m.AddDownload(Url("hang.bin"), Local("hang.bin")), -1);
    EXPECT_LT(t.elapsed(), 8000);
    EXPECT_EQ(log.Count("error", -1), 1);
}

TEST_F(DownloadTaskTest, SizeProbeWithoutLengthFailsInTheBody)
{
    fake::DownloadRoute r;
    r.headLength = false;
    Serve("nolen.bin", 5000, r);
    TDownloadManager m;
    log.Bind(m);
    const qint32 id = m.AddDownload(Url("nolen.bin"), Local("nolen.bin"));
    ASSERT_GT(id, 0);
    EXPECT_EQ(m.FindTaskByID(id)->OrgFileSize(), -1);
    m.StartDownload(id);
    ASSERT_TRUE(log.WaitEnd(id));
    ASSERT_EQ(log.Count("error", id), 1);
    EXPECT_EQ(log.Of("error", id)[0].message, QStringLiteral("获取目标URL文件大小失败！"));
    EXPECT_EQ(m.FindTaskByID(id)->Status(), dsError);
    EXPECT_EQ(log.Count("start", id), 0);
    EXPECT_TRUE(Requests("nolen.bin", "GET").empty());
}

// A size of 0 completes at once without a GET: a missing file is created empty, a local
// copy that is already there stays exactly as it is (the server cannot back a size of 0).
TEST_F(DownloadTaskTest, EmptyRemoteFileCompletesWithoutRequest)
{
    Serve("empty.bin", 0);
    TDownloadManager m;
    log.Bind(m);
    const qint32 id = Run(m, "empty.bin");
    EXPECT_EQ(log.Count("complete", id), 1);
    EXPECT_TRUE(Requests("empty.bin", "GET").empty());
    EXPECT_EQ(FileSize(Local("empty.bin")), 0);

    const QByteArray local = TestEnv::PatternBytes(5000, 7);
    ASSERT_TRUE(TestEnv::WriteFile(Local("empty.bin"), local));
    const qint32 id2 = Run(m, "empty.bin");
    EXPECT_EQ(log.Count("complete", id2), 1);
    EXPECT_EQ(log.Count("error", id2), 0);
    EXPECT_TRUE(Requests("empty.bin", "GET").empty());
    EXPECT_EQ(FileSha256(Local("empty.bin")), Sha256(local));
}

TEST_F(DownloadTaskTest, WholeDownload)
{
    const QByteArray src = Serve("whole.bin", 3 * 1024 * 1024 + 17);
    TDownloadManager m;
    log.Bind(m);
    const qint32 id = Run(m, "whole.bin");
    ASSERT_EQ(log.Count("complete", id), 1) << (log.Count("error") ? log.Of("error")[0].message.toStdString() : "");
    EXPECT_EQ(log.Count("error", id), 0);
    EXPECT_EQ(FileSha256(Local("whole.bin")), Sha256(src));

    // One HEAD for the size, one for the resume check, one GET from the (empty) file's end.
    EXPECT_EQ(Requests("whole.bin", "HEAD").size(), 2u);
    const auto gets = Requests("whole.bin", "GET");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].Header("range"), "bytes=0-");
    EXPECT_EQ(gets[0].Header("user-agent"), "Mozilla/5.0 (compatible; StreamDownload/3.0)");

    // Status events: downloading (from the manager's start), then completed; the start
    // event comes before the completion, all on the main thread.
    EXPECT_EQ(log.Statuses(id), (std::vector<int>{dsDownloading, dsCompleted}));
    ASSERT_EQ(log.Count("start", id), 1);
    EXPECT_LT(log.Of("start", id)[0].ms, log.Of("complete", id)[0].ms);
    EXPECT_EQ(log.Of("complete", id)[0].sender, m.FindTaskByID(id).get());
    EXPECT_EQ(m.FindTaskByID(id)->Status(), dsCompleted);
    EXPECT_EQ(m.FindTaskByID(id)->DownloadedFileSize(), src.size());
    EXPECT_EQ(m.GetActiveCount(), 0);
    EXPECT_TRUE(log.AllOnMain());
}

// A partial file from an earlier run meets servers that do and do not resume, on the
// media port and on the plain listener (which can leave "Accept-Ranges" out entirely).
TEST_F(DownloadTaskTest, ResumeTable)
{
    struct Case {
        const char* name;
        std::string acceptRanges;
        bool ignoreRange;
        qint64 partial;   // bytes of the source already on disk; -1: a larger, foreign file
        bool expectRange; // the GET carries "Range: bytes=<partial>-"
        bool plainOnly;
    };
    const std::vector<Case> cases = {
        {"resume", "bytes", false, 150000, true, false},
        {"no-accept-ranges", "", false, 150000, false, true},
        {"accept-ranges-Bytes", "Bytes", false, 150000, false, false},
        {"accept-ranges-none", "none", false, 150000, false, false},
        {"range-answered-200", "bytes", true, 150000, true, false},
        {"local-larger", "bytes", false, -1, false, false},
    };
    TDownloadManager m;
    log.Bind(m);
    const qint64 size = 600000;
    for (bool plain : {false, true})
        for (const Case& c : cases) {
            if (c.plainOnly && !plain) continue;
            const QString name = QString::fromLatin1(c.name) + (plain ? "-plain.bin" : ".bin");
            SCOPED_TRACE(name.toStdString());
            fake::DownloadRoute r;
            r.acceptRanges = c.acceptRanges;
            r.ignoreRange = c.ignoreRange;
            r.chunk = 32 * 1024;
            const QByteArray src = Serve(name, size, r);
            // A foreign larger file, or the start of the source: a body appended at the
            // wrong place or an old byte left behind shows in the hash.
            const QByteArray local = c.partial >= 0 ? src.left(c.partial) : TestEnv::PatternBytes(size + 5000, 99);
            ASSERT_TRUE(TestEnv::WriteFile(Local(name), local));

            const qint32 id = m.AddDownload(plain ? PlainUrl(name) : Url(name), Local(name));
            ASSERT_GT(id, 0);
            m.StartDownload(id);
            ASSERT_TRUE(log.WaitEnd(id));
            ASSERT_EQ(log.Count("complete", id), 1)
                << (log.Count("error", id) ? log.Of("error", id)[0].message.toStdString() : "");
            EXPECT_EQ(FileSha256(Local(name)), Sha256(src));
            const auto heads = Requests(name, "HEAD");
            ASSERT_EQ(heads.size(), c.partial >= 0 ? 2u : 1u);
            const auto gets = Requests(name, "GET");
            ASSERT_EQ(gets.size(), 1u);
            EXPECT_EQ(gets[0].Header("range"), c.expectRange ? "bytes=" + std::to_string(c.partial) + "-" : "");
            EXPECT_EQ(m.FindTaskByID(id)->SupportsResume(), c.expectRange);
        }
}

TEST_F(DownloadTaskTest, ResumeReportsProgressFromTheOffset)
{
    fake::DownloadRoute r;
    r.chunk = 16 * 1024;
    r.chunkDelayMs = 40;
    const QByteArray src = Serve("slow.bin", 1000 + 16 * 1024 * 30, r);
    ASSERT_TRUE(TestEnv::WriteFile(Local("slow.bin"), src.left(1000)));
    TDownloadManager m;
    log.Bind(m);
    const qint32 id = Run(m, "slow.bin");
    ASSERT_EQ(log.Count("complete", id), 1);
    EXPECT_EQ(Requests("slow.bin", "GET")[0].Header("range"), "bytes=1000-");
    const auto progress = log.Of("progress", id);
    ASSERT_FALSE(progress.empty());
    EXPECT_GT(progress[0].downloaded, 1000);
    for (const Event& e : progress) EXPECT_EQ(e.total, src.size());
    EXPECT_EQ(FileSha256(Local("slow.bin")), Sha256(src));
}

TEST_F(DownloadTaskTest, LocalFileAlreadyCompleteNeedsNoRequest)
{
    const QByteArray src = Serve("done.bin", 40000);
    ASSERT_TRUE(TestEnv::WriteFile(Local("done.bin"), src));
    TDownloadManager m;
    log.Bind(m);
    const qint32 id = Run(m, "done.bin");
    EXPECT_EQ(log.Count("complete", id), 1);
    EXPECT_EQ(Requests("done.bin", "HEAD").size(), 1u);
    EXPECT_TRUE(Requests("done.bin", "GET").empty());
    EXPECT_EQ(FileSha256(Local("done.bin")), Sha256(src));
}

// Error replies after a good HEAD: the task fails with "<code> <reason>" and the
// partial file keeps exactly what it held.
TEST_F(DownloadTaskTest, ErrorReplyLeavesPartialFileUnchanged)
{
    TDownloadManager m;
    log.Bind(m);
    for (int status : {404, 416, 500}) {
        SCOPED_TRACE(status);
        const QString name = QStringLiteral("e%1.bin").arg(status);
        fake::DownloadRoute r;
        r.getStatus = status;
        const QByteArray src = Serve(name, 100000, r);
        const QByteArray partial = src.left(30000);
        ASSERT_TRUE(TestEnv::WriteFile(Local(name), partial));
        const qint32 id = Run(m, name);
        ASSERT_EQ(log.Count("error", id), 1);
        EXPECT_EQ(log.Count("complete", id), 0);
        EXPECT_TRUE(log.Of("error", id)[0].message.startsWith(QString::number(status) + " "))
            << log.Of("error", id)[0].message.toStdString();
        EXPECT_EQ(FileSha256(Local(name)), Sha256(partial));
        EXPECT_EQ(m.FindTaskByID(id)->Status(), dsError);
    }
    EXPECT_EQ(log.Of("error")[0].message, QStringLiteral("404 Not Found"));
}

TEST_F(DownloadTaskTest, CutBodyFails)
{
    fake::DownloadRoute r;
    r.cutAfter = 70000;
    r.chunk = 10000;
    const QByteArray src = Serve("cut.bin", 200000, r);
    TDownloadManager m;
    log.Bind(m);
    const qint32 id = Run(m, "cut.bin");
    ASSERT_EQ(log.Count("error", id), 1);
    EXPECT_EQ(log.Count("complete", id), 0);
    EXPECT_FALSE(log.Of("error", id)[0].message.isEmpty());
    // What arrived is kept for a later resume, and it is the start of the source.
    const QByteArray kept = TestEnv::ReadFile(Local("cut.bin"));
    EXPECT_EQ(kept.size(), 70000);
    EXPECT_EQ(Sha256(kept), Sha256(src.left(kept.size())));

    // The next task resumes from there and completes the file.
    Script("cut.bin", fake::DownloadRoute{});
    const qint32 id2 = Run(m, "cut.bin");
    EXPECT_EQ(log.Count("complete", id2), 1);
    EXPECT_EQ(Requests("cut.bin", "GET").back().Header("range"), "bytes=70000-");
    EXPECT_EQ(FileSha256(Local("cut.bin")), Sha256(src));
}

TEST_F(DownloadTaskTest, ShortBodyWithinItsOwnLengthFails)
{
    // The HEAD names the full size, the GET delivers a complete but shorter reply (the
    // file changed between the two): never a completion.
    const QByteArray src = Serve("short.bin", 50000);
    TDownloadManager m;
    log.Bind(m);
    const qint32 id = m.AddDownload(Url("short.bin"), Local("short.bin"));
    ASSERT_GT(id, 0);
    Serve("short.bin", 20000);
    m.StartDownload(id);
    ASSERT_TRUE(log.WaitEnd(id));
    EXPECT_EQ(log.Count("complete", id), 0);
    ASSERT_EQ(log.Count("error", id), 1);
    EXPECT_TRUE(log.Of("error", id)[0].message.contains("20000")) << log.Of("error", id)[0].message.toStdString();
}

TEST_F(DownloadTaskTest, StalledTransferStoppedByTheUser)
{
    fake::DownloadRoute r;
    r.holdAfter = 100000;
    r.chunk = 20000;
    const QByteArray src = Serve("stall.bin", 400000, r);
    TDownloadManager m;
    log.Bind(m);
    const qint32 id = m.AddDownload(Url("stall.bin"), Local("stall.bin"));
    ASSERT_GT(id, 0);
    m.StartDownload(id);
    ASSERT_TRUE(log.WaitFor("start", id));
    ASSERT_TRUE(WaitOnMain([&] { return Received(m, id) >= 100000; }, 20000, true));

    QElapsedTimer t;
    t.start();
    m.StopDownload(id);
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(log.Count("paused", id), 1);
    EXPECT_EQ(m.FindTaskByID(id), nullptr);
    WaitOnMain([] { return false; }, 300, true);
    EXPECT_EQ(log.Count("complete", id) + log.Count("error", id), 0);
    const QByteArray kept = TestEnv::ReadFile(Local("stall.bin"));
    EXPECT_EQ(kept.size(), 100000);
    EXPECT_EQ(Sha256(kept), Sha256(src.left(100000)));
}

TEST_F(DownloadTaskTest, SilentServerEndsTheTransfer)
{
    DownloadTimeouts().StallMs = 1500;
    fake::DownloadRoute r;
    r.holdAfter = 50000;
    Serve("silent.bin", 200000, r);
    TDownloadManager m;
    log.Bind(m);
    QElapsedTimer t;
    t.start();
    const qint32 id = Run(m, "silent.bin");
    ASSERT_EQ(log.Count("error", id), 1);
    EXPECT_EQ(log.Of("error", id)[0].message, QStringLiteral("1.5 秒内没有收到任何数据，下载已中止"));
    EXPECT_GE(t.elapsed(), 1400);
    EXPECT_EQ(FileSize(Local("silent.bin")), 50000);
    EXPECT_EQ(m.GetActiveCount(), 0);
}

// The progress steps keep the spacing the speed asks for: 500 ms before the first and
// below 1 KiB/s, 400 ms up to 1 MiB/s, 300 ms above; the speed is the mean of the last
// five samples.
TEST_F(DownloadTaskTest, ThrottledProgressKeepsItsSpacing)
{
    fake::DownloadRoute r;
    r.chunk = 16 * 1024;
    r.chunkDelayMs = 40; // about 400 KB/s
    const QByteArray src = Serve("throttle.bin", 16 * 1024 * 90, r);
    TDownloadManager m;
    log.Bind(m);
    const qint32 id = Run(m, "throttle.bin", 30000);
    ASSERT_EQ(log.Count("complete", id), 1);
    EXPECT_EQ(FileSha256(Local("throttle.bin")), Sha256(src));

    const auto start = log.Of("start", id);
    const auto progress = log.Of("progress", id);
    ASSERT_EQ(start.size(), 1u);
    ASSERT_GE(progress.size(), 4u);
    EXPECT_GE(progress[0].ms - start[0].ms, 500);
    for (size_t i = 1; i < progress.size(); ++i) {
        const double prevSpeed = progress[i - 1].speed;
        const qint64 interval = prevSpeed < 1024 ? 500 : (prevSpeed > 1048576 ? 300 : 400);
        EXPECT_GE(progress[i].ms - progress[i - 1].ms, interval) << "step " << i;
        EXPECT_GE(progress[i].downloaded, progress[i - 1].downloaded);
        EXPECT_EQ(progress[i].total, src.size());
    }
    // Five-sample mean: the first steps ramp up (unwritten slots count as 0).
    EXPECT_LT(progress[0].speed, progress[3].speed);
    EXPECT_GT(progress.back().speed, 100 * 1024);
    EXPECT_LT(progress.back().speed, 2 * 1024 * 1024);
}

TEST_F(DownloadTaskTest, RemovedMidTransferReportsNothingAndKeepsBytes)
{
    fake::DownloadRoute r;
    r.chunk = 16 * 1024;
    r.chunkDelayMs = 30;
    const QByteArray src = Serve("rm.bin", 2000000, r);
    TDownloadManager m;
    log.Bind(m);
    const qint32 id = m.AddDownload(Url("rm.bin"), Local("rm.bin"));
    m.StartDownload(id);
    ASSERT_TRUE(WaitOnMain([&] { return Received(m, id) >= 100000; }, 20000, true));
    const size_t before = log.Size();
    QElapsedTimer t;
    t.start();
    m.RemoveDownload(id);
    EXPECT_LT(t.elapsed(), 1000);
    WaitOnMain([] { return false; }, 300, true);
    EXPECT_EQ(log.Size(), before); // no event at all, not even a queued progress step
    EXPECT_EQ(m.FindTaskByID(id), nullptr);
    const QByteArray kept = TestEnv::ReadFile(Local("rm.bin"));
    EXPECT_GE(kept.size(), 100000);
    EXPECT_LT(kept.size(), src.size());
    EXPECT_EQ(Sha256(kept), Sha256(src.left(kept.size())));
}

TEST_F(DownloadTaskTest, SavePathMustLieInsideTheDownloadFolder)
{
    Serve("a.bin", 1000);
    TDownloadManager m;
    log.Bind(m);
    const QString outside = TestEnv::MakeTempDir("outside") + "/a.bin";
    for (const QString& path : {outside, folder + "/../a.bin", folder, QString()}) {
        EXPECT_EQ(m.AddDownload(Url("a.bin"), path), -1) << path.toStdString();
        EXPECT_TRUE(log.All().back().message.startsWith(QStringLiteral("保存位置不在下载文件夹内")));
    }
    EXPECT_TRUE(server->Requests("media", "/dl/a.bin").empty());
    EXPECT_FALSE(QFile::exists(outside));

    // A folder inside the download folder is fine.
    ASSERT_TRUE(QDir().mkpath(folder + "/g1/p1"));
    const qint32 id = m.AddDownload(Url("a.bin"), folder + "/g1/p1/a.bin");
    ASSERT_GT(id, 0);
    m.StartDownload(id);
    ASSERT_TRUE(log.WaitEnd(id));
    EXPECT_EQ(log.Count("complete", id), 1);
}

TEST_F(DownloadTaskTest, UrlIsPercentEncoded)
{
    const QByteArray src = Serve(QStringLiteral("电影 第1集.bin"), 3000);
    TDownloadManager m;
    log.Bind(m);
    const QString raw = QString::fromStdString(server->MediaBase()) + QStringLiteral("/dl/电影 第1集.bin");
    const qint32 id = m.AddDownload(raw, Local("ep1.bin"));
    ASSERT_GT(id, 0);
    EXPECT_EQ(m.FindTaskByID(id)->URL(),
              QString::fromStdString(server->MediaBase()) + "/dl/%E7%94%B5%E5%BD%B1%20%E7%AC%AC1%E9%9B%86.bin");
    // An address that is already encoded is not encoded twice.
    const qint32 id2 = m.AddDownload(m.FindTaskByID(id)->URL(), Local("ep1b.bin"));
    ASSERT_GT(id2, 0);
    EXPECT_EQ(m.FindTaskByID(id2)->URL(), m.FindTaskByID(id)->URL());
    m.StartDownload(id);
    ASSERT_TRUE(log.WaitEnd(id));
    EXPECT_EQ(FileSha256(Local("ep1.bin")), Sha256(src));
}

namespace {

// A listener on another loopback address, to show that nothing ever reaches it.
// A listener that answers nothing: on 127.0.0.2 (another host), or on another port of
// 127.0.0.1.
struct OtherHost {
    int fd = -1;
    int port = 0;
    explicit OtherHost(uint32_t address = 0x7F000002)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(address);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) return;
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~OtherHost() { ::close(fd); }
    bool Contacted() const
    {
        const int c = ::accept(fd, nullptr, nullptr);
        if (c >= 0) ::close(c);
        return c >= 0;
    }
};

} // namespace

// Redirects are followed, at most five, and only on the media server the task was given
// (its scheme, address and port); a redirect elsewhere fails the task before it is built.
TEST_F(DownloadTaskTest, RedirectsStayOnTheMediaServer)
{
    const QByteArray src = Serve("real.bin", 70000);
    OtherHost other;
    ASSERT_GT(other.port, 0);
    OtherHost otherPort(0x7F000001);
    ASSERT_GT(otherPort.port, 0);
    const QString base = QString::fromStdString(server->MediaBase());
    auto redirect = [](const QString& to) {
        fake::DownloadRoute r;
        r.redirectTo = to.toStdString();
        return r;
    };
    // A chain of n redirects ending at real.bin: hop0 -> hop1 -> ... -> real.bin.
    auto chain = [&](const QString& prefix, int n) {
        for (int i = 0; i < n; ++i)
            Script(QStringLiteral("%1%2.bin").arg(prefix).arg(i),
                   redirect(i + 1 < n ? QStringLiteral("/dl/%1%2.bin").arg(prefix).arg(i + 1) : "/dl/real.bin"));
        return prefix + QStringLiteral("0.bin");
    };
    Script("abs.bin", redirect(base + "/dl/real.bin"));
    Script("far.bin", redirect(QStringLiteral("http://127.0.0.2:%1/dl/real.bin").arg(other.port)));
    Script("named.bin", redirect(QStringLiteral("http://localhost:%1/dl/real.bin").arg(server->MediaPort())));
    Script("ftp.bin", redirect("ftp://127.0.0.1/dl/real.bin"));
    Script("port.bin", redirect(QStringLiteral("http://127.0.0.1:%1/dl/real.bin").arg(otherPort.port)));
    Script("https.bin", redirect(QStringLiteral("https://127.0.0.1:%1/dl/real.bin").arg(server->MediaPort())));

    struct Case {
        QString name;
        bool completes;
        const char* message; // part of the failure
    };
    const Case cases[] = {
        {chain("one", 1), true, ""},
        {"abs.bin", true, ""},
        {chain("five", 5), true, ""},
        {chain("six", 6), false, "Too many redirects"},
        {"far.bin", false, "Redirect refused"},
        {"named.bin", false, "Redirect refused"},
        {"ftp.bin", false, "Redirect refused"},
        {"port.bin", false, "Redirect refused"},
        {"https.bin", false, "Redirect refused"},
    };
    TDownloadManager m;
    log.Bind(m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString local = Local("got-" + c.name);
        const qint32 id = m.AddDownload(Url(c.name), local);
        if (!c.completes) {
            EXPECT_EQ(id, -1);
            ASSERT_FALSE(log.All().empty());
            EXPECT_TRUE(log.All().back().message.contains(c.message)) << log.All().back().message.toStdString();
            EXPECT_FALSE(QFileInfo::exists(local));
            continue;
        }
        ASSERT_GT(id, 0);
        m.StartDownload(id);
        ASSERT_TRUE(log.WaitEnd(id));
        ASSERT_EQ(log.Count("complete", id), 1) << (log.Count("error", id) ? log.Of("error", id)[0].message.toStdString() : "");
        EXPECT_EQ(FileSha256(local), Sha256(src));
    }
    EXPECT_FALSE(other.Contacted());
    EXPECT_FALSE(otherPort.Contacted());
}

// A reply larger than the probed size fails as soon as it passes that size, with
// nothing of it left under the file's name: a new file goes away, a resumed one goes
// back to the part it held.
TEST_F(DownloadTaskTest, ABodyLargerThanAnnouncedFailsAtOnce)
{
    struct Case {
        const char* name;
        bool getLength;   // the GET announces its (too large) length, else it is chunked
        qint64 partial;   // bytes on disk before the task
    };
    const Case cases[] = {
        {"chunked.bin", false, 0},
        {"announced.bin", true, 0},
        {"resumed.bin", false, 400},
    };
    TDownloadManager m;
    log.Bind(m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::DownloadRoute r;
        r.getExtra = 30 * 1024 * 1024;
        r.getLength = c.getLength;
        r.chunk = 64 * 1024;
        const QByteArray src = Serve(c.name, 1000, r);
        if (c.partial > 0) {
            ASSERT_TRUE(TestEnv::WriteFile(Local(c.name), src.left(c.partial)));
        }
        const long long sentBefore = routes->BytesSent();
        const qint32 id = Run(m, c.name);
        ASSERT_EQ(log.Count("error", id), 1);
        EXPECT_EQ(log.Count("complete", id), 0);
        EXPECT_TRUE(log.Of("error", id)[0].message.contains(U("超过了文件的大小"))) << log.Of("error", id)[0].message.toStdString();
        if (c.partial > 0)
            EXPECT_EQ(FileSha256(Local(c.name)), Sha256(src.left(c.partial)));
        else
            EXPECT_FALSE(QFileInfo::exists(Local(c.name)));
        // It stopped long before the 30 MiB were sent.
        EXPECT_TRUE(WaitOnMain([&] { return routes->ActiveBodies() == 0; }, 5000, true));
        EXPECT_LT(routes->BytesSent() - sentBefore, 16LL * 1024 * 1024);
    }
}
