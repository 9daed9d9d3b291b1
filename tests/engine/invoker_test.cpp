// The engine's calls onto the main thread go through the program's one dispatcher: with
// nothing installed to link them, every main-thread wait of the program serves the
// engine's synchronous steps and the engine's waits serve everyone else's; a thread's
// queued steps run before its later synchronous ones whichever layer posted them; a
// pending engine step is dropped at its abort.
#include "AVInvoker.h"
#include "AVPlayerEngine.h"
#include "uMainThread.h"
#include "uTaskPool.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// An engine thread whose whole work is the given function.
class TWorkThread : public TAVThread {
public:
    explicit TWorkThread(std::function<void()> work) : TAVThread(nullptr), FWork(std::move(work)) {}
    ~TWorkThread() override { WaitFor(); }

protected:
    void Execute() override { FWork(); }

private:
    std::function<void()> FWork;
};

// Lets a worker blocked in a synchronous step go after a failed wait.
void ServeUntil(const std::atomic<bool>& flag)
{
    while (!flag) MainThread::ServeQueued();
}

} // namespace

TEST(Invoker, EveryMainThreadWaitServesEveryLayersSteps)
{
    const struct {
        const char* name;
        std::function<void()> syncStep; // run by the worker
        // The main thread's wait for the worker: true when it ended in time.
        std::function<bool(const std::atomic<bool>& stepped, std::function<void()> worker)> wait;
    } cases[] = {
        {"a program wait serves an engine step",
         [] { AVInvoker::RunSync([] {}); },
         [](const std::atomic<bool>& stepped, std::function<void()> worker) {
             std::thread t(std::move(worker));
             const bool ok = MainThread::WaitOnMain([&] { return stepped.load(); }, 3000);
             ServeUntil(stepped);
             t.join();
             return ok;
         }},
        {"a task's wait serves an engine step",
         [] { AVInvoker::RunSync([] {}); },
         [](const std::atomic<bool>& stepped, std::function<void()> worker) {
             TTask task = TaskPool::Run(std::move(worker));
             const bool ok = task.Wait(3000);
             ServeUntil(stepped);
             task.Wait(-1);
             return ok;
         }},
        {"the engine's thread wait serves a program step",
         [] { MainThread::RunOnMainSync([] {}); },
         [](const std::atomic<bool>&, std::function<void()> worker) {
             TWorkThread t(std::move(worker));
             t.Start();
             t.WaitFor(); // no limit: a step it does not serve hangs here
             return t.Finished();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stepped{false};
        QElapsedTimer t;
        t.start();
        const bool ended = c.wait(stepped, [&] {
            c.syncStep();
            stepped = true;
        });
        EXPECT_TRUE(ended);
        EXPECT_LT(t.elapsed(), 2000);
    }
}

TEST(Invoker, QueuedStepsOfAThreadRunBeforeItsLaterSyncStepsAcrossLayers)
{
    std::vector<std::string> order;
    std::mutex m;
    auto note = [&](const char* what) {
        std::lock_guard<std::mutex> lk(m);
        order.push_back(what);
    };
    TTask t = TaskPool::Run([&] {
        MainThread::RunOnMainQueued([&] { note("program queued"); });
        AVInvoker::RunSync([&] { note("engine sync"); });
        MainThread::RunOnMainQueued([&] { note("program queued again"); });
        MainThread::RunOnMainSync([&] { note("program sync"); });
    });
    ASSERT_TRUE(t.Wait(5000));
    EXPECT_EQ(order, (std::vector<std::string>{"program queued", "engine sync", "program queued again", "program sync"}));
}

TEST(Invoker, APendingEngineStepIsDroppedAtItsAbort)
{
    std::atomic<bool> abort{false};
    std::atomic<bool> ran{false};
    std::atomic<int> result{-1};
    // The main thread does not serve; the worker's step waits in the queue.
    std::thread worker([&] { result = AVInvoker::RunSync([&] { ran = true; }, &abort) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(result.load(), -1);
    QElapsedTimer t;
    t.start();
    abort = true;
    AVInvoker::WakeWaiters();
    worker.join();
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(result.load(), 0);
    MainThread::ServeQueued(); // the dropped step comes up and is skipped
    EXPECT_FALSE(ran.load());
    // Once set, the flag drops the next call at once.
    EXPECT_FALSE(AVInvoker::RunSync([&] { ran = true; }, &abort));
    EXPECT_FALSE(ran.load());
}

TEST(Invoker, TheOwnerOfTheRunningStepIsKnownInsideItOnly)
{
    int owner = 0;
    const void* seenInside = nullptr;
    bool insideOnMain = false;
    std::thread worker([&] {
        AVInvoker::RunSync([&] {
            seenInside = AVInvoker::CurrentSyncOwner();
            insideOnMain = AVInvoker::IsMainThread();
        }, nullptr, &owner);
    });
    ASSERT_TRUE(MainThread::WaitOnMain([&] { return seenInside != nullptr; }, 3000));
    worker.join();
    EXPECT_EQ(seenInside, &owner);
    EXPECT_TRUE(insideOnMain);
    EXPECT_EQ(AVInvoker::CurrentSyncOwner(), nullptr);
    // Inline on the main thread, also when the step raises.
    EXPECT_THROW(AVInvoker::RunSync([&] {
        EXPECT_EQ(AVInvoker::CurrentSyncOwner(), &owner);
        throw std::runtime_error("step failed");
    }, nullptr, &owner),
                 std::runtime_error);
    EXPECT_EQ(AVInvoker::CurrentSyncOwner(), nullptr);
}
