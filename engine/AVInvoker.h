#pragma once
// Calls from the engine's threads onto the Qt main thread.
//
// RunSync:   the calling thread waits until the step ran on the main thread (inline when
//            called on the main thread). With an abort flag, a step that has not started
//            yet is dropped as soon as the flag is set (WakeWaiters re-checks the flags).
// RunQueued: the step runs later on the main thread; the caller goes on.
// WaitOnMain: waits for a condition; on the main thread it keeps running the steps that
//            engine threads post meanwhile, so a thread blocked in RunSync can never
//            deadlock the wait. On other threads it simply waits.
#include <atomic>
#include <functional>

namespace AVInvoker {

bool IsMainThread();

// Returns true when the step ran, false when it was dropped (abort set, no application).
bool RunSync(const std::function<void()>& step, const std::atomic<bool>* abort = nullptr,
             const void* owner = nullptr);

void RunQueued(std::function<void()> step);

// Main thread: runs the synchronous and queued steps posted so far; returns how many.
int ServePending();

// Waits until done() is true or timeoutMs passes (< 0: no limit); returns done().
bool WaitOnMain(const std::function<bool()>& done, int timeoutMs = -1);

// A second main-thread queue, kept by a library the engine does not link (the
// application's dispatcher), served by every WaitOnMain here: serve runs that queue's
// pending steps on the main thread and returns how many ran. nullptr unlinks.
void SetSecondQueue(std::function<int()> serve);

// Called after every step posted here (from any thread), so that the other queue's
// main-thread waits wake at once. nullptr unlinks.
void SetPostListener(std::function<void()> onPosted);

// Wakes a main-thread WaitOnMain so that it serves its queues now.
void WakeMainWait();

// Wakes every thread waiting in RunSync so that it re-checks its abort flag.
void WakeWaiters();

// The owner passed to the RunSync step running now on the main thread (nullptr: none).
// Lets a component see that it is being called from inside one of its own steps.
const void* CurrentSyncOwner();

} // namespace AVInvoker
