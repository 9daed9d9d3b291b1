// The download manager: ids, the limit of simultaneous downloads, the queue of waiting
// tasks, stop, remove and shut-down, against the fake media server.
#include "DownloadTestUtil.h"

#include <atomic>
#include <thread>

using namespace dltest;

namespace {

class DownloadManagerTest : public DownloadTestBase {
protected:
    // A file whose body stalls after `hold` bytes until Release().
    QByteArray Held(const QString& name, qint64 size = 300000, qint64 hold = 20000)
    {
        fake::DownloadRoute r;
        r.holdAfter = hold;
        r.chunk = 10000;
        return Serve(name, size, r);
    }
    void Release(const QString& name) { routes->Release(name.toStdString()); }
    qint32 Add(TDownloadManager& m, const QString& name)
    {
        const qint32 id = m.AddDownload(Url(name), Local(name));
        EXPECT_GT(id, 0) << name.toStdString();
        return id;
    }
    static TDownloadStatus StatusOf(const TDownloadManager& m, qint32 id)
    {
        TDownloadTaskPtr t = m.FindTaskByID(id);
        return t ? t->Status() : dsRemoved;
    }
    EventLog log;
};

} // namespace

TEST_F(DownloadManagerTest, IdsRiseAndAFailedAddUsesOneUp)
{
    Serve("a.bin", 1000);
    Serve("c.bin", 1000);
    TDownloadManager m;
    log.Bind(m);
    EXPECT_EQ(m.MaxConcurrentTasks(), 2);
    EXPECT_EQ(m.AddDownload(Url("a.bin"), Local("a.bin")), 1);
    EXPECT_EQ(m.AddDownload(Url("missing.bin"), Local("missing.bin")), -1);
    ASSERT_EQ(log.Count("error", -1), 1);
    EXPECT_EQ(log.Of("error", -1)[0].message, QStringLiteral("资源不存在"));
    EXPECT_EQ(log.Of("error", -1)[0].sender, nullptr);
    EXPECT_EQ(m.AddDownload(Url("c.bin"), Local("c.bin")), 3);
    ASSERT_EQ(m.Tasks().size(), 2u);
    EXPECT_EQ(StatusOf(m, 1), dsCreate);
    EXPECT_EQ(m.FindTaskByID(2), nullptr);
    EXPECT_EQ(log.Count("status"), 0); // building a task raises nothing

    // Ids that no task has change nothing and report nothing.
    const size_t before = log.Size();
    m.StartDownload(42);
    m.StopDownload(42);
    m.RemoveDownload(42);
    m.SetTaskSpeedLimit(42, 10);
    EXPECT_EQ(log.Size(), before);
    m.SetTaskSpeedLimit(1, 1.5);
    EXPECT_DOUBLE_EQ(m.FindTaskByID(1)->MaxSpeed(), 1536);
}

