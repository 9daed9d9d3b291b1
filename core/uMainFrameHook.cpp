/*
 * One atomic pointer holds the registered frame, so any thread may read it.
 */
#include "uMainFrameHook.h"

#include <atomic>

namespace {
std::atomic<IMainFrameHook*> gMainFrame{nullptr};
}

void RegisterMainFrame(IMainFrameHook* frame)
{
    gMainFrame = frame;
}

void UnregisterMainFrame(IMainFrameHook* frame)
{
    IMainFrameHook* expected = frame;
    // Clears only while frame is still the registered one, so a newer registration stays.
    gMainFrame.compare_exchange_strong(expected, nullptr);
}

IMainFrameHook* RegisteredMainFrame()
{
    return gMainFrame.load();
}

bool MainFrameExists()
{
    return gMainFrame.load() != nullptr;
}
