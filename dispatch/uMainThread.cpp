#include "uMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace MainThread {
namespace {

enum class TState { Pending, Running, Done, Dropped };

struct TItem {
    std::function<void()> step;                       // a queued step owns its function
    const std::function<void()>* syncStep = nullptr;  // a synchronous one borrows the caller's
    const std::atomic<bool>* abort = nullptr;
    TState state = TState::Pending;
};

using TItemPtr = std::shared_ptr<TItem>;

struct TDispatcher {
    std::mutex m;
    std::condition_variable syncWaiters; // threads waiting in RunOnMainSync
    std::condition_variable mainWait;    // the main thread waiting in WaitOnMain
    std::deque<TItemPtr> queue;
    bool wakePosted = false; // a serving event is on its way to the main thread
    bool shutdown = false;
    std::thread::id fallbackMain = std::this_thread::get_id();
};

TDispatcher& D()
{
    static TDispatcher* d = new TDispatcher; // never destroyed: threads may post until the very end
    return *d;
}

// The dispatcher is first touched during static initialisation of the process, which
// happens on the main thread.
const bool kTouched = (D(), true);

// The caller holds D().m.
void SettleLocked(TItem& item, TState state)
{
    item.state = state;
    D().syncWaiters.notify_all();
}

void RunStep(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        qWarning("main-thread step raised: %s", e.what());
    } catch (...) {
        qWarning("main-thread step raised an unknown exception");
    }
}

void RunItem(TItem& item)
{
    {
        std::lock_guard<std::mutex> lk(D().m);
        if (item.state != TState::Pending) return;
        if (item.abort && item.abort->load()) {
            SettleLocked(item, TState::Dropped);
            return;
        }
        item.state = TState::Running;
    }
    if (item.syncStep)
        RunStep(*item.syncStep);
    else if (item.step)
        RunStep(item.step);
    std::lock_guard<std::mutex> lk(D().m);
    SettleLocked(item, TState::Done);
}

// One event on its way to the main thread serves everything queued until it arrives.
void PostWake()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    {
        std::lock_guard<std::mutex> lk(D().m);
        if (D().wakePosted) return;
        D().wakePosted = true;
    }
    QMetaObject::invokeMethod(app, [] {
        {
            std::lock_guard<std::mutex> lk(D().m);
            D().wakePosted = false;
        }
        ServeQueued();
    }, Qt::QueuedConnection);
}

bool Post(const TItemPtr& item)
{
    {
        std::lock_guard<std::mutex> lk(D().m);
        if (D().shutdown) {
            SettleLocked(*item, TState::Dropped);
            return false;
        }
        D().queue.push_back(item);
    }
    D().mainWait.notify_all();
    PostWake();
    return true;
}

} // namespace

bool IsMainThread()
{
    (void)kTouched;
    if (QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == D().fallbackMain;
}

void RunOnMainQueued(std::function<void()> step)
{
    auto item = std::make_shared<TItem>();
    item->step = std::move(step);
    Post(item);
}

bool RunOnMainSync(const std::function<void()>& step, const std::atomic<bool>* abort)
{
    if (abort && abort->load()) return false;
    if (IsMainThread()) {
        // Earlier queued steps come first, as they would for another thread.
        ServeQueued();
        RunStep(step);
        return true;
    }
    auto item = std::make_shared<TItem>();
    item->syncStep = &step;
    item->abort = abort;
    if (!Post(item)) return false;
    std::unique_lock<std::mutex> lk(D().m);
    for (;;) {
        if (item->state == TState::Done) return true;
        if (item->state == TState::Dropped) return false;
        if (item->state == TState::Pending && abort && abort->load()) {
            item->state = TState::Dropped; // the main thread skips it when it comes to it
            return false;
        }
        if (abort)
            D().syncWaiters.wait_for(lk, std::chrono::milliseconds(50));
        else
            D().syncWaiters.wait(lk);
    }
}

void WakeSyncWaiters()
{
    std::lock_guard<std::mutex> lk(D().m);
    D().syncWaiters.notify_all();
}

int ServeQueued()
{
    if (!IsMainThread()) return 0;
    // Serve only what is queued now; steps queued by these steps wait for the next round.
    std::deque<TItemPtr> batch;
    {
        std::lock_guard<std::mutex> lk(D().m);
        batch.swap(D().queue);
    }
    for (const TItemPtr& item : batch) RunItem(*item);
    return static_cast<int>(batch.size());
}

bool WaitOnMain(const std::function<bool()>& done, int timeoutMs, bool pumpEvents)
{
    const auto start = std::chrono::steady_clock::now();
    auto expired = [&] {
        return timeoutMs >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs);
    };
    const bool onMain = IsMainThread();
    for (;;) {
        if (onMain) {
            ServeQueued();
            if (pumpEvents && QCoreApplication::instance())
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
        }
        if (done()) return true;
        if (expired()) return done();
        // A step posted meanwhile wakes the main thread at once; whatever done() waits
        // for is looked at again every few milliseconds.
        std::unique_lock<std::mutex> lk(D().m);
        D().mainWait.wait_for(lk, std::chrono::milliseconds(onMain ? 2 : 5),
                              [onMain] { return (onMain && !D().queue.empty()) || D().shutdown; });
    }
}

void Shutdown()
{
    std::deque<TItemPtr> dropped;
    {
        std::lock_guard<std::mutex> lk(D().m);
        D().shutdown = true;
        dropped.swap(D().queue);
        for (const TItemPtr& item : dropped) SettleLocked(*item, TState::Dropped);
    }
    D().mainWait.notify_all();
}

} // namespace MainThread
