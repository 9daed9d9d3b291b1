// The download page against the fake companion server: downloads with their folders,
// subtitles and posters, resume, failures, the limit, clearing, closing during a start,
// reopening, and the buttons of the rows and bars.
#include "DownloadPageFixture.h"

#include "frmItemView.h"
#include "frmMain.h"
#include "uItemViewPages.h"
#include "uControls.h"
#include "uDownloadListDelegate.h"
#include "uDownloadListView.h"
#include "uDownloadRowView.h"
#include "uMultiLang.h"
#include "uProLib.h"
#include "uScreenServices.h"
#include "uToast.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QCursor>
#include <QFontMetricsF>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <sqlite3.h>

#include <cmath>

using namespace dlpage;

namespace {

bool RowShown(TDownloadListFrame* p, const QString& pid)
{
    const int row = p->Model()->RowOf(pid);
    return row >= 0 && !p->lstDownload->isRowHidden(row);
}

void Click(TDownloadListFrame* p, const QString& pid, TRowButton b)
{
    const int row = p->Model()->RowOf(pid);
    ASSERT_GE(row, 0) << pid.toStdString();
    p->lstDownload->scrollTo(p->Model()->index(row));
    const QPoint at = p->lstDownload->ButtonRect(row, b).center();
    QTest::mouseClick(p->lstDownload->viewport(), Qt::LeftButton, {}, at);
    TestEnv::WaitUntil([] { return false; }, 20);
}

std::vector<fake::RecordedRequest> Gets(fake::FakeServer& s, const QString& pid)
{
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : s.Requests("media", "/video/" + pid.toStdString() + ".mkv"))
        if (r.method == "GET") out.push_back(r);
    return out;
}

} // namespace

TEST_F(DownloadPageTest, DownloadsAMovieWithItsSubtitleAndPosterAndShowsTheRow)
{
    Queue(AddMovie("P1", 300000, U("活着"), QString(), 0, "/subs/P1/zh.utf8.srt"));
    OpenPage();
    ASSERT_TRUE(WaitStatus("P1", dsCompleted));
    WaitStartsDone();

    EXPECT_EQ(TestEnv::ReadFile(VideoFile("P1")), data["P1"]);
    EXPECT_TRUE(QFileInfo::exists(Root() + "P1/zh.utf8.srt"));
    EXPECT_TRUE(QFileInfo::exists(Root() + "P1/P1.jpg")); // the poster keeps its server name
    const TMovieRecord row = StoreRow("P1");
    EXPECT_TRUE(row.DownloadedData.Done);
    EXPECT_EQ(row.DownloadedData.FileSize, 300000);
    EXPECT_EQ(row.DownloadedData.FileName, VideoFile("P1"));
    EXPECT_EQ(row.DownloadedData.Sub, Root() + "P1/zh.utf8.srt");

    const TDownloadRowView* v = RowOf(page, "P1");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Title, U("活着 (2020)"));
    EXPECT_EQ(v->FileName, QStringLiteral("P1.mkv"));
    EXPECT_EQ(v->ProgressText, QStringLiteral("100%"));
    EXPECT_EQ(v->StartIcon, int(riCheck));
    EXPECT_EQ(v->Kind, U("电影"));
    EXPECT_EQ(page->btnAll->text(), U("全部任务(1)"));
    EXPECT_EQ(page->btnDownloadCompleted->text(), U("已完成(1)"));
    EXPECT_EQ(page->btnDownloading->text(), U("下载中(0)"));
    EXPECT_FALSE(ScreensTest::LogLinesWith(U("尝试创建下载任务：P1.mkv")).isEmpty());
    EXPECT_FALSE(ScreensTest::LogLinesWith(U("已添加到下载队列，任务ID=")).isEmpty());
    // The request named the movie's id, file and site, in that order.
    EXPECT_EQ(companion->api.LastParams("GetMovieFilesURL"),
              std::string("{\"PID\":\"P1\",\"FileName\":\"D:\\\\Movies\\\\P1.mkv\",\"StoreSite\":\"D:\"}"));

    // The ring of a finished row is the template's full arc.
    EXPECT_FALSE(page->Delegate()->Ring(100, 49, 1.0).isNull());
}

// A file name from the server with a NUL and an escape sequence in it: the log names it
// whole, on one line, with the controls written out.
TEST_F(DownloadPageTest, AServerFileNameWithControlsIsLoggedWholeAndWrittenOut)
{
    QJsonObject item = AddMovie("P1", 3000);
    QJsonObject file = item.value("FileData").toObject();
    const char16_t name[] = u"D:\\Movies\\P\u00001\u001b[2J.mkv";
    file["FileName"] = QString::fromUtf16(name, qsizetype(std::size(name) - 1));
    item["FileData"] = file;
    Queue(item);
    OpenPage();
    ASSERT_TRUE(WaitStartsDone());
    const QStringList lines = ScreensTest::LogLinesWith(U("尝试创建下载任务："));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(U("尝试创建下载任务：P\\x001\\x1B[2J.mkv"))) << lines[0].toStdString();
    const QByteArray raw = TestEnv::ReadFile(QLog::FileName());
    EXPECT_FALSE(raw.contains('\0'));
    EXPECT_FALSE(raw.contains('\x1b'));
}

TEST_F(DownloadPageTest, GroupMembersGoIntoTheirGroupFolderWithTheSeriesPoster)
{
    TMovieRecord ep = Queue(AddMovie("E5", 20000, U("剧"), U("G7"), 0));
    TMovieRecord m2 = Queue(AddMovie("M2", 20000, U("系列片"), U("S9"), 1));
    const QString epGroup = ep.FileData.GroupID, seriesGroup = m2.FileData.GroupID;
    ASSERT_FALSE(epGroup.isEmpty());
    OpenPage();
    ASSERT_TRUE(WaitStatus("E5", dsCompleted));
    ASSERT_TRUE(WaitStatus("M2", dsCompleted));
    EXPECT_EQ(TestEnv::ReadFile(VideoFile("E5", epGroup)), data["E5"]);
    EXPECT_EQ(TestEnv::ReadFile(VideoFile("M2", seriesGroup)), data["M2"]);
    // Episode: its poster moves to the group folder as the series poster.
    EXPECT_TRUE(QFileInfo::exists(Root() + epGroup + "/poster.jpg"));
    EXPECT_FALSE(QFileInfo::exists(Root() + epGroup + "/E5/E5.jpg"));
    // Movie of a series: the series poster (from /posters/<group>/poster.jpg) in the group
    // folder and the movie's own poster beside its video, both "poster.jpg".
    EXPECT_TRUE(QFileInfo::exists(Root() + seriesGroup + "/poster.jpg"));
    EXPECT_TRUE(QFileInfo::exists(Root() + seriesGroup + "/M2/poster.jpg"));
    bool askedSeriesPoster = false;
    for (const auto& r : companion->server.Requests())
        if (r.path == "/posters/" + seriesGroup.toStdString() + "/poster.jpg") askedSeriesPoster = true;
    EXPECT_TRUE(askedSeriesPoster);
    EXPECT_EQ(RowOf(page, "M2")->Kind, U("系列"));
    EXPECT_EQ(RowOf(page, "E5")->Kind, U("剧集"));
}

TEST_F(DownloadPageTest, ResumesFromAPartialFile)
{
    const QJsonObject item = AddMovie("P2", 400000);
    TMovieRecord r = Queue(item);
    // A stopped download of an earlier run: 100000 bytes on disk and in the store.
    ASSERT_TRUE(WriteFile(VideoFile("P2"), data["P2"].left(100000)));
    r.DownloadedData.FileName = VideoFile("P2");
    r.DownloadedData.FileSize = 100000;
    dm->SQLiteDBManager()->UpdateMovieRecord_Downloaded(r);

    OpenPage();
    EXPECT_EQ(page->Model()->rowCount(), 1);
    ASSERT_TRUE(WaitStatus("P2", dsCompleted));
    EXPECT_EQ(Sha(TestEnv::ReadFile(VideoFile("P2"))), Sha(data["P2"]));
    const auto gets = Gets(companion->server, "P2");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].Header("range"), "bytes=100000-");
}

