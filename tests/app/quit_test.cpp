// Quitting while the poster wall waits for a slow reply: the main window is closed and
// freed, then the data module, in the order of the main routine. The wall's tasks must
// be gone before the data module is; nothing may run on freed objects (run this suite
// under ASan to see it).
#include "FakeServerApi.h"
#include "TestEnv.h"
#include "dbRESTAPI.h"
#include "frmMain.h"
#include "frmMainBody.h"
#include "uMainThread.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uTaskPool.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>

namespace {

QJsonObject Item(const QString& pid, const QString& caption = QString(), int kind = 0)
{
    fake::ItemSpec s;
    s.pid = pid;
    s.title = "影片 " + pid;
    s.groupCaption = caption;
    s.groupKind = kind;
    s.fileName = "D:\\Movies\\" + pid + ".mp4";
    s.size = 1000;
    return fake::MakeItem(s);
}

struct QuitCase {
    const char* name;
    const char* slowCommand; // the reply the wall waits for when the window closes
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitDuringSlowReply : public ::testing::TestWithParam<QuitCase> {};

} // namespace

TEST_P(QuitDuringSlowReply, FreesTheWindowThenTheDataModuleWithoutCrash)
{
    const QuitCase c = GetParam();
    ProTypeStartup();
    fake::FakeCompanion companion(TestEnv::MakeTempDir("media").toStdString());
    companion.library.Clear();
    // A series group first, so that the first page asks for its count, then enough
    // single movies for a second server page.
    companion.library.Add(Item("G1", "系列甲", 1));
    companion.library.Add(Item("G2", "系列甲", 1));
    for (int i = 1; i <= 60; ++i) companion.library.Add(Item(QString("M%1").arg(i, 2, 10, QChar('0'))));
    companion.api.SetPageSize(20);
    ASSERT_TRUE(companion.Start());
    ProSettings()->HLS()->SetServer(QStringLiteral("127.0.0.1"));
    ProSettings()->HLS()->SetPort_API(QString::number(companion.server.ApiPort()));
    ProSettings()->HLS()->SetPort_HLS(QString::number(companion.server.MediaPort()));

    const std::string slowPath = fake::ApiPath(c.slowCommand);
    fake::Fault slow;
    slow.kind = fake::FaultKind::Slow;
    slow.delayMs = 8000;
    const bool slowFromStart = std::string(c.slowCommand) != "GetMovieFileList_NextPage";
    if (slowFromStart) companion.server.SetApiFault(slowPath, slow);

    auto* dm = new TRESTAPIDataModule; // as main does: the data module, then the window
    auto* form = new TMainBodyForm;
    form->setWindowState(Qt::WindowNoState);
    form->resize(1200, 870);
    form->show();
    ASSERT_TRUE(TestEnv::WaitUntil([] { return MainFrame && MainFrame->InitDone(); }, 15000));
    if (!slowFromStart) {
        // The first page is in and shown; the buffer is used up: "load more" asks the
        // server for the next page first.
        ASSERT_TRUE(TestEnv::WaitUntil([] { return MainFrame->Loader()->RefreshesDone() >= 1 && MainFrame->Loader()->Idle(); },
                                       15000));
        companion.server.SetApiFault(slowPath, slow);
        MainFrame->txtLoadMoreClick();
    }
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !companion.server.Requests("api", slowPath).empty(); }, 15000));
    TestEnv::WaitUntil([] { return false; }, 200); // the wall now waits for that reply

    QElapsedTimer t;
    t.start();
    form->close();       // AppClosing, the goodbye to the server
    delete form;         // the window with the wall and everything on it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete dm;           // then the services
    EXPECT_LT(t.elapsed(), 5000) << "the quit waited for the slow reply";
    EXPECT_EQ(RESTAPIDataModule, nullptr);
    EXPECT_TRUE(TaskPool::WaitIdle(10000));
    MainThread::ServeQueued();
    companion.Stop();
}

INSTANTIATE_TEST_SUITE_P(Replies, QuitDuringSlowReply,
                         ::testing::Values(QuitCase{"List", "GetMovieFileList"},
                                           QuitCase{"SeriesCount", "GetGroupMovieItems"},
                                           QuitCase{"NextPage", "GetMovieFileList_NextPage"}),
                         [](const ::testing::TestParamInfo<QuitCase>& i) { return std::string(i.param.name); });
