#include "AVInvoker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace AVInvoker {
namespace {

enum class TState { Pending, Running, Done, Dropped };

struct TItem {
    std::function<void()> step; // queued steps own their function
    const std::function<void()>* syncStep = nullptr;
    const std::atomic<bool>* abort = nullptr;
    const void* owner = nullptr;
    TState state = TState::Pending;
    bool sync = false;
};

struct TDispatcher {
    std::mutex m;
    std::condition_variable workers; // waiting RunSync callers
    std::condition_variable main;    // the main thread waiting in WaitOnMain
    std::deque<std::shared_ptr<TItem>> queue;
    unsigned wakes = 0; // raised by WakeMainWait
    bool wakePosted = false;
};

TDispatcher& D()
{
    static TDispatcher* d = new TDispatcher; // engine threads may post until the very end
    return *d;
}

thread_local const void* tCurrentOwner = nullptr;

// The links to the other main-thread queue (see SetSecondQueue).
struct TLinks {
    std::mutex m;
    std::shared_ptr<const std::function<int()>> serve;
    std::shared_ptr<const std::function<void()>> onPosted;
};

TLinks& L()
{
    static TLinks* l = new TLinks;
    return *l;
}

int ServeSecondQueue()
{
    std::shared_ptr<const std::function<int()>> serve;
    {
        std::lock_guard<std::mutex> lk(L().m);
        serve = L().serve;
    }
    return serve && *serve ? (*serve)() : 0;
}

void NotifyPosted()
{
    std::shared_ptr<const std::function<void()>> onPosted;
    {
        std::lock_guard<std::mutex> lk(L().m);
        onPosted = L().onPosted;
    }
    if (onPosted && *onPosted) (*onPosted)();
}

void PostWake()
{
    NotifyPosted();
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
        ServePending();
    }, Qt::QueuedConnection);
}

void RunItem(const std::shared_ptr<TItem>& item)
{
    {
        std::lock_guard<std::mutex> lk(D().m);
        if (item->state != TState::Pending) return;
        if (item->abort && item->abort->load()) {
            item->state = TState::Dropped;
            D().workers.notify_all();
            return;
        }
        item->state = TState::Running;
    }
    const void* savedOwner = tCurrentOwner;
    tCurrentOwner = item->owner;
    try {
        if (item->sync)
            (*item->syncStep)();
        else if (item->step)
            item->step();
    } catch (...) {
        // A step's failure stays on the main thread; the waiting thread goes on.
    }
    tCurrentOwner = savedOwner;
    std::lock_guard<std::mutex> lk(D().m);
    item->state = TState::Done;
    D().workers.notify_all();
}

} // namespace

bool IsMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool RunSync(const std::function<void()>& step, const std::atomic<bool>* abort, const void* owner)
{
    if (abort && abort->load()) return false;
    if (IsMainThread()) {
        const void* savedOwner = tCurrentOwner;
        tCurrentOwner = owner;
        try {
            step();
        } catch (...) {
            tCurrentOwner = savedOwner;
            throw;
        }
        tCurrentOwner = savedOwner;
        return true;
    }
    if (!QCoreApplication::instance()) return false;
    auto item = std::make_shared<TItem>();
    item->syncStep = &step;
    item->abort = abort;
    item->owner = owner;
    item->sync = true;
    {
        std::lock_guard<std::mutex> lk(D().m);
        D().queue.push_back(item);
    }
    D().main.notify_all();
    PostWake();
    std::unique_lock<std::mutex> lk(D().m);
    for (;;) {
        if (item->state == TState::Done) return true;
        if (item->state == TState::Dropped) return false;
        if (item->state == TState::Pending && abort && abort->load()) {
            item->state = TState::Dropped;
            return false;
        }
        D().workers.wait_for(lk, std::chrono::milliseconds(50));
    }
}

void RunQueued(std::function<void()> step)
{
    auto item = std::make_shared<TItem>();
    item->step = std::move(step);
    {
        std::lock_guard<std::mutex> lk(D().m);
        D().queue.push_back(item);
    }
    D().main.notify_all();
    PostWake();
}

int ServePending()
{
    if (!IsMainThread()) return 0;
    std::deque<std::shared_ptr<TItem>> batch;
    {
        std::lock_guard<std::mutex> lk(D().m);
        batch.swap(D().queue);
    }
    for (auto& item : batch) RunItem(item);
    return static_cast<int>(batch.size());
}

bool WaitOnMain(const std::function<bool()>& done, int timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    auto expired = [&] {
        return timeoutMs >= 0 &&
               std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs);
    };
    const bool onMain = IsMainThread();
    for (;;) {
        if (onMain) {
            ServePending();
            ServeSecondQueue();
        }
        if (done()) return true;
        if (expired()) return done();
        std::unique_lock<std::mutex> lk(D().m);
        if (onMain && !D().queue.empty()) continue;
        const unsigned wakes = D().wakes;
        D().main.wait_for(lk, std::chrono::milliseconds(onMain ? 2 : 5),
                          [&] { return D().wakes != wakes || (onMain && !D().queue.empty()); });
    }
}

void SetSecondQueue(std::function<int()> serve)
{
    auto p = serve ? std::make_shared<const std::function<int()>>(std::move(serve)) : nullptr;
    std::lock_guard<std::mutex> lk(L().m);
    L().serve = std::move(p);
}

void SetPostListener(std::function<void()> onPosted)
{
    auto p = onPosted ? std::make_shared<const std::function<void()>>(std::move(onPosted)) : nullptr;
    std::lock_guard<std::mutex> lk(L().m);
    L().onPosted = std::move(p);
}

void WakeMainWait()
{
    {
        std::lock_guard<std::mutex> lk(D().m);
        ++D().wakes;
    }
    D().main.notify_all();
}

void WakeWaiters()
{
    std::lock_guard<std::mutex> lk(D().m);
    D().workers.notify_all();
}

const void* CurrentSyncOwner() { return tCurrentOwner; }

} // namespace AVInvoker