TEST_F(DownloadManagerTest, LimitQueuesTheThirdUntilOneFinishes)
{
    const QByteArray a = Held("a.bin"), b = Held("b.bin"), c = Held("c.bin");
    TDownloadManager m;
    log.Bind(m);
    const qint32 ia = Add(m, "a.bin"), ib = Add(m, "b.bin"), ic = Add(m, "c.bin");
    m.StartDownload(ia);
    m.StartDownload(ib);
    m.StartDownload(ic);
    EXPECT_EQ(StatusOf(m, ia), dsDownloading);
    EXPECT_EQ(StatusOf(m, ib), dsDownloading);
    EXPECT_EQ(StatusOf(m, ic), dsWaiting);
    EXPECT_EQ(m.GetActiveCount(), 2);
    EXPECT_EQ(log.Statuses(ic), std::vector<int>{dsWaiting});
    ASSERT_TRUE(WaitOnMain([&] { return Received(m, ia) >= 20000 && Received(m, ib) >= 20000; },
                           20000, true));

    // Starting again changes nothing: a running task, and a waiting one with no free slot.
    const size_t before = log.Size();
    m.StartDownload(ia);
    m.StartDownload(ic);
    EXPECT_EQ(log.Size(), before);
    EXPECT_EQ(log.Count("start", ic), 0);

    Release("a.bin");
    ASSERT_TRUE(log.WaitEnd(ia));
    EXPECT_EQ(log.Count("complete", ia), 1);
    ASSERT_TRUE(log.WaitFor("start", ic));
    EXPECT_EQ(log.Statuses(ic), (std::vector<int>{dsWaiting, dsDownloading}));
    EXPECT_EQ(StatusOf(m, ic), dsDownloading);
    EXPECT_EQ(m.GetActiveCount(), 2);

    Release("b.bin");
    Release("c.bin");
    ASSERT_TRUE(log.WaitEnd(ib));
    ASSERT_TRUE(log.WaitEnd(ic));
    EXPECT_EQ(FileSha256(Local("a.bin")), Sha256(a));
    EXPECT_EQ(FileSha256(Local("b.bin")), Sha256(b));
    EXPECT_EQ(FileSha256(Local("c.bin")), Sha256(c));
    EXPECT_EQ(routes->MaxActiveBodies(), 2);
    EXPECT_TRUE(log.AllOnMain());
}

TEST_F(DownloadManagerTest, SettingTheLimit)
{
    TDownloadManager m;
    for (const auto& [value, limit] : std::vector<std::pair<int, int>>{{0, 1}, {-5, 1}, {1, 1}, {3, 3}, {2, 2}}) {
        m.SetMaxConcurrentTasks(value);
        EXPECT_EQ(m.MaxConcurrentTasks(), limit) << value;
    }

    Held("a.bin");
    Held("b.bin");
    Held("c.bin");
    log.Bind(m);
    const qint32 ia = Add(m, "a.bin"), ib = Add(m, "b.bin"), ic = Add(m, "c.bin");
    m.StartDownload(ia);
    m.StartDownload(ib);
    m.StartDownload(ic);
    ASSERT_EQ(m.GetActiveCount(), 2);
    // Lowering the limit below the running count stops none of them.
    m.SetMaxConcurrentTasks(1);
    EXPECT_EQ(StatusOf(m, ia), dsDownloading);
    EXPECT_EQ(StatusOf(m, ib), dsDownloading);
    EXPECT_EQ(StatusOf(m, ic), dsWaiting);
    // Raising it starts the waiting one at once.
    m.SetMaxConcurrentTasks(3);
    EXPECT_EQ(StatusOf(m, ic), dsDownloading);
    ASSERT_TRUE(log.WaitFor("start", ic));
    for (const char* n : {"a.bin", "b.bin", "c.bin"}) Release(n);
    for (qint32 id : {ia, ib, ic}) ASSERT_TRUE(log.WaitEnd(id));
    EXPECT_EQ(log.Count("complete"), 3);
}

