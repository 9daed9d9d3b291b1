// The HTTP layer against the fake companion server on loopback.
#include "uHttpClient.h"

#include "FakeServer.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Each test gets a fresh temporary media folder holding a 200000-byte file and its own fake server
// serving that folder, so faults set by one test never reach the next.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        media = TestEnv::MakeTempDir("media");
        QByteArray data;
        // The repeating a-to-z pattern makes a body taken from the wrong offset differ from
        // content.mid(...). The size is above the 5000-byte cut and the 50000-byte stop used
        // below, so both of those end the transfer early.
        for (int i = 0; i < 200000; ++i) data.append(char('a' + i % 26));
        ASSERT_TRUE(TestEnv::WriteFile(media + "/file.bin", data));
        content = data;
        server = std::make_unique<fake::FakeServer>(media.toStdString());
        ASSERT_TRUE(server->Start());
    }
    // Joins the server's media base with a path that starts with "/", e.g. "/file.bin".
    QString Url(const QString& path) const { return QString::fromStdString(server->MediaBase()) + path; }
    QString media;
    QByteArray content;
    std::unique_ptr<fake::FakeServer> server;
};

} // namespace

TEST_F(HttpTest, GetHeadAndRange)
{
    THttpResponse r = Http::Get(Url("/file.bin"));
    ASSERT_TRUE(r.TransportOk()) << r.errorText.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, content);

    THttpRequest head;
    head.method = "HEAD";
    head.url = Url("/file.bin");
    r = Http::Perform(head);
    ASSERT_TRUE(r.TransportOk()) << r.errorText.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("content-length"), QByteArray::number(content.size()));
    EXPECT_TRUE(r.body.isEmpty());

    THttpRequest range;
    range.url = Url("/file.bin");
    // An open-ended range from byte 1000 must answer 206 with exactly the bytes from offset 1000
    // to the end, 199000 of them.
    range.headers = {{"Range", "bytes=1000-"}};
    r = Http::Perform(range);
    ASSERT_TRUE(r.TransportOk());
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.body, content.mid(1000));

    r = Http::Get(Url("/missing.bin"));
    // A 404 still counts as a finished exchange: TransportOk reports only the transport, and the
    // status is judged apart through Is2xx.
    EXPECT_TRUE(r.TransportOk());
    EXPECT_EQ(r.status, 404);
    EXPECT_FALSE(r.Is2xx());
}

TEST_F(HttpTest, PostSendsTheFormInOrder)
{
    THttpRequest req;
    req.method = "POST";
    req.url = QString::fromStdString(server->ApiBase()) + "/echo";
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    req.body = Http::FormEncode({{"AppKey", "k"}, {"ParamsData", "a+b/c=\r\n中"}, {"ClientID", "id"}});
    Http::Perform(req);
    const auto seen = server->Requests("api", "/echo");
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].formFields.size(), 3u);
    EXPECT_EQ(seen[0].formFields[0].first, "AppKey");
    EXPECT_EQ(seen[0].formFields[1].second, "a+b/c=\r\n中");
    EXPECT_EQ(seen[0].formFields[2].first, "ClientID");
}

TEST_F(HttpTest, ReadTimeoutOnAServerThatHangs)
{
    server->SetMediaFault("/file.bin", {fake::FaultKind::Hang});
    QElapsedTimer t;
    t.start();
    // With a server that never answers, the 300 passed here is the bound that ends the wait, well
    // inside the 3000 ms the test allows.
    THttpResponse r = Http::Get(Url("/file.bin"), 2000, 300);
    EXPECT_EQ(r.error, THttpError::ReadTimeout);
    EXPECT_LT(t.elapsed(), 3000);

    // Here the headers arrive before the hang, so the response keeps status 200 even though the
    // read ends in ReadTimeout.
    server->SetMediaFault("/file.bin", {fake::FaultKind::HangAfterHeaders});
    t.restart();
    r = Http::Get(Url("/file.bin"), 2000, 300);
    EXPECT_EQ(r.error, THttpError::ReadTimeout);
    EXPECT_EQ(r.status, 200);
    EXPECT_LT(t.elapsed(), 3000);
}

TEST_F(HttpTest, CancelFromAnotherThreadReturnsPromptly)
{
    server->SetMediaFault("/file.bin", {fake::FaultKind::HangAfterHeaders});
    // The cancel object is shared so that both threads hold it and it stays alive.
    auto cancel = std::make_shared<THttpCancel>();
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel->Cancel();
    });
    QElapsedTimer t;
    t.start();
    // The 60000 ms read bound would never expire within the test: only the Cancel() call made
    // after 200 ms can end the request before 1000 ms.
    THttpResponse r = Http::Get(Url("/file.bin"), 2000, 60000, cancel);
    const qint64 took = t.elapsed();
    canceller.join();
    EXPECT_EQ(r.error, THttpError::Cancelled);
    EXPECT_LT(took, 1000);
}

// A closed local port gives Refused. The file, ftp and scheme-less URLs give BadUrl before any
// connection is made. The reserved ".invalid" name never resolves, so it gives Resolve.
TEST_F(HttpTest, TransportFailures)
{
    struct Case {
        QString url;
        THttpError error;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:%1/x").arg(TestEnv::ClosedPort()), THttpError::Refused},
        {QStringLiteral("file:///etc/passwd"), THttpError::BadUrl},
        {QStringLiteral("ftp://127.0.0.1/x"), THttpError::BadUrl},
        {QStringLiteral("//127.0.0.1/x"), THttpError::BadUrl},
        {QStringLiteral("http://name.invalid/x"), THttpError::Resolve},
    };
    for (const Case& c : cases) {
        const THttpResponse r = Http::Get(c.url, 2000, 2000);
        EXPECT_EQ(r.error, c.error) << c.url.toStdString() << " " << r.errorText.toStdString();
        EXPECT_FALSE(r.Is2xx());
    }
}

TEST_F(HttpTest, CutBodyIsAFailure)
{
    // The server stops after 5000 bytes of the body. A short body is a Transfer failure, not a
    // success with partial data.
    fake::Fault cut{fake::FaultKind::CutBody};
    cut.cutAfter = 5000;
    server->SetMediaFault("/file.bin", cut);
    const THttpResponse r = Http::Get(Url("/file.bin"), 2000, 3000);
    EXPECT_FALSE(r.TransportOk());
    EXPECT_EQ(r.error, THttpError::Transfer);
    EXPECT_LT(r.body.size(), content.size());
}

TEST_F(HttpTest, StreamingCallbacksCanStopTheTransfer)
{
    THttpRequest req;
    req.url = Url("/file.bin");
    int statusSeen = 0;
    qint64 got = 0;
    // Returning true from onHeaders lets the transfer go on to the body.
    req.onHeaders = [&](int status, const THttpHeaders&) {
        statusSeen = status;
        return true;
    };
    // Returns false once 50000 bytes are counted, which stops the transfer. That stop is reported
    // as Cancelled, and since the data went to this callback, r.body stays empty. The chunk that
    // crossed the limit was counted first, so got ends at 50000 or more.
    req.onData = [&](const char*, size_t len) {
        got += qint64(len);
        return got < 50000;
    };
    const THttpResponse r = Http::Perform(req);
    EXPECT_EQ(statusSeen, 200);
    EXPECT_EQ(r.error, THttpError::Cancelled);
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_GE(got, 50000);
}
