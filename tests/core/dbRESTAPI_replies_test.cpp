// How the server API client reads what a server answers: the one reading of "code" for
// every command, numbers beyond what the fields hold, replies that never end, and what
// the log keeps of a reply.
#include "ApiTestSupport.h"

#include "uJsonHelper.h"
#include "uProLib.h"

#include <QJsonDocument>

using namespace apitest;

namespace {

class Replies : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetupClient();
        // Shortens the heartbeat intervals to 100, 50 and 10 ms so that a cycle in OneCycle
        // normally ends long before its 15 s wait runs out.
        TRESTAPITiming::DidaIntervalMs = 100;
        TRESTAPITiming::DidaIdleIntervalMs = 50;
        TRESTAPITiming::DidaPauseMs = 10;
    }

    // Runs one heartbeat cycle with a main frame registered.
    void OneCycle()
    {
        // A heartbeat cycle is awaited only while the main frame is registered, and the frame is
        // unregistered again afterwards.
        RegisterMainFrame(&frame);
        // The wait needs LastDidaTick to move away from this snapshot and to be nonzero, so a tick
        // already recorded before the call does not count as this cycle.
        const qint64 before = LastDidaTick;
        EXPECT_TRUE(Wait([&] { return LastDidaTick != before && LastDidaTick != 0; }, 15000));
        UnregisterMainFrame(&frame);
    }

    // One frame per fixture, registered and unregistered by each OneCycle call.
    TestMainFrame frame;
};

// Builds a fault under which the fake server answers with status 200, a JSON content type and
// exactly the given body, whatever the request.
fake::Fault Answer(const std::string& body)
{
    return MakeFault(fake::FaultKind::Body, 200, body, "application/json");
}

} // namespace

