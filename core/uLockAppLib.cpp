#include "uLockAppLib.h"

#include "uProType.h"
#include "uQLog.h"

#include <stdexcept>
#include <vector>

namespace {

std::vector<TLockSignalEvent>& LockSignalEvents()
{
    static std::vector<TLockSignalEvent> list;
    return list;
}

// Calls every listener, in list order, with the count taken once at the start. A
// listener that removes entries makes the walk reach past the end of the changed list;
// that ends the broadcast with an error, as any exception of a listener does.
void Broadcast(bool lock)
{
    auto& list = LockSignalEvents();
    const size_t count = list.size();
    for (size_t i = 0; i < count; ++i) {
        if (i >= list.size())
            throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
        const TLockSignalEvent entry = list[i]; // a copy: the listener may change the list
        if (entry.Callable()) entry(nullptr, lock);
    }
}

QString ErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace

void AddLockSignalEvent(const TLockSignalEvent& handler)
{
    LockSignalEvents().push_back(handler);
}

void RemoveLockSignalEvent(const TLockSignalEvent& handler)
{
    auto& list = LockSignalEvents();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == handler) {
            list.erase(it);
            return;
        }
    }
}

void ExecLockApp()
{
    if (TestingConnection || AppLocked || OfflineMode) return;
    AppLocked = true;
    try {
        Broadcast(true);
    } catch (const std::exception& e) {
        PostLogFmt(llError, "ExecLockApp: %s", qUtf8Printable(ErrorText(e)));
    } catch (...) {
        PostLog(llError, QStringLiteral("ExecLockApp: unknown error"));
    }
}

void UnLockApp()
{
    if (!AppLocked) return;
    try {
        Broadcast(false);
        AppLocked = false;
    } catch (const std::exception& e) {
        PostLogFmt(llError, "UnLockApp: %s", qUtf8Printable(ErrorText(e)));
    } catch (...) {
        PostLog(llError, QStringLiteral("UnLockApp: unknown error"));
    }
}

int LockSignalEventCount()
{
    return int(LockSignalEvents().size());
}

void LockAppStartup()
{
    LockSignalEvents().clear();
}

void LockAppShutdown()
{
    LockSignalEvents().clear();
}