// After a restart with a limit of one, the downloads go in the order they were queued:
// the one far along first, however long its preparation takes, the empty ones after it.
TEST_F(DownloadPageTest, AfterARestartDownloadsResumeInTheOrderTheyWereQueued)
{
    DownloadManager->SetMaxConcurrentTasks(1);
    TMovieRecord far = Queue(AddMovie("Q1", 1000000));
    Queue(AddMovie("Q2", 5000));
    Queue(AddMovie("Q3", 5000));
    // Q1 was stopped 300000 bytes along in the last run.
    ASSERT_TRUE(WriteFile(VideoFile("Q1"), data["Q1"].left(300000)));
    far.DownloadedData.FileName = VideoFile("Q1");
    far.DownloadedData.FileSize = 300000;
    dm->SQLiteDBManager()->UpdateMovieRecord_Downloaded(far);
    // Its poster comes slowly, so the two empty ones are ready first.
    fake::Fault slow;
    slow.kind = fake::FaultKind::Slow;
    slow.delayMs = 1500;
    companion->server.SetMediaFault("/posters/Q1.jpg", slow);
    Throttle("Q1", 16384, 100);

    OpenPage();
    ASSERT_TRUE(WaitStatus("Q1", dsDownloading));
    ASSERT_TRUE(WaitStartsDone());
    EXPECT_EQ(StatusOf("Q1"), dsDownloading);
    EXPECT_EQ(StatusOf("Q2"), dsWaiting);
    EXPECT_EQ(StatusOf("Q3"), dsWaiting);
    companion->server.ClearFaults();
    ASSERT_TRUE(WaitStatus("Q3", dsCompleted, 60000));
    EXPECT_EQ(Sha(TestEnv::ReadFile(VideoFile("Q1"))), Sha(data["Q1"]));

    // The server was asked for the videos in the queue's order, Q1 from where it stopped.
    std::vector<std::string> order;
    for (const auto& r : companion->server.Requests())
        if (r.server == "media" && r.method == "GET" && r.path.rfind("/video/", 0) == 0) order.push_back(r.path);
    EXPECT_EQ(order, (std::vector<std::string>{"/video/Q1.mkv", "/video/Q2.mkv", "/video/Q3.mkv"}));
    const auto gets = Gets(companion->server, "Q1");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].Header("range"), "bytes=300000-");
}

TEST_F(DownloadPageTest, AnEmptyURLReplyEndsInTheErrorState)
{
    Queue(AddMovie("P3", 1000));
    fake::Fault f;
    f.kind = fake::FaultKind::EmptyBody;
    companion->server.SetApiFault(fake::ApiPath("GetMovieFilesURL"), f);
    OpenPage();
    ASSERT_TRUE(WaitStatus("P3", dsError));
    WaitStartsDone();
    EXPECT_EQ(Rec("P3").TaskID, 0);
    EXPECT_EQ(RowOf(page, "P3")->StartIcon, int(riAlert));
    EXPECT_TRUE(ToastTexts(page).contains(U("下载失败, 无法获取此影片源文件信息！")));
    EXPECT_FALSE(ScreensTest::LogLinesWith(U("[ERROR]")).filter(U("无法获取此影片源文件信息")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(VideoFile("P3")));

    // Once the server answers, the start button builds the download.
    companion->server.ClearFaults();
    Click(page, "P3", rbStart);
    ASSERT_TRUE(WaitStatus("P3", dsCompleted));
}

TEST_F(DownloadPageTest, ALimitOfOneWithThreeRunningPutsTheLastTwoBackInTheQueue)
{
    DownloadManager->SetMaxConcurrentTasks(3);
    for (const char* pid : {"L1", "L2", "L3"}) {
        Queue(AddMovie(pid, 2000000));
        Throttle(pid);
    }
    OpenPage();
    ASSERT_TRUE(TestEnv::WaitUntil(
        [&] {
            for (const char* pid : {"L1", "L2", "L3"})
                if (StatusOf(pid) != dsDownloading || Rec(pid).DownloadedSize == 0) return false;
            return DownloadManager->GetActiveCount() == 3;
        },
        20000));
    WaitStartsDone();

    page->edtMaxDownloadingTask->setText("1");
    page->btnApplyMDTClick();
    EXPECT_EQ(DownloadManager->MaxConcurrentTasks(), 1);
    EXPECT_EQ(ProSettings()->WorkOffline()->MaxDownloadingTask(), 1);
    const bool requeued = TestEnv::WaitUntil(
        [&] { return StatusOf("L1") == dsDownloading && StatusOf("L2") == dsWaiting && StatusOf("L3") == dsWaiting; },
        20000);
    ASSERT_TRUE(requeued) << StatusOf("L1") << StatusOf("L2") << StatusOf("L3");
    WaitStartsDone();
    EXPECT_EQ(DownloadManager->GetActiveCount(), 1);
    EXPECT_EQ(page->btnWaiting->text(), U("等待中(2)"));
    EXPECT_EQ(page->btnDownloading->text(), U("下载中(1)"));

    // Anything but a whole number from 1 to 10 changes nothing and says so.
    for (const char* bad : {"abc", "0", "11", "", "2.5", "-1"}) {
        page->edtMaxDownloadingTask->setText(QString::fromLatin1(bad));
        page->btnApplyMDTClick();
        EXPECT_EQ(DownloadManager->MaxConcurrentTasks(), 1) << bad;
        EXPECT_EQ(ProSettings()->WorkOffline()->MaxDownloadingTask(), 1) << bad;
    }
    EXPECT_TRUE(ToastTexts(page).contains(U("最大同时下载数必须是 1 到 10 之间的整数！")));
    EXPECT_EQ(DownloadManager->GetActiveCount(), 1);
}

TEST_F(DownloadPageTest, ClearAllWithCancelNoAndYes)
{
    DownloadManager->SetMaxConcurrentTasks(3);
    for (const char* pid : {"C1", "C2"}) {
        Queue(AddMovie(pid, 2000000));
        Throttle(pid, 16384, 60);
    }
    Queue(AddMovie("C3", 5000));
    // A file outside the download folder that no clearing may touch.
    const QString sentinel = DataPath + "sentinel.txt";
    ASSERT_TRUE(WriteFile(sentinel, "keep"));
    OpenPage();
    ASSERT_TRUE(WaitStatus("C3", dsCompleted));
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return DownloadManager->GetActiveCount() == 2; }, 20000))
        << StatusOf("C1") << StatusOf("C2") << DownloadManager->GetActiveCount() << DownloadManager->MaxConcurrentTasks();

    // Cancel: everything stopped, every row listed.
    answer = 2;
    page->actClear->trigger();
    EXPECT_EQ(confirmations.last(), U("清除全部下载记录，是否要将已下载到本地的文件一起删除？"));
    EXPECT_EQ(DownloadManager->GetActiveCount(), 0);
    EXPECT_EQ(StatusOf("C1"), dsPaused);
    EXPECT_EQ(StatusOf("C2"), dsPaused);
    EXPECT_EQ(page->Model()->rowCount(), 3);

    // No: the rows go, the store keeps them for the offline mode, the files stay.
    answer = 7;
    ClickInWindow(page->btnClear);
    EXPECT_EQ(page->Model()->rowCount(), 0);
    EXPECT_EQ(DownloadTasks.Count(), 0);
    EXPECT_TRUE(InStore("C3"));
    EXPECT_TRUE(InStore("C1"));
    EXPECT_TRUE(QFileInfo::exists(VideoFile("C3")));
    EXPECT_EQ(dm->SQLiteDBManager()->GetDownloadCount(), 0);
    EXPECT_FALSE(page->actClear->isEnabled());

    // Yes (on a fresh page): rows, store rows and files go; the sentinel stays.
    ClosePage();
    Queue(AddMovie("C4", 5000));
    OpenPage();
    ASSERT_TRUE(WaitStatus("C4", dsCompleted));
    answer = 6;
    page->actClear->trigger();
    EXPECT_EQ(page->Model()->rowCount(), 0);
    EXPECT_FALSE(InStore("C4"));
    EXPECT_FALSE(QFileInfo::exists(Root() + "C4"));
    EXPECT_TRUE(QFileInfo::exists(Root())); // the download folder itself stays
    EXPECT_EQ(TestEnv::ReadFile(sentinel), "keep");
}

// Deleting the last movies of a group with their files takes the group's folder and its
// poster along, row by row or with "全部清除"; while a movie of the group is left the folder
// stays, and nothing outside the download folder is touched.
TEST_F(DownloadPageTest, TheLastMovieOfAGroupTakesTheGroupsFolderAlong)
{
    const QString sentinel = DataPath + "sentinel.txt"; // beside the download folder
    ASSERT_TRUE(WriteFile(sentinel, "keep"));
    answer = 6;
    for (const bool clearAll : {false, true}) {
        SCOPED_TRACE(clearAll ? "all cleared" : "row by row");
        const QString tag = clearAll ? "C" : "R";
        const QString e1 = tag + "E1", e2 = tag + "E2";
        const TMovieRecord ep = Queue(AddMovie(e1, 5000, U("剧"), "G" + tag, 0));
        Queue(AddMovie(e2, 5000, U("剧"), "G" + tag, 0));
        OpenPage();
        ASSERT_TRUE(WaitStatus(e1, dsCompleted));
        ASSERT_TRUE(WaitStatus(e2, dsCompleted));
        WaitStartsDone();
        const QString group = Root() + ep.FileData.GroupID;
        ASSERT_TRUE(QFileInfo::exists(group + "/poster.jpg"));
        if (clearAll) {
            ClickInWindow(page->btnClear);
        } else {
            ClickInWindow(page, e1, rbDelete);
            EXPECT_FALSE(QFileInfo::exists(group + "/" + e1));
            EXPECT_TRUE(QFileInfo::exists(group + "/poster.jpg")) << "the other episode still uses it";
            ClickInWindow(page, e2, rbDelete);
        }
        EXPECT_EQ(page->Model()->rowCount(), 0);
        EXPECT_FALSE(QFileInfo::exists(group));
        EXPECT_TRUE(QFileInfo(Root()).isDir()) << "the download folder itself stays";
        EXPECT_EQ(TestEnv::ReadFile(sentinel), "keep");
        ClosePage();
    }
}

