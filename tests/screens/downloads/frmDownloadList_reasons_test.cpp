// Why a download failed, as the download page tells it: the reason in the user's
// language in the toast, what the transfer met in the log.
#include "DownloadPageFixture.h"

#include "DiskFullTestUtil.h"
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
    // The task's number means nothing to the user: it is in the log only.
    EXPECT_EQ(shown, QStringList{"Download error: " + reason}) << shown.join('|').toStdString();
    const QStringList logged = ScreensTest::LogLinesWith(U("下载出错："));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains("transfer closed with")) << logged[0].toStdString();
    EXPECT_TRUE(logged[0].contains(U("目标任务ID: ") + QString::number(Rec(pid).TaskID))) << logged[0].toStdString();
    SetAppLanguage(alSimplified);
}

// A start that the offline store cannot record (a write of this process past the file size
// limit: SQLite says "disk I/O error") is told in the user's language; the store's
// operation, SQLite's words and its code stay with the record and the log. (A store on a
// full disk says "database or disk is full", which reads as the full disk.)
TEST_F(DownloadPageTest, AStartTheStoreCannotRecordIsToldInTheUsersLanguage)
{
    const QString pid = QStringLiteral("F1");
    Queue(AddMovie(pid, 5000));
    SetAppLanguage(alEnglish);
    QStringList shown;
    {
        disktest::TFileSizeLimit full(16);
        OpenPage();
        ASSERT_TRUE(WaitStatus(pid, dsError));
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->ToastManager() && !page->ToastManager()->Toasts().isEmpty(); }, 5000));
        for (TToastLabel* t : page->ToastManager()->Toasts()) shown << t->Text();
    }
    EXPECT_EQ(shown, QStringList{"An unexpected error occurred; the details are in the log."}) << shown.join('|').toStdString();
    const QString failure = Rec(pid).ErrorMsg;
    EXPECT_TRUE(failure.contains("UpdateMovieRecord_Downloaded") && failure.contains("disk I/O error"))
        << failure.toStdString();
    SetAppLanguage(alSimplified);
}
