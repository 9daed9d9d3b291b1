// The server API client against the fake companion server over real HTTP on 127.0.0.1:
// the wire format of all 15 commands, what each method returns, the list buffers, the
// request sections and the shut-down.
#include "ApiTestSupport.h"
#include "DiskFullTestUtil.h"

#include "uBase64Lib.h"
#include "uJsonHelper.h"
#include "uSQLiteManager.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <chrono>
#include <functional>
#include <thread>

using namespace apitest;

namespace {

// The Accept header every command except ClientExit is expected to send, compared byte for byte
// with the header received, trailing comma included.
const QByteArray kAccept = "application/json, text/plain; q=0.9, text/html;q=0.8,";

// How ParamsData should look on the wire: None means no body and no form fields at all; Empty
// means the field is present but holds nothing; Raw means the text exactly as given; Base64 means
// MimeBase64 of the text, which breaks long output into lines with "\r\n" (see the checks at the
// end of the first test).
enum class Encoding { None, Empty, Raw, Base64 };

// An empty search key or password becomes a null QString rather than the Base64 of empty text.
// classBy lets a test ask for a list of other items (the ItemsHandedOut test alternates 0 and 1).
QString ListRequest(int classBy = 0, const QString& search = QString(), const QString& pwd = QString())
{
    return Json::JsonOut::Object()
        .Add("Kind", 1)
        .Add("ClassBy", classBy)
        .Add("OrderBy", 0)
        .Add("ReverseSort", false)
        .Add("SearchKey", search.isEmpty() ? QString() : Base64EncodeText(search))
        .Add("PrivatePwd", pwd.isEmpty() ? QString() : Base64EncodeText(pwd))
        .Add("Filter", QString())
        .ToString();
}

// A request object JSON long enough for several Base64 lines, with texts whose Base64
// holds "+", "/" and "=".
QString PlayRequest(const QString& pid)
{
    return Json::JsonOut::Object()
        .Add("PID", pid)
        .Add("FileName", QStringLiteral("D:\\电影\\Interstellar.2014.mkv ?>?>~~ \"quoted\""))
        .Add("StoreSite", "D:")
        .ToString();
}

// Returns an empty QJsonObject when the text is not a JSON object, so a later value() check fails
// instead of crashing.
QJsonObject ParseObj(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The listed items' texts, as the wall reads them from the list in memory.
std::vector<QByteArray> ListedTexts(TRESTAPIDataModule& m)
{
    std::vector<QByteArray> out;
    // value_or turns "no list in memory" into an empty vector, so callers compare sizes instead of
    // testing for nullopt.
    for (const Json::Text& t : m.GetMovieListItemTexts().value_or(std::vector<Json::Text>())) out.push_back(t.ToUtf8());
    return out;
}

} // namespace

// Every test starts from SetupClient(); each test builds its own server and module on top of it.
class ApiTest : public ::testing::Test {
protected:
    void SetUp() override { SetupClient(); }
};

// One row per command: how it is invoked, what goes over the wire, what comes back.
TEST_F(ApiTest, AllFifteenCommandsOnTheWire)
{
    // c holds the fake server (server records the HTTP requests, api drives the command replies
    // and the page size) and the module under test, named m below.
    Connected c;
    auto& srv = c.server->server;
    auto& m = *c.module;
    const QString clientId = ProSettings()->Normal()->ClientID();
    // The ten-character ClientID is checked again below as the third form field of every
    // form-encoded request.
    ASSERT_EQ(clientId.size(), 10);
    const QString fieldJson = QStringLiteral(
        "[{\"Method\":\"GetCustomClassText\",\"PID\":\"M001\"},{\"Method\":\"GetStoreSiteCustomCaption\",\"StoreSite\":\"D:\"}]");
    const QString playJson = PlayRequest("M001");
    const QString listJson = ListRequest();
    const QString nextJson = QStringLiteral("{\"ItemIndex\":3}");
    const QString groupJson = QStringLiteral("{\"GroupID\":\"G-TV-1\"}");
    const QString identity = QStringLiteral("{\"Version\":\"1.0\",\"Kind\":1}");
    const QString cmd = QStringLiteral("重启服务 now? >>> ~~~ 再来一次，直到第二行也写满为止。重启服务 now? >>> ~~~");
    // With three items per page, the list request returns 3, and the next page from ItemIndex 3
    // appends three more, giving the 6 expected in the NextPage row.
    c.server->api.SetPageSize(3);
    // Registered only inside the ClientDida row, so that the heartbeat sends exactly one
    // ClientDida request while the row's requests are recorded.
    TestMainFrame frame;

    // call performs the command through the module's public method and turns its result into text;
    // check judges that text; params is what ParamsData must carry after it is encoded as encoding
    // says.
    struct Row {
        std::string command;
        Encoding encoding;
        QString params;  // the text before encoding
        QByteArray accept;
        std::function<QString()> call;
        std::function<void(const QString&)> check;
    };
    // The order matters: GetMovieFileList must run before GetMovieFileList_NextPage, because the
    // next page is appended to the buffer the first list wrote (3 + 3 = 6).
    const std::vector<Row> rows = {
        {"GetMovieFileList", Encoding::Raw, listJson, kAccept,
         [&] { return QString::number(m.RequestMovieFileList(listJson)); },
         [&](const QString& r) {
             EXPECT_EQ(r, "3");
             // Total is the server's count of top-level entries (8), not the 3 items on this page.
             EXPECT_EQ(m.Total(), 8); // 5 single movies, 2 TV series, 1 series
         }},
        {"GetMovieNAVItems", Encoding::Empty, QString(), kAccept, [&] { return m.GetNAVData(); },
         [&](const QString& r) {
             // The NAV reply comes back as an array of rows, indented with four spaces.
             const QJsonArray rows = QJsonDocument::fromJson(r.toUtf8()).array();
             ASSERT_EQ(rows.size(), 5);
             EXPECT_EQ(rows[0].toObject().value("Caption").toString(), QStringLiteral("类型"));
             EXPECT_TRUE(r.contains("\n    {")) << "indented by four spaces";
             // The stored reply text is a JSON object, unlike the array GetNAVData returns.
             EXPECT_TRUE(m.JsonData_GetMovieNAVItems().startsWith("{"));
         }},
        {"GetFieldValue", Encoding::Base64, fieldJson, kAccept, [&] { return m.GetFieldValue(fieldJson); },
         [&](const QString& r) {
             const QJsonArray a = QJsonDocument::fromJson(r.toUtf8()).array();
             ASSERT_EQ(a.size(), 2);
             EXPECT_EQ(a[1].toObject().value("Value").toString(), "NAS");
         }},
        {"GetGroupMovieItems", Encoding::Base64, groupJson, kAccept,
         [&] { return QString::number(m.RequestGroupMovieItems(groupJson)); },
         [&](const QString& r) { EXPECT_EQ(r, "3"); }},
        {"MakeMovie", Encoding::Base64, playJson, kAccept, [&] { return m.MakeMovie(playJson); },
         [&](const QString& r) { EXPECT_TRUE(ParseObj(r).value("Made").toBool()) << r.toStdString(); }},
        {"PlayMovieDirectly", Encoding::Base64, playJson, kAccept, [&] { return m.PlayMovieDirectly(playJson); },
         [&](const QString& r) {
             const QJsonObject o = ParseObj(r);
             EXPECT_EQ(o.value("URLFileName").toString(), "/media/sample.mp4");
             EXPECT_EQ(o.value("Subtitles").toString(), "/subs/M001/zh.utf8.srt\r\n/subs/M001/en.utf16le.srt");
         }},
        {"TestConnect", Encoding::None, QString(), kAccept,
         [&] { return QString::number(m.TestConnectServer("127.0.0.1", QString::number(srv.ApiPort()), false)); },
         [&](const QString& r) {
             EXPECT_EQ(r, "1");
             EXPECT_TRUE(m.ConnectedServer());
         }},
        {"ClientDida", Encoding::Base64, identity, kAccept,
         [&] {
             // Registering the frame starts the heartbeat. The row waits until LastDidaTick shows
             // that a ClientDida reply was handled, then unregisters the frame. Its result is
             // AppLocked, which must stay 0, meaning not locked.
             RegisterMainFrame(&frame);
             EXPECT_TRUE(Wait([&] { return LastDidaTick != 0; }));
             UnregisterMainFrame(&frame);
             return QString::number(AppLocked.load());
         },
         [&](const QString& r) { EXPECT_EQ(r, "0"); }},
        {"ClientExit", Encoding::Base64, identity, "ClientID", [&] {
             m.SendClientExitMsg();
             return QString();
         },
         [&](const QString&) {}},
        {"CheckAdminPwd", Encoding::Base64, "admin", kAccept, [&] { return QString::number(m.CheckAdminPwd("admin")); },
         [&](const QString& r) { EXPECT_EQ(r, "1"); }},
        {"SendCmd", Encoding::Base64, cmd, kAccept, [&] { return QString::number(m.SendCmd(cmd)); },
         [&](const QString& r) {
             EXPECT_EQ(r, "1");
             // The long command text reached the server intact, after MIME Base64 with line
             // breaks.
             EXPECT_EQ(c.server->api.Commands().back(), cmd.toStdString());
         }},
        {"ClickedMovie", Encoding::Base64, "{\"PID\":\"M003\"}", kAccept,
         [&] { return QString::number(m.MovieClicked("M003")); }, [&](const QString& r) { EXPECT_EQ(r, "1"); }},
        {"GetVqServerHostMAC", Encoding::Empty, QString(), kAccept, [&] { return m.GetVqServerHostMAC(); },
         [&](const QString& r) { EXPECT_EQ(r, "00:1A:2B:3C:4D:5E"); }},
        {"GetMovieFileList_NextPage", Encoding::Raw, nextJson, kAccept,
         [&] { return QString::number(m.RequestMovieFileListNext(nextJson)); },
         [&](const QString& r) { EXPECT_EQ(r, "6"); }},
        {"GetMovieFilesURL", Encoding::Base64, PlayRequest("M003"), kAccept,
         [&] { return m.GetMovieFilesURL(PlayRequest("M003")); },
         [&](const QString& r) {
             // The URL comes back percent-encoded; the check compares the whole string as given.
             EXPECT_EQ(ParseObj(r).value("URLFileName").toString(),
                       "/media/%E6%B5%81%E6%B5%AA%E5%9C%B0%E7%90%83%202019.mp4");
         }},
    };
    // Exactly 15 rows, one for each command, so the loop checks every command once.
    ASSERT_EQ(rows.size(), 15u);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        // Clearing the record first lets Sent() hold only this row's requests; the size check
        // below then shows that each call sent exactly one POST, with no retry.
        srv.ClearRequests();
        const QString result = row.call();
        row.check(result);

        const auto sent = Sent(srv, row.command);
        ASSERT_EQ(sent.size(), 1u);
        const fake::RecordedRequest& r = sent.front();
        EXPECT_EQ(r.method, "POST");
        // The target must be the bare command path, so no parameter may travel in a query string.
        EXPECT_EQ(r.target, fake::ApiPath(row.command)) << "no query string";
        EXPECT_EQ(r.Header("accept"), row.accept.toStdString());
        EXPECT_EQ(r.Header("accept-charset"), "utf-8, *;q=0.8");
        // TestConnect is a POST with an empty body; it carries no form fields and so no AppKey or
        // ClientID.
        if (row.encoding == Encoding::None) {
            EXPECT_TRUE(r.body.empty());
            EXPECT_TRUE(r.formFields.empty());
            continue;
        }
        EXPECT_NE(r.Header("content-type").find("application/x-www-form-urlencoded"), std::string::npos);
        // The three form fields must arrive in this order: AppKey, ParamsData, ClientID.
        ASSERT_EQ(r.formFields.size(), 3u);
        EXPECT_EQ(r.formFields[0].first, "AppKey");
        EXPECT_EQ(r.formFields[1].first, "ParamsData");
        EXPECT_EQ(r.formFields[2].first, "ClientID");
        // The app key the client uses by default; the next test switches the server back to this
        // same value to make a mismatch.
        EXPECT_EQ(r.formFields[0].second, "7E1FA03C5D29");
        EXPECT_EQ(r.formFields[2].second, clientId.toStdString());
        const QString params = QString::fromStdString(r.formFields[1].second);
        switch (row.encoding) {
        case Encoding::Empty: EXPECT_TRUE(params.isEmpty()); break;
        case Encoding::Raw: EXPECT_EQ(params, row.params); break;
        case Encoding::Base64: EXPECT_EQ(params, MimeBase64(row.params)); break;
        case Encoding::None: break;
        }
    }
    // The server refused nothing during the loop, for example for a wrong key. The streamed
    // front() is evaluated only when the check fails, when the list is not empty.
    EXPECT_TRUE(c.server->api.Rejections().empty()) << c.server->api.Rejections().front();
    // The long texts did need several Base64 lines.
    EXPECT_TRUE(MimeBase64(cmd).contains("\r\n"));
    EXPECT_TRUE(MimeBase64(playJson).contains("\r\n"));
}

