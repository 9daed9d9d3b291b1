#pragma once
// The process's one main-thread dispatcher: calls onto the main (GUI) thread from any
// other thread, for the core services and the playback engine alike. It needs only Qt
// Core, so every library can link it.
//
// RunOnMainQueued: the step is queued and the caller goes on.
// RunOnMainSync:   the caller waits until the step has run; runs inline on the main thread.
// Both go through one FIFO queue, so a thread's queued steps run before its later
// synchronous steps.
//
// WaitOnMain: the main thread waits for something another thread does while it keeps
// serving the queue above, so a thread blocked in RunOnMainSync can never deadlock the
// wait.
#include <atomic>
#include <functional>

namespace MainThread {

bool IsMainThread();

void RunOnMainQueued(std::function<void()> step);

// Returns false when the step was not run: the dispatcher was shut down, or abort (when
// given) was set before the step began. A step that has not begun is dropped as soon as
// abort is set; WakeSyncWaiters makes the waiting callers look at their flags at once.
// On the main thread the steps queued so far run first, then the step itself.
bool RunOnMainSync(const std::function<void()>& step, const std::atomic<bool>* abort = nullptr);

// Wakes every thread waiting in RunOnMainSync so that it looks at its abort flag again.
void WakeSyncWaiters();

// Runs every step queued so far (main thread only); returns how many ran.
int ServeQueued();

// Main thread: serves queued steps (and, when pumpEvents, Qt's posted events) until done()
// is true or timeoutMs passes (timeoutMs < 0: no limit). Other threads simply wait.
// Returns done().
bool WaitOnMain(const std::function<bool()>& done, int timeoutMs, bool pumpEvents = false);

// After this, queued steps are dropped and synchronous calls return false at once.
// Used at the very end of the process, when no main loop will run again.
void Shutdown();

} // namespace MainThread

using MainThread::RunOnMainQueued;
using MainThread::RunOnMainSync;
using MainThread::WaitOnMain;