TEST_F(DownloadPageTest, ClosingDuringASlowStartReturnsAtOnceAndLeavesTheRecordAsItWas)
{
    ASSERT_TRUE(OpenWithSlowStart("S1", 8000));
    EXPECT_FALSE(RowOf(page, "S1")->StartEnabled); // no button acts on a record being prepared

    QElapsedTimer t;
    t.start();
    ClosePage();
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(StatusOf("S1"), dsCreate);
    EXPECT_TRUE(DownloadManager->Tasks().empty());
    EXPECT_EQ(DownloadListFrame.data(), nullptr);

    // The next opening starts it again.
    companion->server.ClearFaults();
    OpenPage();
    ASSERT_TRUE(WaitStatus("S1", dsCompleted));
}

TEST_F(DownloadPageTest, DownloadsGoOnWithoutThePageAndAReopenedPageShowsThemAsTheyStand)
{
    Queue(AddMovie("R1", 1500000));
    Throttle("R1", 32768, 40);
    OpenPage();
    ASSERT_TRUE(WaitStatus("R1", dsDownloading));
    ClosePage();
    const qint64 before = Rec("R1").DownloadedSize;
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return Rec("R1").DownloadedSize > before + 100000; }, 20000));
    EXPECT_EQ(StatusOf("R1"), dsDownloading);

    OpenPage();
    EXPECT_EQ(RowOf(page, "R1")->StartIcon, int(riPause)); // the map's state, not the store row's
    EXPECT_TRUE(TestEnv::WaitUntil([&] { return RowOf(page, "R1")->Status == dsDownloading; }, 5000));
    companion->server.ClearFaults();
    ASSERT_TRUE(WaitStatus("R1", dsCompleted, 60000));
    EXPECT_EQ(Sha(TestEnv::ReadFile(VideoFile("R1"))), Sha(data["R1"]));
    EXPECT_EQ(RowOf(page, "R1")->ProgressText, QStringLiteral("100%"));
}

TEST_F(DownloadPageTest, TheStartButtonStopsAndResumesAndTheFolderButtonOpensTheFolder)
{
    Queue(AddMovie("B1", 1500000));
    Throttle("B1", 32768, 40);
    OpenPage();
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return StatusOf("B1") == dsDownloading && Rec("B1").DownloadedSize > 0; },
                                   20000));
    EXPECT_FALSE(page->lstDownload->ButtonEnabled(page->Model()->RowOf("B1"), rbDelete));

    Click(page, "B1", rbStart);
    ASSERT_TRUE(WaitStatus("B1", dsPaused));
    WaitStartsDone();
    EXPECT_EQ(RowOf(page, "B1")->StartIcon, int(riPlay));
    const qint64 partial = QFileInfo(VideoFile("B1")).size();
    EXPECT_GT(partial, 0);
    EXPECT_EQ(StoreRow("B1").DownloadedData.FileSize, Rec("B1").DownloadedSize);

    // The folder button of a row whose file is not there yet: a warning.
    QFile::rename(VideoFile("B1"), VideoFile("B1") + ".away");
    Click(page, "B1", rbOpenDir);
    EXPECT_EQ(warnings, QStringList{U("文件不存在，无法打开！")});
    QFile::rename(VideoFile("B1") + ".away", VideoFile("B1"));

    companion->server.ClearFaults();
    Click(page, "B1", rbStart);
    ASSERT_TRUE(WaitStatus("B1", dsCompleted));
    EXPECT_EQ(Sha(TestEnv::ReadFile(VideoFile("B1"))), Sha(data["B1"]));
    const auto gets = Gets(companion->server, "B1");
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[1].Header("range").substr(0, 6), "bytes=");
    EXPECT_NE(gets[1].Header("range"), "bytes=0-");

    // A finished row's start button does nothing; its folder button opens the folder.
    const int tasks = int(DownloadManager->Tasks().size());
    Click(page, "B1", rbStart);
    EXPECT_EQ(int(DownloadManager->Tasks().size()), tasks);
    EXPECT_EQ(StatusOf("B1"), dsCompleted);
    Click(page, "B1", rbOpenDir);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !Listed().isEmpty(); }, 5000));
    EXPECT_EQ(Listed().last(), Root() + "B1/");
}

TEST_F(DownloadPageTest, DeletingARowAsksAndAStoreThatRefusesKeepsEverything)
{
    Queue(AddMovie("D1", 5000));
    Queue(AddMovie("D2", 5000));
    Queue(AddMovie("D3", 5000));
    OpenPage();
    for (const char* pid : {"D1", "D2", "D3"}) ASSERT_TRUE(WaitStatus(pid, dsCompleted));
    WaitStartsDone();

    answer = 2; // Cancel
    Click(page, "D1", rbDelete);
    EXPECT_EQ(confirmations.last(), U("是否要将已下载到本地的文件一起删除？"));
    EXPECT_EQ(page->Model()->rowCount(), 3);
    answer = 7; // No: hidden from the page, kept for the offline mode
    Click(page, "D1", rbDelete);
    EXPECT_EQ(page->Model()->RowOf("D1"), -1);
    EXPECT_TRUE(InStore("D1"));
    EXPECT_TRUE(QFileInfo::exists(VideoFile("D1")));
    answer = 6; // Yes: row and files
    Click(page, "D2", rbDelete);
    EXPECT_FALSE(InStore("D2"));
    EXPECT_FALSE(QFileInfo::exists(Root() + "D2"));
    EXPECT_EQ(page->btnAll->text(), U("全部任务(1)"));

    // A store that refuses: the toast says so in the user's language (its words go to the
    // log), the row and record stay.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(WorkOfflineDB.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        ASSERT_EQ(sqlite3_exec(db,
                               "create trigger no_delete before delete on Movies begin "
                               "select raise(abort, 'rows are locked'); end;"
                               "create trigger no_hide before update on Movies begin "
                               "select raise(abort, 'rows are locked'); end;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    Click(page, "D3", rbDelete);
    EXPECT_GE(page->Model()->RowOf("D3"), 0);
    EXPECT_TRUE(DownloadTasks.ContainsKey("D3"));
    EXPECT_TRUE(QFileInfo::exists(VideoFile("D3")));
    EXPECT_TRUE(ToastTexts(page).contains(TranslateText(U("发生了意外的错误，详情已写入日志。"))))
        << ToastTexts(page).join(" | ").toStdString();
    for (const QString& t : ToastTexts(page)) EXPECT_FALSE(t.contains("rows are locked")) << t.toStdString();
    EXPECT_FALSE(ScreensTest::LogLinesWith("rows are locked").isEmpty());
}

TEST_F(DownloadPageTest, IdsThatAreNoFolderNamesAreRefusedAndNothingOutsideIsDeleted)
{
    // Rows whose ids would name the download folder itself or climb out of it, and whose
    // recorded file lies outside it.
    const QString outside = DataPath + "outside";
    ASSERT_TRUE(WriteFile(outside + "/keep.txt", "keep"));
    ASSERT_TRUE(WriteFile(Root() + "keep.txt", "keep"));
    struct Bad {
        const char* pid;
        const char* group;
        const char* file;
    } bad[] = {{"", "", "../outside/x.mkv"}, {"../x", "", "../outside/x.mkv"}, {"G1", "..", "x.mkv"}};
    int n = 0;
    for (const Bad& b : bad) {
        QJsonObject item = AddMovie(QStringLiteral("bad%1").arg(++n), 1000);
        TMovieRecord r = TMovieRecord::FromJsonObject(item);
        r.PID = U(b.pid);
        r.FileData.GroupID = U(b.group);
        dm->SQLiteDBManager()->InsertMovieRecord(r);
        r.DownloadedData.FileName = Root() + U(b.file);
        r.DownloadedData.FileSize = 0;
        dm->SQLiteDBManager()->UpdateMovieRecord_Downloaded(r);
    }
    OpenPage();
    ASSERT_EQ(page->Model()->rowCount(), 3);
    for (const Bad& b : bad) ASSERT_TRUE(WaitStatus(U(b.pid), dsError)) << b.pid;
    WaitStartsDone();
    EXPECT_TRUE(Rec("../x").ErrorMsg.contains(U("已拒绝下载")));
    bool refused = false;
    for (const QString& t : ToastTexts(page)) refused = refused || t.contains(U("已拒绝下载"));
    EXPECT_TRUE(refused);
    EXPECT_TRUE(companion->server.Requests("api", fake::ApiPath("GetMovieFilesURL")).empty());
    EXPECT_FALSE(QFileInfo::exists(DataPath + "x"));

    // Deleting each with its files, then clearing: nothing outside the movie folders goes,
    // and the rows whose recorded files are in no folder of their own stay, with the
    // reason. Without their files they go.
    answer = 6;
    Click(page, "", rbDelete);
    Click(page, "../x", rbDelete);
    ClickInWindow(page->btnClear);
    EXPECT_EQ(page->Model()->rowCount(), 3);
    bool told = false;
    for (const QString& t : ToastTexts(page)) told = told || t.contains(U("不是这部影片自己的文件夹"));
    EXPECT_TRUE(told);
    answer = 7;
    ClickInWindow(page->btnClear);
    EXPECT_EQ(page->Model()->rowCount(), 0);
    EXPECT_EQ(TestEnv::ReadFile(outside + "/keep.txt"), "keep");
    EXPECT_EQ(TestEnv::ReadFile(Root() + "keep.txt"), "keep");
    EXPECT_TRUE(QFileInfo(DataPath).isDir());
}

