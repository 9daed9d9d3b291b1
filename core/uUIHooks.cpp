#include "uUIHooks.h"

#include "uMainThread.h"
#include "uQLog.h"

#include <mutex>

namespace UIHooks {
namespace {
std::mutex gMutex;
TConfirmHandler gConfirm;
TToastHandler gToast;
}

void SetConfirmHandler(TConfirmHandler handler)
{
    std::lock_guard<std::mutex> lk(gMutex);
    gConfirm = std::move(handler);
}

int Confirm(const QString& message)
{
    TConfirmHandler h;
    {
        std::lock_guard<std::mutex> lk(gMutex);
        h = gConfirm;
    }
    if (!h) return 2;
    int result = 2;
    RunOnMainSync([&] { result = h(message); });
    return result;
}

void SetToastHandler(TToastHandler handler)
{
    std::lock_guard<std::mutex> lk(gMutex);
    gToast = std::move(handler);
}

void Toast(const QString& text)
{
    TToastHandler h;
    {
        std::lock_guard<std::mutex> lk(gMutex);
        h = gToast;
    }
    if (!h) {
        PostLog(llMessage, text);
        return;
    }
    h(text);
}

} // namespace UIHooks
