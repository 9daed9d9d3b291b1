// Episodes picked for download on a group page: thousands at once are stored while the
// page stays usable, and picking episodes that are already queued leaves their downloads
// alone while failed and stopped ones start again.
#include "GroupPageKit.h"
#include "PointerKit.h"
#include "StoreHolder.h"

#include "frmDownloadList.h"
#include "frmItemView_TV.h"
#include "frmVqCheckBox.h"
#include "uBackgroundDownload.h"
#include "uDownloadTaskLib.h"
#include "uGroupItems.h"

#include <gtest/gtest.h>

#include <optional>

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QToolButton>

using namespace GroupKit;
using ScreensTest::ClickAtCentre;

namespace {

// The longest time the main thread went without serving its event loop while it lives.
class TStallMeter {
public:
    TStallMeter()
    {
        FClock.start();
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            FLongest = std::max(FLongest, FClock.restart());
        });
        FTimer.start(10);
    }
    qint64 Longest() const { return std::max(FLongest, FClock.elapsed()); }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLongest = 0;
};

// Opens the picker of the page, picks every tile and confirms, all through the window.
TVqCheckBoxFrame* OpenPickerAndSelectAll(TItemView_TVFrame* p)
{
    ClickAtCentre(p->Pane()->btnDownload);
    TVqCheckBoxFrame* picker = VqCheckBoxFrame;
    if (!picker || !picker->isVisible()) return nullptr;
    ClickAtCentre(picker->btnSelectAll);
    return picker;
}

// The download page's back button, pressed once the page has slid in.
void GoBack(TDownloadListFrame* dl)
{
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return dl->mapTo(dl->window(), QPoint(0, 0)) == QPoint(0, 0); }, 5000));
    ClickAtCentre(dl->btnGoBack);
}

} // namespace

TEST(GroupPagePicks, ThousandsPickedAreStoredOffTheMainThreadWhileThePageShowsItsLoadingLayer)
{
    constexpr int kEpisodes = 3000;
    ItemViewPageKit k;
    AddTVSeries(k.f.companion.library, kEpisodes);
    ASSERT_TRUE(k.f.Start());
    int opened = 0;
    TItemViewFrame::OpenDownloadPage = [&](TFrameView*) -> TFrameView* {
        ++opened;
        return nullptr;
    };
    auto* p = k.Open<TItemView_TVFrame>("TVLE01");
    ASSERT_TRUE(WaitLoads(p, 1, 60000));
    TVqCheckBoxFrame* picker = OpenPickerAndSelectAll(p);
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->CheckedItems().size(), size_t(kEpisodes));

    // Another writer holds the store for a while (a slow disk, a backup tool): storing the
    // episodes takes at least that long.
    std::optional<TStoreHolder> holder(std::in_place, WorkOfflineDB, 2500);

    TStallMeter stall;
    ClickAtCentre(picker->btnOK);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_TRUE(p->Pane()->lytLoding->isVisible()) << "the page shows its loading layer while the episodes are stored";
    EXPECT_FALSE(p->Pane()->btnPlayMaxBtn->isVisible()) << "in the place of the big play button";
    const bool stored = TestEnv::WaitUntil(
        [&] { return !p->Pane()->lytLoding->isVisible() && k.f.Store()->GetDownloadCount() == kEpisodes; }, 120000);
    holder.reset();
    ASSERT_TRUE(stored) << k.f.Store()->GetDownloadCount();
    EXPECT_LT(stall.Longest(), 1000) << "the window stood still while the episodes were stored";
    EXPECT_TRUE(p->Pane()->btnPlayMaxBtn->isVisible());

    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(TestEnv::WaitUntil(
        [&] { return k.toasts.contains(U("当前选择的剧集已添加到离线下载任务列表：新加入 3000 集")); }, 5000))
        << k.toasts.join('\n').toStdString();
    // In the picker's order, each with its position.
    const QJsonArray rows = Json::Parse(k.f.Store()->GetDownloadList(QString(), QString()).toUtf8()).toArray();
    ASSERT_EQ(rows.size(), kEpisodes);
    for (int i : {0, 1, kEpisodes - 1}) {
        const TMovieRecord r = TMovieRecord::FromJsonObject(rows[i].toObject());
        EXPECT_EQ(r.FileData.SubCaptionByGroup, QString::number(i + 1));
        EXPECT_EQ(r.GroupCaption, "G-TV-L");
    }
    TItemViewFrame::OpenDownloadPage = nullptr;
}

