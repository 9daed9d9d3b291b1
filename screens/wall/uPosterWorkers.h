#pragma once
// Workers for the poster wall's picture jobs.
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

// Workers for poster jobs: at most a few run at once, the most recent job first, and a
// job whose key is already queued or running is not queued again.
class TPosterWorkers {
public:
    explicit TPosterWorkers(int maxWorkers = 4, size_t maxQueued = 512);
    ~TPosterWorkers();
    // False when a job with this key is already queued or running.
    bool Submit(const QString& key, std::function<void()> job);
    // A job that tells whether it did its work. Asked for again while a job of its key
    // runs, it is queued once that job ends without having done its work (and dropped
    // when that job did it). False when a job with this key is already queued or running.
    bool SubmitUntilDone(const QString& key, std::function<bool()> job);
    // Drops the queued jobs (running ones finish).
    void Clear();
    // Drops the queued jobs, takes no more and waits for the running ones (any thread
    // but a worker; timeoutMs < 0: no limit). On the main thread the wait serves
    // main-thread steps.
    void Stop(int timeoutMs);
    bool Busy(const QString& key) const;
    int Pending() const;

private:
    struct State;
    static void Work(const std::shared_ptr<State>& s);
    std::shared_ptr<State> S;
};
