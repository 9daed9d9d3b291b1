// Downloads and the reachability probe against the fake companion server on loopback.
#include "uHttpClient.h"
#include "uProLib.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uQLog.h"

#include "DiskFullTestUtil.h"
#include "FakeServer.h"
#include "ReadOnlyFolder.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <memory>
#include <thread>
#include <map>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tests DownloadURLFile, DownloadSubtitles and CheckURLReachable against a fake server on loopback
// that serves a temporary media folder and can be told, per path, to misbehave. Each test gets a
// fresh fixture: its own log file, a media folder of known files, a started server, HLS settings
// pointing at that server's media and API ports, and a target folder path that does not exist yet.
// A test injects faults with SetMediaFault, makes the fetch, then checks the returned path, the
// file contents and modes, the new tail of the log, and the requests the server recorded. The
// server keeps recording requests across calls, so ClearRequests comes before any fetch whose
// request count is checked.
unsigned Mode(const QString& path)
{
    struct stat st {};
    // A failed stat gives 0, so a missing path fails the mode comparison instead of raising an
    // error.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    // Keeps only the nine permission bits and drops the file type, so a regular file with st_mode
    // 0100600 gives 0600.
    return st.st_mode & 0777;
}

// Sets only the kind. Other fields keep the initial values from fake::Fault's declaration, and
// callers set status, body, times and similar fields afterwards.
fake::Fault MakeFault(fake::FaultKind kind)
{
    fake::Fault f;
    f.kind = kind;
    return f;
}

class Download : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitAppPaths();
        // Each test writes to its own log. Tests take the log size before a call and read from
        // that offset, so they see only the entries that call wrote.
        m_log = TestEnv::MakeTempDir("log") + "/test.log";
        SetupLogFile(m_log);
        m_media = TestEnv::MakeTempDir("media");
        QDir().mkpath(m_media + "/subs");
        // Builds 5000 bytes of cycling letters (i=0 gives 'a', i=25 'z', i=26 'a' again). This
        // size sets the numbers used later: a cut after 1000 bytes, a 1000-byte limit that fails,
        // and a 5000-byte limit that passes exactly.
        for (int i = 0; i < 5000; ++i) m_big.append(char('a' + i % 26));
        // The CRLF line ends let the byte-for-byte comparison show that a download does not
        // convert line endings.
        ASSERT_TRUE(TestEnv::WriteFile(m_media + "/subs/a.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n"));
        ASSERT_TRUE(TestEnv::WriteFile(m_media + "/subs/b.srt", "b"));
        // The percent-encoded name used by the decoding and subtitle-list tests maps to this file.
        ASSERT_TRUE(TestEnv::WriteFile(m_media + QString::fromUtf8("/subs/字幕.srt"), "zh"));
        ASSERT_TRUE(TestEnv::WriteFile(m_media + "/big.bin", m_big));
        // The server has to be started before its ports are read into the settings below.
        m_server = std::make_unique<fake::FakeServer>(m_media.toStdString());
        ASSERT_TRUE(m_server->Start());
        // Fetches given a bare server path build their URL from these HLS settings.
        // FreeProSettings in TearDown resets them, so a test that changes the server does not
        // affect the next test.
        TProSettings_HLS* hls = ProSettings()->HLS();
        hls->SetServer("127.0.0.1");
        hls->SetPort_HLS(QString::number(m_server->MediaPort()));
        hls->SetPort_API(QString::number(m_server->ApiPort()));
        // Only the parent is created. DownloadURLFile has to create files itself, including any
        // missing intermediate folders.
        m_target = TestEnv::MakeTempDir("dl") + "/files";
    }
    void TearDown() override
    {
        m_server->Stop();
        FreeProSettings();
    }
    // Appends the path to the media base. Media("") gives the base with no path at all, which one
    // failure case relies on.
    QString Media(const QString& path) const { return QString::fromStdString(m_server->MediaBase()) + path; }
    QString LogText() const { return QString::fromUtf8(TestEnv::ReadFile(m_log)); }
    QStringList TargetFiles() const
    {
        // Includes hidden entries, so a leftover temporary file whose name starts with a dot would
        // still break the expected list.
        return QDir(m_target).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QString m_log, m_media, m_target;
    QByteArray m_big;
    std::unique_ptr<fake::FakeServer> m_server;
};