TEST(GroupPagePicks, ThePickerOfAGroupOfThousandsOpensWithoutStallingAndMarksWhatIsDownloaded)
{
    constexpr int kEpisodes = 10000;
    ItemViewPageKit k;
    AddTVSeries(k.f.companion.library, kEpisodes);
    ASSERT_TRUE(k.f.Start());
    // A row of the store in each state the marks tell apart (by episode number).
    const QString folder = gWorkOfflineDataPath + "G-TV-L/";
    auto pid = [](int i) { return QStringLiteral("TVLE%1").arg(i, 2, 10, QChar('0')); };
    StoreEpisode(k.f, pid(2), folder + "ATVLE02/EP02.mp4");       // finished, its file there
    StoreEpisode(k.f, pid(5), QString());                          // finished, its file gone
    StoreEpisode(k.f, pid(11), folder + "ATVLE11/EP11.mp4");      // finished, off the download page
    k.f.Store()->DeleteMovieRecord_Downloaded("ATVLE11", false);
    StoreEpisode(k.f, pid(kEpisodes), folder + "ATVLE10000/EP10000.mp4");
    auto record = [&](int i) {
        return TGroupItems::EpisodeRecord(QString(), Json::Compact(*k.f.companion.library.Find(pid(i))), i - 1);
    };
    TMovieRecord noName = record(9); // finished without a file name recorded
    k.f.Store()->InsertMovieRecord(noName);
    noName.DownloadedData.Done = true;
    k.f.Store()->UpdateMovieRecord_Downloaded(noName);
    k.f.Store()->InsertMovieRecord(record(7)); // waits to be downloaded
    const QString rowsBefore = k.f.Store()->GetDownloadList(" 1=1 ", QString());

    auto* p = k.Open<TItemView_TVFrame>("TVLE01");
    ASSERT_TRUE(WaitLoads(p, 1, 60000));
    TStallMeter stall;
    ClickAtCentre(p->Pane()->btnDownload);
    QTest::qWait(300); // the list lays its tiles out and paints them
    const qint64 longest = stall.Longest();

    TVqCheckBoxFrame* picker = VqCheckBoxFrame;
    ASSERT_TRUE(picker && picker->isVisible());
    ASSERT_EQ(picker->Model()->rowCount(), kEpisodes);
    // Marked: finished downloads whose file is there or that name none, listed or not.
    const QSet<int> marked = {2, 9, 11, kEpisodes};
    QStringList wrong;
    for (int j = 0; j < kEpisodes; ++j) {
        const TVqCheckItem& t = picker->Model()->Items()[size_t(j)];
        const bool mark = marked.contains(j + 1);
        if (t.Pickable() == mark || t.IsChecked != mark) wrong << QString::number(j + 1);
    }
    EXPECT_TRUE(wrong.isEmpty()) << "episodes marked wrongly: " << wrong.mid(0, 20).join(' ').toStdString();
    EXPECT_EQ(k.f.Store()->GetDownloadList(" 1=1 ", QString()), rowsBefore) << "opening the picker changes no row";
    EXPECT_LT(longest, 250) << "the window stood still while the picker opened";
}

namespace {

// A TV series whose episodes each have a video file of their own on the media server.
struct TEpisodes {
    ItemViewFixture& f;
    QStringList pids;