TEST_F(ApiTest, AppKeyComesFromTheSettingsAndIsNeverLogged)
{
    Connected c;
    // Client settings and server get the same new key, so the first call succeeds; the sent AppKey
    // field proves the key is read from the settings.
    ProSettings()->HLS()->SetAppKey("0123456789AB");
    c.server->api.SetAppKey("0123456789AB");
    EXPECT_FALSE(c.module->GetNAVData().isEmpty());
    EXPECT_EQ(Sent(c.server->server, "GetMovieNAVItems").back().formFields[0].second, "0123456789AB");
    // A server with another key refuses: "code" -1 and no data.
    c.server->api.SetAppKey("7E1FA03C5D29");
    // A refused reply yields empty text or false rather than an exception.
    EXPECT_TRUE(c.module->GetNAVData().isEmpty());
    EXPECT_FALSE(c.module->SendCmd("secret-command-text"));
    EXPECT_FALSE(c.module->MovieClicked("M001"));
    EXPECT_FALSE(c.module->CheckAdminPwd("pass-word-1"));
    // The log must contain neither key, nor the command text, nor the password in plain text or in
    // Base64, nor even the name of the ParamsData field.
    const QString log = LogText();
    EXPECT_FALSE(log.contains("0123456789AB"));
    EXPECT_FALSE(log.contains("7E1FA03C5D29"));
    EXPECT_FALSE(log.contains("secret-command-text"));
    EXPECT_FALSE(log.contains("pass-word-1"));
    EXPECT_FALSE(log.contains("ParamsData"));
    EXPECT_FALSE(log.contains(Base64EncodeText("pass-word-1")));
}