TEST_F(Download, SavesAWholeReplyOwnerOnly)
{
    // Neither level of this folder exists yet. The checks below show each created level gets 0700
    // and the file gets 0600.
    const QString folder = m_target + "/new/nested";
    const QString path = DownloadURLFile(Media("/subs/a.srt"), folder);
    ASSERT_EQ(path, folder + "/a.srt");
    EXPECT_EQ(TestEnv::ReadFile(path), TestEnv::ReadFile(m_media + "/subs/a.srt"));
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(Mode(m_target + "/new"), 0700u);
    EXPECT_EQ(Mode(folder), 0700u);

    // A server path comes from the media server; an existing file is replaced.
    ASSERT_TRUE(TestEnv::WriteFile(folder + "/big.bin", "old"));
    // A name without a leading slash resolves against the media server root, and the "old" file is
    // overwritten with the full 5000 bytes.
    EXPECT_EQ(DownloadURLFile("big.bin", folder), folder + "/big.bin");
    EXPECT_EQ(TestEnv::ReadFile(folder + "/big.bin"), m_big);
    // A trailing slash on the folder does not produce a doubled separator in the returned path.
    EXPECT_EQ(DownloadURLFile("/subs/b.srt", folder + "/"), folder + "/b.srt");
    // The three files are a.srt, big.bin and b.srt.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no temporary files left";
}

TEST_F(Download, PercentEncodedChineseNameIsDecoded)
{
    const QString path = DownloadURLFile(Media("/subs/%E5%AD%97%E5%B9%95.srt"), m_target);
    EXPECT_EQ(path, m_target + QString::fromUtf8("/字幕.srt"));
    EXPECT_EQ(TestEnv::ReadFile(path), "zh");
}

// A folder nothing can be written to (a read-only data folder): a file an earlier run
// kept there is what the fetch gives, unchanged; a file that is not there is no success.
TEST_F(Download, AReadOnlyFolderGivesTheCopyAlreadyThere)
{
    // The first fetch creates the folder and the file, so the read-only state is applied to an
    // existing folder.
    ASSERT_EQ(DownloadURLFile(Media("/subs/b.srt"), m_target), m_target + "/b.srt");
    ASSERT_TRUE(TestEnv::WriteFile(m_target + "/b.srt", "kept by an earlier run"));
    TReadOnlyFolder readOnly(m_target);
    // If TReadOnlyFolder cannot take effect, the test is skipped rather than failed.
    if (!readOnly.Active()) GTEST_SKIP() << "the folder cannot be made read-only here";
    EXPECT_EQ(DownloadURLFile(Media("/subs/b.srt"), m_target), m_target + "/b.srt");
    EXPECT_EQ(TestEnv::ReadFile(m_target + "/b.srt"), "kept by an earlier run");
    // a.srt was never saved here, and the folder cannot take a new file, so the result is "".
    EXPECT_EQ(DownloadURLFile(Media("/subs/a.srt"), m_target), "");
    EXPECT_EQ(TargetFiles(), QStringList{"b.srt"});
}

