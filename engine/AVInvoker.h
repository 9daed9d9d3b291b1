#pragma once
// The engine's calls onto the Qt main thread: a thin layer on the process's main-thread
// dispatcher (uMainThread.h), whose queue and waits it shares with the rest of the
// program, so every main-thread wait serves the engine's steps and the engine's waits
// serve everyone else's.
//
// RunSync: the calling thread waits until the step ran on the main thread (inline when
//          called on the main thread). With an abort flag, a step that has not started
//          yet is dropped as soon as the flag is set (WakeWaiters re-checks the flags).
//          The owner is what CurrentSyncOwner gives while the step runs.
#include "uMainThread.h"

#include <atomic>
#include <functional>

namespace AVInvoker {

// The main thread of the running application (false while there is none).
bool IsMainThread();

// Returns true when the step ran, false when it was dropped (abort set, no application).
bool RunSync(const std::function<void()>& step, const std::atomic<bool>* abort = nullptr,
             const void* owner = nullptr);

// Wakes every thread waiting in RunSync so that it re-checks its abort flag.
void WakeWaiters();

// The owner passed to the RunSync step running now on the main thread (nullptr: none).
// Lets a component see that it is being called from inside one of its own steps.
const void* CurrentSyncOwner();

} // namespace AVInvoker
