// What the detail page shows and does besides playing: its details, the server's
// captions, the offline mark, the download and delete actions, English caption boxes.
#include "ItemViewPageKit.h"
#include "PointerKit.h"

#include "frmDownloadList.h"
#include "uBackgroundDownload.h"
#include "uControls.h"
#include "uDownloadTaskLib.h"
#include "uElidedLabel.h"
#include "uRoundPicture.h"
#include "uMainThread.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>

#include <sqlite3.h>

TEST(ItemViewPage, TheItemsDetailsAndTheServersCaptions)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = k.Open("M001");
    // The title joins the record's title with its original title in full-width parentheses, and
    // the full-screen title of the player pane shows the same text.
    EXPECT_EQ(p->txtTitle->text(), U("星际穿越 \"Interstellar\"（Interstellar）"));
    EXPECT_EQ(p->Pane()->txtFSMovieTitle->text(), p->txtTitle->text());
    EXPECT_EQ(p->txtFileName->text(), "Interstellar.2014.mkv");
    EXPECT_EQ(p->txtScoreValue->text(), "9.4 / 10");
    EXPECT_EQ(p->txtQuality->text(), VideoQualityCaption(4));
    EXPECT_EQ(p->txtYear->text(), "2014");
    EXPECT_EQ(p->txtCountries->text(), U("美国,英国"));
    EXPECT_EQ(p->txtLabels->text(), U("经典"));
    // Only the start of the information line is fixed; it goes on past the audio part.
    EXPECT_TRUE(p->txtInformation->text().startsWith(".MKV / 01:30:00 / 5.00 GB / HEVC 3840X2160 / AAC 2CH / "));
    EXPECT_FALSE(p->rctnglPoster->Picture().isNull()) << "the default poster at least";
    EXPECT_TRUE(p->Pane()->btnDownload->isVisible());
    EXPECT_FALSE(p->lytOfflineMode->isVisible());
    // The captions come from the server for the item shown.
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !p->txtCustomClass->text().isEmpty(); }, 5000));
    EXPECT_EQ(p->txtCustomClass->text(), U("科幻,剧情"));
    EXPECT_EQ(p->txtStoreSite->text(), "NAS");
    EXPECT_EQ(p->Data().CustomClassText, U("科幻,剧情"));
    // The last GetFieldValue call's parameters are a JSON array: its first element holds the PID
    // and its second the StoreSite of the item shown.
    const QJsonDocument sent = QJsonDocument::fromJson(QByteArray::fromStdString(k.f.companion.api.LastParams("GetFieldValue")));
    EXPECT_EQ(sent.array().at(0).toObject().value("PID").toString(), "M001");
    EXPECT_EQ(sent.array().at(1).toObject().value("StoreSite").toString(), "D:");
}

// A Slow fault on GetFieldValue keeps M001's reply back while the page moves on to M003, so the
// late reply must not overwrite M003's captions.
TEST(ItemViewPage, ALateCaptionOfAnotherItemIsNotApplied)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    k.f.companion.server.SetApiFault(fake::ApiPath("GetFieldValue"), {fake::FaultKind::Slow, 0, "", "", 0, 600, 16384, 1});
    TItemViewFrame* p = k.Open("M001");
    p->DoSetData(k.f.Record("M003")); // shows another movie before the first reply is in
    // Waiting until no task runs and then serving the main thread's queue delivers every reply,
    // late ones included, before the captions are checked.
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return p->TasksRunning() == 0; }, 5000));
    MainThread::ServeQueued();
    EXPECT_EQ(p->txtCustomClass->text(), U("科幻"));
    EXPECT_EQ(p->txtStoreSite->text(), "E:");
}