TEST_F(ApiTest, NothingIsSentWhileNotConnected)
{
    // This server answers TestConnect with status 500, so the connection test the module starts on
    // construction fails.
    fake::FakeCompanion server;
    ASSERT_TRUE(server.Start());
    server.server.SetApiFault(fake::ApiPath("TestConnect"), MakeFault(fake::FaultKind::Status, 500, "{\"code\":0}"));
    UseServer("127.0.0.1", server.server.ApiPort());
    TRESTAPIDataModule m;
    // The log line marks the end of that background test; only after it has appeared can the
    // connection state be checked.
    ASSERT_TRUE(Wait([] { return !LogLinesWith(QStringLiteral("测试完成！")).isEmpty(); }));
    EXPECT_FALSE(m.ConnectedServer());
    // Drops the failed TestConnect, so the check below counts only the calls that follow.
    server.server.ClearRequests();

    EXPECT_TRUE(m.GetNAVData().isEmpty());
    EXPECT_TRUE(m.GetFieldValue("[]").isEmpty());
    EXPECT_TRUE(m.MakeMovie("{}").isEmpty());
    EXPECT_TRUE(m.PlayMovieDirectly(PlayRequest("M001")).isEmpty());
    EXPECT_TRUE(m.GetMovieFilesURL(PlayRequest("M001")).isEmpty());
    EXPECT_FALSE(m.CheckAdminPwd("admin"));
    EXPECT_FALSE(m.SendCmd("x"));
    EXPECT_TRUE(m.GetVqServerHostMAC().isEmpty());
    EXPECT_FALSE(m.MovieClicked("M001"));
    m.SendClientExitMsg();
    // None of the nine calls reached the server while the module was not connected.
    EXPECT_TRUE(server.server.Requests().empty());
    // The click is still logged; offline it is not even logged.
    EXPECT_EQ(LogLinesWith(QStringLiteral("点击视频：M001")).size(), 1);
    // OfflineMode is global, so it is set back to false right after the check.
    OfflineMode = true;
    EXPECT_FALSE(m.MovieClicked("M002"));
    EXPECT_TRUE(LogLinesWith(QStringLiteral("点击视频：M002")).isEmpty());
    OfflineMode = false;
    // The list commands do not look at the connection state.
    EXPECT_EQ(m.RequestMovieFileList(ListRequest()), 13);
}

TEST_F(ApiTest, NoServerOrUnresolvableServerBuildsNothingAndSendsNothing)
{
    struct Case {
        QString server;
    };
    // Covers an empty name, a blank name and a name that cannot be resolved.
    for (const Case& k : {Case{""}, Case{"   "}, Case{"nonexistent.invalid"}}) {
        SCOPED_TRACE(k.server.toStdString());
        fake::FakeCompanion server;
        ASSERT_TRUE(server.Start());
        UseServer(k.server, server.server.ApiPort());
        {
            // The module lives in its own scope, so it is destroyed, with any background work,
            // before the server's requests are checked.
            TRESTAPIDataModule m;
            // With no usable server, ResetServerData fails and leaves every request's BaseURL
            // empty.
            EXPECT_FALSE(m.ResetServerData());
            for (TRESTRequest* r : m.Requests()) EXPECT_TRUE(r->BaseURL().isEmpty()) << r->Info().name.toStdString();
            EXPECT_FALSE(m.TestConnectServer(k.server, QString::number(server.server.ApiPort()), false));
            // A condition that never holds, so this just waits 100 ms, giving any background
            // connection test time to send something before the module is destroyed.
            TestEnv::WaitUntil([] { return false; }, 100);
        }
        // Nothing was sent, no background test was started and no heartbeat was started (none was
        // stopped).
        EXPECT_TRUE(server.server.Requests().empty());
        EXPECT_TRUE(LogLinesWith(QStringLiteral("开始在后台测试")).isEmpty());
        EXPECT_TRUE(LogLinesWith(QStringLiteral("停止发送心跳包")).isEmpty()) << "no heartbeat was started";
    }
}

TEST_F(ApiTest, ResetServerDataBuildsTheFifteenUrls)
{
    Connected c;
    // Every request URL is this base plus the command name, in the same order as
    // fake::ApiCommands().
    const QString base = QStringLiteral("http://127.0.0.1:%1/TarvexAPI/V1/").arg(c.server->server.ApiPort());
    QStringList paths;
    for (TRESTRequest* r : c.module->Requests()) {
        EXPECT_TRUE(r->BaseURL().startsWith(base));
        paths << r->BaseURL().mid(base.size());
    }
    QStringList expected;
    for (const std::string& s : fake::ApiCommands()) expected << QString::fromStdString(s);
    EXPECT_EQ(paths, expected);
    // The readiness line is logged once, for the ResetServerData done while connecting.
    EXPECT_EQ(LogLinesWith(QStringLiteral("数据接口URL准备就绪")).size(), 1);
    // "localhost" resolves, and every URL is built from the resolved address.
    ProSettings()->HLS()->SetServer("localhost");
    EXPECT_TRUE(c.module->ResetServerData());
    EXPECT_EQ(c.module->RReqSendCmd->BaseURL(),
              QStringLiteral("http://127.0.0.1:%1/TarvexAPI/V1/SendCmd").arg(c.server->server.ApiPort()));
}