TEST_F(DownloadPageTest, FiltersShowTheirRowsAndCount)
{
    Queue(AddMovie("F1", 5000));
    Queue(AddMovie("F2", 2000000));
    Throttle("F2");
    OpenPage();
    ASSERT_TRUE(WaitStatus("F1", dsCompleted));
    ASSERT_TRUE(WaitStatus("F2", dsDownloading));
    WaitStartsDone();

    QTest::mouseClick(page->btnDownloadCompleted, Qt::LeftButton);
    EXPECT_EQ(page->FilterByIndex(), 3);
    EXPECT_TRUE(page->btnDownloadCompleted->isChecked());
    EXPECT_FALSE(page->btnAll->isChecked());
    EXPECT_TRUE(page->btnDownloadCompleted->font().bold());
    EXPECT_TRUE(RowShown(page, "F1"));
    EXPECT_FALSE(RowShown(page, "F2"));
    QTest::mouseClick(page->btnDownloading, Qt::LeftButton);
    EXPECT_FALSE(RowShown(page, "F1"));
    EXPECT_TRUE(RowShown(page, "F2"));
    QTest::mouseClick(page->btnWaiting, Qt::LeftButton);
    EXPECT_FALSE(RowShown(page, "F1"));
    EXPECT_FALSE(RowShown(page, "F2"));
    QTest::mouseClick(page->btnAll, Qt::LeftButton);
    EXPECT_TRUE(RowShown(page, "F1"));
    EXPECT_TRUE(RowShown(page, "F2"));
    EXPECT_EQ(page->btnAll->text(), U("全部任务(2)"));

    // Stop all, start all.
    page->actStopAll->trigger();
    EXPECT_EQ(StatusOf("F2"), dsPaused);
    EXPECT_EQ(StatusOf("F1"), dsCompleted);
    page->actStartAll->trigger();
    ASSERT_TRUE(WaitStatus("F2", dsDownloading));
}

// A filter chosen under the pointer takes no mouse events: once the pointer has left and
// another filter is chosen, it shows no hover background (it never heard the pointer go).
TEST_F(DownloadPageTest, AFilterChosenUnderThePointerKeepsNoHoverOnceLeft)
{
    OpenPage();
    const auto settle = [] { TestEnv::WaitUntil([] { return false; }, 50); };
    const QColor hover(0xF0, 0xF1, 0xF3); // the filter buttons' hover background
    struct Case {
        QToolButton* chosen; // chosen under the pointer, then clicked again
        QToolButton* next;   // chosen after it
    };
    for (const Case& c : {Case{page->btnDownloading, page->btnAll}, Case{page->btnDownloadCompleted, page->btnWaiting}}) {
        SCOPED_TRACE(c.chosen->objectName().toStdString());
        ScreensTest::ChooseUnderThePointerThenLeave(c.chosen, c.next, page->lstDownload, settle);
        ASSERT_FALSE(c.chosen->isChecked());
        EXPECT_FALSE(c.chosen->underMouse());
        const QImage img = c.chosen->grab().toImage();
        EXPECT_NE(img.pixelColor(img.width() / 2, 3), hover);
    }
}

TEST_F(DownloadPageTest, OptionsBarAndANewDownloadFolder)
{
    Queue(AddMovie("O1", 5000));
    OpenPage();
    ASSERT_TRUE(WaitStatus("O1", dsCompleted));
    WaitStartsDone();
    EXPECT_EQ(page->lytRightBar->width(), 0);
    EXPECT_EQ(page->edtMaxDownloadingTask->text(), QString::number(ProSettings()->WorkOffline()->MaxDownloadingTask()));
    EXPECT_EQ(page->txtSavePath->text(), ProSettings()->WorkOffline()->SavePath());

    QTest::mouseClick(page->btnOptions, Qt::LeftButton);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->lytRightBar->width() == TDownloadListFrame::RightBarWidth; }, 3000));
    // A click in the list closes it.
    QTest::mouseClick(page->lstDownload->viewport(), Qt::LeftButton, {}, QPoint(300, 400));
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->lytRightBar->width() == 0; }, 3000));
    EXPECT_FALSE(page->lytRightBar->isVisible());

    // A new folder: the setting and the text change, the page says where new downloads go,
    // and the finished download stays where it is.
    chosenFolder = TestEnv::MakeTempDir("newfolder");
    page->btnSelectSavePathClick();
    EXPECT_EQ(ProSettings()->WorkOffline()->SavePath(), chosenFolder);
    EXPECT_EQ(page->txtSavePath->text(), chosenFolder);
    bool said = false;
    for (const QString& t : ToastTexts(page)) said = said || t.contains(chosenFolder);
    EXPECT_TRUE(said);
    EXPECT_TRUE(QFileInfo::exists(StoreRow("O1").DownloadedData.FileName));
    EXPECT_TRUE(StoreRow("O1").DownloadedData.FileName.startsWith(gWorkOfflineDataPath));

    // "查看" opens the chosen folder itself.
    page->btnSelectSavePath1Click();
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !Listed().isEmpty(); }, 5000));
    EXPECT_EQ(Listed().last(), chosenFolder + "/");

    // A new download goes into the new folder.
    ClosePage();
    Queue(AddMovie("O2", 5000));
    OpenPage();
    ASSERT_TRUE(WaitStatus("O2", dsCompleted));
    EXPECT_EQ(Rec("O2").DownloadedData.FileName, chosenFolder + "/O2/O2.mkv");
    EXPECT_TRUE(QFileInfo::exists(chosenFolder + "/O2/O2.mkv"));
}

TEST_F(DownloadPageTest, TranslatedOnShow)
{
    SetAppLanguage(alEnglish);
    Queue(AddMovie("T1", 5000));
    OpenPage();
    ASSERT_TRUE(WaitStatus("T1", dsCompleted));
    EXPECT_EQ(page->txtTitle->text(), QStringLiteral("Offline Download"));
    EXPECT_EQ(page->btnAll->text(), QStringLiteral("All Tasks (1)"));
    EXPECT_EQ(page->btnStartAll->text(), QStringLiteral("Start All"));
    EXPECT_EQ(page->btnApplyMDT->text(), QStringLiteral("Apply"));
    EXPECT_EQ(RowOf(page, "T1")->Kind, QStringLiteral("Movies"));
    SetAppLanguage(alSimplified);
}

TEST_F(DownloadPageTest, ARecordDeletedWhileItsStartIsPreparedNeverStartsADownload)
{
    ASSERT_TRUE(OpenWithSlowStart("X1", 1500));
    // Clearing removes the record being prepared; the start then writes nothing back.
    answer = 6;
    page->actClear->trigger();
    EXPECT_FALSE(DownloadTasks.ContainsKey("X1"));
    ASSERT_TRUE(WaitStartsDone());
    TestEnv::WaitUntil([] { return false; }, 300);
    EXPECT_FALSE(DownloadTasks.ContainsKey("X1"));
    EXPECT_TRUE(DownloadManager->Tasks().empty());
    EXPECT_TRUE(Gets(companion->server, "X1").empty());
    EXPECT_EQ(page->Model()->rowCount(), 0);
    EXPECT_FALSE(InStore("X1"));
}

TEST_F(DownloadPageTest, TheWallsMenuEntryOpensThePageOnceAndTheNextOpeningIsANewPage)
{
    InstallItemViewPages();
    InstallDownloadPage();
    Queue(AddMovie("W1", 5000));
    host = new QWidget;
    host->resize(1096, 701);
    host->show();
    auto* wallFrame = TFrameView::ShowFrame<TMainFrame>(host, QString(), TFrameAniType::None);
    wall = wallFrame;
    TestEnv::WaitUntil([&] { return wallFrame->InitDone(); }, 10000);

    wallFrame->actDownloadTasksExecute(); // the menu's "管理下载任务"
    page = DownloadListFrame.data();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Previous(), wall);
    EXPECT_TRUE(TestEnv::WaitUntil([&] { return !wall->isVisible() && page->isVisible(); }, 3000));
    // Asked again while it is open: the same page.
    wallFrame->actDownloadTasksExecute();
    EXPECT_EQ(DownloadListFrame.data(), page.data());
    ASSERT_TRUE(WaitStatus("W1", dsCompleted));
    ClosePage();
    EXPECT_TRUE(TestEnv::WaitUntil([&] { return wall->isVisible(); }, 3000));
    // A closed page lets go of the records; the next page lists them again.
    EXPECT_TRUE(Rec("W1").UIObj.isNull());
    wallFrame->actDownloadTasksExecute();
    page = DownloadListFrame.data();
    ASSERT_TRUE(page);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->TasksLoaded(); }, 10000));
    ASSERT_EQ(page->Model()->rowCount(), 1);
    EXPECT_EQ(RowOf(page, "W1")->StartIcon, int(riCheck));
    SetWallPages(nullptr);
    TItemViewFrame::OpenDownloadPage = nullptr;
}