// Offline, the page must not ask the server for captions, and the mark depends on whether the
// downloaded file exists, not only on the record.
TEST(ItemViewPage, OfflineTheMarkFollowsTheFileAndThereIsNoDownloadOrCaption)
{
    ItemViewPageKit k;
    k.f.StartOffline();
    const QString file = gWorkOfflineDataPath + "M003/m.mp4";
    k.f.StoreDownload("M003", file);
    TMovieListBoxItemDataRec rec = k.f.Record("M003");
    rec.OfflineData.DownloadedFileName = file;
    // Started directly with StartFrame and SetData instead of k.Open, so this record, with its
    // DownloadedFileName set by hand, is what the page receives.
    auto* p = TFrameView::StartFrame<TItemViewFrame>(k.wall, TFrameAniType::None);
    k.page = p;
    p->SetData(rec);
    EXPECT_TRUE(p->lytOfflineMode->isVisible());
    EXPECT_TRUE(p->txtDeleteDownloadFiles->isVisible());
    EXPECT_FALSE(p->Pane()->btnDownload->isVisible());
    // Gives a caption request time to be answered, if one were sent, before the count of
    // GetFieldValue answers is checked for zero.
    QTest::qWait(200);
    EXPECT_TRUE(p->txtCustomClass->text().isEmpty());
    EXPECT_EQ(k.f.Answered("GetFieldValue"), 0);
    QFile::remove(file);
    // The same record shown again after its file is gone: the mark disappears.
    p->SetData(rec);
    EXPECT_FALSE(p->lytOfflineMode->isVisible());
}

// The button runs through three cases: a new movie is stored and the download page opens; a movie
// with a finished download only gets the toast; a record the store rejects produces an error.
TEST(ItemViewPage, TheDownloadButtonQueuesTheMovieAndOpensTheDownloadPage)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    int opened = 0;
    // The hook counts its calls and checks that the caller is the open page; returning nullptr
    // means no real download page is built.
    TItemViewFrame::OpenDownloadPage = [&](TFrameView* from) -> TFrameView* {
        EXPECT_EQ(from, k.page.data());
        ++opened;
        return nullptr;
    };
    TItemViewFrame* p = k.Open("M001");
    p->Pane()->btnDownload->click();
    TMovieRecord rec;
    ASSERT_TRUE(k.f.Store()->GetMovieRecord("M001", rec));
    EXPECT_EQ(rec.WebData.title, U("星际穿越 \"Interstellar\""));
    EXPECT_EQ(rec.FileData.FileName, U("D:\\电影\\Interstellar.2014.mkv"));
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(TestEnv::WaitUntil([&] { return k.toasts.contains(U("当前影片已添加到离线下载任务列表！")); }, 2000));

    // A finished download of it: nothing queued again.
    k.f.StoreDownload("M002", gWorkOfflineDataPath + "M002/m.mp4");
    p->DoSetData(k.f.Record("M002"));
    p->Pane()->btnDownload->click();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(TestEnv::WaitUntil([&] { return k.toasts.contains(U("当前影片已存在离线下载队列！")); }, 2000));

    // A record the store refuses: the error is reported.
    TMovieListBoxItemDataRec bad = k.f.Record("M003");
    // The source JSON gets an AddTime that cannot be read as a date, so inserting the record fails
    // and the page reports the error.
    QJsonObject item = QJsonDocument::fromJson(bad.SourceJson.toUtf8()).object();
    QJsonObject file = item.value("FileData").toObject();
    file["AddTime"] = "no date";
    item["FileData"] = file;
    bad.SourceJson = Json::Compact(item);
    p->DoSetData(bad);
    p->Pane()->btnDownload->click();
    ASSERT_EQ(k.Errors().size(), 1);
    EXPECT_TRUE(k.Errors()[0].startsWith(U("离线下载出错：")));
    // The hook captures this test's locals by reference, so it has to be cleared before they go
    // out of scope.
    TItemViewFrame::OpenDownloadPage = nullptr;
}