// Eight threads start eight tasks at the same moment: never more than the limit run,
// and the others wait their turn.
TEST_F(DownloadManagerTest, LimitHoldsWhenManyThreadsStartAtOnce)
{
    const int n = 8;
    std::vector<QByteArray> sources;
    std::vector<qint32> ids;
    TDownloadManager m;
    m.SetMaxConcurrentTasks(3);
    log.Bind(m);
    int maxActive = 0;
    m.SetOnStatusChanged([&](TDownloadTask* s, qint32 id) {
        maxActive = std::max(maxActive, m.GetActiveCount());
        int running = 0;
        for (const TDownloadTaskPtr& t : m.Tasks())
            if (t->Status() == dsDownloading) ++running;
        maxActive = std::max(maxActive, running);
    });
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        sources.push_back(Held(name, 100000 + i * 1000, 10000));
        ids.push_back(Add(m, name));
    }

    std::atomic<int> ready{0}, done{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (!go) std::this_thread::yield();
            m.StartDownload(ids[i]);
            ++done;
        });
    while (ready < n) std::this_thread::yield();
    go = true;
    // The status events of those starts run here, on the main thread.
    ASSERT_TRUE(WaitOnMain([&] { return done == n; }, 20000, true));
    for (std::thread& t : threads) t.join();

    int downloading = 0, waiting = 0;
    for (qint32 id : ids) {
        const TDownloadStatus s = StatusOf(m, id);
        downloading += s == dsDownloading;
        waiting += s == dsWaiting;
    }
    EXPECT_EQ(downloading, 3);
    EXPECT_EQ(waiting, 5);
    EXPECT_EQ(m.GetActiveCount(), 3);

    for (int i = 0; i < n; ++i) Release(QStringLiteral("f%1.bin").arg(i));
    for (qint32 id : ids) ASSERT_TRUE(log.WaitEnd(id, 30000));
    EXPECT_EQ(log.Count("complete"), n);
    EXPECT_LE(maxActive, 3);
    EXPECT_LE(routes->MaxActiveBodies(), 3);
    for (int i = 0; i < n; ++i) EXPECT_EQ(FileSha256(Local(QStringLiteral("f%1.bin").arg(i))), Sha256(sources[i]));
}

TEST_F(DownloadManagerTest, StopWhileRunningReportsPausedAndStartsTheNext)
{
    const QByteArray a = Held("a.bin", 300000, 50000);
    Held("b.bin");
    TDownloadManager m;
    m.SetMaxConcurrentTasks(1);
    log.Bind(m);
    const qint32 ia = Add(m, "a.bin"), ib = Add(m, "b.bin");
    m.StartDownload(ia);
    m.StartDownload(ib);
    ASSERT_EQ(StatusOf(m, ib), dsWaiting);
    ASSERT_TRUE(WaitOnMain([&] { return Received(m, ia) >= 50000; }, 20000, true));

    TDownloadTask* taskA = m.FindTaskByID(ia).get();
    const size_t statusBefore = log.Count("status", ia);
    m.StopDownload(ia);
    ASSERT_EQ(log.Count("paused", ia), 1);
    EXPECT_EQ(log.Of("paused", ia)[0].sender, taskA);
    EXPECT_EQ(log.Of("paused", ia)[0].status, dsPaused);
    EXPECT_EQ(log.Count("status", ia), int(statusBefore)); // the pause is no status event
    EXPECT_EQ(m.FindTaskByID(ia), nullptr);
    EXPECT_EQ(StatusOf(m, ib), dsDownloading); // the waiting task took the slot
    ASSERT_TRUE(log.WaitFor("start", ib));
    WaitOnMain([] { return false; }, 300, true);
    EXPECT_EQ(log.Count("complete", ia) + log.Count("error", ia), 0);
    EXPECT_EQ(FileSize(Local("a.bin")), 50000);
    EXPECT_EQ(Sha256(TestEnv::ReadFile(Local("a.bin"))), Sha256(a.left(50000)));

    // A new task for the same file resumes from the bytes on disk.
    Script("a.bin", fake::DownloadRoute{});
    m.SetMaxConcurrentTasks(2);
    const qint32 ia2 = Add(m, "a.bin");
    m.StartDownload(ia2);
    ASSERT_TRUE(log.WaitEnd(ia2));
    EXPECT_EQ(log.Count("complete", ia2), 1);
    EXPECT_EQ(Requests("a.bin", "GET").back().Header("range"), "bytes=50000-");
    EXPECT_EQ(FileSha256(Local("a.bin")), Sha256(a));
    Release("b.bin");
    ASSERT_TRUE(log.WaitEnd(ib));
    EXPECT_TRUE(log.AllOnMain());
}