// A title shows whole wherever its row has room for it, at every width of the window and
// in both languages; only a title longer than its room is cut, with "…", inside it.
TEST_F(DownloadPageTest, TitlesShowWholeWhereTheyFit)
{
    Queue(AddMovie("N1", 5000, U("影片 001")));
    Queue(AddMovie("N2", 5000, QStringLiteral("Farewell My Concubine")));
    Queue(AddMovie("N3", 5000, U("一部名字非常非常长的影片，长到窄的窗口里放不下它的整个标题，只好在末尾截断")));
    OpenPage();
    for (const char* pid : {"N1", "N2", "N3"}) ASSERT_TRUE(WaitStatus(pid, dsCompleted));
    WaitStartsDone();
    const QFontMetricsF title(DesignFont(14)), file(DesignFont(13));
    for (TAppLanguage lang : {alSimplified, alEnglish}) {
        SetAppLanguage(lang);
        for (int width : {900, 1096, 1400, 1920}) {
            host->resize(width, 701);
            TestEnv::WaitUntil([] { return false; }, 50);
            ASSERT_EQ(page->width(), width);
            bool cut = false;
            for (const char* pid : {"N1", "N2", "N3"}) {
                SCOPED_TRACE(std::string(pid) + " at " + std::to_string(width));
                const TDownloadRowView* v = RowOf(page, pid);
                const QRect row = page->lstDownload->visualRect(page->Model()->index(page->Model()->RowOf(pid)));
                const TDownloadRowTexts t = TDownloadListDelegate::RowTexts(row, *v);
                // The short titles have room from the design's width on.
                if (QString(pid) == "N1" || (QString(pid) == "N2" && width >= 1096)) {
                    EXPECT_LE(title.horizontalAdvance(v->Title), t.TitleRect.width());
                }
                if (title.horizontalAdvance(v->Title) <= t.TitleRect.width()) {
                    EXPECT_EQ(t.Title, v->Title);
                } else {
                    cut = true;
                    EXPECT_TRUE(t.Title.endsWith(QChar(0x2026))) << t.Title.toStdString();
                    EXPECT_LE(title.horizontalAdvance(t.Title), t.TitleRect.width());
                }
                if (file.horizontalAdvance(v->FileName) <= t.FileRect.width()) {
                    EXPECT_EQ(t.FileName, v->FileName);
                }
                EXPECT_GE(t.FileRect.left(), t.TitleRect.left() + title.horizontalAdvance(t.Title));
            }
            if (width == 900) {
                EXPECT_TRUE(cut) << "the long title is cut in a narrow window";
            }
        }
    }
    SetAppLanguage(alSimplified);
}

namespace {

// The lines of text a widget shows: bands of rows with dark pixels, one blank row or more
// between them.
int InkLines(QWidget* w)
{
    const QImage img = w->grab().toImage();
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < img.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < img.width() && !ink; ++x) ink = qGray(img.pixel(x, y)) < 128;
        if (ink && !inLine) ++lines;
        inLine = ink;
    }
    return lines;
}

} // namespace

// The download folder's text breaks at a character where a folder name without any
// separator is longer than the options bar is wide: all of it shows, line after line.
TEST_F(DownloadPageTest, ALongFolderNameWithoutSeparatorsBreaksAtACharacter)
{
    const QString name = QStringLiteral("MyDownloadedMoviesForWatchingOfflineOnLongJourneysAcrossTheCountry2024");
    chosenFolder = TestEnv::MakeTempDir("f") + "/" + name;
    ASSERT_TRUE(QDir().mkpath(chosenFolder));
    OpenPage();
    ClickInWindow(page->btnOptions);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->lytRightBar->width() == TDownloadListFrame::RightBarWidth; }, 3000));
    const int oneLine = InkLines(page->txtSavePath);
    ClickInWindow(page->btnSelectSavePath);
    ASSERT_EQ(page->txtSavePath->text(), chosenFolder);
    TestEnv::WaitUntil([] { return false; }, 50);

    // The name alone needs this many lines of the label's width.
    const QFontMetricsF fm(page->txtSavePath->font());
    const int nameLines = int(std::ceil(fm.horizontalAdvance(name) / page->txtSavePath->contentsRect().width()));
    ASSERT_GE(nameLines, 2);
    EXPECT_GE(InkLines(page->txtSavePath), nameLines + 1) << "before the change: " << oneLine;
}

// After a new download folder the toast says first that the movies already downloaded
// stay where they are; a long folder keeps its root and its last folders, so that the
// whole toast shows, in each language.
TEST_F(DownloadPageTest, TheNewFolderToastSaysFirstThatDownloadsStayAndShortensALongFolder)
{
    OpenPage();
    struct Case {
        TAppLanguage lang;
        const char* point;
    };
    const Case cases[] = {
        {alSimplified, "已下载的影片仍留在原来的位置"},
        {alEnglish, "Movies already downloaded stay where they are"},
        {alTraditional, "已下載的影片仍留在原來的位置"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        SetAppLanguage(c.lang);
        const QString last = QStringLiteral("Offline-%1").arg(int(c.lang));
        QString deep = TestEnv::MakeTempDir("f");
        for (int i = 0; i < 6; ++i) deep += QStringLiteral("/a-folder-with-a-rather-long-name-%1").arg(i);
        chosenFolder = deep + U("/电影下载") + "/" + last;
        ASSERT_TRUE(QDir().mkpath(chosenFolder));
        ChooseFolderInTheOptionsBar(page);
        ASSERT_EQ(ProSettings()->WorkOffline()->SavePath(), chosenFolder);

        TToastLabel* toast = nullptr;
        for (TToastLabel* t : page->ToastManager()->Toasts())
            if (t->Text().contains(last)) toast = t;
        ASSERT_TRUE(toast) << ToastTexts(page).join(" | ").toStdString();
        EXPECT_TRUE(toast->Lines().first().startsWith(U(c.point))) << toast->Lines().join(" | ").toStdString();
        EXPECT_FALSE(toast->Text().contains(chosenFolder));
        EXPECT_TRUE(toast->Text().contains(chosenFolder.left(12)));
        EXPECT_TRUE(toast->Text().contains(U("/电影下载/") + last));
        EXPECT_TRUE(toast->Text().contains(QChar(0x2026)));
        // Nothing of it is cut at the end of its lines.
        EXPECT_LE(toast->Lines().size(), TToastLabel::kMaxLines);
        EXPECT_EQ(toast->Lines().join(QString()).remove(' '), toast->Text().remove(' '));
    }
    SetAppLanguage(alSimplified);
}

// A waiting download cannot be deleted, as a running one cannot: its delete button is
// disabled and a click on it asks nothing. Stopped, it can be deleted.
TEST_F(DownloadPageTest, AWaitingRowsDeleteButtonIsDisabled)
{
    DownloadManager->SetMaxConcurrentTasks(1);
    for (const char* pid : {"Q1", "Q2"}) {
        Queue(AddMovie(pid, 2000000));
        Throttle(pid);
    }
    OpenPage();
    ASSERT_TRUE(TestEnv::WaitUntil(
        [&] {
            return (StatusOf("Q1") == dsWaiting && StatusOf("Q2") == dsDownloading) ||
                   (StatusOf("Q2") == dsWaiting && StatusOf("Q1") == dsDownloading);
        },
        20000));
    WaitStartsDone();
    const QString waiting = StatusOf("Q1") == dsWaiting ? "Q1" : "Q2";
    const int row = page->Model()->RowOf(waiting);
    EXPECT_FALSE(page->lstDownload->ButtonEnabled(row, rbDelete));
    EXPECT_TRUE(page->lstDownload->ButtonEnabled(row, rbOpenDir));
    answer = 6;
    ClickInWindow(page, waiting, rbDelete);
    EXPECT_TRUE(confirmations.isEmpty()) << confirmations.join(" | ").toStdString();
    EXPECT_EQ(StatusOf(waiting), dsWaiting);
    EXPECT_TRUE(InStore(waiting));

    // Its start button stops it; then the delete button deletes it with its files.
    ClickInWindow(page, waiting, rbStart);
    ASSERT_TRUE(WaitStatus(waiting, dsPaused));
    WaitStartsDone();
    EXPECT_TRUE(page->lstDownload->ButtonEnabled(page->Model()->RowOf(waiting), rbDelete));
    ClickInWindow(page, waiting, rbDelete);
    EXPECT_EQ(confirmations.size(), 1);
    EXPECT_EQ(page->Model()->RowOf(waiting), -1);
    EXPECT_FALSE(InStore(waiting));
}

// Movies downloaded before the download folder was changed: "是" deletes each one's own
// folder where it was downloaded. A folder that holds anything else keeps its files and
// its row, and the user hears why; "全部清除" does the same for every row.
TEST_F(DownloadPageTest, DeletingMoviesOfAnEarlierDownloadFolderDeletesTheirOwnFolders)
{
    Queue(AddMovie("A1", 300000, U("活着"), QString(), 0, "/subs/A1/zh.utf8.srt"));
    Queue(AddMovie("A2", 5000, U("剧"), U("G1"), 0));
    Queue(AddMovie("A3", 5000, U("剧"), U("G1"), 0));
    Queue(AddMovie("A4", 5000));
    Queue(AddMovie("A5", 5000));
    ProSettings()->WorkOffline()->SetSavePath(TestEnv::MakeTempDir("folderA")); // a folder the user chose
    OpenPage();
    for (const char* pid : {"A1", "A2", "A3", "A4", "A5"}) ASSERT_TRUE(WaitStatus(pid, dsCompleted)) << pid;
    WaitStartsDone();
    const QString oldRoot = Root();
    const QString group = Rec("A2").FileData.GroupID;
    chosenFolder = TestEnv::MakeTempDir("newfolder");
    ChooseFolderInTheOptionsBar(page);
    ASSERT_NE(Root(), oldRoot);
    // The user's own file in one movie's folder.
    ASSERT_TRUE(WriteFile(oldRoot + "A4/notes.txt", "mine"));

    answer = 6;
    ClickInWindow(page, "A1", rbDelete);
    EXPECT_FALSE(QFileInfo::exists(oldRoot + "A1"));
    EXPECT_EQ(page->Model()->RowOf("A1"), -1);
    EXPECT_FALSE(InStore("A1"));

    const QStringList before = ToastTexts(page);
    ClickInWindow(page, "A4", rbDelete);
    EXPECT_GE(page->Model()->RowOf("A4"), 0);
    EXPECT_TRUE(DownloadTasks.ContainsKey("A4"));
    EXPECT_TRUE(InStore("A4"));
    EXPECT_EQ(TestEnv::ReadFile(VideoFile("A4").replace(Root(), oldRoot)), data["A4"]);
    EXPECT_EQ(TestEnv::ReadFile(oldRoot + "A4/notes.txt"), "mine");
    QStringList told = ToastTexts(page);
    for (const QString& t : before) told.removeOne(t);
    ASSERT_EQ(told.size(), 1) << told.join(" | ").toStdString();
    EXPECT_TRUE(told[0].contains("notes.txt")) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(U("下载记录已保留"))) << told[0].toStdString();

    // Clearing with "是": every movie whose own folder it is goes, the one that holds the
    // user's file stays with its row, and the page says so once.
    ClickInWindow(page->btnClear);
    EXPECT_EQ(confirmations.last(), U("清除全部下载记录，是否要将已下载到本地的文件一起删除？"));
    for (const char* pid : {"A2", "A3", "A5"}) {
        EXPECT_EQ(page->Model()->RowOf(pid), -1) << pid;
        EXPECT_FALSE(InStore(pid)) << pid;
    }
    EXPECT_FALSE(QFileInfo::exists(oldRoot + group + "/A2"));
    EXPECT_FALSE(QFileInfo::exists(oldRoot + group + "/A3"));
    EXPECT_FALSE(QFileInfo::exists(oldRoot + "A5"));
    EXPECT_EQ(page->Model()->rowCount(), 1);
    EXPECT_TRUE(InStore("A4"));
    EXPECT_EQ(TestEnv::ReadFile(oldRoot + "A4/notes.txt"), "mine");
    EXPECT_EQ(page->btnAll->text(), U("全部任务(1)"));
}