TEST(ItemViewPage, DeletingTheLocalCopyRemovesTheRowThenTheFiles)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    const QString file = gWorkOfflineDataPath + "M002/m.mp4";
    k.f.StoreDownload("M002", file);
    TItemViewFrame* p = k.Open("M002");
    ASSERT_TRUE(p->lytOfflineMode->isVisible());
    // Answer 6 lets the delete go ahead; the answer 7 click must leave both the file and the mark
    // as they were.
    k.f.answer = 7; // No: nothing happens
    p->txtDeleteDownloadFiles->click();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(p->lytOfflineMode->isVisible());
    k.f.answer = 6;
    p->txtDeleteDownloadFiles->click();
    EXPECT_EQ(k.f.questions.last(), U("确认要将已下载到本地的缓存文件删除？"));
    TMovieRecord rec;
    EXPECT_FALSE(k.f.Store()->GetMovieRecord("M002", rec));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(p->lytOfflineMode->isVisible());
    EXPECT_FALSE(p->txtDeleteDownloadFiles->isVisible());

    // Not in the store: no file is touched, the mark goes all the same.
    p->SetData(k.f.Record("M003"));
    // M003 has no download, so the link is shown by hand to reach the path of a record that is not
    // in the store.
    p->txtDeleteDownloadFiles->show();
    p->txtDeleteDownloadFiles->click();
    EXPECT_FALSE(p->txtDeleteDownloadFiles->isVisible());
    EXPECT_TRUE(k.Errors().isEmpty());

    // A store that fails: the error is reported, nothing else happens.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(WorkOfflineDB.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE Movies", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    p->txtDeleteDownloadFiles->click();
    ASSERT_EQ(k.Errors().size(), 1);
    EXPECT_TRUE(k.Errors()[0].startsWith(U("删除缓存文件出错：")));
}

// The page's own delete looks at the files first: a movie folder that holds something of
// the user's keeps its row (so that the download page still reaches the files) and the
// page says why; without it the row, the files and this run's record of them go.
TEST(ItemViewPage, ADeleteThatTheFilesRefuseKeepsTheRowAndSaysWhy)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    const QString folder = gWorkOfflineDataPath + "M002";
    k.f.StoreDownload("M002", folder + "/m.mp4");
    ASSERT_TRUE(TestEnv::WriteFile(folder + "/notes.txt", "mine"));
    TMovieRecord done; // as the download page of this run keeps it
    ASSERT_TRUE(k.f.Store()->GetMovieRecord("M002", done));
    done.Status = dsCompleted;
    DownloadTasks.AddOrSet("M002", done);
    TItemViewFrame* p = k.Open("M002");
    ASSERT_TRUE(p->txtDeleteDownloadFiles->isVisible());
    k.f.answer = 6;

    // A real pointer click at the link's centre, not a direct click() call, so the press goes
    // through the page's event handling.
    ScreensTest::ClickAtCentre(p->txtDeleteDownloadFiles);
    ASSERT_EQ(k.f.questions.size(), 1);
    EXPECT_EQ(k.f.questions.last(), U("确认要将已下载到本地的缓存文件删除？"));
    TMovieRecord rec;
    EXPECT_TRUE(k.f.Store()->GetMovieRecord("M002", rec)) << "the row stays";
    // The download count stays at one: the refused delete removes no row at all.
    EXPECT_EQ(k.f.Store()->GetDownloadCount(), 1);
    EXPECT_TRUE(QFile::exists(folder + "/m.mp4"));
    EXPECT_EQ(TestEnv::ReadFile(folder + "/notes.txt"), "mine");
    EXPECT_TRUE(DownloadTasks.ContainsKey("M002"));
    EXPECT_TRUE(p->lytOfflineMode->isVisible());
    EXPECT_TRUE(p->txtDeleteDownloadFiles->isVisible());
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !k.toasts.isEmpty(); }, 2000)) << "the page says why";
    ASSERT_EQ(k.toasts.size(), 1) << k.toasts.join(" | ").toStdString();
    EXPECT_TRUE(k.toasts[0].contains(U("下载记录已保留"))) << k.toasts[0].toStdString();
    EXPECT_TRUE(k.toasts[0].contains("notes.txt")) << k.toasts[0].toStdString();

    // The user's file taken out: everything of the movie goes.
    QFile::remove(folder + "/notes.txt");
    ScreensTest::ClickAtCentre(p->txtDeleteDownloadFiles);
    EXPECT_FALSE(k.f.Store()->GetMovieRecord("M002", rec));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(DownloadTasks.ContainsKey("M002"));
    EXPECT_FALSE(p->lytOfflineMode->isVisible());
    EXPECT_FALSE(p->txtDeleteDownloadFiles->isVisible());
    // The successful delete adds no second toast; only the refusal earlier explained itself.
    EXPECT_EQ(k.toasts.size(), 1);
    // DownloadTasks is global, so clearing it keeps this test's task out of the tests that follow.
    DownloadTasks.Clear();
}