TEST_F(Download, FailuresKeepNothingAndAreLogged)
{
    QDir().mkpath(m_target);
    // These files share names with fetches that fail below. Their "keep" contents prove that a
    // failed fetch never replaces them.
    ASSERT_TRUE(TestEnv::WriteFile(m_target + "/missing.srt", "keep"));
    ASSERT_TRUE(TestEnv::WriteFile(m_target + "/big.bin", "keep"));
    // The server cuts big.bin after 1000 of its 5000 bytes.
    m_server->SetMediaFault("/big.bin", [] {
        fake::Fault f = MakeFault(fake::FaultKind::CutBody);
        f.cutAfter = 1000;
        return f;
    }());
    // An error status arrives with an HTML body. That body must not be saved as the file.
    m_server->SetMediaFault("/err.srt", [] {
        fake::Fault f = MakeFault(fake::FaultKind::Status);
        f.status = 500;
        f.body = "<html>server error</html>";
        return f;
    }());

    struct Case {
        const char* what;
        QString url;
        const char* logged;
    };
    // Each case pairs a URL with a substring that its log entry has to contain.
    const Case cases[] = {
        {"404 with its page", Media("/missing.srt"), "Error=HTTP 404"},
        {"500 with a body", Media("/err.srt"), "Error=HTTP 500"},
        {"cut body", Media("/big.bin"), "big.bin, Error="},
        {"trailing slash", Media("/subs/"), "usable file name"},
        {"no path at all", Media(""), "usable file name"},
        {"traversal", Media("/subs/%2E%2E%2Fx"), "usable file name"},
        {"dot-dot", Media("/subs/%2E%2E"), "usable file name"},
        {"backslash", Media("/subs/a%5Cb.srt"), "usable file name"},
        {"CR LF in the name", Media("/subs/a%0D%0Ab.srt"), "usable file name"},
        {"undecodable name", Media("/subs/%FF.srt"), "usable file name"},
        {"file URL", "file://" + m_media + "/subs/a.srt", "only http and https"},
        {"ftp URL", "ftp://127.0.0.1/a.srt", "only http and https"},
        {"refused", QStringLiteral("http://127.0.0.1:%1/a.srt").arg(TestEnv::ClosedPort()), "a.srt, Error="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = LogText().size();
        EXPECT_EQ(DownloadURLFile(c.url, m_target), "");
        const QString entry = LogText().mid(before);
        EXPECT_TRUE(entry.contains("[ERROR]:DownloadURLFile, URL=")) << entry.toStdString();
        EXPECT_TRUE(entry.contains(c.logged)) << entry.toStdString();
    }
    EXPECT_EQ(TestEnv::ReadFile(m_target + "/missing.srt"), "keep");
    EXPECT_EQ(TestEnv::ReadFile(m_target + "/big.bin"), "keep");
    // Exactly the two prepared files remain: no partial downloads and no temporary files.
    EXPECT_EQ(TargetFiles(), QStringList({"big.bin", "missing.srt"}));
    // The decoded traversal names would point outside the folder. Neither place gets a file.
    EXPECT_FALSE(QFileInfo::exists(m_target + "/x"));
    EXPECT_FALSE(QFileInfo::exists(TestEnv::HomeDir() + "/x"));
    // Names that fail the check never cause a request.
    EXPECT_TRUE(m_server->Requests("media", "/subs/../x").empty());
    // No request that reached the server carried "..", so rejected names were never sent.
    for (const auto& r : m_server->Requests()) EXPECT_EQ(r.path.find(".."), std::string::npos) << r.path;
}

TEST_F(Download, UnresolvedServerSendsNothing)
{
    // The .invalid domain never resolves, so a server path built from the settings cannot be sent
    // anywhere.
    ProSettings()->HLS()->SetServer("nas.invalid");
    m_server->ClearRequests();
    EXPECT_EQ(DownloadURLFile("subs/a.srt", m_target), "");
    EXPECT_EQ(DownloadURLFile(QStringLiteral("http://0.0.0.0:%1/subs/a.srt").arg(m_server->MediaPort()), m_target), "");
    EXPECT_TRUE(LogText().contains("not resolved"));
    // Neither refused address reached the fake server.
    EXPECT_TRUE(m_server->Requests().empty());
    EXPECT_FALSE(CheckURLReachable(QStringLiteral("http://0.0.0.0:%1/AppDocPath/Options.xml").arg(m_server->MediaPort())));
    EXPECT_TRUE(m_server->Requests().empty());
}

TEST_F(Download, SubtitlesListGivesThePathOfTheFirstLine)
{
    const QString prefix = Media("/subs/");
    // CRLF and bare LF both separate lines. The return value is the first line's saved path, and
    // the other lines are downloaded too.
    EXPECT_EQ(DownloadSubtitles(prefix, "a.srt\r\nb.srt\n%E5%AD%97%E5%B9%95.srt\n", m_target), m_target + "/a.srt");
    EXPECT_TRUE(QFileInfo::exists(m_target + "/b.srt"));
    EXPECT_TRUE(QFileInfo::exists(m_target + QString::fromUtf8("/字幕.srt")));
    EXPECT_EQ(DownloadSubtitles(prefix, "", m_target), "");

    // A first line that fails gives "", the others are still fetched.
    QFile::remove(m_target + "/b.srt");
    // A bare CR is also a separator. missing.srt fails, so the result is "", yet b.srt is fetched
    // again.
    EXPECT_EQ(DownloadSubtitles(prefix, "missing.srt\rb.srt", m_target), "");
    EXPECT_TRUE(QFileInfo::exists(m_target + "/b.srt"));
}

// A list the server repeats names in, or that names thousands of files, is fetched once
// per name and no further than a movie's worth of files; a cancelled list fetches nothing.
TEST_F(Download, SubtitlesListIsFetchedOncePerNameAndBounded)
{
    const QString prefix = Media("/subs/");
    // Counts media-server requests per path under /subs/. rfind with position 0 is a starts-with
    // test.
    auto subtitleGets = [&] {
        std::map<std::string, int> byPath;
        for (const auto& r : m_server->Requests())
            if (r.server == "media" && r.path.rfind("/subs/", 0) == 0) ++byPath[r.path];
        return byPath;
    };

    m_server->ClearRequests();
    // Five lines name two files, and each file is requested exactly once.
    EXPECT_EQ(DownloadSubtitles(prefix, "a.srt\nb.srt\na.srt\nb.srt\na.srt\n", m_target), m_target + "/a.srt");
    EXPECT_EQ(subtitleGets(), (std::map<std::string, int>{{"/subs/a.srt", 1}, {"/subs/b.srt", 1}}));

    QStringList many;
    // Builds 20000 lines naming 5000 distinct zero-padded names, each repeated four times (i=7 and
    // i=5007 both give s00007.srt). These files do not exist on the server, but their requests are
    // still counted.
    for (int i = 0; i < 20000; ++i) many << QStringLiteral("s%1.srt").arg(i % 5000, 5, 10, QChar('0'));
    m_server->ClearRequests();
    const qsizetype before = LogText().size();
    DownloadSubtitles(prefix, "a.srt\n" + many.join('\n'), m_target);
    const auto gets = subtitleGets();
    // Exactly kMaxSubtitleFiles distinct paths are requested, and a.srt from the first line is
    // among them.
    EXPECT_EQ(int(gets.size()), kMaxSubtitleFiles);
    EXPECT_EQ(gets.count("/subs/a.srt"), 1u) << "the first line comes first";
    for (const auto& [path, n] : gets) EXPECT_EQ(n, 1) << path;
    const QString logged = LogText().mid(before);
    // The limit notice is logged once per list, not once per skipped name.
    EXPECT_EQ(logged.count(QStringLiteral("只下载前 64 个")), 1) << logged.toStdString();

    // A token cancelled before the call stops the list before any request is made.
    auto cancel = std::make_shared<THttpCancel>();
    cancel->Cancel();
    m_server->ClearRequests();
    EXPECT_EQ(DownloadSubtitles(prefix, "a.srt\nb.srt", m_target, cancel), "");
    EXPECT_TRUE(subtitleGets().empty());
}

TEST_F(Download, CheckURLReachable)
{
    const std::string probePath = fake::kReachabilityPath;
    const QString probe = QString::fromStdString(probePath);
    EXPECT_TRUE(CheckURLReachable(Media(probe)));
    // Exactly one request is made, so the probe does no retries on success.
    EXPECT_EQ(m_server->Requests("media", probePath).size(), 1u);
    // The probe goes to the port in the URL: the API port does not answer it.
    EXPECT_FALSE(CheckURLReachable(QString::fromStdString(m_server->ApiBase()) + probe));
    EXPECT_FALSE(CheckURLReachable(QStringLiteral("http://127.0.0.1:%1").arg(TestEnv::ClosedPort()) + probe));
    EXPECT_FALSE(CheckURLReachable("file://" + m_media + "/subs/a.srt"));

    fake::Fault notFound = MakeFault(fake::FaultKind::Status);
    notFound.status = 404;
    notFound.body = "<html>not here</html>";
    // With times set to 1, the fault applies to one request only. The next probe succeeds, which
    // shows no earlier result is reused.
    notFound.times = 1;
    m_server->SetMediaFault(probePath, notFound);
    EXPECT_FALSE(CheckURLReachable(Media(probe)));
    EXPECT_TRUE(CheckURLReachable(Media(probe)));

    // Another 2xx is not 200.
    fake::Fault empty = MakeFault(fake::FaultKind::Status);
    // A 204 fails the probe, so only status 200 counts as reachable.
    empty.status = 204;
    empty.body = "";
    empty.times = 1;
    m_server->SetMediaFault(probePath, empty);
    EXPECT_FALSE(CheckURLReachable(Media(probe)));

    // A server that accepts and never answers ends at the read time-out.
    fake::Fault hang = MakeFault(fake::FaultKind::Hang);
    hang.times = 1;
    m_server->SetMediaFault(probePath, hang);
    EXPECT_FALSE(CheckURLReachable(Media(probe)));
}

// A write that fails on a full disk is no success: nothing is returned, the file that
// was there stays, and the error is logged.
TEST_F(Download, AFailedWriteIsNoSuccess)
{
    QDir().mkpath(m_target);
    ASSERT_TRUE(TestEnv::WriteFile(m_target + "/big.bin", "keep"));
    // FreshLog gives a separate log, and this test reads its error from that log rather than from
    // m_log.
    const QString log = disktest::FreshLog();
    // Starting from "unset" separates a returned "" from a call that never assigned the path.
    QString path = "unset";
    {
        // The 2048-byte limit sits below big.bin's 5000 bytes, so the write fails partway. The
        // limit ends with this block, before the checks run.
        disktest::TFileSizeLimit full(2048);
        path = DownloadURLFile(Media("/big.bin"), m_target);
    }
    EXPECT_EQ(path, "");
    EXPECT_EQ(TestEnv::ReadFile(m_target + "/big.bin"), "keep");
    EXPECT_EQ(TargetFiles(), QStringList{"big.bin"});
    const QString text = QString::fromUtf8(TestEnv::ReadFile(log));
    EXPECT_TRUE(text.contains("[ERROR]:DownloadURLFile, URL=")) << text.toStdString();
    EXPECT_TRUE(text.contains("big.bin")) << text.toStdString();
}

// A raw space and other characters that are not valid percent-encoding are encoded; an
// encoded name is not encoded twice.
TEST_F(Download, RawCharactersAreEncoded)
{
    ASSERT_TRUE(TestEnv::WriteFile(m_media + "/subs/a b#1.srt", "spaced"));
    // The lone '%' in this name is not valid percent-encoding, so the client must encode it as
    // %25.
    ASSERT_TRUE(TestEnv::WriteFile(m_media + "/subs/100%.srt", "percent"));
    struct Case {
        QString url;
        const char* name;
        const char* content;
        const char* sent; // the path as it reached the server
    };
    // A raw space and '#' are encoded, an already-encoded path is sent unchanged, and a stray '%'
    // is encoded both in a bare path and in a full URL.
    const Case cases[] = {
        {"/subs/a b#1.srt", "a b#1.srt", "spaced", "/subs/a%20b%231.srt"},
        {"/subs/a%20b%231.srt", "a b#1.srt", "spaced", "/subs/a%20b%231.srt"},
        {"/subs/100%.srt", "100%.srt", "percent", "/subs/100%25.srt"},
        {Media("/subs/100%.srt"), "100%.srt", "percent", "/subs/100%25.srt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        m_server->ClearRequests();
        const QString path = DownloadURLFile(c.url, m_target);
        EXPECT_EQ(path, m_target + "/" + QString::fromUtf8(c.name));
        EXPECT_EQ(TestEnv::ReadFile(path), c.content);
        ASSERT_EQ(m_server->Requests().size(), 1u);
        // target is the raw request target the server received, before any decoding.
        EXPECT_EQ(m_server->Requests()[0].target, c.sent);
    }
}

// Redirects: followed on the media server (at most five), refused to any other host, to
// another port of its address (where a server holds the same files) and to another scheme;
// a server path that tries to name another host stays on the media server.
TEST_F(Download, RedirectsAndPathsStayOnTheMediaServer)
{
    // A second server over the same folder, so a followed redirect to its port would succeed and
    // show up in its request list.
    fake::FakeServer otherPort(m_media.toStdString());
    ASSERT_TRUE(otherPort.Start());
    auto redirect = [](const std::string& to) {
        fake::Fault f = MakeFault(fake::FaultKind::Redirect);
        f.location = to;
        return f;
    };
    // hop0 leads to hop1 and on through hop5, which points to /subs/a.srt. Starting at hop1 takes
    // five redirects; starting at hop0 takes six.
    for (int i = 0; i < 6; ++i)
        m_server->SetMediaFault("/hop" + std::to_string(i) + ".srt",
                                redirect(i < 5 ? "/hop" + std::to_string(i + 1) + ".srt" : "/subs/a.srt"));
    // An absolute URL back to the same host and port is allowed.
    m_server->SetMediaFault("/abs.srt", redirect(m_server->MediaBase() + "/subs/b.srt"));
    m_server->SetMediaFault("/far.srt", redirect("http://127.0.0.2:" + std::to_string(m_server->MediaPort()) + "/subs/a.srt"));
    // localhost is refused even though it names this machine, because the host differs from the
    // configured 127.0.0.1.
    m_server->SetMediaFault("/named.srt", redirect("http://localhost:" + std::to_string(m_server->MediaPort()) + "/subs/a.srt"));
    m_server->SetMediaFault("/port.srt", redirect("http://127.0.0.1:" + std::to_string(otherPort.MediaPort()) + "/subs/a.srt"));
    m_server->SetMediaFault("/https.srt", redirect("https://127.0.0.1:" + std::to_string(m_server->MediaPort()) + "/subs/a.srt"));

    // The saved name comes from the requested URL, not from the file the redirects end at.
    EXPECT_EQ(DownloadURLFile("/hop1.srt", m_target), m_target + "/hop1.srt") << "five redirects";
    EXPECT_EQ(TestEnv::ReadFile(m_target + "/hop1.srt"), TestEnv::ReadFile(m_media + "/subs/a.srt"));
    EXPECT_EQ(DownloadURLFile(Media("/abs.srt"), m_target), m_target + "/abs.srt");
    EXPECT_EQ(TestEnv::ReadFile(m_target + "/abs.srt"), "b");
    for (const char* refused : {"/hop0.srt", "/far.srt", "/named.srt", "/port.srt", "/https.srt"}) {
        SCOPED_TRACE(refused);
        const qsizetype before = LogText().size();
        EXPECT_EQ(DownloadURLFile(refused, m_target), "");
        EXPECT_TRUE(LogText().mid(before).contains("redirect", Qt::CaseInsensitive)) << LogText().mid(before).toStdString();
    }
    EXPECT_TRUE(otherPort.Requests().empty()) << "the redirect to another port was followed";
    m_server->ClearRequests();
    // The '@' form is sent as a path on the media server rather than read as userinfo, so it
    // becomes one request for a file that does not exist.
    EXPECT_EQ(DownloadURLFile(QString("@127.0.0.2:%1/subs/a.srt").arg(m_server->MediaPort()), m_target), "");
    ASSERT_EQ(m_server->Requests().size(), 1u) << "asked the media server, which has no such file";
    EXPECT_EQ(m_server->Requests()[0].target, "/@127.0.0.2:" + std::to_string(m_server->MediaPort()) + "/subs/a.srt");
    EXPECT_EQ(TargetFiles(), QStringList({"abs.srt", "hop1.srt"}));
}

// Size limits are checked while receiving: a larger announced length stops at the
// headers, a larger body without a length as soon as it passes the limit; the file that
// was there stays. Subtitle lists have their own, smaller limit.
TEST_F(Download, SizeLimitsStopTheTransfer)
{
    QDir().mkpath(m_target);
    ASSERT_TRUE(TestEnv::WriteFile(m_target + "/big.bin", "keep"));
    fake::Fault chunked = MakeFault(fake::FaultKind::NoLength);
    // The first pass sends an announced Content-Length; the second sends the body without a
    // length.
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced);
        if (!announced) m_server->SetMediaFault("/big.bin", chunked);
        const qsizetype before = LogText().size();
        EXPECT_EQ(DownloadURLFile("/big.bin", m_target, 1000), "");
        EXPECT_TRUE(LogText().mid(before).contains("larger than the 1000 bytes allowed")) << LogText().mid(before).toStdString();
        EXPECT_EQ(TestEnv::ReadFile(m_target + "/big.bin"), "keep");
        EXPECT_EQ(TargetFiles(), QStringList{"big.bin"});
    }
    // A limit equal to the body size, 5000 bytes, is accepted.
    EXPECT_EQ(DownloadURLFile("/big.bin", m_target, 5000), m_target + "/big.bin") << "exactly at the limit";
    EXPECT_EQ(TestEnv::ReadFile(m_target + "/big.bin"), m_big);

    // One byte over the subtitle limit. DownloadSubtitles rejects it while the default limit of
    // DownloadURLFile accepts it.
    const QByteArray subtitle(kSubtitleSizeCap + 1, 's');
    ASSERT_TRUE(TestEnv::WriteFile(m_media + "/subs/huge.srt", subtitle));
    EXPECT_EQ(DownloadSubtitles(Media("/subs/"), "huge.srt\nb.srt", m_target), "");
    EXPECT_FALSE(QFileInfo::exists(m_target + "/huge.srt"));
    EXPECT_TRUE(QFileInfo::exists(m_target + "/b.srt"));
    EXPECT_EQ(DownloadURLFile(Media("/subs/huge.srt"), m_target), m_target + "/huge.srt") << "below the poster limit";
}

