#pragma once
// The process-wide task pool.
//
// A task that is started never waits for a free thread: when every pool thread is busy
// (for example blocked in a wait for another task) a new thread is started, so nested
// waits cannot starve the pool, even on a machine with one or two cores. Idle threads
// end after a while; every thread is joined, by a later Run or by Shutdown.
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class TTaskState;

enum class TTaskStatus { Created, Running, Completed, Exception, Canceled };

// Handle of one task (reference-counted, copyable). A default handle is empty.
class TTask {
public:
    TTask() = default;
    explicit TTask(std::shared_ptr<TTaskState> s) : m_state(std::move(s)) {}

    bool IsValid() const { return bool(m_state); }
    TTaskStatus Status() const;
    bool Finished() const;
    // Asks the task to stop: it sees Cancelled() true; a task that has not started yet
    // is not run at all.
    void Cancel();
    bool Cancelled() const;
    // Waits until the task has ended; timeoutMs < 0 waits for ever. On the main thread
    // the wait keeps serving queued main-thread calls. Returns whether it ended.
    bool Wait(int timeoutMs = -1) const;
    // The message of an exception the task raised (empty when none).
    QString ErrorMessage() const;

private:
    std::shared_ptr<TTaskState> m_state;
};

namespace TaskPool {

// Runs work on a pool thread. The work may ask TaskPool::CurrentCancelled().
TTask Run(std::function<void()> work);

// True inside a pool task whose handle was cancelled.
bool CurrentCancelled();

// Number of pool threads (busy and idle) right now.
int ThreadCount();

// Waits for every running task to end (used at shut-down and in tests).
bool WaitIdle(int timeoutMs);

// Ends the pool's threads: the idle ones at once, the busy ones when the queue is done
// (on the main thread its queued steps are served meanwhile), then joins every thread
// that has ended. Returns whether no pool thread is left; one still running a task
// after timeoutMs (< 0: no limit) goes on, and a later Run or Shutdown joins it. The
// pool stays usable. Not from a pool task.
bool Shutdown(int timeoutMs);

} // namespace TaskPool

class TTaskState {
public:
    std::function<void()> work;
    std::atomic<TTaskStatus> status{TTaskStatus::Created};
    std::atomic<bool> cancelled{false};
    QString error;
};
