/*
 * Keeps the handlers the screens install and calls them under one mutex, copying each handler
 * under the lock and calling it after the lock is released. Confirm runs its handler on the main
 * thread through RunOnMainSync. Start notices are held until ShowStartNotices sets the shown flag,
 * and later ones are told at once.
 */
#include "uUIHooks.h"

#include "uMainThread.h"
#include "uQLog.h"

#include <mutex>
#include <vector>

namespace UIHooks {
namespace {
std::mutex gMutex;
TConfirmHandler gConfirm;
TToastHandler gToast;
std::vector<TNoticeText> gNotices; // kept until ShowStartNotices
bool gNoticesShown = false;

void Tell(const TNoticeText& text)
{
    // The text function runs only here, so the text is in the language chosen by then.
    const QString t = text ? text() : QString();
    if (t.isEmpty()) return;
    PostLog(llMessage, QStringLiteral("提示：") + t);
    Toast(t);
}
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
    // Stays 2 (Cancel) when RunOnMainSync drops the step, for example after MainThread::Shutdown.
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

void StartNotice(TNoticeText text)
{
    {
        std::lock_guard<std::mutex> lk(gMutex);
        if (!gNoticesShown) {
            gNotices.push_back(std::move(text));
            return;
        }
    }
    // Called after the lock is released, because Toast locks the same non-recursive gMutex.
    Tell(text);
}

void ShowStartNotices()
{
    std::vector<TNoticeText> notices;
    {
        std::lock_guard<std::mutex> lk(gMutex);
        gNoticesShown = true;
        notices.swap(gNotices);
    }
    for (const TNoticeText& n : notices) Tell(n);
}

void ResetStartNotices()
{
    std::lock_guard<std::mutex> lk(gMutex);
    gNotices.clear();
    gNoticesShown = false;
}

} // namespace UIHooks
