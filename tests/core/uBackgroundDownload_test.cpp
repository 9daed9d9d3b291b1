// The download bridge: every manager event updates the record in DownloadTasks and, for
// completions and stops, the offline store; the page gets the updated record.
#include "uBackgroundDownload.h"

#include "DownloadTestUtil.h"
#include "dbRESTAPI.h"
#include "uQLog.h"
#include "uSQLiteManager.h"

#include <QStringList>

#include <sqlite3.h>

using namespace dltest;

namespace {

// One callback to the page: which handler fired, the task pointer and id it passed, and a copy of
// the record as it stood at that moment.
struct PageEvent {
    QString kind;
    TDownloadTask* sender = nullptr;
    qint32 id = 0;
    TMovieRecord rec;
};

class BridgeTest : public DownloadTestBase {
protected:
    void SetUp() override
    {
        DownloadTestBase::SetUp();
        AppPath = QStringLiteral(TARVEX_RUNTIME_DIR "/"); // the template store lies there
        // The log goes under this test's data folder, so LogLines reads only what this test
        // produced.
        SetupLogFile(DataPath + QStringLiteral("Log/TarvexClient.log"));
        // The module is built after the paths are set, and every test relies on it having a store.
        module = std::make_unique<TRESTAPIDataModule>();
        ASSERT_NE(module->SQLiteDBManager(), nullptr);
    }
    void TearDown() override
    {
        // The module is released before the base teardown, which reverses the order of SetUp.
        module.reset();
        DownloadTestBase::TearDown();
    }
    TSQLiteDBManager* Store() const { return module->SQLiteDBManager(); }

