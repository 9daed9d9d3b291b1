// Every scripted fault of the fake companion server against every command: the method's
// default result, its log line, a bounded time and untouched reply buffers.
#include "ApiTestSupport.h"

#include "uBase64Lib.h"
#include "uJsonHelper.h"

#include <functional>

using namespace apitest;

namespace {

// Refused stops the server and WrongAppKey changes the server's key; the other kinds are scripted
// per path through FaultOf.
enum class Fk { Refused, Closed, Hang, Slow, NotFound, ServerError, EmptyBody, NotJson, NoCode, WrongAppKey };

// The names are used in traces and as the suffixes of the parameterised runs. "?" is returned only
// for a value outside the enum.
const char* Name(Fk f)
{
    switch (f) {
    case Fk::Refused: return "Refused";
    case Fk::Closed: return "Closed";
    case Fk::Hang: return "Hang";
    case Fk::Slow: return "Slow";
    case Fk::NotFound: return "NotFound";
    case Fk::ServerError: return "ServerError";
    case Fk::EmptyBody: return "EmptyBody";
    case Fk::NotJson: return "NotJson";
    case Fk::NoCode: return "NoCode";
    case Fk::WrongAppKey: return "WrongAppKey";
    }
    return "?";
}

// Lets gtest print a parameter by its name instead of its integer value.
void PrintTo(Fk f, std::ostream* os) { *os << Name(f); }

// Faults that end in an exception inside the method, which it logs.
bool Raises(Fk f)
{
    switch (f) {
    case Fk::Refused:
    case Fk::Closed:
    case Fk::Hang:
    case Fk::NotFound:
    case Fk::ServerError:
    case Fk::NotJson: return true;
    // Slow, EmptyBody, NoCode and WrongAppKey give false: for them the test expects no new log
    // line with the command's prefix.
    default: return false;
    }
}

// Closed uses the server's Refuse kind on one path while the server keeps running, unlike Refused.
// Refused and WrongAppKey get an empty Fault, but the loop never sets them per path.
fake::Fault FaultOf(Fk f)
{
    switch (f) {
    case Fk::Closed: return MakeFault(fake::FaultKind::Refuse);
    // Answers only long after the client's time-out (and then frees its server thread).
    case Fk::Hang: return MakeFault(fake::FaultKind::Slow, 200, "", "text/plain", 4000);
    // A 300 ms delay stays within the client's time-out, so the reply must count as good; the loop
    // checks that at least 250 ms passed.
    case Fk::Slow: return MakeFault(fake::FaultKind::Slow, 200, "", "text/plain", 300);
    case Fk::NotFound: return MakeFault(fake::FaultKind::Status, 404, "<html><body>404 Not Found</body></html>", "text/html");
    // A 500 whose body would be a good reply: the status alone makes it a failure.
    case Fk::ServerError:
        return MakeFault(fake::FaultKind::Status, 500,
                "{\"code\":0,\"Data\":{\"HoriPoster\":true,\"RespondClientErrorKind\":-1},\"Accept\":true,\"MAC\":\"X\"}",
                "application/json");
    case Fk::EmptyBody: return MakeFault(fake::FaultKind::EmptyBody);
    case Fk::NotJson: return MakeFault(fake::FaultKind::Body, 200, "<html><body>It works!</body></html>", "text/html");
    // Valid JSON with status 200 but no "code" member.
    case Fk::NoCode: return MakeFault(fake::FaultKind::Body, 200, "{\"status\":\"ok\"}", "application/json");
    default: return {};
    }
}

QString ListRequest()
{
    return QStringLiteral("{\"Kind\":1,\"ClassBy\":0,\"OrderBy\":0,\"ReverseSort\":false,\"SearchKey\":\"\",\"PrivatePwd\":\"\"}");
}

QString PlayRequest()
{
    return QStringLiteral("{\"PID\":\"M001\",\"FileName\":\"a.mkv\",\"StoreSite\":\"D:\"}");
}

// One API path, paired with how to call its method and with the result expected when that call
// fails.
struct Command {
    std::string path;
    QString logPrefix; // the method's log line on an exception ("" for the list commands, which raise)
    QString defaultResult;
    std::function<QString(TRESTAPIDataModule&)> invoke;
};

// Turns a list method's count into text, or into "raised" when it throws ERESTError, whose message
// must not be empty. Any other exception goes on and fails the test.
QString Raised(const std::function<int()>& f)
{
    try {
        return QString::number(f());
    } catch (const ERESTError& e) {
        EXPECT_FALSE(e.Message().isEmpty());
        return QStringLiteral("raised");
    }
}

} // namespace

class ApiFaults : public ::testing::TestWithParam<Fk> {
protected:
    void SetUp() override { SetupClient(); }
};