// Every command reads "code" alike: a number holding the integer 0 accepts, anything
// else refuses.
TEST_F(Replies, CodeIsReadAlikeByEveryCommand)
{
    struct Case {
        std::string code; // the JSON text of "code"; empty: no "code" at all
        bool accepted;
    };
    // The accepted spellings all parse to the number zero: "-0", "0.0" and "0e5" are each zero.
    // Refused are nonzero and fractional numbers, strings (even "0"), booleans, null, containers,
    // numbers beyond 64 bits such as 1e300 or 18446744073709551616, and a reply with no "code" at
    // all.
    const std::vector<Case> cases = {
        {"0", true},
        {"-0", true},
        {"0.0", true},
        {"0e5", true},
        {"1", false},
        {"-1", false},
        {"0.5", false},
        {"\"0\"", false},
        {"\"abc\"", false},
        {"true", false},
        {"false", false},
        {"null", false},
        {"[0]", false},
        {"{}", false},
        {"1e300", false},
        {"-1e300", false},
        {"18446744073709551616", false},
        {"", false},
    };
    // Connected gives a client already connected to a fake server; c.server exposes both the raw
    // server and its API model.
    Connected c;
    auto& srv = c.server->server;
    auto& m = *c.module;
    // A good list and group first: a refused reply must leave them as they are.
    c.server->api.SetPageSize(4);
    // With a page size of 4 the first page holds 4 items, and group G-TV-1 holds 3, so later
    // counts can be checked against these.
    ASSERT_EQ(m.RequestMovieFileList(QStringLiteral("{\"Kind\":1}")), 4);
    ASSERT_EQ(m.RequestGroupMovieItems(QStringLiteral("{\"GroupID\":\"G-TV-1\"}")), 3);

    // For code "0" and rest "\"Data\":\"\"" this yields {"code":0,"Data":""}; for an empty code
    // the "code" member is left out entirely, giving {"Data":""}.
    auto body = [](const Case& k, const std::string& rest) {
        return "{" + (k.code.empty() ? std::string() : "\"code\":" + k.code + ",") + rest + "}";
    };
    // A minimal record with only a PID and empty WebData and FileData objects, enough for the list
    // readers to take it as one item.
    const std::string item = "{\"PID\":\"X1\",\"WebData\":{},\"FileData\":{}}";
    for (const Case& k : cases) {
        SCOPED_TRACE("code " + (k.code.empty() ? std::string("missing") : k.code));
        // Snapshots of both buffer files as they stand before this case, compared byte for byte
        // after every refusal.
        const QByteArray list = TestEnv::ReadFile(BufferFile);
        const QByteArray groups = TestEnv::ReadFile(BufferGroupsFile);

        // Every command gets the same "code" with the Data shape it expects, so only the code
        // decides whether a reply is accepted.
        srv.SetApiFault(fake::ApiPath("GetMovieFileList"), Answer(body(k, "\"Total\":1,\"Data\":[" + item + "]")));
        srv.SetApiFault(fake::ApiPath("GetMovieFileList_NextPage"), Answer(body(k, "\"Data\":[" + item + "]")));
        srv.SetApiFault(fake::ApiPath("GetGroupMovieItems"), Answer(body(k, "\"Data\":[" + item + "]")));
        srv.SetApiFault(fake::ApiPath("TestConnect"), Answer(body(k, "\"Data\":\"TarvexServer\"")));
        srv.SetApiFault(fake::ApiPath("SendCmd"), Answer(body(k, "\"Data\":\"\"")));
        srv.SetApiFault(fake::ApiPath("ClickedMovie"), Answer(body(k, "\"Data\":\"\"")));
        srv.SetApiFault(fake::ApiPath("ClientDida"),
                        Answer(body(k, "\"Data\":{\"HoriPoster\":false,\"RespondClientErrorKind\":-1}")));

        // Only ERESTError counts as a refusal; any other exception escapes and fails the test.
        auto raises = [](const std::function<void()>& f) {
            try {
                f();
            } catch (const ERESTError&) {
                return true;
            }
            return false;
        };
        // The next page first: it appends to the buffer the list request then replaces.
        const int before = m.MovieFileCount();
        // ItemIndex 4 follows the four items already held, so an accepted page adds the single
        // item X1, giving before + 1.
        const bool nextRaised = raises([&] { m.RequestMovieFileListNext(QStringLiteral("{\"ItemIndex\":4}")); });
        EXPECT_EQ(nextRaised, !k.accepted) << "next page";
        EXPECT_EQ(m.MovieFileCount(), k.accepted ? before + 1 : before);
        if (!k.accepted) {
            EXPECT_EQ(TestEnv::ReadFile(BufferFile), list);
        }
        // An accepted list request replaces the buffer with the one-item reply, which is why the
        // next page has to run before it.
        const bool listRaised = raises([&] { m.RequestMovieFileList(QStringLiteral("{\"Kind\":1}")); });
        EXPECT_EQ(listRaised, !k.accepted) << "list";
        const bool groupRaised = raises([&] { m.RequestGroupMovieItems(QStringLiteral("{\"GroupID\":\"G-TV-1\"}")); });
        EXPECT_EQ(groupRaised, !k.accepted) << "group";
        if (!k.accepted) {
            EXPECT_EQ(TestEnv::ReadFile(BufferFile), list);
            EXPECT_EQ(TestEnv::ReadFile(BufferGroupsFile), groups);
        }
        // These two commands report a refusal through their boolean result rather than by raising.
        EXPECT_EQ(m.SendCmd(QStringLiteral("ping")), k.accepted) << "SendCmd";
        EXPECT_EQ(m.MovieClicked(QStringLiteral("M001")), k.accepted) << "ClickedMovie";

        // The heartbeat: locked before an accepting cycle, unlocked before a refusing one.
        AppLocked = k.accepted;
        OneCycle();
        EXPECT_EQ(AppLocked.load(), !k.accepted) << "heartbeat";

        // The connection test last: a refusal leaves the client unconnected.
        EXPECT_EQ(m.TestConnectServer(QStringLiteral("127.0.0.1"), QString::number(srv.ApiPort()), false), k.accepted)
            << "TestConnect";
        // Removes every injected reply so the server answers normally again.
        srv.ClearFaults();
        // Back to a good state for the next case.
        ASSERT_TRUE(m.TestConnectServer(QStringLiteral("127.0.0.1"), QString::number(srv.ApiPort()), false));
        ASSERT_EQ(m.RequestMovieFileList(QStringLiteral("{\"Kind\":1}")), 4);
        ASSERT_EQ(m.RequestGroupMovieItems(QStringLiteral("{\"GroupID\":\"G-TV-1\"}")), 3);
    }
}

