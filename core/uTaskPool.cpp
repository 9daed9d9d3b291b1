#include "uTaskPool.h"

#include "uMainThread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace {

constexpr auto kIdleExit = std::chrono::seconds(20);

struct Pool {
    std::mutex m;
    std::condition_variable cv;     // work queued
    std::condition_variable doneCv; // a task ended
    std::deque<std::shared_ptr<TTaskState>> queue;
    int threads = 0;
    int idle = 0;
    int running = 0;
};

Pool& P()
{
    static Pool* p = new Pool; // never destroyed: detached threads may still use it
    return *p;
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
        if (p.queue.empty()) {
            ++p.idle;
            bool got = p.cv.wait_for(lk, kIdleExit, [&] { return !p.queue.empty(); });
            --p.idle;
            if (!got) {
                --p.threads;
                return;
            }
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
    bool spawn = false;
    {
        std::lock_guard<std::mutex> lk(p.m);
        p.queue.push_back(s);
        // Every queued task must find a thread that is not busy.
        if (p.idle < int(p.queue.size())) {
            ++p.threads;
            spawn = true;
        }
    }
    p.cv.notify_one();
    if (spawn) std::thread(WorkerLoop).detach();
    return TTask(s);
}

bool CurrentCancelled()
{
    return tCurrent && tCurrent->cancelled.load();
}

int ThreadCount()
{
    std::lock_guard<std::mutex> lk(P().m);
    return P().threads;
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

} // namespace TaskPool
