/*
 * Runs keyed jobs on pool threads, the newest first, with caps on waiting jobs and on live worker
 * loops. Submit wraps a plain job as one that always reports done and hands it to SubmitUntilDone.
 * SubmitUntilDone queues under the shared State lock and starts a worker loop when fewer than
 * maxWorkers run. Each loop takes the front job, runs it outside the lock, then queues the key's
 * re-ask if that job reported its work undone. State is shared with every loop, so it stays alive
 * while they run, and Stop waits for running to reach zero.
 */
#include "uPosterWorkers.h"

#include "uMainThread.h"
#include "uTaskPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <QHash>
#include <unordered_map>
#include <unordered_set>

struct TPosterWorkers::State {
    std::mutex m;
    std::condition_variable idle;
    using Job = std::function<bool()>;
    std::deque<std::pair<QString, Job>> queue; // newest first
    std::unordered_set<QString> queued;        // keys of the queue
    std::unordered_set<QString> runningKeys;
    // Asked for while a job of the key ran: queued when that job ends with its work undone.
    std::unordered_map<QString, Job> askedAgain;
    // Raised in SubmitUntilDone before a loop is started and lowered by that loop as it exits, so
    // it counts live loops rather than jobs.
    int running = 0; // worker threads
    int maxWorkers = 4;
    size_t maxQueued = 512;
    bool stopped = false;
};

TPosterWorkers::TPosterWorkers(int maxWorkers, size_t maxQueued) : S(std::make_shared<State>())
{
    S->maxWorkers = std::max(1, maxWorkers);
    S->maxQueued = std::max<size_t>(1, maxQueued);
}

TPosterWorkers::~TPosterWorkers()
{
    Clear();
}

bool TPosterWorkers::Submit(const QString& key, std::function<void()> job)
{
    // Returning true counts the job as done, so a re-ask made for its key while it ran is dropped.
    return SubmitUntilDone(key, [job = std::move(job)] {
        if (job) job();
        return true;
    });
}

bool TPosterWorkers::SubmitUntilDone(const QString& key, std::function<bool()> job)
{
    bool spawn = false;
    {
        std::lock_guard<std::mutex> lk(S->m);
        if (S->stopped || S->queued.count(key)) return false;
        if (S->runningKeys.count(key)) {
            // Only the latest re-ask per key is kept; an earlier one is overwritten.
            S->askedAgain[key] = std::move(job);
            return false;
        }
        S->queued.insert(key);
        S->queue.emplace_front(key, std::move(job));
        // The oldest jobs go first when too many wait: their rows have long scrolled away
        // and are asked for again when painted again.
        while (S->queue.size() > S->maxQueued) {
            S->queued.erase(S->queue.back().first);
            S->queue.pop_back();
        }
        // Decided under the lock so live loops never exceed maxWorkers; the pool call itself is
        // made after the lock is released.
        if (S->running < S->maxWorkers) {
            ++S->running;
            spawn = true;
        }
    }
    if (spawn) {
        std::shared_ptr<State> s = S;
        TaskPool::Run([s] { Work(s); });
    }
    return true;
}

void TPosterWorkers::Work(const std::shared_ptr<State>& s)
{
    for (;;) {
        std::pair<QString, State::Job> item;
        {
            std::lock_guard<std::mutex> lk(s->m);
            // Lowering running under the same lock as the empty test means a later Submit sees the
            // lower count and starts a loop, so no queued job is left without a worker.
            if (s->queue.empty() || s->stopped) {
                --s->running;
                s->idle.notify_all();
                return;
            }
            item = std::move(s->queue.front());
            s->queue.pop_front();
            s->queued.erase(item.first);
            s->runningKeys.insert(item.first);
        }
        bool done = true;
        try {
            if (item.second) done = item.second();
        } catch (...) {
            // A poster job that fails leaves its poster as it is.
        }
        std::lock_guard<std::mutex> lk(s->m);
        s->runningKeys.erase(item.first);
        auto again = s->askedAgain.find(item.first);
        if (again == s->askedAgain.end()) continue;
        if (!done && !s->stopped) {
            s->queued.insert(item.first);
            // Put at the front, so the key's retry runs next.
            s->queue.emplace_front(item.first, std::move(again->second));
        }
        s->askedAgain.erase(again);
    }
}

void TPosterWorkers::Clear()
{
    std::lock_guard<std::mutex> lk(S->m);
    S->queue.clear();
    S->queued.clear();
    S->askedAgain.clear();
}

void TPosterWorkers::Stop(int timeoutMs)
{
    std::unique_lock<std::mutex> lk(S->m);
    S->stopped = true;
    S->queue.clear();
    S->queued.clear();
    S->askedAgain.clear();
    if (MainThread::IsMainThread()) {
        // Released before waiting so the worker loops can take the lock to finish.
        lk.unlock();
        std::shared_ptr<State> s = S;
        WaitOnMain(
            [s] {
                std::lock_guard<std::mutex> g(s->m);
                return s->running == 0;
            },
            timeoutMs);
        return;
    }
    if (timeoutMs < 0)
        S->idle.wait(lk, [this] { return S->running == 0; });
    else
        S->idle.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return S->running == 0; });
}

bool TPosterWorkers::Busy(const QString& key) const
{
    std::lock_guard<std::mutex> lk(S->m);
    return S->queued.count(key) != 0 || S->runningKeys.count(key) != 0;
}

int TPosterWorkers::Pending() const
{
    std::lock_guard<std::mutex> lk(S->m);
    // Waiting jobs plus live loops: zero only when nothing is queued and every loop has exited.
    return int(S->queue.size()) + S->running;
}
