// Why a download failed, as the download page tells it: the reason in the user's
// language in the toast, what the transfer met in the log.
#include "DownloadPageFixture.h"

#include "DiskFullTestUtil.h"
#include "uDownloadListDelegate.h"
#include "uFormatText.h"
#include "uMultiLang.h"
#include "uToast.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

using namespace dlpage;

TEST_F(DownloadPageTest, AFailedTransferTellsTheReasonInTheUsersLanguage)
{
    // The server announces the whole video and closes the connection early.
    const QString pid = QStringLiteral("C1");
    Queue(AddMovie(pid, 200000));
    CutAfter(pid, 1000);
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

namespace {

// The tool tip the list shows where the pointer rests: the tool-tip event goes to the
// list's viewport at that point, as the application sends it.
QString ToolTipOver(TDownloadListFrame* p, const QPoint& at)
{
    QWidget* vp = p->lstDownload->viewport();
    QHelpEvent help(QEvent::ToolTip, at, vp->mapToGlobal(at));
    QApplication::sendEvent(vp, &help);
    TestEnv::WaitUntil([] { return false; }, 20);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

// A download the server cuts: the row says why on the row and as its mark's tool tip, in
// the user's language, also after a restart (it stays failed until the user starts it
// again, and then the reason is gone); the buttons of a row tell what they do.
TEST_F(DownloadPageTest, AFailedRowTellsWhyOnTheRowAndItsMarkAlsoAfterARestart)
{
    const QString pid = QStringLiteral("C2");
    Queue(AddMovie(pid, 200000));
    CutAfter(pid, 1000);
    OpenPage();
    ASSERT_TRUE(WaitStatus(pid, dsError));
    WaitInPlace(page);

    struct Lang {
        TAppLanguage lang;
        const char* reason;
        const char* again;
        const char* folder;
        const char* remove;
    };
    const Lang langs[] = {
        {alSimplified, "服务器连接失败,请检查网络或服务器状态。", "点击重新下载", "打开所在文件夹", "删除下载任务"},
        {alEnglish, "Could not connect to the server. Please check your network or the server status.",
         "Click to download it again", "Open its folder", "Delete this download"},
    };
    auto check = [&](const char* when) {
        for (const Lang& l : langs) {
            SCOPED_TRACE(std::string(when) + " " + std::to_string(int(l.lang)));
            SetAppLanguage(l.lang);
            const TDownloadRowView* v = RowOf(page, pid);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->Reason, U(l.reason));
            const int row = page->Model()->RowOf(pid);
            const QRect rowRect = page->lstDownload->visualRect(page->Model()->index(row));
            const TDownloadRowTexts texts = TDownloadListDelegate::RowTexts(rowRect, *v);
            EXPECT_TRUE(texts.IsReason);
            EXPECT_FALSE(texts.FileName.isEmpty());
            const QString mark = ToolTipOver(page, page->lstDownload->ButtonRect(row, rbStart).center());
            EXPECT_TRUE(mark.contains(U(l.reason))) << mark.toStdString();
            EXPECT_TRUE(mark.contains(U(l.again))) << mark.toStdString();
            EXPECT_EQ(ToolTipOver(page, page->lstDownload->ButtonRect(row, rbOpenDir).center()), U(l.folder));
            EXPECT_EQ(ToolTipOver(page, page->lstDownload->ButtonRect(row, rbDelete).center()), U(l.remove));
            EXPECT_EQ(ToolTipOver(page, texts.FileRect.center()), U(l.reason));
        }
        SetAppLanguage(alSimplified);
    };
    check("failed");

    // A new run: the page lists the row failed with its reason and does not start it.
    ClosePage();
    DownloadTasks.Clear();
    companion->server.SetMediaFault("/video/C2.mkv", fake::Fault{});
    companion->server.ClearRequests();
    OpenPage();
    WaitInPlace(page);
    EXPECT_EQ(StatusOf(pid), dsError);
    check("after a restart");
    EXPECT_TRUE(companion->server.Requests("api", fake::ApiPath("GetMovieFilesURL")).empty());

    // Started again with its mark, it downloads whole and its reason is forgotten.
    ClickInWindow(page, pid, rbStart);
    ASSERT_TRUE(WaitStatus(pid, dsCompleted));
    EXPECT_TRUE(RowOf(page, pid)->Reason.isEmpty());
    EXPECT_EQ(ToolTipOver(page, page->lstDownload->ButtonRect(page->Model()->RowOf(pid), rbStart).center()),
              U("下载已完成"));
    EXPECT_TRUE(dm->SQLiteDBManager()->DownloadFailures().isEmpty());
}

// A server that does not answer the file's URL in time: the row says the request timed
// out (what happened), not that the server has no such file; started again, it downloads.
TEST_F(DownloadPageTest, AURLRequestThatTimesOutSaysSo)
{
    const QString pid = QStringLiteral("T1");
    Queue(AddMovie(pid, 5000));
    fake::Fault slow;
    slow.kind = fake::FaultKind::Slow;
    slow.delayMs = 4000;
    slow.times = 1;
    companion->server.SetApiFault(fake::ApiPath("GetMovieFilesURL"), slow);
    OpenPage();
    ASSERT_TRUE(WaitStatus(pid, dsError));
    ASSERT_TRUE(WaitStartsDone()); // the row shows the start's end
    EXPECT_EQ(RowOf(page, pid)->Reason, U("连接超时,请检查网络或服务器是否运行。"));
    EXPECT_TRUE(ToastTexts(page).contains(U("连接超时,请检查网络或服务器是否运行。")))
        << ToastTexts(page).join(" | ").toStdString();
    ClickInWindow(page, pid, rbStart);
    EXPECT_TRUE(WaitStatus(pid, dsCompleted));
}