// The same reading of "code" in the JSON helpers and in the one-pass reply check.
TEST(ReplyCode, HelperAndReplyCheckAgree)
{
    // Each text is paired with the 64-bit integer it must read as, or nullopt when it is not one.
    // 9007199254740993 is 2^53+1, which no double holds exactly, so an exact result shows the
    // reading is not done through a double alone. "2.0" and "-2.5e1" are whole values written with
    // a fraction or exponent; 9223372036854775808 is one past the qint64 maximum.
    const std::vector<std::pair<QByteArray, std::optional<qint64>>> cases = {
        {"0", 0},
        {"-7", -7},
        {"9007199254740993", 9007199254740993LL},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"2.0", 2},
        {"-2.5e1", -25},
        {"1e18", 1000000000000000000LL},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"9223372036854775808", std::nullopt},
        {"1e19", std::nullopt},
        {"1e300", std::nullopt},
        {"0.1", std::nullopt},
        {"\"3\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray doc = "{\"code\":" + text + "}";
        qint64 a = -1;
        // The helper reads the value after Qt's document parser has run, while the reply check
        // below works on the raw bytes; both must give the same answer.
        const bool helper = Json::IntegerOf(QJsonDocument::fromJson(doc).object().value("code"), &a);
        TJsonReply c;
        // Check succeeds for every case, since each document is well-formed JSON with a "code"
        // member; only whether that code is an integer varies.
        ASSERT_TRUE(c.Check(doc));
        EXPECT_TRUE(c.hasCode);
        EXPECT_EQ(helper, expected.has_value());
        EXPECT_EQ(c.codeIsInteger, expected.has_value());
        if (expected) {
            EXPECT_EQ(a, *expected);
            EXPECT_EQ(c.code, *expected);
        }
    }
}

