#pragma once
// Calls onto the main (GUI) thread from worker threads.
//
// RunOnMainQueued: the step is queued and the caller goes on.
// RunOnMainSync:   the caller waits until the step has run; runs inline on the main thread.
// Both go through one FIFO queue, so a task's queued steps run before its later
// synchronous steps.
//
// WaitOnMain: the main thread waits for something a worker does while it keeps serving
// the queue above, so a worker blocked in RunOnMainSync can never deadlock the wait.
#include <functional>

namespace MainThread {

bool IsMainThread();

void RunOnMainQueued(std::function<void()> step);

// Returns false when the step was not run because the dispatcher was shut down.
bool RunOnMainSync(const std::function<void()>& step);

// Runs every step queued so far (main thread only); returns how many ran.
int ServeQueued();

// Main thread only: serves queued steps (and, when pumpEvents, Qt's posted events) until
// done() is true or timeoutMs passes (timeoutMs < 0: no limit). Returns done().
bool WaitOnMain(const std::function<bool()>& done, int timeoutMs, bool pumpEvents = false);

// A second main-thread queue, kept by a library that does not link this one (the
// engine's invoker), served by every wait here: serve runs that queue's pending steps on
// the main thread and returns how many ran. Pass nullptr to unlink.
void SetSecondQueue(std::function<int()> serve);

// Called after every step posted here (from any thread), so that the other queue's
// main-thread waits wake at once. Pass nullptr to unlink.
void SetPostListener(std::function<void()> onPosted);

// Wakes a main-thread WaitOnMain so that it serves its queues now.
void WakeMainWait();

// After this, queued steps are dropped and synchronous calls return false at once.
// Used at the very end of the process, when no main loop will run again.
void Shutdown();

} // namespace MainThread

using MainThread::RunOnMainQueued;
using MainThread::RunOnMainSync;
using MainThread::WaitOnMain;