TEST_F(DownloadManagerTest, StopOfWaitingFinishedAndFailedTasks)
{
    Held("run.bin");
    Serve("wait.bin", 1000);
    Serve("done.bin", 1000);
    fake::DownloadRoute bad;
    bad.getStatus = 404;
    Serve("bad.bin", 1000, bad);
    TDownloadManager m;
    log.Bind(m);
    const qint32 done = Add(m, "done.bin"), failed = Add(m, "bad.bin");
    m.StartDownload(done);
    m.StartDownload(failed);
    ASSERT_TRUE(log.WaitEnd(done));
    ASSERT_TRUE(log.WaitEnd(failed));
    ASSERT_EQ(StatusOf(m, failed), dsError); // a failed task stays in the list
    const qint32 created = Add(m, "done.bin");

    m.SetMaxConcurrentTasks(1);
    const qint32 run = Add(m, "run.bin"), waiting = Add(m, "wait.bin");
    m.StartDownload(run);
    m.StartDownload(waiting);
    ASSERT_EQ(StatusOf(m, waiting), dsWaiting);

    // Finished, failed and never started tasks go without a pause event.
    for (qint32 id : {done, failed, created}) {
        m.StopDownload(id);
        EXPECT_EQ(m.FindTaskByID(id), nullptr);
        EXPECT_EQ(log.Count("paused", id), 0);
    }
    // A waiting task is reported paused.
    m.StopDownload(waiting);
    EXPECT_EQ(log.Count("paused", waiting), 1);
    EXPECT_EQ(log.Count("start", waiting), 0);
    EXPECT_EQ(StatusOf(m, run), dsDownloading);
    m.RemoveDownload(run);
    EXPECT_TRUE(m.Tasks().empty());
}

TEST_F(DownloadManagerTest, RemoveRaisesNothingAndStartsNothing)
{
    Held("a.bin");
    Held("b.bin");
    TDownloadManager m;
    m.SetMaxConcurrentTasks(1);
    log.Bind(m);
    const qint32 ia = Add(m, "a.bin"), ib = Add(m, "b.bin");
    m.StartDownload(ia);
    m.StartDownload(ib);
    ASSERT_TRUE(log.WaitFor("start", ia));
    ASSERT_TRUE(WaitOnMain([&] { return Received(m, ia) >= 20000; }, 20000, true));
    const size_t before = log.Size();
    QElapsedTimer t;
    t.start();
    m.RemoveDownload(ia);
    EXPECT_LT(t.elapsed(), 1000);
    WaitOnMain([] { return false; }, 300, true);
    EXPECT_EQ(log.Size(), before);
    EXPECT_EQ(m.FindTaskByID(ia), nullptr);
    EXPECT_EQ(StatusOf(m, ib), dsWaiting);
    m.CheckAndStartTasks();
    EXPECT_EQ(StatusOf(m, ib), dsDownloading);
    Release("b.bin");
    ASSERT_TRUE(log.WaitEnd(ib));
}

TEST_F(DownloadManagerTest, TaskHandedOutStaysValidAfterRemoval)
{
    Held("a.bin");
    TDownloadManager m;
    log.Bind(m);
    const qint32 id = Add(m, "a.bin");
    TDownloadTaskPtr held = m.FindTaskByID(id);
    m.StartDownload(id);
    ASSERT_TRUE(log.WaitFor("start", id));
    std::thread remover([&] { m.RemoveDownload(id); });
    ASSERT_TRUE(WaitOnMain([&] { return m.FindTaskByID(id) == nullptr; }, 20000, true));
    remover.join();
    // Still a whole object: its fields read, its thread ended.
    EXPECT_EQ(held->TaskID(), id);
    EXPECT_EQ(held->SavePath(), Local("a.bin"));
    EXPECT_TRUE(held->Terminated());
    EXPECT_TRUE(held->Finished());
    // Once its last holder lets it go it is freed: the manager keeps nothing of it.
    const std::weak_ptr<TDownloadTask> watch = held;
    held.reset();
    EXPECT_TRUE(watch.expired());
}

