/*
 * Wraps a few C library calls and keeps a process-wide set of owners that need the machine awake.
 * UpdateSystemActivity and ReleaseSystemActivity move onto the main thread, where DoUpdate and
 * DoRelease edit one owner set in a state object that is never freed. Adding the first owner calls
 * Inhibit on the backend, and removing the last calls UnInhibit. The backend is the one given to
 * SetKeepAwakeBackend, or else a D-Bus one that keeps the screen saver's cookie and can hold back
 * an UnInhibit until the reply arrives.
 */
#include "cruntime.h"

#include "AVInvoker.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <set>

int cr_vsnprintf(char* buf, size_t size, const char* fmt, va_list args)
{
    return std::vsnprintf(buf, size, fmt, args);
}

void* cr_memcpy(void* dst, const void* src, size_t n) { return std::memcpy(dst, src, n); }

void* cr_memset(void* dst, int value, size_t n) { return std::memset(dst, value, n); }

int cr_sscanf(const char* str, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsscanf(str, fmt, ap);
    va_end(ap);
    return n;
}

namespace {

bool SessionBusAvailable()
{
    // A set bus address is taken as enough. Otherwise the bus socket under the runtime directory
    // must exist, so a machine without a session bus skips the call instead of trying to connect.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// org.freedesktop.ScreenSaver Inhibit/UnInhibit; the cookie comes back asynchronously, so
// an UnInhibit asked for before it arrived is sent when it does.
class TDBusKeepAwake : public IKeepAwake {
public:
    void Inhibit(const QString& reason) override
    {
        // An Inhibit while one is held or in flight sends nothing, but it cancels a waiting
        // release. So UnInhibit followed by Inhibit before the reply leaves the inhibit in place.
        if (FHeld || FPending) {
            FReleaseWhenReplied = false;
            return;
        }
        if (!SessionBusAvailable()) return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        QDBusMessage m = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
        m << QStringLiteral("TarvexClient") << reason;
        FPending = true;
        FReleaseWhenReplied = false;
        auto* w = new QDBusPendingCallWatcher(bus.asyncCall(m, 5000));
        // The watcher is the context object and deletes itself after the reply. An error reply
        // leaves FHeld false, so a later UnInhibit sends nothing.
        QObject::connect(w, &QDBusPendingCallWatcher::finished, w, [this](QDBusPendingCallWatcher* call) {
            QDBusPendingReply<uint> reply = *call;
            FPending = false;
            if (!reply.isError()) {
                FCookie = reply.value();
                FHeld = true;
                if (FReleaseWhenReplied) UnInhibit();
            }
            call->deleteLater();
        });
    }

    void UnInhibit() override
    {
        // The cookie is not known yet, so the reply handler sends the UnInhibit once it arrives.
        if (FPending) {
            FReleaseWhenReplied = true;
            return;
        }
        if (!FHeld) return;
        FHeld = false;
        QDBusMessage m = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
        m << FCookie;
        QDBusConnection::sessionBus().asyncCall(m, 5000);
    }

private:
    uint FCookie = 0;
    bool FHeld = false;
    bool FPending = false;
    bool FReleaseWhenReplied = false;
};

struct TKeepAwakeState {
    TDBusKeepAwake dbus;
    IKeepAwake* backend = nullptr;
    std::set<const void*> owners;
    IKeepAwake* Backend() { return backend ? backend : &dbus; }
};

TKeepAwakeState& State()
{
    static TKeepAwakeState* s = new TKeepAwakeState; // used until the very end of the process
    return *s;
}

void DoUpdate(const void* owner)
{
    auto& s = State();
    // Inserting an owner that is already present changes nothing, and only the step from empty to
    // one owner inhibits, so repeated reports from one owner send one Inhibit.
    const bool first = s.owners.empty();
    s.owners.insert(owner);
    if (first) s.Backend()->Inhibit(QStringLiteral("Playing a movie"));
}

void DoRelease(const void* owner)
{
    auto& s = State();
    // erase returns 0 for an unknown owner, so a second release of the same owner sends no second
    // UnInhibit.
    if (s.owners.erase(owner) && s.owners.empty()) s.Backend()->UnInhibit();
}

} // namespace

IKeepAwake* SetKeepAwakeBackend(IKeepAwake* backend)
{
    IKeepAwake* old = State().backend;
    State().backend = backend;
    return old;
}

void UpdateSystemActivity(const void* owner)
{
    if (AVInvoker::IsMainThread())
        DoUpdate(owner);
    else
        MainThread::RunOnMainQueued([owner] { DoUpdate(owner); });
}

void ReleaseSystemActivity(const void* owner)
{
    if (AVInvoker::IsMainThread())
        DoRelease(owner);
    else
        MainThread::RunOnMainQueued([owner] { DoRelease(owner); });
}

int SystemActivityOwners() { return static_cast<int>(State().owners.size()); }