// Stopped downloads resumed after the download folder was changed start again in the new
// folder and take their partial files out of the old one: the movie's whole folder where
// it is its own, only the partial video where the user keeps something of theirs beside it.
TEST_F(DownloadPageTest, ADownloadRestartedInANewFolderRemovesItsPartialFileFromTheOldOne)
{
    DownloadManager->SetMaxConcurrentTasks(3);
    const QString oldRoot = TestEnv::MakeTempDir("folderA") + "/";
    ProSettings()->WorkOffline()->SetSavePath(oldRoot);
    Queue(AddMovie("K1", 1500000, U("活着"), QString(), 0, "/subs/K1/zh.utf8.srt"));
    Queue(AddMovie("K2", 1500000, U("剧"), U("G1"), 0));
    Queue(AddMovie("K3", 1500000));
    for (const char* pid : {"K1", "K2", "K3"}) Throttle(pid, 16384, 40);
    OpenPage();
    ASSERT_TRUE(TestEnv::WaitUntil(
        [&] {
            for (const char* pid : {"K1", "K2", "K3"})
                if (StatusOf(pid) != dsDownloading || Rec(pid).DownloadedSize == 0) return false;
            return true;
        },
        20000));
    WaitStartsDone();
    const QString group = Rec("K2").FileData.GroupID;
    for (const char* pid : {"K1", "K2", "K3"}) ClickInWindow(page, pid, rbStart);
    for (const char* pid : {"K1", "K2", "K3"}) ASSERT_TRUE(WaitStatus(pid, dsPaused)) << pid;
    WaitStartsDone();
    const QString k1 = oldRoot + "K1/K1.mkv", k2 = oldRoot + group + "/K2/K2.mkv", k3 = oldRoot + "K3/K3.mkv";
    for (const QString& f : {k1, k2, k3}) ASSERT_GT(QFileInfo(f).size(), 0) << f.toStdString();
    ASSERT_TRUE(WriteFile(oldRoot + "K3/notes.txt", "mine"));

    chosenFolder = TestEnv::MakeTempDir("folderB");
    ChooseFolderInTheOptionsBar(page);
    companion->server.ClearFaults();
    for (const char* pid : {"K1", "K2", "K3"}) ClickInWindow(page, pid, rbStart);
    for (const char* pid : {"K1", "K2", "K3"}) ASSERT_TRUE(WaitStatus(pid, dsCompleted)) << pid;
    WaitStartsDone();

    for (const char* pid : {"K1", "K2", "K3"}) {
        SCOPED_TRACE(pid);
        EXPECT_TRUE(Rec(pid).DownloadedData.FileName.startsWith(chosenFolder + "/"));
        EXPECT_EQ(Sha(TestEnv::ReadFile(Rec(pid).DownloadedData.FileName)), Sha(data[pid]));
        EXPECT_EQ(StoreRow(pid).DownloadedData.FileName, Rec(pid).DownloadedData.FileName);
    }
    EXPECT_FALSE(QFileInfo::exists(oldRoot + "K1")); // with its subtitle and poster
    EXPECT_FALSE(QFileInfo::exists(oldRoot + group + "/K2"));
    EXPECT_FALSE(QFileInfo::exists(k3));
    EXPECT_EQ(TestEnv::ReadFile(oldRoot + "K3/notes.txt"), "mine");
    EXPECT_TRUE(QFileInfo(oldRoot).isDir());
}

// Every text the page shows is in the user's language: the limit field's hint, the limit
// and new-folder toasts, the folder chooser's title, the delete and clear questions and
// the download error.
TEST_F(DownloadPageTest, ItsHintsQuestionsAndToastsAreInTheUsersLanguage)
{
    SetAppLanguage(alEnglish);
    QString chooserTitle;
    TDownloadListFrame::FolderChooser = [&](QWidget*, const QString& title, const QString&) {
        chooserTitle = title;
        return chosenFolder;
    };
    Queue(AddMovie("T1", 5000));
    Queue(AddMovie("T2", 5000));
    fake::Fault gone;
    gone.kind = fake::FaultKind::Status;
    gone.status = 404;
    companion->server.SetMediaFault("/video/T2.mkv", gone);
    OpenPage();
    ASSERT_TRUE(WaitStatus("T1", dsCompleted));
    ASSERT_TRUE(WaitStatus("T2", dsError));
    WaitStartsDone();
    auto told = [&](const QString& start) {
        for (const QString& t : ToastTexts(page))
            if (t.startsWith(start)) return true;
        return false;
    };
    EXPECT_TRUE(told("Download error: ")) << ToastTexts(page).join(" | ").toStdString();
    EXPECT_EQ(page->edtMaxDownloadingTask->placeholderText(), QStringLiteral("e.g. 3"));

    ClickInWindow(page->btnOptions);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->lytRightBar->width() == TDownloadListFrame::RightBarWidth; }, 3000));
    // The user types over the limit, through the window.
    ClickInWindow(page->edtMaxDownloadingTask);
    QTest::keyClick(page->window()->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    for (char c : {'a', 'b', 'c'}) QTest::keyClick(page->window()->windowHandle(), c);
    ASSERT_EQ(page->edtMaxDownloadingTask->text(), QStringLiteral("abc"));
    ClickInWindow(page->btnApplyMDT);
    EXPECT_TRUE(told("The number of simultaneous downloads must be a whole number from 1 to 10!"));
    chosenFolder = TestEnv::MakeTempDir("newfolder");
    ClickInWindow(page->btnSelectSavePath);
    EXPECT_EQ(chooserTitle, QStringLiteral("Offline data folder"));
    EXPECT_TRUE(told("Movies already downloaded stay where they are; new downloads will be saved to: " + chosenFolder));

    // A click in the list closes the bar; then the questions.
    ClickInWindow(page->lstDownload->viewport());
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->lytRightBar->width() == 0; }, 3000));
    answer = 2; // Cancel
    ClickInWindow(page, "T1", rbDelete);
    ASSERT_EQ(confirmations.size(), 1);
    EXPECT_EQ(confirmations.last(), QStringLiteral("Delete the downloaded local files as well?"));
    ClickInWindow(page->btnClear);
    ASSERT_EQ(confirmations.size(), 2);
    EXPECT_EQ(confirmations.last(), QStringLiteral("Clear all download records. Delete the downloaded local files as well?"));
    SetAppLanguage(alSimplified);
}

