/*
 * Keeps one process-wide FIFO of steps for the main thread. Workers append under the dispatcher's
 * mutex; each post then calls the post listener, wakes WaitOnMain sleepers and queues a Qt call
 * that runs ServeQueued on the main thread. A synchronous post carries a shared Done block on
 * which the worker sleeps until the main thread has run the step or Shutdown has dropped it. Every
 * WaitOnMain round also serves the second queue linked through SetSecondQueue.
 */
#include "uMainThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace MainThread {
namespace {

// done is null for queued steps; for synchronous ones it is shared with the waiting worker, so it
// lives as long as whichever side finishes last.
struct Item {
    std::function<void()> step;
    // Set for synchronous calls: the waiting worker sleeps on it.
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool ran = false;
    };
    std::shared_ptr<Done> done;
};

struct Dispatcher {
    std::mutex m;
    std::condition_variable cv; // woken when something is queued (for WaitOnMain)
    std::deque<Item> queue;
    unsigned wakes = 0; // raised by WakeMainWait
    bool shutdown = false;
    // The thread that first builds the dispatcher; IsMainThread uses it only while no
    // QCoreApplication exists.
    std::thread::id fallbackMain = std::this_thread::get_id();
};

Dispatcher& D()
{
    static Dispatcher* d = new Dispatcher; // never destroyed: workers may post at exit
    return *d;
}

// The links to the other main-thread queue (see SetSecondQueue).
struct Links {
    std::mutex m;
    // Held as shared pointers so a caller can copy one under the mutex and call it outside, while
    // another thread replaces or unlinks it.
    std::shared_ptr<const std::function<int()>> serve;
    std::shared_ptr<const std::function<void()>> onPosted;
};

Links& L()
{
    static Links* l = new Links;
    return *l;
}

int ServeSecondQueue()
{
    std::shared_ptr<const std::function<int()>> serve;
    {
        std::lock_guard<std::mutex> lk(L().m);
        serve = L().serve;
    }
    // Called outside the lock, so the served queue may link or unlink here without blocking on
    // L().m.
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

// The dispatcher is first touched during static initialisation of the process, which
// happens on the main thread.
const bool kTouched = (D(), true);

// Does nothing for queued steps. done is set under the Done mutex, so the worker's wait predicate
// cannot miss it.
void Finish(Item& item, bool ran)
{
    if (!item.done) return;
    std::lock_guard<std::mutex> lk(item.done->m);
    item.done->done = true;
    item.done->ran = ran;
    item.done->cv.notify_all();
}

void RunItem(Item& item)
{
    // A step that throws still counts as run: the exception is logged, not passed on, and ran is
    // false only for steps that Shutdown or a post after it dropped.
    bool ran = true;
    try {
        if (item.step) item.step();
    } catch (const std::exception& e) {
        qWarning("main-thread step raised: %s", e.what());
    } catch (...) {
        qWarning("main-thread step raised an unknown exception");
    }
    Finish(item, ran);
}

void Wake()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Without an application object nothing is queued with Qt, and steps wait for an explicit
    // ServeQueued or WaitOnMain; a Qt call that finds the queue already empty does nothing.
    QMetaObject::invokeMethod(app, [] { ServeQueued(); }, Qt::QueuedConnection);
}

bool Post(Item item)
{
    {
        std::lock_guard<std::mutex> lk(D().m);
        // After Shutdown the step is never queued; a synchronous caller is released at once with
        // ran false.
        if (D().shutdown) {
            Finish(item, false);
            return false;
        }
        D().queue.push_back(std::move(item));
    }
    // Notified after the lock is released; a sleeping WaitOnMain wakes because its predicate now
    // sees a non-empty queue.
    D().cv.notify_all();
    NotifyPosted();
    Wake();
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
    Post(Item{std::move(step), nullptr});
}

bool RunOnMainSync(const std::function<void()>& step)
{
    // Only this thread serves the queue, so waiting here would never end; the step runs inline
    // instead.
    if (IsMainThread()) {
        // Earlier queued steps come first, as they would for a worker.
        ServeQueued();
        Item item{step, nullptr};
        RunItem(item);
        return true;
    }
    auto done = std::make_shared<Item::Done>();
    if (!Post(Item{step, done})) return false;
    std::unique_lock<std::mutex> lk(done->m);
    // Ends when Finish runs, from RunItem on the main thread or from Shutdown.
    done->cv.wait(lk, [&] { return done->done; });
    return done->ran;
}

int ServeQueued()
{
    if (!IsMainThread()) return 0;
    int n = 0;
    // Serve only what is queued now; steps queued by these steps wait for the next round.
    size_t budget;
    {
        std::lock_guard<std::mutex> lk(D().m);
        // Example: three steps queued at entry and the first posts a fourth: three run now, the
        // fourth next round.
        budget = D().queue.size();
    }
    while (budget-- > 0) {
        Item item;
        {
            std::lock_guard<std::mutex> lk(D().m);
            // Covers a queue emptied meanwhile, by Shutdown or by a nested ServeQueued inside a
            // step (RunOnMainSync on the main thread calls one).
            if (D().queue.empty()) break;
            // Popped under the lock and run outside it, so a step may post further steps without
            // blocking on D().m.
            item = std::move(D().queue.front());
            D().queue.pop_front();
        }
        RunItem(item);
        ++n;
    }
    return n;
}

bool WaitOnMain(const std::function<bool()>& done, int timeoutMs, bool pumpEvents)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (done()) return true;
        // done is checked once more after the timeout, so a result that arrived just in time still
        // counts; a negative timeoutMs never ends this way.
        if (timeoutMs >= 0 && t.elapsed() >= timeoutMs) return done();
        if (IsMainThread()) {
            ServeQueued();
            ServeSecondQueue();
            if (pumpEvents && QCoreApplication::instance())
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
        }
        if (done()) return true;
        std::unique_lock<std::mutex> lk(D().m);
        // Reading the wake count before sleeping lets WakeMainWait end the sleep with an empty
        // queue; otherwise it ends after 2 ms (pumping) or 5 ms, and done is polled again.
        const unsigned wakes = D().wakes;
        D().cv.wait_for(lk, std::chrono::milliseconds(pumpEvents ? 2 : 5), [wakes] {
            return !D().queue.empty() || D().shutdown || D().wakes != wakes;
        });
    }
}

void SetSecondQueue(std::function<int()> serve)
{
    // An empty function is stored as null, so users test only the pointer.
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
    D().cv.notify_all();
}

void Shutdown()
{
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> lk(D().m);
        D().shutdown = true;
        // Swapped out under the lock and finished outside it: every waiting synchronous caller is
        // released with false.
        dropped.swap(D().queue);
    }
    for (Item& item : dropped) Finish(item, false);
    D().cv.notify_all();
}

} // namespace MainThread