    void Add(int n, qint64 size)
    {
        for (int i = 1; i <= n; ++i) {
            fake::ItemSpec s;
            s.pid = QStringLiteral("TVE%1").arg(i);
            s.title = QStringLiteral("六集剧 第%1集").arg(i);
            s.fileName = QStringLiteral("D:\\剧集\\六集剧\\E%1.mkv").arg(i);
            s.size = size;
            s.groupCaption = QStringLiteral("六集剧");
            s.groupId = QStringLiteral("G-TV-6");
            s.orderInGroup = i - 1;
            f.AddWithVideo(s, quint32(i));
            pids << s.pid;
        }
    }
    // Queues episode i (1-based) as the page does when it is picked.
    void Queue(int i, const QString& groupSource)
    {
        const QJsonObject item = f.companion.library.Find(pids[i - 1]).value_or(QJsonObject());
        f.Store()->InsertMovieRecord(TGroupItems::EpisodeRecord(groupSource, Json::Compact(item), i - 1));
    }
    QString Video(int i) const { return QStringLiteral("/video/") + pids[i - 1] + QStringLiteral(".mkv"); }
    static QString AID(int i) { return QStringLiteral("ATVE%1").arg(i); }
};

} // namespace

TEST(GroupPagePicks, QueuedEpisodesAreLeftAsTheyAreFailedAndStoppedOnesStartAgain)
{
    ItemViewPageKit k;
    TEpisodes eps{k.f, {}};
    eps.Add(6, 1500000);
    ASSERT_TRUE(k.f.Start());
    DownloadTaskLibStartup();
    BackgroundDownloadStartup();
    InstallDownloadPage();
    DownloadManager->SetMaxConcurrentTasks(1);
    // The first one downloads slowly for the whole test, the third has no file on the
    // server, the sixth is downloaded already.
    fake::Fault slow;
    slow.kind = fake::FaultKind::Throttle;
    slow.chunk = 8192;
    slow.delayMs = 200;
    k.f.companion.server.SetMediaFault(eps.Video(1).toStdString(), slow);
    QFile::remove(k.f.media + eps.Video(3));
    StoreEpisode(k.f, "TVE6", gWorkOfflineDataPath + "G-TV-6/ATVE6/E6.mkv");
    TMovieRecord sixth;
    ASSERT_TRUE(k.f.Store()->GetMovieRecord(eps.AID(6), sixth));
    sixth.DownloadedData.FileSize = QFileInfo(sixth.DownloadedData.FileName).size();
    k.f.Store()->UpdateMovieRecord_Downloaded(sixth); // a finished download, as the page keeps it

    auto* p = k.Open<TItemView_TVFrame>("TVE1");
    ASSERT_TRUE(WaitLoads(p, 1));
    for (int i = 1; i <= 4; ++i) eps.Queue(i, p->Data().SourceJson);
    // 1 downloading, 2 waiting, 3 failed, 4 stopped.
    QPointer<TDownloadListFrame> dl = OpenDownloadList(p);
    ASSERT_TRUE(dl);
    ASSERT_TRUE(TestEnv::WaitUntil(
        [&] {
            return TaskRecord(eps.AID(1)).Status == dsDownloading && TaskRecord(eps.AID(1)).DownloadedSize > 0 &&
                   TaskRecord(eps.AID(2)).Status == dsWaiting && TaskRecord(eps.AID(3)).Status == dsError &&
                   TaskRecord(eps.AID(4)).Status == dsWaiting && dl->PendingStarts() == 0;
        },
        20000))
        << TaskRecord(eps.AID(1)).Status << TaskRecord(eps.AID(2)).Status << TaskRecord(eps.AID(3)).Status
        << TaskRecord(eps.AID(4)).Status << " pending " << dl->PendingStarts();
    dl->StopTask(TaskRecord(eps.AID(4)));
    ASSERT_EQ(TaskRecord(eps.AID(4)).Status, dsPaused);
    const qint32 running = TaskRecord(eps.AID(1)).TaskID, waiting = TaskRecord(eps.AID(2)).TaskID;
    const TDownloadTaskPtr runningTask = DownloadManager->FindTaskByID(running);
    ASSERT_TRUE(runningTask);
    GoBack(dl);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return dl.isNull(); }, 10000));
    const qint64 before = TaskRecord(eps.AID(1)).DownloadedSize;

    TVqCheckBoxFrame* picker = OpenPickerAndSelectAll(p);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->CheckedItems().size(), size_t(5)) << "the downloaded one is not pickable";
    ClickAtCentre(picker->btnOK);
    const QString told = U("当前选择的剧集已添加到离线下载任务列表：新加入 1 集，重新开始 2 集；2 集已在下载队列中，保持不变");
    EXPECT_TRUE(TestEnv::WaitUntil([&] { return k.toasts.contains(told); }, 20000)) << k.toasts.join('\n').toStdString();

    // The download page is open again: the new, failed and stopped ones are started; the
    // running download goes on with its task and its bytes, the waiting one keeps its place.
    ASSERT_TRUE(DownloadListFrame);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return DownloadListFrame->PendingStarts() == 0; }, 20000));
    EXPECT_EQ(TaskRecord(eps.AID(1)).TaskID, running);
    EXPECT_EQ(DownloadManager->FindTaskByID(running), runningTask);
    EXPECT_EQ(runningTask->Status(), dsDownloading);
    EXPECT_GE(TaskRecord(eps.AID(1)).DownloadedSize, before);
    EXPECT_EQ(TaskRecord(eps.AID(2)).TaskID, waiting);
    EXPECT_EQ(TaskRecord(eps.AID(2)).Status, dsWaiting);
    for (int i : {4, 5}) {
        SCOPED_TRACE(i);
        EXPECT_GT(TaskRecord(eps.AID(i)).TaskID, waiting) << "a new task";
        EXPECT_EQ(TaskRecord(eps.AID(i)).Status, dsWaiting);
    }
    // The failed one was tried again (and fails again: the server still has no file).
    EXPECT_EQ(k.f.companion.server.Requests("media", eps.Video(3).toStdString()).size(), size_t(2));
    EXPECT_EQ(TaskRecord(eps.AID(3)).Status, dsError);
    // The store keeps the rows of the queued ones as they were (their local files named).
    for (int i : {1, 2}) {
        TMovieRecord row;
        ASSERT_TRUE(k.f.Store()->GetMovieRecord(eps.AID(i), row));
        EXPECT_FALSE(row.DownloadedData.FileName.isEmpty()) << i;
    }
    EXPECT_EQ(k.f.Store()->GetDownloadCount(), 6);

    // Picking only what is queued already says so and opens nothing.
    GoBack(DownloadListFrame);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return DownloadListFrame.isNull(); }, 10000));
    k.toasts.clear();
    ClickAtCentre(p->Pane()->btnDownload);
    ASSERT_TRUE(picker->isVisible());
    ClickListRow(picker->lstBox, 1);
    ClickAtCentre(picker->btnOK);
    EXPECT_TRUE(TestEnv::WaitUntil([&] { return k.toasts.contains(U("当前选择的剧集都已在下载队列中")); }, 20000))
        << k.toasts.join('\n').toStdString();
    EXPECT_FALSE(DownloadListFrame);

    BackgroundDownloadShutdown();
    DownloadTaskLibShutdown();
    TItemViewFrame::OpenDownloadPage = nullptr;
    DownloadTasks.Clear();
}

