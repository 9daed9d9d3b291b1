// The runtime layer: main-thread calls, the task pool and waits that must not deadlock.
#include "uMainThread.h"
#include "uTaskPool.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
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
