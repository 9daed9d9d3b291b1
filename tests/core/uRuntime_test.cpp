// The runtime layer: main-thread calls, the task pool and waits that must not deadlock.
#include "uMainThread.h"
#include "uTaskPool.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

TEST(MainThread, QueuedStepsOfATaskRunBeforeItsLaterSyncSteps)
{
    std::vector<int> order;
    std::mutex m;
    TTask t = TaskPool::Run([&] {
        for (int i = 0; i < 5; ++i)
            RunOnMainQueued([&, i] {
                std::lock_guard<std::mutex> lk(m);
                order.push_back(i);
            });
        RunOnMainSync([&] {
            std::lock_guard<std::mutex> lk(m);
            order.push_back(100);
        });
    });
    ASSERT_TRUE(t.Wait(5000));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 100}));
}

TEST(MainThread, SyncStepRunsOnTheMainThreadAndInlineThere)
{
    QThread* seen = nullptr;
    TTask t = TaskPool::Run([&] { RunOnMainSync([&] { seen = QThread::currentThread(); }); });
    ASSERT_TRUE(t.Wait(5000));
    EXPECT_EQ(seen, QCoreApplication::instance()->thread());

    bool ran = false;
    EXPECT_TRUE(RunOnMainSync([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(MainThread, WaitOnMainServesWorkersThatCallBack)
{
    // A worker that needs the main thread twice, while the main thread waits for it.
    std::atomic<int> calls{0};
    TTask t = TaskPool::Run([&] {
        RunOnMainSync([&] { ++calls; });
        RunOnMainSync([&] { ++calls; });
    });
    EXPECT_TRUE(t.Wait(5000));
    EXPECT_EQ(calls.load(), 2);
}

TEST(MainThread, ExceptionInAStepDoesNotEscape)
{
    TTask t = TaskPool::Run([&] { RunOnMainSync([] { throw std::runtime_error("boom"); }); });
    EXPECT_TRUE(t.Wait(5000));
    EXPECT_EQ(t.Status(), TTaskStatus::Completed);
}

TEST(TaskPool, NestedWaitsNeverStarve)
{
    // More tasks than cores, each waiting for a child task of its own.
    constexpr int kParents = 32;
    std::atomic<int> done{0};
    std::vector<TTask> parents;
    for (int i = 0; i < kParents; ++i) {
        parents.push_back(TaskPool::Run([&] {
            TTask child = TaskPool::Run([&] { QThread::msleep(20); });
            if (child.Wait(10000)) ++done;
        }));
    }
    for (auto& p : parents) ASSERT_TRUE(p.Wait(20000));
    EXPECT_EQ(done.load(), kParents);
}

TEST(TaskPool, StatusCancelAndExceptions)
{
    TTask ok = TaskPool::Run([] {});
    ASSERT_TRUE(ok.Wait(5000));
    EXPECT_EQ(ok.Status(), TTaskStatus::Completed);

    TTask bad = TaskPool::Run([] { throw std::runtime_error("failed here"); });
    ASSERT_TRUE(bad.Wait(5000));
    EXPECT_EQ(bad.Status(), TTaskStatus::Exception);
    EXPECT_EQ(bad.ErrorMessage(), QStringLiteral("failed here"));

    std::atomic<bool> sawCancel{false};
    std::atomic<bool> started{false};
    TTask loop = TaskPool::Run([&] {
        started = true;
        while (!TaskPool::CurrentCancelled()) QThread::msleep(1);
        sawCancel = true;
    });
    while (!started) QThread::msleep(1);
    EXPECT_FALSE(loop.Wait(50));
    loop.Cancel();
    ASSERT_TRUE(loop.Wait(5000));
    EXPECT_TRUE(sawCancel.load());
}

namespace {

// Counts the marked pool threads and those of them that have ended: a thread's
// thread_local objects are destroyed as it ends, before a join of it returns.
std::atomic<int> gThreadsEnded{0};
std::atomic<int> gThreadsMarked{0};
struct EndMark {
    bool armed = false;
    ~EndMark()
    {
        if (armed) ++gThreadsEnded;
    }
};
thread_local EndMark tEndMark;

void MarkThisThread()
{
    if (tEndMark.armed) return;
    tEndMark.armed = true;
    ++gThreadsMarked;
}

} // namespace

TEST(TaskPool, ShutdownEndsAndJoinsEveryThreadBusyOrIdle)
{
    // Four threads at once; each then waits for the main thread, so the shut-down must
    // serve the main-thread queue while it waits for them.
    constexpr int kThreads = 4;
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    bool release = false;
    std::atomic<int> callbacks{0};
    std::vector<TTask> tasks;
    for (int i = 0; i < kThreads; ++i) {
        tasks.push_back(TaskPool::Run([&] {
            MarkThisThread();
            {
                std::unique_lock<std::mutex> lk(m);
                ++arrived;
                cv.notify_all();
                cv.wait(lk, [&] { return release; });
            }
            RunOnMainSync([&] { ++callbacks; });
        }));
    }
    {
        std::unique_lock<std::mutex> lk(m);
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [&] { return arrived == kThreads; }));
        release = true;
    }
    cv.notify_all();
    // One task done before the shut-down: its thread is idle then.
    ASSERT_TRUE(TaskPool::Run([] { MarkThisThread(); }).Wait(10000));
    EXPECT_GE(gThreadsMarked.load(), kThreads);

    EXPECT_TRUE(TaskPool::Shutdown(20000));
    EXPECT_EQ(callbacks.load(), kThreads);
    EXPECT_EQ(TaskPool::ThreadCount(), 0);
    EXPECT_EQ(gThreadsEnded.load(), gThreadsMarked.load()) << "a pool thread outlived the shut-down";
    for (const TTask& t : tasks) EXPECT_EQ(t.Status(), TTaskStatus::Completed);

    // The pool goes on serving.
    TTask after = TaskPool::Run([] { MarkThisThread(); });
    EXPECT_TRUE(after.Wait(10000));
    EXPECT_EQ(after.Status(), TTaskStatus::Completed);
    EXPECT_TRUE(TaskPool::Shutdown(20000));
    EXPECT_EQ(TaskPool::ThreadCount(), 0);
    EXPECT_EQ(gThreadsEnded.load(), gThreadsMarked.load());
}

TEST(TaskPool, ShutdownLeavesATaskThatDoesNotEndAndJoinsItLater)
{
    ASSERT_TRUE(TaskPool::Shutdown(20000));
    const int endedBefore = gThreadsEnded.load();
    const int markedBefore = gThreadsMarked.load();
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    TTask busy = TaskPool::Run([&] {
        MarkThisThread();
        started = true;
        while (!release) QThread::msleep(1);
    });
    while (!started) QThread::msleep(1);
    // Given up at once: the task goes on, its thread is not counted as ended.
    EXPECT_FALSE(TaskPool::Shutdown(0));
    EXPECT_EQ(TaskPool::ThreadCount(), 1);
    EXPECT_FALSE(busy.Finished());
    EXPECT_EQ(gThreadsEnded.load(), endedBefore);

    release = true;
    ASSERT_TRUE(busy.Wait(10000));
    EXPECT_EQ(busy.Status(), TTaskStatus::Completed);
    EXPECT_TRUE(TaskPool::Shutdown(20000));
    EXPECT_EQ(TaskPool::ThreadCount(), 0);
    EXPECT_EQ(gThreadsMarked.load(), markedBefore + 1);
    EXPECT_EQ(gThreadsEnded.load(), endedBefore + 1);
}