// A number that no double holds makes the reply a failure (the buffers keep the last good
// reply); one that the fields cannot hold is read as that field's default, and the rest
// of the list stays.
TEST_F(Replies, NumbersBeyondTheFieldsNeverEmptyTheList)
{
    Connected c;
    auto& api = c.server->api;
    auto& m = *c.module;
    // Five items on the first page; group G-TV-1 again holds 3.
    api.SetPageSize(5);
    ASSERT_EQ(m.RequestMovieFileList(QStringLiteral("{\"Kind\":1}")), 5);
    ASSERT_EQ(m.RequestGroupMovieItems(QStringLiteral("{\"GroupID\":\"G-TV-1\"}")), 3);

    struct Case {
        std::string command;
        std::string find, replace;
        bool accepted;
    };
    // Each edit puts a new value in front of the original one and renames the original key to
    // "Was", so "\"Size\":123" becomes "\"Size\":1e999,\"Was\":123". 1e999, -1e999 and 1e-999 are
    // numbers no double holds and refuse the reply; 1e300, -1e300, 18446744073709551615 and
    // 5000000000 fit a double, and the test expects the field to read them as 0.
    const std::vector<Case> cases = {
        {"GetMovieFileList", "\"Size\":", "\"Size\":1e999,\"Was\":", false},
        {"GetMovieFileList", "\"Size\":", "\"Size\":-1e999,\"Was\":", false},
        {"GetMovieFileList", "\"Size\":", "\"Size\":1e-999,\"Was\":", false},
        {"GetMovieFileList_NextPage", "\"Size\":", "\"Size\":1e999,\"Was\":", false},
        {"GetGroupMovieItems", "\"Size\":", "\"Size\":1e999,\"Was\":", false},
        {"GetMovieFileList", "\"Size\":", "\"Size\":1e300,\"Was\":", true},
        {"GetMovieFileList", "\"Quality\":", "\"Quality\":-1e300,\"Was\":", true},
        {"GetMovieFileList", "\"Duration\":", "\"Duration\":18446744073709551615,\"Was\":", true},
        {"GetMovieFileList", "\"Total\":", "\"Total\":1e300,\"Was\":", true},
        {"GetMovieFileList", "\"Total\":", "\"Total\":5000000000,\"Was\":", true},
        {"GetMovieFileList_NextPage", "\"Size\":", "\"Size\":1e300,\"Was\":", true},
        {"GetGroupMovieItems", "\"Size\":", "\"Size\":1e300,\"Was\":", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command + " " + k.replace);
        // Reloads the five-item list before each case, so each refusal is compared against the
        // same state.
        ASSERT_EQ(m.RequestMovieFileList(QStringLiteral("{\"Kind\":1}")), 5);
        const QByteArray list = TestEnv::ReadFile(BufferFile);
        const QByteArray groups = TestEnv::ReadFile(BufferGroupsFile);
        // The edit applies only to this command's replies until it is cleared with empty strings
        // after the call.
        api.SetReplyEdit(k.command, k.find, k.replace);
        bool raised = false;
        int count = -1;
        try {
            // Each command's request differs from the baseline one, so a buffer left unchanged
            // after a refusal shows the reply was not used.
            if (k.command == "GetMovieFileList") count = m.RequestMovieFileList(QStringLiteral("{\"Kind\":2}"));
            else if (k.command == "GetMovieFileList_NextPage") count = m.RequestMovieFileListNext(QStringLiteral("{\"ItemIndex\":5}"));
            else count = m.RequestGroupMovieItems(QStringLiteral("{\"GroupID\":\"G-SR-1\"}"));
        } catch (const ERESTError& e) {
            raised = true;
            // The refusal is reported as a JSON failure, not as a server refusal.
            EXPECT_TRUE(e.Message().contains("JSON")) << e.Message().toStdString();
        }
        api.SetReplyEdit(k.command, "", "");
        EXPECT_EQ(raised, !k.accepted);
        if (!k.accepted) {
            EXPECT_EQ(TestEnv::ReadFile(BufferFile), list);
            EXPECT_EQ(TestEnv::ReadFile(BufferGroupsFile), groups);
            EXPECT_EQ(m.MovieFileCount(), 5);
            EXPECT_EQ(m.GroupMovieItemsCount(), 3);
            continue;
        }
        // Accepted: the readers read every item; the field beyond its range reads 0.
        EXPECT_GT(count, 0);
        const bool group = k.command == "GetGroupMovieItems";
        // Group items come from the group JSON text, list items from the list buffer; an absent
        // list counts as empty.
        const QJsonArray items = group ? QJsonDocument::fromJson(m.JsonData_GetGroupMovieItems().toUtf8()).array()
                                       : m.GetMovieListItems().value_or(QJsonArray());
        // Matching the module's counts shows no item was dropped because of the out-of-range
        // field.
        ASSERT_EQ(items.size(), group ? m.GroupMovieItemsCount() : m.MovieFileCount());
        const TMovieRecord first = TMovieRecord::FromJsonObject(items.first().toObject());
        EXPECT_FALSE(first.PID.isEmpty());
        if (k.command == "GetMovieFileList_NextPage") {
            // Indices 0 to 4 are the first page, so index 5 is the first appended item and carries
            // the edited Size, while the first page keeps its positive size.
            EXPECT_EQ(TMovieRecord::FromJsonObject(items.at(5).toObject()).FileData.Size, 0);
            EXPECT_GT(first.FileData.Size, 0) << "the first page is as it was";
        } else if (k.find == "\"Size\":") {
            EXPECT_EQ(first.FileData.Size, 0);
        } else if (k.find == "\"Quality\":") {
            EXPECT_EQ(first.Quality, 0);
        } else if (k.find == "\"Duration\":") {
            EXPECT_EQ(first.FileData.Duration, 0);
        } else {
            EXPECT_EQ(m.Total(), 0);
        }
    }
}

// A heartbeat whose acceptance is a number no integer holds refuses the client.
TEST_F(Replies, HeartbeatAcceptanceBeyondSixtyFourBitsRefuses)
{
    Connected c;
    // 1e300 and -1e300, as well as -18446744073709551616 (-2^64), all lie outside the 64-bit
    // range.
    for (const char* kind : {"-1e300", "1e300", "-18446744073709551616"}) {
        SCOPED_TRACE(kind);
        fake::DidaReply r;
        // The raw body replaces the whole heartbeat reply, with code 0 but an acceptance value no
        // integer holds.
        r.rawBody = std::string("{\"code\":0,\"Data\":{\"HoriPoster\":false,\"RespondClientErrorKind\":") + kind + "}}";
        c.server->api.SetDida(r);
        // Unlocked before the cycle, so a locked result after it comes from this refusal.
        AppLocked = false;
        OneCycle();
        EXPECT_TRUE(AppLocked.load());
    }
}

