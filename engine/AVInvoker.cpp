#include "AVInvoker.h"

#include <QCoreApplication>

namespace AVInvoker {
namespace {

thread_local const void* tCurrentOwner = nullptr;

// Names the owner of the step running on this thread for as long as it runs.
class TOwnerScope {
public:
    explicit TOwnerScope(const void* owner) : FSaved(tCurrentOwner) { tCurrentOwner = owner; }
    ~TOwnerScope() { tCurrentOwner = FSaved; }
    TOwnerScope(const TOwnerScope&) = delete;
    TOwnerScope& operator=(const TOwnerScope&) = delete;

private:
    const void* FSaved;
};

} // namespace

bool IsMainThread()
{
    return QCoreApplication::instance() && MainThread::IsMainThread();
}

bool RunSync(const std::function<void()>& step, const std::atomic<bool>* abort, const void* owner)
{
    if (abort && abort->load()) return false;
    if (IsMainThread()) {
        // The caller's own failure stays the caller's.
        TOwnerScope scope(owner);
        step();
        return true;
    }
    if (!QCoreApplication::instance()) return false;
    const std::function<void()> owned = [&step, owner] {
        TOwnerScope scope(owner);
        step();
    };
    return MainThread::RunOnMainSync(owned, abort);
}

void WakeWaiters() { MainThread::WakeSyncWaiters(); }

const void* CurrentSyncOwner() { return tCurrentOwner; }

} // namespace AVInvoker