// How the reply's data turns into text: a missing Data or an empty string gives ""; a lowercase
// data key is read too, and a string comes back as JSON text with its quotes; objects and arrays
// come back indented with four spaces and with sorted keys (Size before Value); 9007199254740993,
// which a double cannot hold exactly, keeps every digit.
TEST_F(ApiTest, DataTextOfMissingEmptyAndOtherData)
{
    Connected c;
    auto& srv = c.server->server;
    const std::string path = fake::ApiPath("GetFieldValue");
    struct Case {
        std::string body;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"{\"code\":0}", ""},
        {"{\"code\":0,\"Data\":\"\"}", ""},
        {"{\"code\":0,\"data\":\"abc\"}", "\"abc\""},
        {"{\"code\":0,\"Data\":{\"Value\":\"中文 \\\"q\\\" \\\\\",\"Size\":9007199254740993}}",
         "{\n    \"Size\": 9007199254740993,\n    \"Value\": \"中文 \\\"q\\\" \\\\\"\n}"},
        {"{\"code\":0,\"Data\":[1,2]}", "[\n    1,\n    2\n]"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.body);
        // Each case replaces the GetFieldValue reply with a fixed body and status 200.
        srv.SetApiFault(path, MakeFault(fake::FaultKind::Body, 200, k.body, "application/json"));
        EXPECT_EQ(c.module->GetFieldValue("[]"), k.expected);
    }
}

// List, next page and group: what reaches the buffers and counters.
TEST_F(ApiTest, ListNextPageAndGroupBuffers)
{
    Connected c;
    auto& api = c.server->api;
    auto& m = *c.module;
    // Five items per page: 5, then 10, then the last 3 of the 13-item library.
    api.SetPageSize(5);

    EXPECT_EQ(m.RequestMovieFileList(ListRequest()), 5);
    EXPECT_EQ(m.Total(), 8);
    const QByteArray first = TestEnv::ReadFile(BufferFile);
    // The buffer file is written compact (no newlines), keeps large sizes digit for digit and may
    // be read and written by its owner only.
    EXPECT_FALSE(first.contains('\n'));
    EXPECT_TRUE(first.contains("9007199254740993")) << "sizes keep every digit";
    EXPECT_TRUE(first.contains("\"Data\":[{"));
    EXPECT_TRUE(QFileInfo(BufferFile).permissions() == (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));

    // Next pages are appended, in order, as the server wrote them.
    EXPECT_EQ(m.RequestMovieFileListNext("{\"ItemIndex\":5}"), 10);
    EXPECT_EQ(m.RequestMovieFileListNext("{\"ItemIndex\":10}"), 13);
    const auto items = m.GetMovieListItems();
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 13);
    // Running the same query on the fake library gives the order the 13 appended items must
    // follow.
    const auto lib = c.server->library.Query(ParseObj(ListRequest()));
    ASSERT_EQ(lib.size(), 13u);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ((*items)[i].toObject().value("PID").toString(), lib[size_t(i)].value("PID").toString());
    // A next-page reply carries no Total, so the 8 from the first list remains.
    EXPECT_EQ(m.Total(), 8) << "the next page carries no Total";

    // The pages, appended, are the list the server gives in one reply: in the file and as
    // the wall reads it.
    const QByteArray paged = TestEnv::ReadFile(BufferFile);
    const auto texts = [&] { return ListedTexts(m); };
    const std::vector<QByteArray> pagedItems = texts();
    ASSERT_EQ(pagedItems.size(), 13u);
    // A page size of 100 fetches all 13 items in one reply, to compare with the appended pages.
    api.SetPageSize(100);
    ASSERT_EQ(m.RequestMovieFileList(ListRequest()), 13);
    const QByteArray whole = TestEnv::ReadFile(BufferFile);
    // Cuts the raw bytes of the Data array out of a reply using the range TJsonReply found; it
    // returns empty when the text does not parse or has no valid items.
    const auto dataOf = [](const QByteArray& t) {
        TJsonReply r;
        return r.Check(t) && r.items.Valid() ? r.out.mid(r.items.begin, r.items.Size()) : QByteArray();
    };
    EXPECT_FALSE(dataOf(whole).isEmpty());
    EXPECT_EQ(dataOf(paged), dataOf(whole)) << "byte for byte";
    EXPECT_EQ(Json::Arr(QJsonDocument::fromJson(paged).object(), u"Data"),
              Json::Arr(QJsonDocument::fromJson(whole).object(), u"Data"));
    EXPECT_EQ(texts(), pagedItems);

    // An empty page changes nothing.
    const QByteArray full = TestEnv::ReadFile(BufferFile);
    // ItemIndex 13 is past the end, so the page is empty: the count stays 13 and the file stays
    // byte for byte the same.
    EXPECT_EQ(m.RequestMovieFileListNext("{\"ItemIndex\":13}"), 13);
    EXPECT_EQ(TestEnv::ReadFile(BufferFile), full);
    // Without a list buffer a next page changes nothing either.
    QFile::remove(BufferFile);
    EXPECT_EQ(m.RequestMovieFileListNext("{\"ItemIndex\":0}"), 13);
    EXPECT_FALSE(QFileInfo::exists(BufferFile));
    EXPECT_EQ(m.JsonData_GetMovieFileListItems(), "{}");
    EXPECT_FALSE(m.GetMovieListItems().has_value());

    // The group buffer and its reader; a caption with quotes (sent as the wall writes it,
    // not valid JSON) still finds its group.
    QString group;
    // The inner quotes make the text invalid JSON, yet the request still finds the two items of
    // that group; the group text is returned through the pointer.
    EXPECT_EQ(m.RequestGroupMovieItems(QStringLiteral("{\"GroupID\":\"老友记 \"Friends\"\"}"), &group), 2);
    const QJsonArray g = QJsonDocument::fromJson(group.toUtf8()).array();
    ASSERT_EQ(g.size(), 2);
    EXPECT_EQ(g[0].toObject().value("PID").toString(), "T2E01");
    EXPECT_EQ(g[1].toObject().value("PID").toString(), "T2E02");
    EXPECT_EQ(m.GroupMovieItemsCount(), 2);
}