// A reply that trickles in a byte at a time ends at the command's time-outs taken as the
// whole time of the request; nothing of it reaches a buffer.
TEST_F(Replies, TricklingReplyEndsAtTheDeadline)
{
    Connected c;
    auto& srv = c.server->server;
    auto& m = *c.module;
    c.server->api.SetPageSize(5);
    ASSERT_EQ(m.RequestMovieFileList(QStringLiteral("{\"Kind\":1}")), 5);
    const QByteArray list = TestEnv::ReadFile(BufferFile);
    // 30 s / 30 s commands: 1.5 s + 1.5 s with this scale.
    TRESTAPITiming::TimeoutScale = 0.05;
    fake::Fault trickle = MakeFault(fake::FaultKind::Trickle, 200,
                                    "{\"code\":0,\"Total\":1,\"Data\":[" + std::string(4000, ' ') + "]}",
                                    "application/json", 50);
    // One byte per chunk: the body of about 4000 bytes, sent slowly, would take about 200 s, far
    // beyond the 3 s deadline, so only the overall limit can end it.
    trickle.chunk = 1;
    struct Case {
        std::string command;
        std::function<bool()> failed;
    };
    // The list command raises a time-out error, while the other two report failure by returning an
    // empty result.
    const std::vector<Case> cases = {
        {"GetMovieFileList",
         [&] {
             try {
                 m.RequestMovieFileList(QStringLiteral("{\"Kind\":1}"));
             } catch (const ERESTError& e) {
                 return e.Message().contains("timed out", Qt::CaseInsensitive);
             }
             return false;
         }},
        {"GetMovieNAVItems", [&] { return m.GetNAVData().isEmpty(); }},
        {"PlayMovieDirectly", [&] { return m.PlayMovieDirectly(QStringLiteral("{\"PID\":\"M001\"}")).isEmpty(); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command);
        srv.SetApiFault(fake::ApiPath(k.command), trickle);
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(k.failed());
        // Between 2.5 s and 5 s: late enough for both scaled time-outs to have been used up, and
        // far earlier than the trickle would take to finish.
        EXPECT_GE(t.elapsed(), 2500);
        EXPECT_LT(t.elapsed(), 5000) << "the reply takes 200 s";
        srv.ClearFaults();
    }
    // No partial trickled reply reached the list buffer, which still holds the five items from the
    // start.
    EXPECT_EQ(TestEnv::ReadFile(BufferFile), list);
    EXPECT_EQ(m.MovieFileCount(), 5);
}

// The replies these commands log are logged as a bounded prefix, whatever their size.
TEST_F(Replies, LoggedRepliesAreBounded)
{
    Connected c;
    auto& srv = c.server->server;
    auto& m = *c.module;
    // 1 MB of "Data", a Chinese text so that the cut falls inside characters.
    const std::string big = "{\"code\":0,\"Accept\":true,\"MAC\":\"00:11\",\"Data\":\"" + std::string(1 << 20, 'x') +
                            std::string("中文") + "\"}";
    // 100000 copies of a two-character CJK word, each character three bytes in UTF-8, so a
    // byte-count cut can land in the middle of a character.
    const std::string chinese = [] {
        std::string s = "{\"code\":0,\"Accept\":true,\"MAC\":\"00:11\",\"Data\":\"";
        for (int i = 0; i < 100000; ++i) s += "影片";
        return s + "\"}";
    }();
    struct Case {
        std::string command;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"CheckAdminPwd", [&] { EXPECT_TRUE(m.CheckAdminPwd("admin")); }},
        {"SendCmd", [&] { EXPECT_TRUE(m.SendCmd("ping")); }},
        {"GetVqServerHostMAC", [&] { EXPECT_EQ(m.GetVqServerHostMAC(), "00:11"); }},
        {"ClickedMovie", [&] { EXPECT_TRUE(m.MovieClicked("M001")); }},
    };
    for (const std::string& body : {big, chinese}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.command + " " + body.substr(0, 40));
            srv.SetApiFault(fake::ApiPath(k.command), Answer(body));
            // Exactly one more marked line must appear for each call, so the check reads the line
            // this call wrote.
            const int before = int(LogLinesWith(QStringLiteral("结果=")).size());
            k.call();
            const QStringList lines = LogLinesWith(QStringLiteral("结果="));
            ASSERT_EQ(int(lines.size()), before + 1);
            const QString line = lines.last();
            // Under 1000 bytes even though the body is at least 600000 bytes.
            EXPECT_LT(line.toUtf8().size(), 1000);
            EXPECT_TRUE(line.contains(QStringLiteral("结果={\"code\":0,"))) << line.toStdString();
            // The line reports the full reply size; body.size() counts UTF-8 bytes, not
            // characters.
            EXPECT_TRUE(line.contains(QStringLiteral("(共 %1 字节)").arg(body.size()))) << line.toStdString();
            // A U+FFFD replacement character would mean the prefix ended inside a multi-byte
            // character.
            EXPECT_FALSE(line.contains(QChar(0xFFFD))) << "cut at a whole character";
            srv.ClearFaults();
        }
    }
    // A short reply is logged whole.
    EXPECT_TRUE(m.SendCmd("ping"));
    // The short reply appears at the end of the line with nothing cut and nothing after it.
    EXPECT_TRUE(LogLinesWith(QStringLiteral("结果=")).last().endsWith(QStringLiteral("结果={\"code\":0}")));
}

