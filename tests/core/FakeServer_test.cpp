// The fake companion server's media port: what tests of the client rely on.
#include "uHttpClient.h"

#include "FakeServer.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

namespace {

class FakeMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString media = TestEnv::MakeTempDir("media");
        // The byte at index i is i*7 mod 251, so a slice taken at the wrong offset differs from
        // the expected one: byte 10 is 70, and byte 40 is 280 mod 251 = 29.
        for (int i = 0; i < 200000; ++i) m_content.append(char(i * 7 % 251));
        ASSERT_TRUE(TestEnv::WriteFile(media + "/file.bin", m_content));
        m_server = std::make_unique<fake::FakeServer>(media.toStdString());
        // A fatal failure in SetUp skips the test body, so no test runs against a server that did
        // not start.
        ASSERT_TRUE(m_server->Start());
    }
    // Builds a request on the media base URL. A Range header is added only when range is
    // non-empty, so the default call asks for the whole file.
    THttpResponse Request(const QByteArray& method, const QString& path, const QByteArray& range = {})
    {
        THttpRequest r;
        r.method = method;
        r.url = QString::fromStdString(m_server->MediaBase()) + path;
        if (!range.isEmpty()) r.headers = {{"Range", range}};
        return Http::Perform(r);
    }
    // Header names are matched without regard to case. The count shows a header is present exactly
    // once, not merely present.
    static int Count(const THttpResponse& r, const QByteArray& name)
    {
        int n = 0;
        for (const auto& h : r.headers) n += h.first.compare(name, Qt::CaseInsensitive) == 0;
        return n;
    }
    QByteArray m_content;
    std::unique_ptr<fake::FakeServer> m_server;
};

TEST_F(FakeMedia, RangedRepliesCarryExactlyTheRequestedBytesOnce)
{
    const qsizetype total = m_content.size();
    struct Case {
        QByteArray range;
        qsizetype from, to;
    };
    // Traced with total = 200000: "-5" is a suffix giving 199995-199999. "-300000" is larger than
    // the file, so it clamps to 0-199999. An end past the file (199990-300000) clamps to 199999,
    // which leaves 10 bytes.
    const Case cases[] = {
        {"bytes=10-19", 10, 19},
        {"bytes=0-0", 0, 0},
        {"bytes=1000-", 1000, total - 1},
        {"bytes=-5", total - 5, total - 1},
        {"bytes=-300000", 0, total - 1},
        {"bytes=199990-300000", 199990, total - 1},
        {"bytes=100-199, 500-599", 100, 199}, // only the first range is answered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.constData());
        // GET and HEAD must give the same status and headers. Only GET carries the slice, and
        // HEAD's body is expected to be empty.
        for (const QByteArray& method : {QByteArray("GET"), QByteArray("HEAD")}) {
            const THttpResponse r = Request(method, "/file.bin", c.range);
            ASSERT_TRUE(r.TransportOk()) << r.errorText.toStdString();
            EXPECT_EQ(r.status, 206);
            EXPECT_EQ(Count(r, "Content-Range"), 1);
            EXPECT_EQ(r.Header("Content-Range"),
                      "bytes " + QByteArray::number(c.from) + "-" + QByteArray::number(c.to) + "/" +
                          QByteArray::number(total));
            // The length is the inclusive span: bytes 10-19 give 19 - 10 + 1 = 10.
            EXPECT_EQ(r.Header("Content-Length"), QByteArray::number(c.to - c.from + 1));
            EXPECT_FALSE(r.HasHeader("Transfer-Encoding"));
            EXPECT_EQ(r.body, method == "GET" ? m_content.mid(c.from, c.to - c.from + 1) : QByteArray());
        }
    }
    THttpResponse r = Request("GET", "/file.bin", "bytes=200000-");
    EXPECT_EQ(r.status, 416);
    EXPECT_EQ(r.Header("Content-Range"), "bytes */200000");
}

TEST_F(FakeMedia, HeadAndWholeReplies)
{
    THttpResponse r = Request("HEAD", "/file.bin");
    ASSERT_TRUE(r.TransportOk());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Length"), "200000");
    EXPECT_EQ(r.Header("Accept-Ranges"), "bytes");
    EXPECT_FALSE(r.HasHeader("Transfer-Encoding"));
    EXPECT_TRUE(r.body.isEmpty());

    r = Request("GET", "/file.bin");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, m_content);

    // With the NoRanges fault on the path, a Range header is ignored: the whole file comes back
    // with 200 and without Accept-Ranges.
    fake::Fault noRanges;
    noRanges.kind = fake::FaultKind::NoRanges;
    m_server->SetMediaFault("/file.bin", noRanges);
    r = Request("GET", "/file.bin", "bytes=10-19");
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.HasHeader("Accept-Ranges"));
    EXPECT_EQ(r.body, m_content);
}

TEST_F(FakeMedia, ErrorPagesAreNeverSlicedByARange)
{
    // The 404 page of an unknown path is sent whole even though a range was asked for.
    THttpResponse r = Request("GET", "/missing.bin", "bytes=3-5");
    EXPECT_EQ(r.status, 404);
    EXPECT_FALSE(r.HasHeader("Content-Range"));
    EXPECT_EQ(r.body, "<html><body>404 Not Found</body></html>");

    // A Status fault on an existing file replaces its reply with this status and body. The range
    // must not slice that body either.
    fake::Fault status;
    status.kind = fake::FaultKind::Status;
    status.status = 404;
    status.body = "no such subtitle here";
    m_server->SetMediaFault("/file.bin", status);
    r = Request("GET", "/file.bin", "bytes=0-1");
    EXPECT_EQ(r.status, 404);
    EXPECT_FALSE(r.HasHeader("Content-Range"));
    EXPECT_EQ(r.body, "no such subtitle here");
}

TEST_F(FakeMedia, CutBodyAndReachabilityPath)
{
    // CutBody sends the 200 status and then ends the connection after 1000 body bytes. The
    // transport is reported failed, and received counts exactly those bytes.
    fake::Fault cut;
    cut.kind = fake::FaultKind::CutBody;
    cut.cutAfter = 1000;
    m_server->SetMediaFault("/file.bin", cut);
    THttpResponse r = Request("GET", "/file.bin");
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.TransportOk());
    EXPECT_EQ(r.received, 1000);

    // The reachability path answers with its fixed body on the media base. The same path on the
    // API base gives 404.
    r = Request("GET", QString::fromLatin1(fake::kReachabilityPath));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArray(fake::kReachabilityBody));
    THttpRequest api;
    api.url = QString::fromStdString(m_server->ApiBase()) + fake::kReachabilityPath;
    EXPECT_EQ(Http::Perform(api).status, 404);
}

} // namespace