namespace {

// Everything the list's viewport repaints.
class PaintedRegion : public QObject {
public:
    QRegion region;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent*>(e)->region();
            ++paints;
        }
        return false;
    }
};

} // namespace

// A download that ends and the next one that starts change their own rows and the counts:
// the rest of a long list is neither walked nor repainted, and a chosen filter still
// follows each row's state.
TEST_F(DownloadPageTest, AStateChangeRepaintsOnlyItsRowAndKeepsTheFilterAndCounts)
{
    DownloadManager->SetMaxConcurrentTasks(1);
    for (const char* pid : {"S1", "S2"}) {
        Queue(AddMovie(pid, 60000));
        Throttle(pid, 8192, 200); // about a second and a half each
    }
    Queue(AddMovie("S3", 5000));
    // Forty finished downloads of an earlier run below them.
    for (int i = 0; i < 40; ++i) {
        const QString pid = QStringLiteral("D%1").arg(i, 2, 10, QChar('0'));
        TMovieRecord r = Queue(AddMovie(pid, 4000));
        r.DownloadedData.FileName = VideoFile(pid);
        r.DownloadedData.FileSize = 4000;
        r.DownloadedData.Done = true;
        dm->SQLiteDBManager()->UpdateMovieRecord_Downloaded(r);
    }
    OpenPage();
    WaitInPlace(page);
    QCursor::setPos(host->mapToGlobal(QPoint(host->width() - 2, 2))); // over no row
    ASSERT_TRUE(TestEnv::WaitUntil(
        [&] { return StatusOf("S1") == dsDownloading && StatusOf("S2") == dsWaiting && StatusOf("S3") == dsWaiting; },
        20000));
    ASSERT_TRUE(WaitStartsDone());
    ASSERT_TRUE(page->lstDownload->viewport()->height() > 8 * 60) << "the list shows more than its first rows";

    TestEnv::WaitUntil([] { return false; }, 300); // what the page asked for so far is painted
    PaintedRegion painted;
    page->lstDownload->viewport()->installEventFilter(&painted);
    ASSERT_TRUE(WaitStatus("S2", dsDownloading));
    TestEnv::WaitUntil([] { return false; }, 100); // the repaints it asked for
    page->lstDownload->viewport()->removeEventFilter(&painted);
    QRegion rows;
    for (const char* pid : {"S1", "S2"}) rows += page->lstDownload->visualRect(page->Model()->index(page->Model()->RowOf(pid)));
    EXPECT_GT(painted.paints, 0);
    EXPECT_TRUE(painted.region.subtracted(rows).isEmpty())
        << "repainted beyond the two rows that changed: " << painted.region.boundingRect().height() << " px high";
    EXPECT_EQ(page->btnDownloading->text(), U("下载中(1)"));
    EXPECT_EQ(page->btnWaiting->text(), U("等待中(1)"));
    EXPECT_EQ(page->btnDownloadCompleted->text(), U("已完成(41)"));

    // "下载中" shows the running one only, and follows the queue as it goes on.
    ClickInWindow(page->btnDownloading);
    auto shown = [&] {
        QStringList out;
        for (int row = 0; row < page->Model()->rowCount(); ++row)
            if (!page->lstDownload->isRowHidden(row)) out << page->Model()->PIDAt(row);
        return out;
    };
    EXPECT_EQ(shown(), QStringList{"S2"});
    ASSERT_TRUE(WaitStatus("S3", dsCompleted));
    TestEnv::WaitUntil([&] { return shown().isEmpty(); }, 2000);
    EXPECT_EQ(shown(), QStringList());
    EXPECT_EQ(page->btnAll->text(), U("全部任务(43)"));
    EXPECT_EQ(page->btnDownloading->text(), U("下载中(0)"));
    EXPECT_EQ(page->btnWaiting->text(), U("等待中(0)"));
    EXPECT_EQ(page->btnDownloadCompleted->text(), U("已完成(43)"));
}

// A refused limit typed into the field and sent with Enter: the field shows the limit in
// force again, not the refused text.
TEST_F(DownloadPageTest, ARefusedLimitTypedWithEnterShowsTheLimitInForceAgain)
{
    DownloadManager->SetMaxConcurrentTasks(5);
    OpenPage();
    ClickInWindow(page->btnOptions);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->lytRightBar->width() == TDownloadListFrame::RightBarWidth; }, 3000));
    QWindow* window = page->window()->windowHandle();
    for (const char* bad : {"0", "11", "x"}) {
        ClickInWindow(page->edtMaxDownloadingTask);
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        for (const char* c = bad; *c; ++c) QTest::keyClick(window, *c);
        ASSERT_EQ(page->edtMaxDownloadingTask->text(), QString::fromLatin1(bad));
        QTest::keyClick(window, Qt::Key_Return);
        TestEnv::WaitUntil([] { return false; }, 20);
        EXPECT_TRUE(ToastTexts(page).contains(U("最大同时下载数必须是 1 到 10 之间的整数！"))) << bad;
        EXPECT_EQ(page->edtMaxDownloadingTask->text(), QStringLiteral("5")) << bad;
        EXPECT_EQ(DownloadManager->MaxConcurrentTasks(), 5) << bad;
    }
}

// The folder button of the options bar with an opener that fails: the page says which
// folder could not be opened, in the user's language; once the page is gone, nothing.
TEST_F(DownloadPageTest, AnOpenerThatFailsIsToldWithTheFolder)
{
    const QString bin = TestEnv::MakeTempDir(QStringLiteral("failing"));
    const QString exits4 = bin + "/exits4";
    TestEnv::WriteFile(exits4, QByteArrayLiteral("#!/bin/sh\nexit 4\n"));
    QFile::setPermissions(exits4, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    struct Case {
        QString program;
        TAppLanguage language;
        QString told;
    } cases[] = {
        {exits4, alSimplified, U("无法打开文件夹：")},
        {bin + "/no-such-opener", alEnglish, QStringLiteral("The folder could not be opened: ")},
    };
    for (const Case& c : cases) {
        SetAppLanguage(c.language);
        SystemOpener::SetProgram(c.program);
        OpenPage();
        ClickInWindow(page->btnOptions);
        ASSERT_TRUE(
            TestEnv::WaitUntil([&] { return page->lytRightBar->width() == TDownloadListFrame::RightBarWidth; }, 3000));
        ClickInWindow(page->btnSelectSavePath1);
        const QString text = c.told + Root();
        EXPECT_TRUE(TestEnv::WaitUntil([&] { return ToastTexts(page).contains(text); }, 10000))
            << c.program.toStdString() << ": " << ToastTexts(page).join(" | ").toStdString();
        ClosePage();
    }
    SetAppLanguage(alSimplified);

    // An opener that fails after the page has gone: its toast is dropped.
    const QString release = bin + "/release";
    const QString late = bin + "/late";
    TestEnv::WriteFile(late, QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.02; done\nexit 4\n")
                                 .arg(release)
                                 .toUtf8());
    QFile::setPermissions(late, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SystemOpener::SetProgram(late);
    OpenPage();
    ClickInWindow(page->btnOptions);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->lytRightBar->width() == TDownloadListFrame::RightBarWidth; }, 3000));
    ClickInWindow(page->btnSelectSavePath1);
    ASSERT_TRUE(TestEnv::WaitUntil([] { return SystemOpener::Running() == 1; }, 5000));
    ClosePage();
    // The toasts of the cases above may still show: the log tells whether another was made.
    const qsizetype told = ScreensTest::LogLinesWith(U("无法打开文件夹：")).size();
    TestEnv::WriteFile(release, QByteArray());
    ASSERT_TRUE(TestEnv::WaitUntil([] { return SystemOpener::Running() == 0; }, 10000));
    MainThread::ServeQueued();
    EXPECT_EQ(ScreensTest::LogLinesWith(U("无法打开文件夹：")).size(), told);
    EXPECT_EQ(ScreensTest::LogLinesWith(U("OpenFolder: ")).filter(QStringLiteral("exit status 4")).size(), 2);
}

// After a restart, a download waiting its turn shows what its partial file holds (the
// store had no size for it), not "0 Byte".
TEST_F(DownloadPageTest, AWaitingRowShowsItsPartialFile)
{
    DownloadManager->SetMaxConcurrentTasks(1);
    Queue(AddMovie("R1", 2000000));
    Throttle("R1", 16384, 200);
    TMovieRecord waiting = Queue(AddMovie("R2", 1000000));
    ASSERT_TRUE(WriteFile(VideoFile("R2"), data["R2"].left(300000)));
    waiting.DownloadedData.FileName = VideoFile("R2");
    waiting.DownloadedData.FileSize = 0;
    dm->SQLiteDBManager()->UpdateMovieRecord_Downloaded(waiting);

    OpenPage();
    ASSERT_TRUE(WaitStatus("R1", dsDownloading));
    ASSERT_TRUE(WaitStatus("R2", dsWaiting));
    WaitStartsDone();
    EXPECT_EQ(RowOf(page, "R2")->DownloadedSize, FormatFileSize(300000));
    EXPECT_NEAR(RowOf(page, "R2")->Progress, 30.0, 0.01);
    EXPECT_EQ(RowOf(page, "R2")->ProgressText, ProgressPercentText(30.0, dsWaiting));
}