// The play and download replies name files by server paths: one longer than any real
// path makes the reply a bad one, refused before anything of it is used.
TEST_F(Replies, PlayAndDownloadRepliesWithHugePathsAreRefused)
{
    Connected c;
    auto& srv = c.server->server;
    auto& m = *c.module;
    // Replacing the first character with "/" keeps each path at exactly its length: longest has
    // kMaxServerPathChars characters and tooLong one more, which the expected log text gives as
    // 8193.
    const std::string longest(kMaxServerPathChars, 'p');
    const std::string tooLong(kMaxServerPathChars + 1, 'p');
    // 5 * 1024 * 1024 = 5242880 characters, the length the log must report.
    const std::string huge(5 * 1024 * 1024, 'p');
    struct Case {
        const char* name;
        std::string file, subtitles;
        const char* refused; // what the log names; nullptr: the reply is taken
    };
    // Subtitle lists are split on both CRLF and LF; the bound case holds two subtitle paths of
    // which the first is at the limit, and the second-subtitle case shows each listed path is
    // measured.
    const std::vector<Case> cases = {
        {"paths at the bound", "/" + longest.substr(1), "/" + longest.substr(1) + "\r\n/a.srt", nullptr},
        {"a video path too long", "/" + tooLong.substr(1), "", "a video path of 8193 characters"},
        {"a huge video path", huge, "/a.srt", "a video path of 5242880 characters"},
        {"a second subtitle path too long", "/m.mp4", "/a.srt\n/" + tooLong.substr(1), "a subtitle path of 8193"},
        {"a huge subtitle path", "/m.mp4", huge + "\r\n", "a subtitle path of 5242880"},
    };
    for (const char* command : {"PlayMovieDirectly", "GetMovieFilesURL"}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(command) + ": " + k.name);
            const QJsonObject data{{"URLFileName", QString::fromStdString(k.file)},
                                   {"Subtitles", QString::fromStdString(k.subtitles)}};
            // Built through QJsonDocument so the paths are properly escaped as JSON strings.
            const QByteArray body = QJsonDocument(QJsonObject{{"code", 0}, {"Data", data}}).toJson(QJsonDocument::Compact);
            srv.SetApiFault(fake::ApiPath(command), Answer(body.toStdString()));
            // A refusal is logged as one line under this module-and-command prefix; an accepted
            // reply adds none.
            const QString prefix = QStringLiteral("TRESTAPIDataModule.%1: ").arg(QLatin1String(command));
            const int before = int(LogLinesWith(prefix).size());
            const QString reply = std::string(command) == "PlayMovieDirectly" ? m.PlayMovieDirectly("{\"PID\":\"M001\"}")
                                                                              : m.GetMovieFilesURL("{\"PID\":\"M001\"}");
            const QStringList logged = LogLinesWith(prefix);
            if (!k.refused) {
                // An accepted reply is handed back as JSON whose URLFileName equals the path that
                // was sent.
                EXPECT_EQ(Json::Str(Json::ParseObject(reply), u"URLFileName"), QString::fromStdString(k.file));
                EXPECT_EQ(int(logged.size()), before);
            } else {
                EXPECT_TRUE(reply.isEmpty());
                ASSERT_EQ(int(logged.size()), before + 1);
                EXPECT_TRUE(logged.last().contains(QString::fromLatin1(k.refused))) << logged.last().toStdString();
                // The log line stays under 1000 characters even for a 5 MB path, so only the
                // path's length, not the path itself, is written.
                EXPECT_LT(logged.last().size(), 1000);
            }
            srv.ClearFaults();
        }
    }
}