// A reply longer than the list buffer takes keeps its first items (with a warning); the
// next pages bring the rest, each cut alike.
TEST_F(ApiTest, AListReplyAddsAtMostItsLimitOfItems)
{
    Connected c;
    auto& m = *c.module;
    c.server->api.SetPageSize(5);
    // Caps a list reply at 3 items while the server sends 5 per page, so each reply is cut to 3
    // and a warning is logged that names both counts.
    TRESTAPITiming::MaxListReplyItems = 3;
    disktest::FreshLog();
    EXPECT_EQ(m.RequestMovieFileList(ListRequest()), 3);
    EXPECT_EQ(m.Total(), 8) << "the server's Total stays";
    const QStringList warned = LogLinesWith(QStringLiteral("只保留前 3 条"));
    ASSERT_EQ(warned.size(), 1);
    EXPECT_TRUE(warned.front().contains("[WARN]") && warned.front().contains("包含 5 条")) << warned.front().toStdString();
    // Each next page is cut alike: 3→6, 6→9, 9→12; from 12 only one item is left, giving 13; from
    // 13 nothing is left.
    EXPECT_EQ(m.RequestMovieFileListNext("{\"ItemIndex\":3}"), 6);
    EXPECT_EQ(m.RequestMovieFileListNext("{\"ItemIndex\":6}"), 9);
    EXPECT_EQ(m.RequestMovieFileListNext("{\"ItemIndex\":9}"), 12);
    EXPECT_EQ(m.RequestMovieFileListNext("{\"ItemIndex\":12}"), 13);
    EXPECT_EQ(m.RequestMovieFileListNext("{\"ItemIndex\":13}"), 13) << "nothing more";

    const auto lib = c.server->library.Query(ParseObj(ListRequest()));
    ASSERT_EQ(lib.size(), 13u);
    const QJsonArray file = Json::Arr(QJsonDocument::fromJson(TestEnv::ReadFile(BufferFile)).object(), u"Data");
    const std::vector<Json::Text> texts = m.GetMovieListItemTexts().value_or(std::vector<Json::Text>());
    ASSERT_EQ(file.size(), 13);
    ASSERT_EQ(texts.size(), 13u);
    // After all the cut pages, the file and the texts in memory both hold the library in server
    // order, item for item.
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(file[i].toObject().value("PID").toString(), lib[size_t(i)].value("PID").toString());
        EXPECT_EQ(QJsonDocument::fromJson(texts[size_t(i)].ToUtf8()).object(), file[i].toObject());
    }
}

// A list reply far longer than the list buffer takes is checked while it arrives and
// only its first items are kept, in the file and in memory; one that turns out not to be
// JSON among the items left out, or in its last bytes, leaves buffer.json and the list in
// memory as they were.
TEST_F(ApiTest, AHugeListReplyKeepsOnlyWhatTheBufferTakes)
{
    Connected c;
    auto& m = *c.module;
    auto& srv = c.server->server;
    ASSERT_GT(m.RequestMovieFileList(ListRequest()), 0);
    const QByteArray before = TestEnv::ReadFile(BufferFile);
    const auto texts = [&] { return ListedTexts(m); };
    const std::vector<QByteArray> items = texts();

    // 30000 items, far more than MaxListReplyItems keeps (asserted below).
    constexpr int kListed = 30000;
    const int kept = TRESTAPITiming::MaxListReplyItems;
    // Read as it arrives from its first 100 kB on (instead of 32 MB).
    TRESTAPITiming::ListScanFromBytes = 100000;
    ASSERT_LT(kept, kListed);
    // Builds the reply. badItem gets a Year of 1e999, which no double holds; end follows "]," and
    // decides whether the object is closed.
    const auto reply = [&](int badItem, const QByteArray& end) {
        QByteArray t = "{\"code\":0,\"Data\":[";
        for (int i = 0; i < kListed; ++i) {
            if (i) t += ",\n";
            t += "{\"PID\":\"F" + QByteArray::number(i) + "\",\"Caption\":\"Film " + QByteArray::number(i) +
                 (i == badItem ? "\",\"Year\":1e999}" : "\",\"Year\":2001}");
        }
        return t + "]," + end;
    };
    struct Case {
        const char* name;
        QByteArray body;
        bool accepted;
    };
    // The first three cases are invalid only outside the kept items: no closing brace, an
    // overflowing number at item 29998, an unquoted PID at item 25000. Only the whole reply is
    // accepted.
    const std::vector<Case> cases = {
        {"cut in its last bytes", reply(-1, "\"Total\":30000"), false},
        {"a number no double holds among the items left out", reply(kListed - 2, "\"Total\":30000}"), false},
        {"a broken item among the items left out", reply(-1, "\"Total\":30000}").replace("\"F25000\"", "F25000"), false},
        {"whole", reply(-1, "\"Total\":30000}"), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        srv.SetApiFault(fake::ApiPath("GetMovieFileList"), MakeFault(fake::FaultKind::Body, 200, k.body.toStdString(), "application/json"));
        disktest::FreshLog();
        if (!k.accepted) {
            try {
                // An invalid reply must throw ERESTError of kind BadReply, whose message says the
                // reply is not valid JSON.
                m.RequestMovieFileList(ListRequest());
                ADD_FAILURE() << "accepted";
            } catch (const ERESTError& e) {
                EXPECT_EQ(e.Kind(), TRESTFailure::BadReply) << e.Message().toStdString();
                EXPECT_TRUE(e.Message().startsWith("The reply is not valid JSON")) << e.Message().toStdString();
            }
            // A rejected reply leaves the file, the texts in memory and MovieFileCount exactly as
            // before.
            EXPECT_EQ(TestEnv::ReadFile(BufferFile), before);
            EXPECT_EQ(texts(), items);
            EXPECT_EQ(m.MovieFileCount(), int(items.size()));
            continue;
        }
        // An accepted reply returns the kept count, while Total reports all 30000.
        EXPECT_EQ(m.RequestMovieFileList(ListRequest()), kept);
        EXPECT_EQ(m.Total(), kListed);
        // What the request holds is the reply without the items left out.
        EXPECT_LT(m.RReqGetMovieFileList->ContentBytes().size(), k.body.size() * 3 / 4);
        const QStringList warned = LogLinesWith(QStringLiteral("只保留前 %1 条").arg(kept));
        ASSERT_EQ(warned.size(), 1);
        EXPECT_TRUE(warned.front().contains(QStringLiteral("包含 %1 条").arg(kListed))) << warned.front().toStdString();
        const QJsonObject file = QJsonDocument::fromJson(TestEnv::ReadFile(BufferFile)).object();
        const QJsonArray list = Json::Arr(file, u"Data");
        ASSERT_EQ(list.size(), kept);
        // The kept items are the first ones, F0 to F(kept-1), and the file keeps Total 30000.
        EXPECT_EQ(list.first().toObject().value("PID").toString(), "F0");
        EXPECT_EQ(list.last().toObject().value("PID").toString(), QStringLiteral("F%1").arg(kept - 1));
        EXPECT_EQ(file.value("Total").toInt(), kListed);
        EXPECT_EQ(texts().size(), size_t(kept));
    }
}

// Replies are received into the memory of earlier ones only when nothing holds those any
// more: items handed out of a list stay as they were while later lists come in.
TEST_F(ApiTest, ItemsHandedOutSurviveTheListsAfterThem)
{
    Connected c;
    auto& m = *c.module;
    const auto texts = [&] { return ListedTexts(m); };
    struct Held {
        std::vector<Json::Text> items; // parts of the reply, as the wall keeps them
        std::vector<QByteArray> copies;
    };
    std::vector<Held> held;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // Lists of other lengths and items, one after the other.
        c.server->api.SetPageSize(3 + round % 3 * 4);
        ASSERT_GT(m.RequestMovieFileList(ListRequest(round % 2 ? 1 : 0)), 0);
        const std::vector<QByteArray> now = texts();
        EXPECT_EQ(QJsonDocument::fromJson(TestEnv::ReadFile(BufferFile)).object().value("Data").toArray().size(),
                  qsizetype(now.size()));
        // Rounds 0, 2 and 4 keep the texts handed out together with byte copies; after every later
        // list, each kept text must still equal its copy.
        if (round % 2 == 0) held.push_back({m.GetMovieListItemTexts().value(), now}); // every other list is held
        for (const Held& h : held) {
            ASSERT_EQ(h.items.size(), h.copies.size());
            for (size_t i = 0; i < h.items.size(); ++i) EXPECT_EQ(h.items[i].ToUtf8(), h.copies[i]);
        }
    }
}