// A fetch stops on the cancel token it is given, before it begins or in the middle of the
// body (nothing is kept), and on nothing else: the process's quit state is the main
// window's, and a fetch of a service that outlived it (a data module made again) works.
TEST_F(Download, OnlyItsCancelTokenStopsAFetch)
{
    // The quit flag is set around these calls to show it does not stop fetches.
    AppClosing = true;
    EXPECT_EQ(DownloadURLFile(Media("/subs/a.srt"), m_target), m_target + "/a.srt");
    EXPECT_EQ(DownloadSubtitles(Media("/subs/"), "b.srt", m_target), m_target + "/b.srt");
    AppClosing = false;

    auto before = std::make_shared<THttpCancel>();
    before->Cancel();
    // A token cancelled in advance means the server never sees the request.
    EXPECT_EQ(DownloadURLFile(Media("/big.bin"), m_target, kPosterSizeCap, before), "");
    EXPECT_TRUE(m_server->Requests("media", "/big.bin").empty());

    fake::Fault slow = MakeFault(fake::FaultKind::Throttle);
    slow.chunk = 100;
    // 5000 bytes in 100-byte chunks make 50 chunks, and 50 × 40 ms gives two seconds.
    slow.delayMs = 40; // the whole body would take two seconds
    m_server->SetMediaFault("/big.bin", slow);
    auto during = std::make_shared<THttpCancel>();
    // Waits until the server records the request, then 200 ms more, so the cancel arrives in the
    // middle of the body.
    std::thread stopper([&] {
        while (m_server->Requests("media", "/big.bin").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        during->Cancel();
    });
    const qsizetype logged = LogText().size();
    EXPECT_EQ(DownloadURLFile(Media("/big.bin"), m_target, kPosterSizeCap, during), "");
    // The join comes before the checks, and it must happen before the thread object is destroyed.
    stopper.join();
    EXPECT_TRUE(LogText().mid(logged).contains("big.bin, Error=Request cancelled")) << LogText().mid(logged).toStdString();
    // Only the files from the first part remain. No part of big.bin was kept.
    EXPECT_EQ(TargetFiles(), QStringList({"a.srt", "b.srt"}));
}

} // namespace