    // A movie as a detail page adds it: a row in the store, then a record in the map
    // once the manager has built its task.
    TMovieRecord MakeRecord(const QString& pid, const QString& file, qint64 librarySize)
    {
        // The library size given here is kept apart from the served file's size. That lets the
        // tests tell which of the two a handler stored. The record goes into the store only, and
        // the map gets it in AddTask.
        TMovieRecord r;
        r.PID = pid;
        r.AID = pid + "-a";
        r.WebData.title = QStringLiteral("电影 ") + pid;
        r.FileData.FileName = file;
        r.FileData.Size = librarySize;
        r.FileData.AddTime = QStringLiteral("2024-01-02 03:04:05");
        r.FileData.FileModifyTime = QStringLiteral("2024-01-02 03:04:05");
        r.DownloadedData.FileName = Local(file);
        Store()->InsertMovieRecord(r);
        return r;
    }
    qint32 AddTask(TDownloadManager& m, TMovieRecord& r)
    {
        // The bridge finds records by TaskID. Events whose id matches no record are treated as
        // unknown (see HandlerTable), so setting TaskID here is what links the manager's task to
        // this record.
        const qint32 id = m.AddDownload(Url(r.FileData.FileName), Local(r.FileData.FileName));
        EXPECT_GT(id, 0);
        r.TaskID = id;
        r.Status = dsWaiting;
        r.SpeedText = r.TimeRemainingText = QStringLiteral("-");
        DownloadTasks.AddOrSet(r.PID, r);
        return id;
    }
    void BindPage(TBackgroundDownload& b)
    {
        // Builds one handler per kind. kind is a string literal, so capturing the pointer by value
        // stays valid, and each handler appends a copy of the record it was given.
        auto rec = [this](const char* kind) {
            return [this, kind](TDownloadTask* s, qint32 id, const TMovieRecord& r) {
                page.push_back({QString::fromLatin1(kind), s, id, r});
            };
        };
        b.SetOnStart(rec("start"));
        b.SetOnProgress(rec("progress"));
        b.SetOnComplete(rec("complete"));
        b.SetOnPaused(rec("paused"));
        b.SetOnError(rec("error"));
        b.SetOnStatusChanged(rec("status"));
    }
    std::vector<PageEvent> PageOf(const QString& kind) const
    {
        std::vector<PageEvent> out;
        for (const PageEvent& e : page)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    bool WaitPage(const QString& kind, int timeoutMs = 20000)
    {
        // Keeps waiting until at least one event of the given kind has been recorded, or the
        // timeout passes.
        return WaitOnMain([&] { return !PageOf(kind).empty(); }, timeoutMs, true);
    }
    TMovieRecord MapRecord(const QString& pid) const
    {
        TMovieRecord r;
        // Fails the test when the PID is absent and returns a default record in that case.
        EXPECT_TRUE(DownloadTasks.TryGetValue(pid, r));
        return r;
    }
    TMovieRecord StoreRecord(const QString& pid) const
    {
        TMovieRecord r;
        EXPECT_TRUE(Store()->GetMovieRecord(pid, r));
        return r;
    }
    static QStringList LogLines(const QString& text)
    {
        QStringList out;
        // Rereads the whole log on each call, so the counts are cumulative over the test so far.
        for (const QString& line : QString::fromUtf8(TestEnv::ReadFile(QLog::FileName())).split('\n'))
            if (line.contains(text)) out << line;
        return out;
    }

    std::unique_ptr<TRESTAPIDataModule> module;
    std::vector<PageEvent> page;
};

} // namespace

TEST_F(BridgeTest, EventsKeepTheRecordAndTheStoreCurrent)
{
    fake::DownloadRoute r;
    r.chunk = 16 * 1024;
    r.chunkDelayMs = 40;
    // 50 chunks of 16 KiB (819200 bytes) sent 40 ms apart make the transfer last about two
    // seconds, which yields several progress events.
    const QByteArray src = Serve("m1.mkv", 16 * 1024 * 50, r);
    TDownloadManager m;
    TBackgroundDownload b(&m);
    BindPage(b);
    TMovieRecord rec = MakeRecord("P1", "m1.mkv", 123); // the library's size is not the file's
    const qint32 id = AddTask(m, rec);
    m.StartDownload(id);
    ASSERT_TRUE(WaitPage("complete"));
    EXPECT_EQ(FileSha256(Local("m1.mkv")), Sha256(src));

    const auto starts = PageOf("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].id, id);
    // The start event resets the speed text to a zero rate.
    EXPECT_EQ(starts[0].rec.SpeedText, QStringLiteral("0.00 B/s"));
    EXPECT_EQ(starts[0].rec.Status, int(dsDownloading));

    const auto progress = PageOf("progress");
    ASSERT_GE(progress.size(), 2u);
    for (const PageEvent& e : progress) {
        EXPECT_EQ(e.rec.TotalSize, src.size());
        EXPECT_EQ(e.rec.DownloadedData.FileSize, e.rec.DownloadedSize);
        EXPECT_FALSE(e.rec.DownloadedData.Done);
        // ProgressValue is a percentage of the served size. For example, 409600 of 819200 bytes
        // gives 50.
        EXPECT_DOUBLE_EQ(e.rec.ProgressValue, double(e.rec.DownloadedSize) / double(src.size()) * 100.0);
        EXPECT_TRUE(e.rec.SpeedText.endsWith(QStringLiteral("/s")));
        EXPECT_FALSE(e.rec.TimeRemainingText.isEmpty());
        EXPECT_EQ(e.rec.Status, int(dsDownloading));
    }
    // By the last progress step the total and the speed are known, so a remaining time is computed
    // rather than the unknown text.
    EXPECT_NE(progress.back().rec.TimeRemainingText, QStringLiteral("未知"));

    // Every status change reached the page with the task's state.
    std::vector<int> statuses;
    for (const PageEvent& e : PageOf("status")) statuses.push_back(e.rec.Status);
    // Exactly two status events, in this order: nothing duplicated and nothing for the paused or
    // error states.
    EXPECT_EQ(statuses, (std::vector<int>{dsDownloading, dsCompleted}));

    const TMovieRecord done = MapRecord("P1");
    EXPECT_EQ(done.Status, int(dsCompleted));
    EXPECT_EQ(done.TaskID, id);
    EXPECT_TRUE(done.DownloadedData.Done);
    EXPECT_EQ(done.DownloadedData.FileSize, src.size()); // the written file, not FileData.Size
    EXPECT_EQ(done.DownloadedSize, src.size());
    EXPECT_DOUBLE_EQ(done.ProgressValue, 100);
    // After completion the speed and remaining-time texts go back to "-".
    EXPECT_EQ(done.SpeedText, QStringLiteral("-"));
    EXPECT_EQ(done.TimeRemainingText, QStringLiteral("-"));
    EXPECT_EQ(PageOf("complete")[0].rec.DownloadedData.FileSize, src.size());

    const TMovieRecord stored = StoreRecord("P1");
    EXPECT_TRUE(stored.DownloadedData.Done);
    EXPECT_EQ(stored.DownloadedData.FileSize, src.size());
    EXPECT_EQ(stored.DownloadedData.FileName, Local("m1.mkv"));
    EXPECT_TRUE(Store()->DownloadedMovie("P1"));

    // Exactly one start line and one completion line are logged for this id, and no not-found
    // warnings.
    EXPECT_EQ(LogLines(QStringLiteral("开始下载，目标任务ID: %1").arg(id)).size(), 1);
    EXPECT_EQ(LogLines(QStringLiteral("下载完成，目标任务ID: %1").arg(id)).size(), 1);
    EXPECT_TRUE(LogLines(QStringLiteral("没有找到此任务")).isEmpty());
}

TEST_F(BridgeTest, StopStoresTheBytesSoFar)
{
    fake::DownloadRoute r;
    r.chunk = 16 * 1024;
    r.chunkDelayMs = 40;
    r.holdAfter = 16 * 1024 * 20;
    // 60 chunks 40 ms apart take at least 2.4 s, which leaves time to stop the transfer after two
    // progress steps.
    Serve("m2.mkv", 16 * 1024 * 60, r);
    TDownloadManager m;
    TBackgroundDownload b(&m);
    BindPage(b);
    TMovieRecord rec = MakeRecord("P2", "m2.mkv", 16 * 1024 * 60);
    const qint32 id = AddTask(m, rec);
    m.StartDownload(id);
    ASSERT_TRUE(WaitOnMain([&] { return PageOf("progress").size() >= 2; }, 20000, true));
    m.StopDownload(id);
    // This is checked right after StopDownload without waiting, so the paused event is delivered
    // before StopDownload returns.
    ASSERT_EQ(PageOf("paused").size(), 1u);

    // The bytes reported by the last progress step are what the stop writes to the map and the
    // store.
    const qint64 last = PageOf("progress").back().rec.DownloadedSize;
    EXPECT_GT(last, 0);
    const TMovieRecord paused = MapRecord("P2");
    EXPECT_EQ(paused.Status, int(dsPaused));
    EXPECT_EQ(paused.SpeedText, QStringLiteral("-"));
    EXPECT_EQ(paused.TimeRemainingText, QStringLiteral("-"));
    EXPECT_EQ(paused.DownloadedData.FileSize, last);
    const TMovieRecord stored = StoreRecord("P2");
    // A stopped download is stored with its partial size and Done left false.
    EXPECT_FALSE(stored.DownloadedData.Done);
    EXPECT_EQ(stored.DownloadedData.FileSize, last);
    EXPECT_EQ(LogLines(QStringLiteral("停止下载，目标任务ID: %1").arg(id)).size(), 1);
    EXPECT_TRUE(PageOf("complete").empty());
    EXPECT_TRUE(PageOf("error").empty());
}

// The handlers called as the manager calls them, for the cases a transfer does not
// easily produce.
TEST_F(BridgeTest, HandlerTable)
{
    Serve("m3.mkv", 5000);
    TDownloadManager m;
    TBackgroundDownload b(&m);
    BindPage(b);
    TMovieRecord rec = MakeRecord("P3", "m3.mkv", 777);
    const qint32 id = AddTask(m, rec);
    // The handlers are called directly below, as the manager would call them, with this task's raw
    // pointer.
    TDownloadTask* task = m.FindTaskByID(id).get();

    // Progress with an unknown total: 0 % and an unknown remaining time.
    b.DownloadProgress(task, id, 2048, 1000, 0);
    TMovieRecord r = MapRecord("P3");
    EXPECT_DOUBLE_EQ(r.ProgressValue, 0);
    EXPECT_EQ(r.TimeRemainingText, QStringLiteral("未知"));
    EXPECT_EQ(r.SpeedText, QStringLiteral("2.00 KB/s"));
    // Status comes from the task, which was never started, not from the dsWaiting that AddTask
    // wrote.
    EXPECT_EQ(r.Status, int(dsCreate));
    b.DownloadProgress(task, id, 0, 1000, 4000);
    // A zero speed gives an unknown remaining time even when the total is known.
    EXPECT_EQ(MapRecord("P3").TimeRemainingText, QStringLiteral("未知"));
    b.DownloadProgress(task, id, 100, 1000, 4000);
    // (4000 - 1000) / 100 = 30 s, shown as "00:30". Progress is 1000 / 4000 = 25 %.
    EXPECT_EQ(MapRecord("P3").TimeRemainingText, QStringLiteral("00:30"));
    EXPECT_DOUBLE_EQ(MapRecord("P3").ProgressValue, 25);

    // Events for a task id that no record has: progress and status changes are silent,
    // the others warn; nothing reaches the page and the map is unchanged.
    const size_t before = page.size();
    const int count = DownloadTasks.Count();
    b.DownloadProgress(task, 99, 1, 1, 1);
    b.DownloadStatusChanged(task, 99);
    // Unknown-id progress and status events log nothing.
    EXPECT_TRUE(LogLines(QStringLiteral("没有找到此任务")).isEmpty());
    b.DownloadComplete(task, 99);
    // The unknown-id completion logs one warning. Start, paused and error then add one each: 1 + 3
    // = 4.
    EXPECT_EQ(LogLines(QStringLiteral("没有找到此任务")).size(), 1);
    b.DownloadStart(task, 99);
    b.DownloadPaused(task, 99);
    b.DownloadError(task, 99, QStringLiteral("x"));
    EXPECT_EQ(LogLines(QStringLiteral("没有找到此任务")).size(), 4);
    EXPECT_EQ(page.size(), before);
    EXPECT_EQ(DownloadTasks.Count(), count);

    // A task that could not be built: the page gets an empty record with the message;
    // the map is not touched and nothing is logged.
    const QString logBefore = QString::fromUtf8(TestEnv::ReadFile(QLog::FileName()));
    // The task is null and the id is -1, as when a task could not be built.
    b.DownloadError(nullptr, -1, QStringLiteral("资源不存在"));
    ASSERT_EQ(page.size(), before + 1);
    EXPECT_EQ(page.back().kind, QStringLiteral("error"));
    EXPECT_EQ(page.back().id, -1);
    EXPECT_EQ(page.back().sender, nullptr);
    EXPECT_EQ(page.back().rec.ErrorMsg, QStringLiteral("资源不存在"));
    EXPECT_TRUE(page.back().rec.PID.isEmpty());
    // Apart from the message, the record equals a default one.
    EXPECT_TRUE(page.back().rec.SameData(TMovieRecord()));
    EXPECT_EQ(DownloadTasks.Count(), count);
    // The log is unchanged byte for byte.
    EXPECT_EQ(QString::fromUtf8(TestEnv::ReadFile(QLog::FileName())), logBefore);

    // A failure of a known task: the file's size as the server named it replaces the
    // last progress step's total (the task never ran: what its file holds stays).
    b.DownloadError(task, id, QStringLiteral("404 Not Found"));
    r = MapRecord("P3");
    EXPECT_EQ(r.ErrorMsg, QStringLiteral("404 Not Found"));
    EXPECT_EQ(r.SpeedText, QStringLiteral("-"));
    EXPECT_EQ(r.TimeRemainingText, QStringLiteral("-"));
    // TotalSize 5000 is the served file's size, taken from the task. DownloadedSize keeps the 1000
    // from the earlier progress step.
    EXPECT_EQ(r.TotalSize, 5000);
    EXPECT_EQ(r.DownloadedSize, 1000);

    // A completion without a task object takes the last total, else the library's size.
    b.DownloadComplete(nullptr, id);
    // With no task object, FileSize falls back to the last TotalSize, 5000.
    EXPECT_EQ(MapRecord("P3").DownloadedData.FileSize, 5000);
    r = MapRecord("P3");
    // Clearing TotalSize forces the next fallback, the library's FileData.Size.
    r.TotalSize = 0;
    DownloadTasks.AddOrSet("P3", r);
    b.DownloadComplete(nullptr, id);
    EXPECT_EQ(MapRecord("P3").DownloadedData.FileSize, 777);
    EXPECT_EQ(StoreRecord("P3").DownloadedData.FileSize, 777);
    EXPECT_TRUE(StoreRecord("P3").DownloadedData.Done);
}

TEST_F(BridgeTest, QuickDownloadStoresTheWrittenSize)
{
    // Done before the first progress step: no total in the record yet.
    const QByteArray src = Serve("m4.mkv", 30000);
    TDownloadManager m;
    TBackgroundDownload b(&m);
    BindPage(b);
    // The library size differs from the served size, so the stored size must come from the written
    // file.
    TMovieRecord rec = MakeRecord("P4", "m4.mkv", 999999);
    const qint32 id = AddTask(m, rec);
    m.StartDownload(id);
    ASSERT_TRUE(WaitPage("complete"));
    EXPECT_TRUE(PageOf("progress").empty());
    EXPECT_EQ(MapRecord("P4").DownloadedData.FileSize, src.size());
    EXPECT_EQ(StoreRecord("P4").DownloadedData.FileSize, src.size());
}

TEST_F(BridgeTest, StoreFailureAtCompletionBecomesTheTaskError)
{
    Serve("m5.mkv", 30000);
    TDownloadManager m;
    TBackgroundDownload b(&m);
    BindPage(b);
    TMovieRecord rec = MakeRecord("P5", "m5.mkv", 30000);
    const qint32 id = AddTask(m, rec);
    // Take the table away behind the store's back.
    sqlite3* db = nullptr;
    // A second connection drops the Movies table so that the store's update on completion fails.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(WorkOfflineDB).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE Movies", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    m.StartDownload(id);
    // The store failure is reported as an error event instead of a completion.
    ASSERT_TRUE(WaitPage("error"));
    EXPECT_TRUE(PageOf("complete").empty());
    const TMovieRecord r = MapRecord("P5");
    EXPECT_EQ(r.Status, int(dsError));
    EXPECT_FALSE(r.DownloadedData.Done);
    EXPECT_TRUE(r.ErrorMsg.startsWith(QStringLiteral("更新失败(UpdateMovieRecord_Downloaded): "))) << r.ErrorMsg.toStdString();
    EXPECT_EQ(PageOf("error")[0].rec.ErrorMsg, r.ErrorMsg);
    // The bridge also sets the manager's task to dsError, not only the record.
    EXPECT_EQ(m.FindTaskByID(id)->Status(), dsError);
}

TEST_F(BridgeTest, LimitComesFromTheSettings)
{
    // Each pair is a setting text and the limit it should give. A non-numeric or empty text gives
    // 2, zero or a negative number gives 1, and a valid number is used as is.
    const std::vector<std::pair<const char*, int>> cases = {{"abc", 2}, {"", 2}, {"0", 1}, {"-5", 1}, {"4", 4}};
    for (const auto& [text, limit] : cases) {
        // Settings are freed before each case, so the rewritten Options.xml is the one the bridge
        // reads.
        FreeProSettings();
        ASSERT_TRUE(TestEnv::WriteFile(DataPath + "Options.xml",
                                       QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><WorkOffline "
                                                  "MaxDownloadingTask=\"") +
                                           text + "\"/></root>\n"));
        TDownloadManager m;
        // The preset 7 shows that constructing the bridge overrides whatever limit the manager
        // already had.
        m.SetMaxConcurrentTasks(7);
        TBackgroundDownload b(&m);
        EXPECT_EQ(m.MaxConcurrentTasks(), limit) << text;
    }
}

TEST_F(BridgeTest, BindsAndUnbindsTheManager)
{
    TDownloadManager m;
    {
        TBackgroundDownload b(&m);
        // Constructing the bridge sets all six manager callbacks, and destroying it clears them
        // all.
        EXPECT_TRUE(m.OnStart() && m.OnProgress() && m.OnComplete() && m.OnPaused() && m.OnError() &&
                    m.OnStatusChanged());
    }
    EXPECT_FALSE(m.OnStart() || m.OnProgress() || m.OnComplete() || m.OnPaused() || m.OnError() ||
                 m.OnStatusChanged());

    // The module start-up order: manager, then bridge; shut-down in reverse.
    DownloadTaskLibStartup();
    BackgroundDownloadStartup();
    ASSERT_NE(BackgroundDownload, nullptr);
    EXPECT_TRUE(bool(DownloadManager->OnComplete()));
    BackgroundDownloadShutdown();
    EXPECT_FALSE(bool(DownloadManager->OnComplete()));
    DownloadTaskLibShutdown();
    EXPECT_EQ(BackgroundDownload, nullptr);
    EXPECT_EQ(DownloadManager, nullptr);
}

TEST_F(BridgeTest, EventsChangeTheirFieldsOnlyAndNeverBringBackADeletedRecord)
{
    Serve("m9.mkv", 5000);
    TDownloadManager m;
    TBackgroundDownload b(&m);
    BindPage(b);
    TMovieRecord rec = MakeRecord("P9", "m9.mkv", 5000);
    const qint32 id = AddTask(m, rec);
    TDownloadTask* task = m.FindTaskByID(id).get();

    // The page records the subtitle it fetched while a progress step comes in: both stay.
    DownloadTasks.Update("P9", [](TMovieRecord& r) { r.DownloadedData.Sub = QStringLiteral("/subs/a.srt"); });
    b.DownloadProgress(task, id, 1024, 2500, 5000);
    TMovieRecord r = MapRecord("P9");
    EXPECT_EQ(r.DownloadedData.Sub, QStringLiteral("/subs/a.srt"));
    EXPECT_EQ(r.DownloadedSize, 2500);
    EXPECT_EQ(page.back().rec.DownloadedData.Sub, QStringLiteral("/subs/a.srt"));

    // Deleted from the page: later events of its task write nothing back.
    ASSERT_TRUE(DownloadTasks.Remove("P9"));
    const size_t before = page.size();
    b.DownloadProgress(task, id, 1024, 3000, 5000);
    b.DownloadStatusChanged(task, id);
    b.DownloadError(task, id, QStringLiteral("cut"));
    EXPECT_FALSE(DownloadTasks.ContainsKey("P9"));
    EXPECT_EQ(page.size(), before);
}