namespace {

// Movies of the library with video files of their own on the media server, each queued as
// the page queues it.
QStringList AddQueuedMovies(ItemViewFixture& f, int n, qint64 size)
{
    QStringList pids;
    for (int i = 1; i <= n; ++i) {
        fake::ItemSpec s;
        // With n = 3 the PIDs are QM1, QM2 and QM3, in that order, which the test below compares
        // with the download list's order.
        s.pid = QStringLiteral("QM%1").arg(i);
        s.title = QStringLiteral("排队影片 %1").arg(i);
        s.fileName = QStringLiteral("D:\\电影\\Q%1.mkv").arg(i);
        s.size = size;
        // The index is passed along as a quint32 for each item's video.
        f.AddWithVideo(s, quint32(i));
        pids << s.pid;
    }
    return pids;
}

// The download service of a test, ended with it.
struct TDownloadService {
    // The task library starts before the background downloader, and the download page is installed
    // last, once both are running.
    TDownloadService()
    {
        DownloadTaskLibStartup();
        BackgroundDownloadStartup();
        InstallDownloadPage();
    }
    ~TDownloadService()
    {
        // The hook is cleared before the services shut down; the services stop in the reverse
        // order of startup, then the global task list is emptied.
        TItemViewFrame::OpenDownloadPage = nullptr;
        BackgroundDownloadShutdown();
        DownloadTaskLibShutdown();
        DownloadTasks.Clear();
    }
};

// Reads the download list with an empty filter and order, parses its JSON array and keeps each PID
// in the order the store returns them.
QStringList ListedPIDs(TSQLiteDBManager* store)
{
    QStringList out;
    for (const QJsonValue& v : Json::Parse(store->GetDownloadList(QString(), QString()).toUtf8()).toArray())
        out << v.toObject().value("PID").toString();
    return out;
}

} // namespace