TEST_P(ApiFaults, EveryCommandGivesItsDefaultAndKeepsTheBuffers)
{
    const Fk fault = GetParam();
    Connected c;
    auto& srv = c.server->server;
    auto& m = *c.module;
    const QString host = QStringLiteral("127.0.0.1");
    const QString port = QString::number(srv.ApiPort());

    // Buffers and counters from good replies first.
    c.server->api.SetPageSize(6);
    // A page size of 6 makes the first list six items long. After every command the checks expect
    // MovieFileCount 6, Total 8 and 3 group items to survive.
    ASSERT_EQ(m.RequestMovieFileList(ListRequest()), 6);
    ASSERT_EQ(m.RequestGroupMovieItems("{\"GroupID\":\"G-TV-1\"}"), 3);
    const QByteArray list = TestEnv::ReadFile(BufferFile);
    const QByteArray groups = TestEnv::ReadFile(BufferGroupsFile);
    ASSERT_FALSE(list.isEmpty());
    ASSERT_FALSE(groups.isEmpty());
    // The list as the wall reads it: from the buffer kept in memory beside the file.
    const auto ItemTexts = [&] {
        std::vector<QByteArray> out;
        if (const auto items = m.GetMovieListItemTexts())
            for (const Json::Text& t : *items) out.push_back(t.ToUtf8());
        return out;
    };
    const std::vector<QByteArray> listItems = ItemTexts();
    ASSERT_EQ(listItems.size(), 6u);

    // Only Hang scales the time-outs, to 5%, so its 4000 ms delay outlasts them; every other fault
    // keeps the full time-outs.
    TRESTAPITiming::TimeoutScale = fault == Fk::Hang ? 0.05 : 1.0;
    TRESTAPITiming::DidaIntervalMs = 1000;
    TRESTAPITiming::DidaPauseMs = 20;
    // With a different key on the server, every command that carries the client's key is turned
    // away. Stopping the server leaves nothing listening on the API port for any command.
    if (fault == Fk::WrongAppKey) c.server->api.SetAppKey("FFFFFFFFFFFF");
    if (fault == Fk::Refused) srv.Stop();

    TestMainFrame frame;
    // ClientDida has no direct method. Its invoke clears the lock, registers a main frame so the
    // heartbeat runs, and waits up to 15 s for a new tick. It then reports whether that cycle
    // locked the app.
    const std::vector<Command> commands = {
        {"GetMovieNAVItems", "TRESTAPIDataModule.GetNAVData: ", "", [](auto& m) { return m.GetNAVData(); }},
        {"GetFieldValue", "TRESTAPIDataModule.GetFieldValue: ", "",
         [](auto& m) { return m.GetFieldValue("[{\"Method\":\"GetCustomClassText\",\"PID\":\"M001\"}]"); }},
        {"MakeMovie", "TRESTAPIDataModule.MakeMovie: ", "", [](auto& m) { return m.MakeMovie("{\"PID\":\"M001\"}"); }},
        {"PlayMovieDirectly", "TRESTAPIDataModule.PlayMovieDirectly: ", "",
         [](auto& m) { return m.PlayMovieDirectly(PlayRequest()); }},
        {"GetMovieFilesURL", "TRESTAPIDataModule.GetMovieFilesURL: ", "",
         [](auto& m) { return m.GetMovieFilesURL(PlayRequest()); }},
        {"CheckAdminPwd", "TRESTAPIDataModule.CheckAdminPwd: ", "0",
         [](auto& m) { return QString::number(m.CheckAdminPwd("admin")); }},
        {"SendCmd", "TRESTAPIDataModule.SendCmd: ", "0", [](auto& m) { return QString::number(m.SendCmd("ping")); }},
        {"GetVqServerHostMAC", "TRESTAPIDataModule.GetVqServerHostMAC: ", "",
         [](auto& m) { return m.GetVqServerHostMAC(); }},
        {"ClickedMovie", "TRESTAPIDataModule.MovieClicked: ", "0",
         [](auto& m) { return QString::number(m.MovieClicked("M001")); }},
        {"GetMovieFileList", "", "raised",
         [](auto& m) { return Raised([&] { return m.RequestMovieFileList(ListRequest()); }); }},
        {"GetMovieFileList_NextPage", "", "raised",
         [](auto& m) { return Raised([&] { return m.RequestMovieFileListNext("{\"ItemIndex\":6}"); }); }},
        {"GetGroupMovieItems", "", "raised",
         [](auto& m) { return Raised([&] { return m.RequestGroupMovieItems("{\"GroupID\":\"G-SR-1\"}"); }); }},
        {"ClientExit", "TRESTAPIDataModule.SendClientExitMsg: ", "",
         [](auto& m) {
             m.SendClientExitMsg();
             return QString();
         }},
        {"ClientDida", "RReqClientDida.Execute: ", "locked",
         [&](auto&) {
             AppLocked = false;
             const qint64 before = LastDidaTick;
             RegisterMainFrame(&frame);
             EXPECT_TRUE(Wait([&] { return LastDidaTick != before; }, 15000));
             UnregisterMainFrame(&frame);
             return QString(AppLocked ? "locked" : "unlocked");
         }},
        {"TestConnect", "TestConnectServer: ", "0",
         [&](auto& m) { return QString::number(m.TestConnectServer(host, port, false)); }},
    };
    // Fails the test if a command is dropped from the list.
    ASSERT_EQ(commands.size(), 15u);

    for (const Command& cmd : commands) {
        SCOPED_TRACE(std::string(Name(fault)) + " " + cmd.path);
        // The fault is set before each command and cleared after it, so each command meets it
        // alone. The log counts taken first are compared afterward to find new lines.
        if (fault != Fk::Refused && fault != Fk::WrongAppKey) srv.SetApiFault(fake::ApiPath(cmd.path), FaultOf(fault));
        const int logged = cmd.logPrefix.isEmpty() ? 0 : int(LogLinesWith(cmd.logPrefix).size());
        const int refusedCycles = int(LogLinesWith(QStringLiteral("心跳包出现异常，程序将无法正常使用！")).size());
        QElapsedTimer t;
        t.start();
        const QString result = cmd.invoke(m);
        const qint64 ms = t.elapsed();
        // Cleared at once, so the buffer checks and the next command start without the fault.
        srv.ClearFaults();

        if (cmd.path == "ClientExit") {
            // No result; the log line below tells.
        } else if (fault == Fk::Slow) {
            // A result equal to the default would mean the late reply was dropped.
            EXPECT_NE(result, cmd.defaultResult) << "a slow reply within the time-out is a good reply";
            EXPECT_GE(ms, 250);
        } else if (fault == Fk::WrongAppKey && cmd.path == "TestConnect") {
            EXPECT_EQ(result, "1") << "TestConnect carries no key";
        } else {
            EXPECT_EQ(result, cmd.defaultResult);
        }
        // Bounded: a hang ends with the (scaled) time-outs.
        EXPECT_LT(ms, fault == Fk::Hang ? 6000 : 3000);
        if (fault == Fk::Hang && cmd.path == "GetMovieNAVItems") {
            // Even with scaled time-outs, this command must wait at least 1400 ms before it gives
            // up.
            EXPECT_GE(ms, 1400) << "waits for its read time-out";
        }

        // "ClientExit" ignores its reply: only a failed request is logged.
        const bool logs = Raises(fault) && !(cmd.path == "ClientExit" && fault == Fk::NotJson);
        if (logs && !cmd.logPrefix.isEmpty()) {
            const QStringList lines = LogLinesWith(cmd.logPrefix);
            EXPECT_EQ(int(lines.size()), logged + 1);
            if (!lines.isEmpty()) {
                EXPECT_TRUE(lines.last().contains("[ERROR]")) << lines.last().toStdString();
            }
        }
        // Every fault except Slow makes the heartbeat cycle fail and adds the refusal line;
        // EmptyBody also logs the no-reply line.
        if (cmd.path == "ClientDida" && fault != Fk::Slow) {
            EXPECT_GT(int(LogLinesWith(QStringLiteral("心跳包出现异常，程序将无法正常使用！")).size()), refusedCycles);
            if (fault == Fk::EmptyBody) {
                EXPECT_FALSE(LogLinesWith(QStringLiteral("没有收到应答包！")).isEmpty());
            }
        }
        // The files and memory must match the first good replies byte for byte. Slow is excluded
        // because its replies are good and may rewrite them.
        if (fault != Fk::Slow) {
            EXPECT_EQ(TestEnv::ReadFile(BufferFile), list);
            EXPECT_EQ(TestEnv::ReadFile(BufferGroupsFile), groups);
            EXPECT_EQ(ItemTexts(), listItems);
            EXPECT_EQ(m.MovieFileCount(), 6);
            EXPECT_EQ(m.Total(), 8);
            EXPECT_EQ(m.GroupMovieItemsCount(), 3);
        }
    }
    // Apart from Refused, Slow and WrongAppKey, the server must have rejected no request.
    if (fault != Fk::Refused && fault != Fk::Slow && fault != Fk::WrongAppKey) {
        EXPECT_TRUE(c.server->api.Rejections().empty());
    }
}

// One run per fault, each named by Name, so a failure shows the fault (for example ".../Hang").
INSTANTIATE_TEST_SUITE_P(AllFaults, ApiFaults,
                         ::testing::Values(Fk::Refused, Fk::Closed, Fk::Hang, Fk::Slow, Fk::NotFound, Fk::ServerError,
                                           Fk::EmptyBody, Fk::NotJson, Fk::NoCode, Fk::WrongAppKey),
                         [](const ::testing::TestParamInfo<Fk>& i) { return std::string(Name(i.param)); });
