// How the server API client reads what a server answers: the one reading of "code" for
// every command, numbers beyond what the fields hold, replies that never end, and what
// the log keeps of a reply.
#include "ApiTestSupport.h"

#include "uJsonHelper.h"

#include <QJsonDocument>

using namespace apitest;

namespace {

class Replies : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetupClient();
        TRESTAPITiming::DidaIntervalMs = 100;
        TRESTAPITiming::DidaIdleIntervalMs = 50;
        TRESTAPITiming::DidaPauseMs = 10;
    }

    // Runs one heartbeat cycle with a main frame registered.
    void OneCycle()
    {
        RegisterMainFrame(&frame);
        const qint64 before = LastDidaTick;
        EXPECT_TRUE(Wait([&] { return LastDidaTick != before && LastDidaTick != 0; }, 15000));
        UnregisterMainFrame(&frame);
    }

    TestMainFrame frame;
};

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
    Connected c;
    auto& srv = c.server->server;
    auto& m = *c.module;
    // A good list and group first: a refused reply must leave them as they are.
    c.server->api.SetPageSize(4);
    ASSERT_EQ(m.RequestMovieFileList(QStringLiteral("{\"Kind\":1}")), 4);
    ASSERT_EQ(m.RequestGroupMovieItems(QStringLiteral("{\"GroupID\":\"G-TV-1\"}")), 3);

    auto body = [](const Case& k, const std::string& rest) {
        return "{" + (k.code.empty() ? std::string() : "\"code\":" + k.code + ",") + rest + "}";
    };
    const std::string item = "{\"PID\":\"X1\",\"WebData\":{},\"FileData\":{}}";
    for (const Case& k : cases) {
        SCOPED_TRACE("code " + (k.code.empty() ? std::string("missing") : k.code));
        const QByteArray list = TestEnv::ReadFile(BufferFile);
        const QByteArray groups = TestEnv::ReadFile(BufferGroupsFile);

        srv.SetApiFault(fake::ApiPath("GetMovieFileList"), Answer(body(k, "\"Total\":1,\"Data\":[" + item + "]")));
        srv.SetApiFault(fake::ApiPath("GetMovieFileList_NextPage"), Answer(body(k, "\"Data\":[" + item + "]")));
        srv.SetApiFault(fake::ApiPath("GetGroupMovieItems"), Answer(body(k, "\"Data\":[" + item + "]")));
        srv.SetApiFault(fake::ApiPath("TestConnect"), Answer(body(k, "\"Data\":\"TarvexServer\"")));
        srv.SetApiFault(fake::ApiPath("SendCmd"), Answer(body(k, "\"Data\":\"\"")));
        srv.SetApiFault(fake::ApiPath("ClickedMovie"), Answer(body(k, "\"Data\":\"\"")));
        srv.SetApiFault(fake::ApiPath("ClientDida"),
                        Answer(body(k, "\"Data\":{\"HoriPoster\":false,\"RespondClientErrorKind\":-1}")));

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
        const bool nextRaised = raises([&] { m.RequestMovieFileListNext(QStringLiteral("{\"ItemIndex\":4}")); });
        EXPECT_EQ(nextRaised, !k.accepted) << "next page";
        EXPECT_EQ(m.MovieFileCount(), k.accepted ? before + 1 : before);
        if (!k.accepted) {
            EXPECT_EQ(TestEnv::ReadFile(BufferFile), list);
        }
        const bool listRaised = raises([&] { m.RequestMovieFileList(QStringLiteral("{\"Kind\":1}")); });
        EXPECT_EQ(listRaised, !k.accepted) << "list";
        const bool groupRaised = raises([&] { m.RequestGroupMovieItems(QStringLiteral("{\"GroupID\":\"G-TV-1\"}")); });
        EXPECT_EQ(groupRaised, !k.accepted) << "group";
        if (!k.accepted) {
            EXPECT_EQ(TestEnv::ReadFile(BufferFile), list);
            EXPECT_EQ(TestEnv::ReadFile(BufferGroupsFile), groups);
        }
        EXPECT_EQ(m.SendCmd(QStringLiteral("ping")), k.accepted) << "SendCmd";
        EXPECT_EQ(m.MovieClicked(QStringLiteral("M001")), k.accepted) << "ClickedMovie";

        // The heartbeat: locked before an accepting cycle, unlocked before a refusing one.
        AppLocked = k.accepted;
        OneCycle();
        EXPECT_EQ(AppLocked.load(), !k.accepted) << "heartbeat";

        // The connection test last: a refusal leaves the client unconnected.
        EXPECT_EQ(m.TestConnectServer(QStringLiteral("127.0.0.1"), QString::number(srv.ApiPort()), false), k.accepted)
            << "TestConnect";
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
        qint64 a = -1, b = -1;
        const bool helper = Json::IntegerOf(QJsonDocument::fromJson(doc).object().value("code"), &a);
        TJsonCompact c;
        ASSERT_TRUE(c.Compact(doc));
        const bool check = c.IntegerOf(c.code, &b);
        EXPECT_EQ(helper, expected.has_value());
        EXPECT_EQ(check, expected.has_value());
        if (expected) {
            EXPECT_EQ(a, *expected);
            EXPECT_EQ(b, *expected);
        }
    }
}