TEST(GroupPagePicks, TheToastNamesOnlyTheCountsThatAreNotZeroInEachLanguage)
{
    ItemViewPageKit k;
    AddTVSeries(k.f.companion.library, 6);
    ASSERT_TRUE(k.f.Start());
    TItemViewFrame::OpenDownloadPage = [](TFrameView*) -> TFrameView* { return nullptr; };
    auto* p = k.Open<TItemView_TVFrame>("TVLE01");
    ASSERT_TRUE(WaitLoads(p, 1));
    auto aid = [](int i) { return QStringLiteral("ATVLE%1").arg(i, 2, 10, QChar('0')); };
    auto record = [&](int i) {
        const QJsonObject item = *k.f.companion.library.Find(QStringLiteral("TVLE%1").arg(i, 2, 10, QChar('0')));
        return TGroupItems::EpisodeRecord(p->Data().SourceJson, Json::Compact(item), i - 1);
    };

    // Episodes by number: new ones, ones listed but not downloading (failed or stopped:
    // started again), and ones waiting in this run's download queue (left alone).
    struct Case {
        TAppLanguage lang;
        QList<int> added, restarted, queued;
        const char* told;
    };
    const Case cases[] = {
        {alSimplified, {1, 2, 3}, {}, {}, "当前选择的剧集已添加到离线下载任务列表：新加入 3 集"},
        {alSimplified, {}, {4, 5}, {}, "当前选择的剧集已添加到离线下载任务列表：重新开始 2 集"},
        {alSimplified, {1}, {2, 3}, {}, "当前选择的剧集已添加到离线下载任务列表：新加入 1 集，重新开始 2 集"},
        {alSimplified, {1, 2}, {}, {3}, "当前选择的剧集已添加到离线下载任务列表：新加入 2 集；1 集已在下载队列中，保持不变"},
        {alSimplified, {}, {6}, {1, 2}, "当前选择的剧集已添加到离线下载任务列表：重新开始 1 集；2 集已在下载队列中，保持不变"},
        {alEnglish, {1, 2, 3}, {}, {}, "3 episodes added to the offline download list"},
        // One of a kind is said in the singular.
        {alEnglish, {2}, {}, {}, "1 episode added to the offline download list"},
        {alEnglish, {}, {4}, {}, "1 episode restarted on the offline download list"},
        {alEnglish, {}, {4, 5}, {6}, "2 episodes restarted on the offline download list; 1 episode already in the download queue, left as it is"},
        {alEnglish, {1}, {2, 3}, {4, 5},
         "The selected episodes are on the offline download list: 1 added, 2 restarted; 2 episodes already in the "
         "download queue, left as they are"},
        {alTraditional, {5}, {}, {}, "目前選擇的劇集已加入離線下載工作清單：新加入 1 集"},
        {alTraditional, {}, {1, 2}, {3}, "目前選擇的劇集已加入離線下載工作清單：重新開始 2 集；1 集已在下載佇列中，保持不變"},
    };
    int picks = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        for (int i = 1; i <= 6; ++i) k.f.Store()->DeleteMovieRecord_Downloaded(aid(i), true);
        DownloadTasks.Clear();
        for (int i : c.restarted + c.queued) k.f.Store()->InsertMovieRecord(record(i));
        for (int i : c.queued) {
            TMovieRecord waiting = record(i);
            waiting.Status = dsWaiting;
            DownloadTasks.AddOrSet(waiting.PID, waiting);
        }
        SetAppLanguage(c.lang);
        k.toasts.clear();

        ClickAtCentre(p->Pane()->btnDownload);
        TVqCheckBoxFrame* picker = VqCheckBoxFrame;
        ASSERT_TRUE(picker && picker->isVisible());
        for (int i : c.added + c.restarted + c.queued) ClickListRow(picker->lstBox, i - 1);
        ClickAtCentre(picker->btnOK);
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return p->PicksDone() == picks + 1; }, 20000));
        ++picks;
        EXPECT_EQ(k.toasts, QStringList{U(c.told)});
    }
    SetAppLanguage(alSimplified);
    DownloadTasks.Clear();
    TItemViewFrame::OpenDownloadPage = nullptr;
}
