// The heartbeat and the connection tests against the fake companion server: lock and
// unlock, the server's poster orientation and language, offline mode, and the
// background connection test at start-up.
#include "ApiTestSupport.h"

#include "uMultiLang.h"
#include "uProLib.h"

using namespace apitest;

namespace {

fake::DidaReply Accept(bool hori = false, const std::string& lang = "")
{
    fake::DidaReply r;
    r.horiPoster = hori;
    r.lang = lang;
    r.respondClientErrorKind = -1;
    return r;
}

fake::DidaReply Refuse(int kind = 0)
{
    fake::DidaReply r;
    r.respondClientErrorKind = kind;
    return r;
}

class Heartbeat : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetupClient();
        TRESTAPITiming::DidaIntervalMs = 150;
        TRESTAPITiming::DidaPauseMs = 10;
    }

    // Lets the heartbeat run n more cycles with a main frame registered.
    void Cycles(int n)
    {
        RegisterMainFrame(&frame);
        for (int i = 0; i < n; ++i) {
            const qint64 before = LastDidaTick;
            ASSERT_TRUE(Wait([&] { return LastDidaTick != before && LastDidaTick != 0; }, 15000)) << "cycle " << i;
        }
        UnregisterMainFrame(&frame);
    }

    TestMainFrame frame;
};

} // namespace