// Runs a request that must fail because its reply could not be stored on a full disk;
// returns the failure's message.
QString FailsWithTheDataFolderFull(const std::function<void()>& request)
{
    // Records a test failure and returns "" when the request does not throw; otherwise checks the
    // kind is DataFolderFull and returns the message.
    try {
        request();
        ADD_FAILURE() << "the request did not fail";
    } catch (const ERESTError& e) {
        EXPECT_EQ(e.Kind(), TRESTFailure::DataFolderFull) << e.what();
        return e.Message();
    }
    return {};
}

// A list that cannot be written (the disk is full) fails the request with the data
// folder full, and the buffer stays as it was, in the file and in memory.
TEST_F(ApiTest, AListOnAFullDiskFailsWithTheDataFolderFull)
{
    Connected c;
    auto& m = *c.module;
    // Page size 5 gives a small buffer; raising it to 50 makes the next list larger than the limit
    // set below allows.
    c.server->api.SetPageSize(5);
    ASSERT_EQ(m.RequestMovieFileList(ListRequest()), 5);
    const QByteArray before = TestEnv::ReadFile(BufferFile);
    const std::vector<QByteArray> items = ListedTexts(m);
    c.server->api.SetPageSize(50);
    disktest::FreshLog();
    {
        // Allows files only 16 bytes larger than the current buffer, so writing the full list
        // fails with "File too large"; the limit lasts until the end of this scope.
        disktest::TFileSizeLimit full(rlim_t(before.size() + 16));
        const QString why = FailsWithTheDataFolderFull([&] { m.RequestMovieFileList(ListRequest()); });
        EXPECT_TRUE(why.contains("File too large")) << why.toStdString();
    }
    // The failure leaves the count, the file and the texts in memory as they were, and is logged
    // once by the list's after-execute handler.
    EXPECT_EQ(m.MovieFileCount(), 5);
    EXPECT_EQ(TestEnv::ReadFile(BufferFile), before);
    EXPECT_EQ(ListedTexts(m), items);
    EXPECT_EQ(LogLinesWith("TRESTAPIDataModule.RReqGetMovieFileListAfterExecute: ").size(), 1);
    // A group reply that cannot be stored fails alike.
    {
        // A 16-byte limit is too small for any group reply.
        disktest::TFileSizeLimit full(16);
        FailsWithTheDataFolderFull([&] { m.RequestGroupMovieItems(QStringLiteral("{\"GroupID\":\"G-TV-1\"}")); });
    }
    // With room again, the list is written as usual.
    EXPECT_GT(m.RequestMovieFileList(ListRequest()), 5);
}

