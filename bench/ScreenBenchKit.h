#pragma once
// What the screens' benchmarks share: waiting on the main thread while its queues and
// Qt's events are served (without spinning, so the CPU figures stay the client's), and
// the paint counter of the tests.
#include "PaintCounter.h"
#include "uMainThread.h"

#include <functional>

namespace ScreenBench {

// Serves the main thread until pred() holds or timeoutMs passed (< 0: no limit).
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    return WaitOnMain(pred, timeoutMs, true);
}

// Serves the main thread for ms.
inline void Serve(int ms)
{
    WaitUntil([] { return false; }, ms);
}

} // namespace ScreenBench
