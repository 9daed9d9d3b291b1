#pragma once
// The lock signal: a process-wide broadcast with two states, locked and unlocked.
//
// The heartbeat raises it when the server stops answering or refuses the client and
// lowers it when the server accepts the client again; the lock screen lowers it when the
// user dismisses it. Screens that must react register a listener.
//
// Main thread only: the list and the flags are not locked (the heartbeat calls the
// broadcasts through synchronous calls onto the main thread).
#include <QObject>
#include <QPointer>

#include <cstring>
#include <functional>
#include <type_traits>

// A listener: a function bound to an object, called with Sender (always no object) and
// Lock (true = locked). Two listeners are equal when both the function and the bound
// object are equal. A listener bound to a QObject is skipped once that object is gone.
class TLockSignalEvent {
public:
    using Fn = std::function<void(QObject* Sender, bool Lock)>;

    TLockSignalEvent() = default;
    // A free function (no bound object).
    TLockSignalEvent(void (*fn)(QObject*, bool))
        : m_fn(fn), m_function(reinterpret_cast<const void*>(fn)) {}
    // A function with an explicit identity: equal when target and key are equal.
    TLockSignalEvent(const void* target, const void* key, Fn fn)
        : m_fn(std::move(fn)), m_target(target), m_function(key) {}

    // obj->method(Sender, Lock)
    template <class T>
    static TLockSignalEvent Bind(T* obj, void (T::*method)(QObject*, bool))
    {
        TLockSignalEvent e;
        e.m_fn = [obj, method](QObject* s, bool l) { (obj->*method)(s, l); };
        e.m_target = obj;
        static_assert(sizeof(method) <= sizeof(e.m_methodKey));
        std::memcpy(e.m_methodKey, &method, sizeof(method));
        e.m_methodKeySize = sizeof(method);
        if constexpr (std::is_base_of_v<QObject, T>) {
            e.m_guard = obj;
            e.m_guarded = true;
        }
        return e;
    }

    explicit operator bool() const { return bool(m_fn); }
    // False for an empty entry or one whose QObject was destroyed.
    bool Callable() const { return bool(m_fn) && (!m_guarded || !m_guard.isNull()); }
    void operator()(QObject* sender, bool lock) const { m_fn(sender, lock); }

    bool operator==(const TLockSignalEvent& o) const
    {
        return m_target == o.m_target && m_function == o.m_function && m_methodKeySize == o.m_methodKeySize &&
               std::memcmp(m_methodKey, o.m_methodKey, m_methodKeySize) == 0;
    }

private:
    Fn m_fn;
    const void* m_target = nullptr;
    const void* m_function = nullptr;
    unsigned char m_methodKey[2 * sizeof(void*)] = {};
    size_t m_methodKeySize = 0;
    QPointer<QObject> m_guard;
    bool m_guarded = false;
};

// Appends a listener (the same one may stand in the list more than once).
void AddLockSignalEvent(const TLockSignalEvent& handler);
// Removes the first entry equal to handler; nothing when there is none.
void RemoveLockSignalEvent(const TLockSignalEvent& handler);
// Raises the lock signal: nothing while TestingConnection, AppLocked or OfflineMode is
// set; otherwise AppLocked := true and every listener is told Lock = true.
void ExecLockApp();
// Lowers the lock signal: nothing while AppLocked is false; otherwise every listener is
// told Lock = false, then AppLocked := false.
void UnLockApp();

// Number of registered entries (tests and diagnostics).
int LockSignalEventCount();
// The module's start-up and shut-down: the list is created empty / emptied.
void LockAppStartup();
void LockAppShutdown();
