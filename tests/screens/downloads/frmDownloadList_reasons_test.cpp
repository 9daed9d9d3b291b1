// Why a download failed, as the download page tells it: the reason in the user's
// language in the toast, what the transfer met in the log.
#include "DownloadPageFixture.h"

#include "uFormatText.h"
#include "uMultiLang.h"
#include "uToast.h"

using namespace dlpage;

TEST_F(DownloadPageTest, AFailedTransferTellsTheReasonInTheUsersLanguage)
{
    // The server announces the whole video and closes the connection early.
    const QString pid = QStringLiteral("C1");
    Queue(AddMovie(pid, 200000));
    fake::Fault cut;
    cut.kind = fake::FaultKind::CutBody;
    cut.cutAfter = 1000;
    companion->server.SetMediaFault("/video/C1.mkv", cut);
    SetAppLanguage(alEnglish);
    OpenPage();
    ASSERT_TRUE(WaitStatus(pid, dsError));
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->ToastManager() && !page->ToastManager()->Toasts().isEmpty(); }, 5000));
    QStringList shown;
    for (TToastLabel* t : page->ToastManager()->Toasts()) shown << t->Text();
    const QString reason = QStringLiteral("Could not connect to the server. Please check your network or the server status.");
    EXPECT_EQ(shown, QStringList{FormatText::Tr(U("下载出错：%s 目标任务ID: %d"), {reason, QString::number(Rec(pid).TaskID)})})
        << shown.join('|').toStdString();
    EXPECT_TRUE(shown.value(0).contains(reason));
    const QStringList logged = ScreensTest::LogLinesWith(U("下载出错："));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains("transfer closed with")) << logged[0].toStdString();
    SetAppLanguage(alSimplified);
}