TEST_F(Heartbeat, RefusalLocksEveryListenerOnceAcceptUnlocks)
{
    Connected c;
    LockRecorder a, b;
    AddLockSignalEvent(a.Event());
    AddLockSignalEvent(b.Event());
    c.server->api.QueueDida({Refuse(), Refuse(3), Accept(), Accept()});
    Cycles(4);
    EXPECT_EQ(a.calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(b.calls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(AppLocked.load());
    EXPECT_EQ(LogLinesWith(QStringLiteral("心跳包出现异常，程序将无法正常使用！")).size(), 2);

    // Each cycle sends the client identity with the client id.
    const auto sent = Sent(c.server->server, "ClientDida");
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(c.server->api.LastParams("ClientDida"), "{\"Version\":\"1.0\",\"Kind\":1}");
    EXPECT_EQ(sent.back().Param("ClientID"), ProSettings()->Normal()->ClientID().toStdString());
    RemoveLockSignalEvent(a.Event());
    RemoveLockSignalEvent(b.Event());
}

// Every kind of refused or failed cycle locks and changes neither orientation nor language.
TEST_F(Heartbeat, EveryRefusalLocksAndAppliesNothing)
{
    Connected c;
    auto& srv = c.server->server;
    TRESTAPITiming::TimeoutScale = 0.1;
    const std::string path = fake::ApiPath("ClientDida");
    struct Row {
        const char* name;
        fake::DidaReply reply;
        fake::Fault fault;
    };
    fake::DidaReply noKind = Accept();
    noKind.withErrorKind = false;
    fake::DidaReply noData;
    noData.withData = false;
    fake::DidaReply badCode = Accept(true, "en");
    badCode.code = 1;
    const std::vector<Row> rows = {
        {"RespondClientErrorKind 0", Refuse(0), {}},
        {"RespondClientErrorKind positive", Refuse(7), {}},
        {"no RespondClientErrorKind", noKind, {}},
        {"no Data", noData, {}},
        {"code not 0", badCode, {}},
        {"no code", Accept(), MakeFault(fake::FaultKind::Body, 200, "{\"Data\":{\"RespondClientErrorKind\":-1}}", "application/json")},
        {"empty body", Accept(), MakeFault(fake::FaultKind::EmptyBody)},
        {"not JSON", Accept(), MakeFault(fake::FaultKind::Body, 200, "<html>hi</html>", "text/html")},
        {"status 500", Accept(), MakeFault(fake::FaultKind::Status, 500, "{\"code\":0,\"Data\":{\"RespondClientErrorKind\":-1}}")},
        {"no answer within the time-out", Accept(), MakeFault(fake::FaultKind::Slow, 200, "", "text/plain", 2000)},
    };
    const QString lang = ProSettings()->Normal()->ServerLang();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        AppLocked = false;
        PosterLandscape = false;
        frame.applied = 0;
        c.server->api.SetDida(r.reply);
        srv.SetApiFault(path, r.fault);
        Cycles(1);
        srv.ClearFaults();
        EXPECT_TRUE(AppLocked.load());
        EXPECT_FALSE(PosterLandscape.load());
        EXPECT_EQ(frame.applied.load(), 0);
        EXPECT_EQ(ProSettings()->Normal()->ServerLang(), lang);
    }
    EXPECT_FALSE(LogLinesWith(QStringLiteral("没有收到应答包！")).isEmpty());
    EXPECT_FALSE(LogLinesWith(QStringLiteral("RReqClientDida.Execute: ")).isEmpty());
}

TEST_F(Heartbeat, ServerOrientationAndLanguageAreApplied)
{
    Connected c;
    ASSERT_EQ(GetLanguageSetting(), "auto");
    PosterLandscape = false;
    const int saves = ProSettings()->SaveCount();

    c.server->api.SetDida(Accept(true, "en"));
    Cycles(1);
    EXPECT_TRUE(PosterLandscape.load());
    EXPECT_TRUE(ProSettings()->View()->HoriPoster());
    EXPECT_GT(ProSettings()->SaveCount(), saves);
    EXPECT_EQ(frame.applied.load(), 1);
    EXPECT_EQ(ProSettings()->Normal()->ServerLang(), "en");
    EXPECT_EQ(CurrentLanguage(), alEnglish);

    // The same orientation again changes nothing.
    Cycles(2);
    EXPECT_EQ(frame.applied.load(), 1);

    // Back to portrait, and a language of another kind: the orientation follows, an
    // empty or unknown language is left alone.
    c.server->api.SetDida(Accept(false, ""));
    Cycles(1);
    EXPECT_FALSE(PosterLandscape.load());
    EXPECT_FALSE(ProSettings()->View()->HoriPoster());
    EXPECT_EQ(frame.applied.load(), 2);
    c.server->api.SetDida(Accept(false, "fr"));
    Cycles(1);
    EXPECT_EQ(ProSettings()->Normal()->ServerLang(), "en");
    c.server->api.SetDida(Accept(false, "zh-TW"));
    Cycles(1);
    EXPECT_EQ(CurrentLanguage(), alTraditional);
    EXPECT_FALSE(AppLocked.load());
}

TEST_F(Heartbeat, NothingIsSentOfflineOrWithoutMainFrame)
{
    Connected c;
    auto& srv = c.server->server;
    TestEnv::WaitUntil([] { return false; }, 400);
    EXPECT_TRUE(Sent(srv, "ClientDida").empty()) << "no main frame yet";

    AppLocked = true;
    OfflineMode = true;
    RegisterMainFrame(&frame);
    TestEnv::WaitUntil([] { return false; }, 500);
    EXPECT_TRUE(Sent(srv, "ClientDida").empty());
    EXPECT_TRUE(AppLocked.load()) << "offline mode leaves the lock as it is";

    OfflineMode = false;
    EXPECT_TRUE(Wait([&] { return !Sent(srv, "ClientDida").empty(); }, 3000)) << "the first cycle follows at once";
    UnregisterMainFrame(&frame);
    EXPECT_TRUE(Wait([] { return !AppLocked; }));
}

TEST_F(Heartbeat, BackgroundTestAtStartUpWithServer)
{
    Connected c(false);
    TRESTAPIDataModule m;
    std::vector<bool> reported;
    m.OnConnectServer = [&](QObject* sender, bool connected) {
        EXPECT_EQ(sender, &m);
        EXPECT_TRUE(MainThread::IsMainThread());
        reported.push_back(connected);
    };
    ASSERT_TRUE(Wait([] { return !LogLinesWith(QStringLiteral("测试完成！")).isEmpty(); }));
    EXPECT_EQ(reported, (std::vector<bool>{true}));
    EXPECT_TRUE(m.ConnectedServer());
    EXPECT_FALSE(TestingConnection.load());
    const QString port = QString::number(c.server->server.ApiPort());
    const QString log = LogText();
    const QStringList order = {QStringLiteral("数据接口URL准备就绪"),
                               QStringLiteral("开始在后台测试与服务器(127.0.0.1:%1)的网络连接...").arg(port),
                               QStringLiteral("正在连接点播服务端，请稍等一会..."), QStringLiteral("连接成功！"),
                               QStringLiteral("测试完成！")};
    qsizetype at = 0;
    for (const QString& line : order) {
        const qsizetype i = log.indexOf(line, at);
        EXPECT_GE(i, at) << line.toStdString();
        at = i < 0 ? at : i;
    }
    // An asynchronous test answers false at once, whatever the server says.
    EXPECT_FALSE(m.TestConnectServer("127.0.0.1", port, true));
    EXPECT_FALSE(m.ConnectedServer());
    ASSERT_TRUE(Wait([&] { return reported.size() == 2; }));
    EXPECT_TRUE(m.ConnectedServer());
}

TEST_F(Heartbeat, BackgroundTestAtStartUpWithoutServer)
{
    // A port with nothing listening.
    int port = 0;
    {
        fake::FakeServer probe;
        ASSERT_TRUE(probe.Start());
        port = probe.ApiPort();
    }
    UseServer("127.0.0.1", port);
    TRESTAPIDataModule m;
    ASSERT_TRUE(Wait([] { return !LogLinesWith(QStringLiteral("测试完成！")).isEmpty(); }));
    EXPECT_FALSE(m.ConnectedServer());
    EXPECT_TRUE(TestingConnection.load()) << "stays set for the rest of the run";
    const QStringList warn = LogLinesWith(
        QStringLiteral("注意：连接目标服务器:127.0.0.1(%1)失败，请检查PC端的点播服务是否已启动！").arg(port));
    ASSERT_EQ(warn.size(), 1);
    EXPECT_TRUE(warn.front().contains("[WARN]"));
    EXPECT_FALSE(LogLinesWith(QStringLiteral("TestConnectServer: ")).isEmpty());

    // The heartbeat goes on failing, but after a failed start-up test the lock is not raised.
    LockRecorder rec;
    AddLockSignalEvent(rec.Event());
    Cycles(2);
    EXPECT_FALSE(AppLocked.load());
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(LogLinesWith(QStringLiteral("心跳包出现异常，程序将无法正常使用！")).size(), 2);
    RemoveLockSignalEvent(rec.Event());
}

// A client started before its server (none set, or one that did not answer) comes alive
// when a later connection test succeeds: the heartbeat runs and the lock works again.
TEST_F(Heartbeat, StartsWhenALaterConnectionTestSucceeds)
{
    struct Case {
        const char* name;
        bool serverSetAtStart; // set, but nothing listens on its port
    };
    const Case cases[] = {{"no server at start-up", false}, {"server down at start-up", true}};
    const QString stopped = QStringLiteral("停止发送心跳包！");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        int deadPort = 0;
        {
            fake::FakeServer probe;
            ASSERT_TRUE(probe.Start());
            deadPort = probe.ApiPort();
        }
        UseServer(k.serverSetAtStart ? QStringLiteral("127.0.0.1") : QString(), deadPort);
        const qsizetype testsDone = LogLinesWith(QStringLiteral("测试完成！")).size();
        auto m = std::make_unique<TRESTAPIDataModule>();
        if (k.serverSetAtStart) {
            ASSERT_TRUE(Wait([&] { return LogLinesWith(QStringLiteral("测试完成！")).size() > testsDone; }));
        }
        RegisterMainFrame(&frame);
        Connected c(false);
        TestEnv::WaitUntil([] { return false; }, 300);
        EXPECT_TRUE(Sent(c.server->server, "ClientDida").empty());

        // The settings page: addresses rebuilt from the saved server, then a synchronous test.
        ASSERT_TRUE(m->ResetServerData());
        const QString port = QString::number(c.server->server.ApiPort());
        ASSERT_TRUE(m->TestConnectServer("127.0.0.1", port, false));
        EXPECT_FALSE(TestingConnection.load()) << "the lock works again";
        EXPECT_TRUE(Wait([&] { return !Sent(c.server->server, "ClientDida").empty(); }, 5000));

        // One heartbeat however many tests succeed: one loop ends with the module.
        ASSERT_TRUE(m->TestConnectServer("127.0.0.1", port, false));
        const qsizetype ended = LogLinesWith(stopped).size();
        m.reset();
        EXPECT_EQ(LogLinesWith(stopped).size(), ended + 1);
        UnregisterMainFrame(&frame);
    }
}

