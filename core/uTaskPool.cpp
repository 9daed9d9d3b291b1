#include "uTaskPool.h"

#include "uMainThread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr auto kIdleExit = std::chrono::seconds(20);

struct Pool {
    std::mutex m;
    std::condition_variable cv;     // work queued
    std::condition_variable doneCv; // a task ended
    std::deque<std::shared_ptr<TTaskState>> queue;
    std::map<std::thread::id, std::thread> live; // every pool thread that has not ended
    std::vector<std::thread> ended;              // ended, still to be joined
    int idle = 0;
    int running = 0;
    int stopping = 0; // Shutdown calls in progress: idle threads end instead of waiting
};

Pool& P()
{
    // Never destroyed: a thread still running a task when Shutdown gave up uses it.
    static Pool* p = new Pool;
    return *p;
}

// With the lock held: the calling thread leaves the pool; it is joined by the next Run
// or Shutdown.
void Retire(Pool& p)
{
    auto it = p.live.find(std::this_thread::get_id());
    if (it != p.live.end()) {
        p.ended.push_back(std::move(it->second));
        p.live.erase(it);
    }
    p.doneCv.notify_all();
}

void JoinAll(std::vector<std::thread>& threads)
{
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
}

thread_local TTaskState* tCurrent = nullptr;

void Execute(const std::shared_ptr<TTaskState>& s)
{
    if (s->cancelled.load()) {
        s->status = TTaskStatus::Canceled;
        return;
    }
    s->status = TTaskStatus::Running;
    tCurrent = s.get();
    TTaskStatus end = TTaskStatus::Completed;
    try {
        s->work();
    } catch (const std::exception& e) {
        s->error = QString::fromUtf8(e.what());
        end = TTaskStatus::Exception;
    } catch (...) {
        s->error = QStringLiteral("unknown exception");
        end = TTaskStatus::Exception;
    }
    tCurrent = nullptr;
    s->work = nullptr; // drop captured state as soon as the task is done
    s->status = end;
}

void WorkerLoop()
{
    Pool& p = P();
    std::unique_lock<std::mutex> lk(p.m);
    for (;;) {
        if (p.queue.empty() && p.stopping == 0) {
            ++p.idle;
            p.cv.wait_for(lk, kIdleExit, [&] { return !p.queue.empty() || p.stopping > 0; });
            --p.idle;
        }
        // Idle for a while, or the pool is being shut down and nothing is left to do.
        if (p.queue.empty()) {
            Retire(p);
            return;
        }
        auto s = std::move(p.queue.front());
        p.queue.pop_front();
        ++p.running;
        lk.unlock();
        Execute(s);
        lk.lock();
        --p.running;
        p.doneCv.notify_all();
    }
}

} // namespace

TTaskStatus TTask::Status() const
{
    return m_state ? m_state->status.load() : TTaskStatus::Created;
}

bool TTask::Finished() const
{
    if (!m_state) return true;
    const TTaskStatus s = m_state->status.load();
    return s == TTaskStatus::Completed || s == TTaskStatus::Exception || s == TTaskStatus::Canceled;
}

void TTask::Cancel()
{
    if (m_state) m_state->cancelled = true;
}

bool TTask::Cancelled() const
{
    return m_state && m_state->cancelled.load();
}

bool TTask::Wait(int timeoutMs) const
{
    if (!m_state) return true;
    if (MainThread::IsMainThread())
        return MainThread::WaitOnMain([this] { return Finished(); }, timeoutMs);
    Pool& p = P();
    std::unique_lock<std::mutex> lk(p.m);
    auto pred = [this] { return Finished(); };
    if (timeoutMs < 0) {
        p.doneCv.wait(lk, pred);
        return true;
    }
    return p.doneCv.wait_for(lk, std::chrono::milliseconds(timeoutMs), pred);
}

QString TTask::ErrorMessage() const
{
    return (m_state && Finished()) ? m_state->error : QString();
}

namespace TaskPool {

TTask Run(std::function<void()> work)
{
    auto s = std::make_shared<TTaskState>();
    s->work = std::move(work);
    Pool& p = P();
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lk(p.m);
        p.queue.push_back(s);
        // Every queued task must find a thread that is not busy. The new thread waits
        // for this lock, so it is listed before it can end.
        if (p.idle < int(p.queue.size())) {
            std::thread t(WorkerLoop);
            const std::thread::id id = t.get_id();
            p.live.emplace(id, std::move(t));
        }
        ended.swap(p.ended);
    }
    p.cv.notify_one();
    JoinAll(ended);
    return TTask(s);
}

bool CurrentCancelled()
{
    return tCurrent && tCurrent->cancelled.load();
}

int ThreadCount()
{
    std::lock_guard<std::mutex> lk(P().m);
    return int(P().live.size());
}

bool WaitIdle(int timeoutMs)
{
    auto idle = [] {
        std::lock_guard<std::mutex> lk(P().m);
        return P().queue.empty() && P().running == 0;
    };
    if (MainThread::IsMainThread()) return MainThread::WaitOnMain(idle, timeoutMs);
    Pool& p = P();
    std::unique_lock<std::mutex> lk(p.m);
    return p.doneCv.wait_for(lk, std::chrono::milliseconds(timeoutMs < 0 ? 1 << 30 : timeoutMs),
                             [&] { return p.queue.empty() && p.running == 0; });
}

bool Shutdown(int timeoutMs)
{
    Pool& p = P();
    {
        std::lock_guard<std::mutex> lk(p.m);
        ++p.stopping;
    }
    p.cv.notify_all();
    auto noneLeft = [&p] {
        std::lock_guard<std::mutex> lk(p.m);
        return p.live.empty();
    };
    bool done;
    if (MainThread::IsMainThread()) {
        done = MainThread::WaitOnMain(noneLeft, timeoutMs);
    } else {
        std::unique_lock<std::mutex> lk(p.m);
        done = p.doneCv.wait_for(lk, std::chrono::milliseconds(timeoutMs < 0 ? 1 << 30 : timeoutMs),
                                 [&p] { return p.live.empty(); });
    }
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lk(p.m);
        --p.stopping;
        ended.swap(p.ended);
    }
    JoinAll(ended);
    return done;
}

} // namespace TaskPool