// The folder chooser of the options bar is the toolkit's own: it opens drawn whole and
// readable (its window's picture is not one colour, its title and texts in the user's
// language), and a folder picked in it by clicks on its row and on the choose button
// becomes the download folder.
TEST_F(DownloadPageTest, TheFolderChooserIsDrawnWholeAndAFolderPickedByClicksBecomesTheDownloadFolder)
{
    InstallToolkitTranslation();
    TDownloadListFrame::FolderChooser = &TDownloadListFrame::AskFolder;
    const QString root = TestEnv::MakeTempDir("choose-root");
    const QString folders[] = {root + "/first", root + "/second", root + "/third"};
    for (const QString& f : folders) QDir().mkpath(f);
    ProSettings()->WorkOffline()->SetSavePath(root + "/");
    OpenPage();
    const struct {
        TAppLanguage lang;
        const char* title;
        const char* lookIn;
    } cases[] = {
        {alSimplified, "离线数据保存位置", "查找范围："},
        {alEnglish, "Offline data folder", "Look in:"},
        {alTraditional, "離線資料儲存位置", "尋找於："},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetAppLanguage(c.lang);
        TestEnv::WaitUntil([] { return false; }, 50);
        const QString wanted = folders[round++];
        QString title, lookIn;
        int colours = 0;
        bool picked = false;
        QTimer poll;
        poll.setInterval(50);
        int ticks = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return;
            if (++ticks > 200) return d->reject();
            if (picked) return;
            // Each round starts in the folder chosen before: back to the root first.
            if (QDir(d->directory()).absolutePath() != QDir(root).absolutePath()) return d->setDirectory(root);
            auto* view = d->findChild<QTreeView*>(QStringLiteral("treeView"));
            auto* model = view ? qobject_cast<QFileSystemModel*>(view->model()) : nullptr;
            const QModelIndex row = model ? model->index(wanted) : QModelIndex();
            const QRect at = row.isValid() ? view->visualRect(row) : QRect();
            if (at.isEmpty()) return;
            title = d->windowTitle();
            if (auto* l = d->findChild<QLabel*>(QStringLiteral("lookInLabel"))) lookIn = l->text();
            QImage picture = d->screen() ? d->screen()->grabWindow(d->winId()).toImage() : QImage();
            if (picture.isNull()) picture = d->grab().toImage();
            QSet<QRgb> seen;
            for (int y = 0; y < picture.height(); y += 2)
                for (int x = 0; x < picture.width(); x += 2) seen.insert(picture.pixel(x, y));
            colours = seen.size();
            picked = true;
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at.center());
            auto* box = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            if (QPushButton* choose = box ? box->button(QDialogButtonBox::Open) : nullptr) ScreensTest::ClickAtCentre(choose);
        });
        poll.start();
        ChooseFolderInTheOptionsBar(page);
        poll.stop();
        EXPECT_TRUE(picked) << "the folder was not listed";
        EXPECT_GT(colours, 8) << "the chooser's picture is all of " << colours << " colour(s)";
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        EXPECT_EQ(lookIn, QString::fromUtf8(c.lookIn));
        EXPECT_EQ(QDir(ProSettings()->WorkOffline()->SavePath()).absolutePath(), QDir(wanted).absolutePath());
        EXPECT_EQ(QDir(page->txtSavePath->text()).absolutePath(), QDir(wanted).absolutePath());
    }
    SetAppLanguage(alSimplified);
}

// The library's size can be wrong: a row shows the file's real size once the server has
// named it (its size probe) or the partial file proves the library's figure too small,
// and its percentage stays within 0 to 100 %. A stopped row shows what its file holds,
// not the last progress step's figure.
TEST_F(DownloadPageTest, RowsShowTheFilesRealSizeAndAPercentageWithinBounds)
{
    DownloadManager->SetMaxConcurrentTasks(1);
    Queue(AddMovie("R1", 2000000));
    Throttle("R1", 16384, 200);
    // The library says 1,000,000 bytes; the file is 6,000,000, of which 5,000,000 are here.
    QJsonObject item = AddMovie("R2", 6000000);
    QJsonObject file = item.value("FileData").toObject();
    file["Size"] = 1000000;
    item["FileData"] = file;
    TMovieRecord waiting = Queue(item);
    ASSERT_TRUE(WriteFile(VideoFile("R2"), data["R2"].left(5000000)));
    waiting.DownloadedData.FileName = VideoFile("R2");
    dm->SQLiteDBManager()->UpdateMovieRecord_Downloaded(waiting);

    // The starts wait for the server a while: the rows show what the store and the disk
    // tell meanwhile.
    fake::Fault slow;
    slow.kind = fake::FaultKind::Slow;
    slow.delayMs = 1500;
    companion->server.SetApiFault(fake::ApiPath("GetMovieFilesURL"), slow);
    OpenPage();
    // Listed: at most 100 %, never "500.0%", and never a total below what the file holds.
    const TDownloadRowView* listed = RowOf(page, "R2");
    ASSERT_NE(listed, nullptr);
    ASSERT_EQ(StatusOf("R2"), dsWorking);
    EXPECT_LE(listed->Progress, 100.0);
    EXPECT_EQ(listed->ProgressText, QStringLiteral("100.0%"));
    EXPECT_EQ(listed->DownloadedSize, FormatFileSize(5000000));
    EXPECT_EQ(listed->TotalSize, FormatFileSize(5000000));
    companion->server.SetApiFault(fake::ApiPath("GetMovieFilesURL"), fake::Fault{});
    // Waiting after the probe: the real size and its share.
    ASSERT_TRUE(WaitStatus("R1", dsDownloading));
    ASSERT_TRUE(WaitStatus("R2", dsWaiting));
    WaitStartsDone();
    EXPECT_EQ(RowOf(page, "R2")->TotalSize, FormatFileSize(6000000));
    EXPECT_EQ(RowOf(page, "R2")->DownloadedSize, FormatFileSize(5000000));
    EXPECT_NEAR(RowOf(page, "R2")->Progress, 500.0 / 6.0, 0.01);

    // The running one stopped with its button: its row shows the bytes in its file.
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return Rec("R1").DownloadedSize > 100000; }, 20000));
    ClickInWindow(page, "R1", rbStart);
    ASSERT_TRUE(WaitStatus("R1", dsPaused));
    const qint64 onDisk = QFileInfo(VideoFile("R1")).size();
    EXPECT_EQ(RowOf(page, "R1")->DownloadedSize, FormatFileSize(onDisk));
    EXPECT_EQ(Rec("R1").DownloadedSize, onDisk);
    EXPECT_EQ(StoreRow("R1").DownloadedData.FileSize, onDisk);
    EXPECT_EQ(RowOf(page, "R1")->TotalSize, FormatFileSize(2000000));
}

// "全部停止" over downloads that wait behind a running one: every one stops, and none of
// the waiting ones is started on its way (a stop that frees a slot would start the next
// download in the queue only for it to be stopped a moment later; with thousands queued,
// thousands of such starts). "开始全部" queues them again in their order.
TEST_F(DownloadPageTest, StopAllStartsNoWaitingDownloadOnItsWay)
{
    DownloadManager->SetMaxConcurrentTasks(1);
    const QStringList pids{"S1", "S2", "S3", "S4"};
    for (const QString& pid : pids) {
        Queue(AddMovie(pid, 400000));
        Throttle(pid, 16384, 100);
    }
    OpenPage();
    ASSERT_TRUE(WaitStatus("S1", dsDownloading));
    for (const QString& pid : pids.mid(1)) ASSERT_TRUE(WaitStatus(pid, dsWaiting));
    WaitStartsDone();
    QStringList started;
    const QMetaObject::Connection watch = QObject::connect(page->Model(), &QAbstractItemModel::dataChanged, page, [&] {
        for (const QString& pid : pids.mid(1))
            if (RowOf(page, pid)->Status == dsDownloading && !started.contains(pid)) started << pid;
    });

    ClickInWindow(page->btnStopAll);
    for (const QString& pid : pids) EXPECT_TRUE(WaitStatus(pid, dsPaused, 5000)) << pid.toStdString();
    EXPECT_TRUE(started.isEmpty()) << started.join(' ').toStdString();
    QObject::disconnect(watch);
    EXPECT_TRUE(DownloadManager->Tasks().empty());
    EXPECT_EQ(DownloadManager->GetActiveCount(), 0);

    ClickInWindow(page->btnStartAll);
    ASSERT_TRUE(WaitStatus("S1", dsDownloading));
    for (const QString& pid : pids.mid(1)) EXPECT_TRUE(WaitStatus(pid, dsWaiting)) << pid.toStdString();
}