// Shutting the manager down with a running, a stalled and a waiting task returns at
// once; no event is raised during or after it.
TEST_F(DownloadManagerTest, ShutDownWithRunningAndStalledTasks)
{
    fake::DownloadRoute slow;
    slow.chunk = 8 * 1024;
    slow.chunkDelayMs = 30;
    Serve("running.bin", 4000000, slow);
    Held("stalled.bin");
    Held("waiting.bin");
    auto m = std::make_unique<TDownloadManager>();
    log.Bind(*m);
    const qint32 ir = Add(*m, "running.bin"), is = Add(*m, "stalled.bin"), iw = Add(*m, "waiting.bin");
    m->StartDownload(ir);
    m->StartDownload(is);
    m->StartDownload(iw);
    ASSERT_TRUE(WaitOnMain([&] { return Received(*m, ir) > 50000 && Received(*m, is) >= 20000; },
                           20000, true));
    ASSERT_TRUE(log.WaitFor("progress", ir));

    const size_t before = log.Size();
    QElapsedTimer t;
    t.start();
    m.reset();
    EXPECT_LT(t.elapsed(), 2000);
    WaitOnMain([] { return false; }, 500, true);
    EXPECT_EQ(log.Size(), before);
    (void)iw;
}

// Closing for the program's end: the running download stops at once keeping its bytes,
// nothing waiting starts (not even when a slot frees or on request), a size probe under
// way gives up, no new task is built, and nothing is reported.
TEST_F(DownloadManagerTest, AfterCloseNothingStartsAndTheRunningStopWithTheirBytesKept)
{
    Held("running.bin");
    Held("waiting.bin");
    fake::DownloadRoute hung;
    hung.headHang = true;
    Serve("probing.bin", 1000, hung);
    Serve("later.bin", 1000);
    TDownloadManager m;
    m.SetMaxConcurrentTasks(1);
    log.Bind(m);
    const qint32 ir = Add(m, "running.bin"), iw = Add(m, "waiting.bin");
    m.StartDownload(ir);
    m.StartDownload(iw);
    ASSERT_TRUE(WaitOnMain([&] { return Received(m, ir) >= 20000; }, 20000, true));
    ASSERT_EQ(StatusOf(m, iw), dsWaiting);
    std::atomic<qint32> probed{0};
    std::thread prober([&] { probed = m.AddDownload(Url("probing.bin"), Local("probing.bin")); });
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !Requests("probing.bin", "HEAD").empty(); }, 10000));

    const size_t before = log.Size();
    QElapsedTimer t;
    t.start();
    m.Close();
    EXPECT_TRUE(m.Closing());
    prober.join();
    EXPECT_LT(t.elapsed(), 2000) << "the probe gave up at the close";
    EXPECT_EQ(probed.load(), -1);
    const TDownloadTaskPtr running = m.FindTaskByID(ir);
    ASSERT_TRUE(running);
    ASSERT_TRUE(WaitOnMain([&] { return running->Finished(); }, 5000, true)) << "the transfer stops at once";
    m.CheckAndStartTasks();
    m.StartDownload(iw);
    EXPECT_EQ(m.AddDownload(Url("later.bin"), Local("later.bin")), -1);
    EXPECT_TRUE(server->Requests("media", "/dl/later.bin").empty());
    WaitOnMain([] { return false; }, 300, true);
    EXPECT_FALSE(m.FindTaskByID(iw)->Started());
    EXPECT_EQ(m.GetActiveCount(), 1) << "states stay as they were";
    EXPECT_EQ(log.Size(), before) << "nothing is reported";
    EXPECT_GE(QFileInfo(Local("running.bin")).size(), 20000);
}