// A data module made after another was freed (a reconnect, a window made again) works as
// the first did: the first one's end is its own, not the process's, so the new one's
// heartbeat beats and a file is fetched from the media server.
TEST_F(Heartbeat, AModuleMadeAfterAnotherWasFreedBeatsAndFetchesAsTheFirst)
{
    Connected c;
    auto& srv = c.server->server;
    RegisterMainFrame(&frame);
    ASSERT_TRUE(Wait([&] { return !Sent(srv, "ClientDida").empty(); }, 5000));
    c.module.reset();
    EXPECT_FALSE(AppClosing.load()) << "the quit state is the main window's";

    const size_t beats = Sent(srv, "ClientDida").size();
    c.Create();
    EXPECT_TRUE(Wait([&] { return Sent(srv, "ClientDida").size() > beats; }, 5000)) << "the new module's heartbeat";
    const QString folder = TestEnv::MakeTempDir("fetched");
    fake::Fault picture;
    picture.kind = fake::FaultKind::Body;
    picture.status = 200;
    picture.body = "picture";
    srv.SetMediaFault("/poster.jpg", picture);
    EXPECT_EQ(DownloadURLFile(QStringLiteral("/poster.jpg"), folder), folder + "/poster.jpg");
    UnregisterMainFrame(&frame);
}