// The page's download button on a movie of the download list: one that downloads or waits
// is left exactly as it is (its row, its place, its task) and the toast says it is in the
// queue; a stopped one keeps its row and its partial file and starts again.
TEST(ItemViewPage, DownloadingAMovieOfTheQueueLeavesItAsItIs)
{
    ItemViewPageKit k;
    const QStringList pids = AddQueuedMovies(k.f, 3, 1500000);
    ASSERT_TRUE(k.f.Start());
    TDownloadService service;
    // With one task at a time, QM1 downloads while QM2 and QM3 wait; the throttle on QM1's file
    // keeps it downloading for the rest of the test.
    DownloadManager->SetMaxConcurrentTasks(1);
    fake::Fault slow; // the first downloads for the whole test
    slow.kind = fake::FaultKind::Throttle;
    slow.chunk = 8192;
    slow.delayMs = 200;
    k.f.companion.server.SetMediaFault("/video/QM1.mkv", slow);
    for (const QString& pid : pids)
        k.f.Store()->InsertMovieRecord(TMovieRecord::FromJSON(Json::Compact(*k.f.companion.library.Find(pid))));
    TItemViewFrame* p = k.Open(pids[0]);
    QPointer<TDownloadListFrame> dl = OpenDownloadList(p);
    ASSERT_TRUE(dl);
    ASSERT_TRUE(TestEnv::WaitUntil(
        [&] {
            return TaskRecord("QM1").Status == dsDownloading && TaskRecord("QM1").DownloadedSize > 0 &&
                   TaskRecord("QM2").Status == dsWaiting && TaskRecord("QM3").Status == dsWaiting &&
                   dl->PendingStarts() == 0;
        },
        20000))
        << TaskRecord("QM1").Status << TaskRecord("QM2").Status << TaskRecord("QM3").Status;
    // Stopping QM3 gives the third case: a paused task that keeps its partial file.
    dl->StopTask(TaskRecord("QM3"));
    ASSERT_EQ(TaskRecord("QM3").Status, dsPaused);
    // The download list sits at the window's origin only once its opening animation has ended, so
    // the back button is clicked where it really is.
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return dl->mapTo(dl->window(), QPoint(0, 0)) == QPoint(0, 0); }, 5000));
    ScreensTest::ClickAtCentre(dl->btnGoBack);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return dl.isNull(); }, 10000));
    // A snapshot of every row taken through the " 1=1 " filter; each click on a queued movie must
    // leave it unchanged.
    const QString rowsBefore = k.f.Store()->GetDownloadList(" 1=1 ", QString());
    const QString already = U("当前影片已存在离线下载队列！");

    for (const QString& pid : {QStringLiteral("QM1"), QStringLiteral("QM2")}) {
        SCOPED_TRACE(pid.toStdString());
        const TMovieRecord before = TaskRecord(pid);
        p->SetData(k.f.Record(pid));
        // Earlier toasts may carry the same text, so the test waits for the count to grow by
        // exactly one.
        const qsizetype told = k.toasts.count(already);
        ScreensTest::ClickAtCentre(p->Pane()->btnDownload);
        EXPECT_TRUE(TestEnv::WaitUntil([&] { return k.toasts.count(already) == told + 1; }, 2000))
            << k.toasts.join(" | ").toStdString();
        // For a movie that is already downloading or waiting, no download page is opened.
        EXPECT_FALSE(DownloadListFrame) << "nothing to start";
        EXPECT_EQ(k.f.Store()->GetDownloadList(" 1=1 ", QString()), rowsBefore) << "its row as it was";
        EXPECT_EQ(TaskRecord(pid).TaskID, before.TaskID);
        EXPECT_EQ(TaskRecord(pid).Status, before.Status);
    }

    // The stopped one starts again from its row, in its place.
    const QString partial = TaskRecord("QM3").DownloadedData.FileName;
    ASSERT_FALSE(partial.isEmpty());
    p->SetData(k.f.Record("QM3"));
    ScreensTest::ClickAtCentre(p->Pane()->btnDownload);
    EXPECT_TRUE(TestEnv::WaitUntil([&] { return k.toasts.contains(U("当前影片已添加到离线下载任务列表！")); }, 2000));
    // Only the stopped movie opens the download page, which starts it again.
    ASSERT_TRUE(DownloadListFrame);
    ASSERT_TRUE(TestEnv::WaitUntil(
        [&] { return DownloadListFrame->PendingStarts() == 0 && TaskRecord("QM3").Status == dsWaiting; }, 20000))
        << TaskRecord("QM3").Status;
    TMovieRecord row;
    ASSERT_TRUE(k.f.Store()->GetMovieRecord("QM3", row));
    // The restarted row keeps the partial file it had when it was stopped.
    EXPECT_EQ(row.DownloadedData.FileName, partial);
    // The order stays QM1, QM2, QM3: restarting does not move QM3 in the queue, and QM1 keeps
    // downloading.
    EXPECT_EQ(ListedPIDs(k.f.Store()), pids);
    EXPECT_EQ(TaskRecord("QM1").Status, dsDownloading);
}

namespace {

// The caption boxes of the metadata rows and their texts.
QList<QPair<QWidget*, QString>> CaptionBoxes(TItemViewFrame* p)
{
    // Collects every child widget whose captionBox property is true, together with the text of its
    // first QLabel child.
    QList<QPair<QWidget*, QString>> out;
    for (QWidget* box : p->findChildren<QWidget*>())
        if (box->property("captionBox").toBool()) out.append({box, box->findChild<QLabel*>()->text()});
    return out;
}

} // namespace