TEST_F(DownloadManagerTest, ModuleStartupAndShutdown)
{
    ASSERT_EQ(DownloadManager, nullptr);
    DownloadTaskLibStartup();
    ASSERT_NE(DownloadManager, nullptr);
    EXPECT_EQ(DownloadManager->MaxConcurrentTasks(), 2);
    Held("a.bin");
    const qint32 id = Add(*DownloadManager, "a.bin");
    DownloadManager->StartDownload(id);
    DownloadTaskLibShutdown();
    EXPECT_EQ(DownloadManager, nullptr);
}

// A handler that stops or removes the very task whose event it handles (while that
// task's thread waits for the handler) returns, and the task goes quietly.
TEST_F(DownloadManagerTest, HandlersMayEndTheirOwnTask)
{
    Held("a.bin");
    fake::DownloadRoute bad;
    bad.getStatus = 404;
    Serve("b.bin", 1000, bad);
    Serve("c.bin", 1000);
    TDownloadManager m;
    m.SetMaxConcurrentTasks(3);
    log.Bind(m);
    qint32 ia = 0, ib = 0, ic = 0;
    m.SetOnStart([&](TDownloadTask*, qint32 id) {
        if (id == ia) m.StopDownload(id);
    });
    m.SetOnError([&](TDownloadTask*, qint32 id, const QString&) {
        if (id == ib) m.RemoveDownload(id);
    });
    m.SetOnComplete([&](TDownloadTask*, qint32 id) {
        if (id == ic) m.StopDownload(id);
    });
    ia = Add(m, "a.bin");
    ib = Add(m, "b.bin");
    ic = Add(m, "c.bin");
    for (qint32 id : {ia, ib, ic}) m.StartDownload(id);
    ASSERT_TRUE(WaitOnMain([&] { return m.Tasks().empty(); }, 20000, true));
    EXPECT_EQ(log.Count("paused", ia), 1);
    EXPECT_EQ(log.Count("paused", ib) + log.Count("paused", ic), 0);
    WaitOnMain([] { return false; }, 300, true);
    EXPECT_EQ(m.GetActiveCount(), 0);
}

// Stopping a running task and the tasks waiting behind it in one go: each is reported
// paused once and taken out, none of the waiting ones is started on the way, and a
// waiting task left out of the stop takes the slot afterwards.
TEST_F(DownloadManagerTest, StoppingManyAtOnceStartsNoneOfThem)
{
    Held("a.bin", 300000, 50000);
    for (const char* name : {"b.bin", "c.bin", "d.bin"}) Held(name);
    TDownloadManager m;
    m.SetMaxConcurrentTasks(1);
    log.Bind(m);
    const qint32 ia = Add(m, "a.bin"), ib = Add(m, "b.bin"), ic = Add(m, "c.bin"), id = Add(m, "d.bin");
    for (qint32 i : {ia, ib, ic, id}) m.StartDownload(i);
    ASSERT_TRUE(WaitOnMain([&] { return Received(m, ia) >= 50000; }, 20000, true));

    const int statusB = log.Count("status", ib), statusC = log.Count("status", ic);
    m.StopDownloads({ia, ib, ic, 999});
    for (qint32 i : {ia, ib, ic}) {
        EXPECT_EQ(log.Count("paused", i), 1) << i;
        EXPECT_EQ(m.FindTaskByID(i), nullptr) << i;
    }
    // Started only to be stopped, a waiting task would have been set downloading first.
    EXPECT_EQ(log.Count("status", ib), statusB);
    EXPECT_EQ(log.Count("status", ic), statusC);
    for (qint32 i : {ib, ic}) EXPECT_EQ(log.Count("start", i), 0) << i;
    EXPECT_EQ(StatusOf(m, id), dsDownloading) << "the one left waiting took the slot";
    EXPECT_EQ(m.Tasks().size(), 1u);
    m.StopDownloads({});
    EXPECT_EQ(m.Tasks().size(), 1u);
    Release("d.bin");
    ASSERT_TRUE(log.WaitEnd(id));
    EXPECT_TRUE(log.AllOnMain());
}