// A next page that cannot be written (the disk is full) fails with the data folder full
// and leaves the list as it was, in the file and in memory; the next one that can be
// written appends as usual.
TEST_F(ApiTest, NextPageOnAFullDiskKeepsTheListAsItWas)
{
    Connected c;
    auto& m = *c.module;
    c.server->api.SetPageSize(5);
    ASSERT_EQ(m.RequestMovieFileList(ListRequest()), 5);
    const QByteArray before = TestEnv::ReadFile(BufferFile);
    const auto texts = [&] { return ListedTexts(m); };
    const std::vector<QByteArray> items = texts();
    ASSERT_EQ(items.size(), 5u);
    disktest::FreshLog();
    {
        // The appended page cannot fit under the limit, so the next page fails.
        disktest::TFileSizeLimit full(rlim_t(before.size() + 16));
        FailsWithTheDataFolderFull([&] { m.RequestMovieFileListNext("{\"ItemIndex\":5}"); });
    }
    EXPECT_EQ(m.MovieFileCount(), 5);
    EXPECT_EQ(TestEnv::ReadFile(BufferFile), before);
    EXPECT_EQ(texts(), items);
    // The file keeps its owner-only permissions after the failed write.
    EXPECT_EQ(QFileInfo(BufferFile).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(QDir(QFileInfo(BufferFile).path()).entryList({".buffer.json.*"}, QDir::Files | QDir::Hidden).size(), 0)
        << "no temporary file left";
    const QStringList logged = LogLinesWith("TRESTAPIDataModule.RReqGetMovieFileList_NextAfterExecute: ");
    ASSERT_EQ(logged.size(), 1);
    // The failed next page is logged once, at ERROR level.
    EXPECT_TRUE(logged.front().contains("[ERROR]")) << logged.front().toStdString();

    // Retrying the same ItemIndex once there is room appends the page as usual: 5 + 5 = 10.
    EXPECT_EQ(m.RequestMovieFileListNext("{\"ItemIndex\":5}"), 10);
    EXPECT_EQ(texts().size(), 10u);
    EXPECT_EQ(Json::Arr(QJsonDocument::fromJson(TestEnv::ReadFile(BufferFile)).object(), u"Data").size(), 10);
}

// Setting the same group JSON twice leaves the request alone: the ClientID changed by hand
// survives the second call, so the params are written only when the text changes.
TEST_F(ApiTest, GroupParamsSetTwiceLeavesTheRequestAlone)
{
    Connected c;
    auto& m = *c.module;
    const QString json = QStringLiteral("{\"GroupID\":\"G-SR-1\"}");
    m.SetParamsData_GetGroupMovieItems(json);
    EXPECT_EQ(m.RReqGetGroupMovieItems->Param("ParamsData"), MimeBase64(json));
    EXPECT_EQ(m.RReqGetGroupMovieItems->Param("ClientID"), ProSettings()->Normal()->ClientID());
    m.RReqGetGroupMovieItems->SetParam("ClientID", "marker");
    m.SetParamsData_GetGroupMovieItems(json);
    EXPECT_EQ(m.RReqGetGroupMovieItems->Param("ClientID"), "marker");
    // The list request takes its text unencoded and only when it changes.
    m.SetParamsData_GetMovieFileList("{\"Kind\":1}");
    EXPECT_EQ(m.RReqGetMovieFileList->Param("ParamsData"), "{\"Kind\":1}");
    m.RReqGetMovieFileList->SetParam("ParamsData", "kept");
    m.SetParamsData_GetMovieFileList("{\"Kind\":1}");
    EXPECT_EQ(m.RReqGetMovieFileList->Param("ParamsData"), "kept");
}

// Two pages that ask for different groups at once each get their own items.
TEST_F(ApiTest, ConcurrentGroupRequestsKeepTheirOwnItems)
{
    Connected c;
    auto& m = *c.module;
    std::atomic<int> wrong{0};
    // Asks 25 times for one group by id and counts every reply whose count, array size or first
    // PID is wrong.
    auto run = [&](const QString& id, int expected, const QString& firstPid) {
        for (int i = 0; i < 25; ++i) {
            QString items;
            const int n = m.RequestGroupMovieItems(QStringLiteral("{\"GroupID\":\"%1\"}").arg(id), &items);
            const QJsonArray a = QJsonDocument::fromJson(items.toUtf8()).array();
            if (n != expected || a.size() != expected || a[0].toObject().value("PID").toString() != firstPid) ++wrong;
        }
    };
    // A group page's load, by caption (the JSON writer keeps its quotes whole).
    auto page = [&](const QString& caption, int expected, const QString& firstPid) {
        for (int i = 0; i < 25; ++i) {
            QString items;
            const int n = m.LoadGroupItems(caption, false, items);
            const QJsonArray a = QJsonDocument::fromJson(items.toUtf8()).array();
            if (n != expected || a.size() != expected || a[0].toObject().value("PID").toString() != firstPid) ++wrong;
        }
    };
    // Five threads run at once: three by group id and two by caption (one with quotes, one with a
    // backslash). Any mixing of their replies raises wrong.
    std::thread a(run, "G-TV-1", 3, "T1E01");
    std::thread b(run, "G-SR-1", 3, "S1M1");
    std::thread d(run, "G-TV-2", 2, "T2E01");
    std::thread e(page, QStringLiteral("老友记 \"Friends\""), 2, "T2E01");
    std::thread g(page, QStringLiteral("指环王\\三部曲"), 3, "S1M1");
    a.join();
    b.join();
    d.join();
    e.join();
    g.join();
    EXPECT_EQ(wrong.load(), 0);
    // A group the server does not know has no items.
    QString items;
    // An unknown caption gives 0 and an empty JSON array.
    EXPECT_EQ(m.LoadGroupItems("nope", false, items), 0);
    EXPECT_EQ(items, "[]");
}

// A next-page request in flight at exit is cancelled; no handler runs afterwards.
TEST_F(ApiTest, ShutdownCancelsEveryRequestInFlight)
{
    Connected c;
    auto& srv = c.server->server;
    // Fills the buffer first, so the check at the end can show that no next-page handler touched
    // it.
    EXPECT_EQ(c.module->RequestMovieFileList(ListRequest()), 13);
    const QByteArray before = TestEnv::ReadFile(BufferFile);
    // These four commands hang on the server, so each request stays in flight until it is
    // cancelled.
    for (const char* cmd : {"GetMovieFileList_NextPage", "GetVqServerHostMAC", "PlayMovieDirectly", "ClientDida"})
        srv.SetApiFault(fake::ApiPath(cmd), MakeFault(fake::FaultKind::Hang));
    // The heartbeat hangs in its request too.
    TestMainFrame frame;
    RegisterMainFrame(&frame);

    std::atomic<int> raised{0}, returned{0};
    std::vector<std::thread> threads;
    TRESTAPIDataModule* m = c.module.get();
    // The cancelled next page throws ERESTError, while the MAC and play calls return empty text.
    threads.emplace_back([&] {
        try {
            m->RequestMovieFileListNext("{\"ItemIndex\":0}");
        } catch (const ERESTError&) {
            ++raised;
        }
    });
    threads.emplace_back([&] {
        if (m->GetVqServerHostMAC().isEmpty()) ++returned;
    });
    threads.emplace_back([&] {
        if (m->PlayMovieDirectly(PlayRequest("M001")).isEmpty()) ++returned;
    });
    // Waits until all four hung requests, the heartbeat's ClientDida among them, have reached the
    // server, so each is really in flight.
    ASSERT_TRUE(Wait([&] {
        return Sent(srv, "GetMovieFileList_NextPage").size() == 1 && Sent(srv, "GetVqServerHostMAC").size() == 1 &&
               Sent(srv, "PlayMovieDirectly").size() == 1 && Sent(srv, "ClientDida").size() == 1;
    }));
    QElapsedTimer t;
    t.start();
    // Destroying the module must cancel them all within 3 seconds.
    c.module.reset();
    EXPECT_LT(t.elapsed(), 3000);
    for (auto& th : threads) th.join();
    UnregisterMainFrame(&frame);
    // One throw and two empty results; the buffer is unchanged; AppClosing is untouched; the
    // global RESTAPIDataModule is cleared; the heartbeat stop is logged once.
    EXPECT_EQ(raised.load(), 1);
    EXPECT_EQ(returned.load(), 2);
    EXPECT_EQ(TestEnv::ReadFile(BufferFile), before);
    EXPECT_FALSE(AppClosing.load()) << "the module's end is its own; the quit state is the main window's";
    EXPECT_EQ(RESTAPIDataModule, nullptr);
    EXPECT_EQ(LogLinesWith(QStringLiteral("程序被挂起或退出，停止发送心跳包！")).size(), 1);
}

// A caller that takes the cancel mark before its preparations (a settings page looking up
// the server's name) is reached by a cancel that came before it claimed the request: its
// connection test ends at once, unsent. Without the mark, or with one taken after the
// cancel, the test runs.
TEST_F(ApiTest, ACancelAfterTheMarkReachesATestBegunLater)
{
    Connected c;
    auto& m = *c.module;
    auto& srv = c.server->server;
    const QString port = QString::number(srv.ApiPort());
    const struct {
        const char* name;
        bool markBeforeTheCancel;
        bool withMark;
        bool runs;
    } cases[] = {
        {"mark taken before the cancel", true, true, false},
        {"mark taken after the cancel", false, true, true},
        {"no mark", false, false, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // TestConnect requests build up across the cases, so each case counts only the ones it
        // adds.
        const size_t sent = Sent(srv, "TestConnect").size();
        // The mark is taken before the cancel; in the "after" case it is taken again after it.
        quint64 mark = m.RReqTestConnect->CancelMark();
        m.RReqTestConnect->Cancel();
        if (!k.markBeforeTheCancel) mark = m.RReqTestConnect->CancelMark();
        // A mark taken before the cancel makes the test end unsent, and the module stays
        // unconnected. A later mark, or none, lets the test run and connect.
        const bool ok = m.TestConnectServer("127.0.0.1", port, false, k.withMark ? std::optional<quint64>(mark) : std::nullopt);
        EXPECT_EQ(ok, k.runs);
        EXPECT_EQ(Sent(srv, "TestConnect").size() - sent, k.runs ? 1u : 0u);
        EXPECT_EQ(m.ConnectedServer(), k.runs);
    }
}

// A cancel reaches every use of a request begun before it, also one that has not sent
// anything yet; uses begun after it run normally.
TEST_F(ApiTest, CancelReachesUsesBegunBeforeItAndNoLaterOnes)
{
    // Where the use of the request stands when Cancel is called.
    enum class When { HoldingTheSection, WaitingForTheSection, InFlight, Idle };
    const struct {
        const char* name;
        When when;
    } cases[] = {
        {"the caller holds the section and has not executed yet", When::HoldingTheSection},
        {"the request waits for the section", When::WaitingForTheSection},
        {"the request is in flight", When::InFlight},
        {"nothing uses the request", When::Idle},
    };
    Connected c;
    auto& srv = c.server->server;
    TRESTRequest& req = *c.module->RReqGetMovieNAVItems;
    const std::string command = "GetMovieNAVItems";
    // Runs Execute; the error's text, or "" when it succeeded.
    auto execute = [&req] {
        try {
            req.Execute();
            return QString();
        } catch (const ERESTError& e) {
            return e.Message().isEmpty() ? QStringLiteral("?") : e.Message();
        }
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        srv.ClearFaults();
        srv.ClearRequests();
        QString error;
        QElapsedTimer t;
        switch (tc.when) {
        case When::HoldingTheSection: {
            // The caller holds the section, cancels, then executes; the cancel must reach this use
            // even though it has sent nothing yet.
            auto lk = req.Lock();
            req.Cancel();
            t.start();
            error = execute();
            break;
        }
        case When::WaitingForTheSection: {
            std::atomic<bool> held{false}, release{false}, asking{false};
            // holder keeps the section until release is set, so the other thread's Execute waits
            // for it.
            std::thread holder([&] {
                auto lk = req.Lock();
                held = true;
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            ASSERT_TRUE(Wait([&] { return held.load(); }));
            std::thread other([&] {
                asking = true;
                error = execute();
            });
            ASSERT_TRUE(Wait([&] { return asking.load(); }));
            // The 100 ms pause lets the other thread reach the section inside Execute before
            // Cancel is called.
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // inside Execute, at the section
            req.Cancel();
            t.start();
            // The section is freed only after the cancel, so the waiting Execute must notice the
            // cancel and not send.
            release = true;
            holder.join();
            other.join();
            break;
        }
        case When::InFlight: {
            // A hanging reply keeps the request in flight until Cancel ends it.
            srv.SetApiFault(fake::ApiPath(command), MakeFault(fake::FaultKind::Hang));
            std::thread other([&] { error = execute(); });
            ASSERT_TRUE(Wait([&] { return Sent(srv, command).size() == 1; }));
            req.Cancel();
            t.start();
            other.join();
            break;
        }
        case When::Idle:
            req.Cancel();
            t.start();
            error = execute();
            break;
        }
        // A cancel with no use in progress does not touch the next Execute, which sends once and
        // succeeds. In the other cases the error mentions "cancelled" within 2 seconds, and only
        // the in-flight case sent anything.
        if (tc.when == When::Idle) {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(Sent(srv, command).size(), 1u);
        } else {
            EXPECT_TRUE(error.contains(QStringLiteral("cancelled"))) << error.toStdString();
            EXPECT_LT(t.elapsed(), 2000);
            EXPECT_EQ(Sent(srv, command).size(), tc.when == When::InFlight ? 1u : 0u);
        }
        // The next use runs normally.
        srv.ClearFaults();
        // With the faults cleared, the next use sends and succeeds.
        EXPECT_EQ(execute(), QString());
    }
}

TEST_F(ApiTest, DisconnectServerLogsAndRequestsStillWork)
{
    Connected c;
    // Disconnecting is logged once, and requests still get data afterwards.
    c.module->DisconnectServer();
    EXPECT_EQ(LogLinesWith(QStringLiteral("已断开数据接口网络连接！")).size(), 1);
    EXPECT_FALSE(c.module->GetNAVData().isEmpty());
}

TEST_F(ApiTest, TemplateStoreIsCopiedButNeverOverwritten)
{
    // The template store must sit in AppPath; constructing a module copies it to WorkOfflineDB and
    // opens a manager on it.
    ASSERT_TRUE(QFileInfo::exists(AppPath + "WorkOffline.db"));
    {
        TRESTAPIDataModule m;
        EXPECT_TRUE(QFileInfo::exists(WorkOfflineDB));
        EXPECT_NE(m.SQLiteDBManager(), nullptr);
    }
    // The user's own store (sound, with a record in it) is used as it is.
    {
        // A second module writes a record into the copied store.
        TRESTAPIDataModule m;
        TMovieRecord r;
        r.PID = "MINE";
        r.FileData.AddTime = "2024-03-01T08:09:10";
        r.FileData.FileModifyTime = "2024-03-01T08:09:10";
        m.SQLiteDBManager()->InsertMovieRecord(r);
    }
    {
        // A third module still finds the record, so an existing store is not overwritten by the
        // template.
        TRESTAPIDataModule m;
        TMovieRecord back;
        EXPECT_TRUE(m.SQLiteDBManager()->GetMovieRecord("MINE", back));
    }
    // The store was not set aside as bad either.
    EXPECT_FALSE(QFileInfo::exists(WorkOfflineDB + ".bad"));
}