TEST(ItemViewPage, EnglishWidensTheCaptionBoxesAndALiveSwitchMeasuresThemAgain)
{
    SetAppLanguage(alEnglish);
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = k.Open("M001");
    // In English each box is as wide as its caption needs, at least the design's 57.
    const auto checkEnglish = [&] {
        QStringList captions;
        for (const auto& [box, text] : CaptionBoxes(p)) {
            captions << text;
            // For example, "Directors" has 9 characters: 9 * 7.8 + 16 = 86.2, truncated to 86,
            // which is above 57; "Year" gives 47.2, so it stays at 57.
            const int needed = int(text.size() * 7.8 + 16);
            EXPECT_EQ(box->width(), std::max(57, needed)) << text.toStdString();
        }
        // Either caption is accepted, because the label's singular or plural form depends on the
        // item's data.
        EXPECT_TRUE(captions.contains("Directors") || captions.contains("Director")) << captions.join(',').toStdString();
    };
    checkEnglish();
    EXPECT_EQ(p->Pane()->actPlayBtn->text(), "Play");

    // Back to Chinese while the page is open: every box is the design's width again.
    for (TAppLanguage lang : {alSimplified, alTraditional}) {
        SetAppLanguage(lang);
        for (const auto& [box, text] : CaptionBoxes(p)) EXPECT_EQ(box->width(), 57) << text.toStdString();
        SetAppLanguage(alEnglish);
        checkEnglish();
    }
    // Simplified Chinese is restored so the tests that follow start in it.
    SetAppLanguage(alSimplified);
}

TEST(ItemViewPage, InEnglishTheOfflineMarkEndsInAnEllipsisBesideAWholeDeleteLink)
{
    SetAppLanguage(alEnglish);
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    k.f.StoreDownload("M002", gWorkOfflineDataPath + "M002/m.mp4");
    // At 1200 the mark may fit whole; at 900 it has to be cut with an ellipsis, while the delete
    // link is never cut.
    for (int width : {1200, 900}) {
        SCOPED_TRACE(width);
        k.host.resize(width, 870);
        TItemViewFrame* p = k.Open("M002");
        Kit::Settle();
        ASSERT_TRUE(p->lytOfflineMode->isVisible());
        QWidget* bar = p->lytSubtitleBar;
        QLabel* link = p->txtDeleteDownloadFiles;
        // The link's rectangle mapped into the subtitle bar must lie fully inside the bar, and the
        // mark must end to the left of it.
        const QRect linkArea(link->mapTo(bar, QPoint(0, 0)), link->size());
        EXPECT_TRUE(bar->rect().contains(linkArea)) << "the delete link is cut";
        EXPECT_GE(link->width(), link->sizeHint().width()) << "the delete link is cut";
        auto* mark = qobject_cast<TElidedLabel*>(p->txtOfflineMode);
        ASSERT_TRUE(mark) << "the mark has no ellipsis when it is cut";
        const QRect markArea(mark->mapTo(bar, QPoint(0, 0)), mark->size());
        EXPECT_LT(markArea.right(), linkArea.left());
        const QString shown = mark->ShownText();
        // Whatever the mark shows has to fit in its contents rectangle, and a cut text ends in
        // U+2026 and keeps the whole sentence as its tooltip.
        EXPECT_LE(mark->fontMetrics().horizontalAdvance(shown), mark->contentsRect().width());
        if (shown != mark->text()) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_EQ(mark->toolTip(), mark->text()) << "the whole text is the tip";
        }
        if (width == 900) {
            EXPECT_NE(shown, mark->text()) << "too narrow for the whole sentence";
        }
        // The page is closed, and the test waits for it to be deleted, before the next width opens
        // a new one.
        p->Finish(TFrameAniType::None);
        Kit::WaitFor([&] { return k.page.isNull(); }, 5000);
    }
    SetAppLanguage(alSimplified);
}

TEST(ItemViewPage, TheBackgroundAndTheCloseButtonGoBackToTheWall)
{
    ItemViewPageKit k;
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame* p = k.Open("M002");
    // The QPointer becomes null once the page is deleted, which is how the test sees that the page
    // has closed.
    QPointer<TItemViewFrame> pp(p);
    // A click at (3, 3) lands on the background rectangle; both the background and the close
    // button have to remove the page and leave the wall showing.
    QTest::mouseClick(p->rctnglBg, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    ASSERT_TRUE(Kit::WaitFor([&] { return pp.isNull(); }, 3000));
    EXPECT_TRUE(k.wall->isVisible());
    p = k.Open("M002");
    pp = p;
    p->btnClose->click();
    ASSERT_TRUE(Kit::WaitFor([&] { return pp.isNull(); }, 3000));
}
