// The lock signal: its states, the listener list and listeners that throw or change the list.
#include "uLockAppLib.h"

#include "TestEnv.h"
#include "uProType.h"
#include "uQLog.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Test listener that records every lock value it is told, then runs an optional action. Tests use
// the action to throw, to record the order of calls, or to change the listener list in the middle
// of a broadcast.
class Listener : public QObject {
public:
    void OnLock(QObject* sender, bool lock)
    {
        // The broadcasts in these tests are expected to pass a null sender.
        EXPECT_EQ(sender, nullptr);
        calls.push_back(lock);
        // The action runs after the value is recorded, so a listener that throws still shows up in
        // calls.
        if (action) action();
    }
    // Each call binds a new event to this object and OnLock. The tests rely on two such binds
    // comparing equal, so that Remove finds an entry that was added earlier.
    TLockSignalEvent Event() { return TLockSignalEvent::Bind(this, &Listener::OnLock); }
    std::vector<bool> calls;
    std::function<void()> action;
};

// Returns the lines of the log file that contain text. Splitting on '\n' leaves any '\r' at the
// end of a line, which does not affect contains().
QStringList LogLines(const QString& text)
{
    QStringList out;
    for (const QString& l : QString::fromUtf8(TestEnv::ReadFile(QLog::FileName())).split('\n'))
        if (l.contains(text)) out << l;
    return out;
}

class LockTest : public ::testing::Test {
protected:
    // Every test starts unlocked and online, with the log file set, so no row or check depends on
    // what an earlier test left behind.
    void SetUp() override
    {
        InitAppPaths();
        SetupLogFile(DataPath + "Log/TarvexClient.log");
        LockAppStartup();
        AppLocked = false;
        TestingConnection = false;
        OfflineMode = false;
    }
    void TearDown() override { LockAppShutdown(); }
};

} // namespace

TEST_F(LockTest, StateTable)
{
    // Each row gives a starting state, which call is made, what the listener should be told and
    // the state afterwards.
    struct Row {
        const char* name;
        bool locked, testing, offline;
        bool exec; // ExecLockApp, else UnLockApp
        std::vector<bool> told;
        bool lockedAfter;
    };
    // Raising tells no one and leaves the app unlocked while the connection is being tested or the
    // app is offline, but lowering ignores both flags (last row). A call that does not change the
    // state tells no one.
    const std::vector<Row> rows = {
        {"unlocked, raise", false, false, false, true, {true}, true},
        {"unlocked, raise while testing the connection", false, true, false, true, {}, false},
        {"unlocked, raise while offline", false, false, true, true, {}, false},
        {"unlocked, lower", false, false, false, false, {}, false},
        {"locked, raise", true, false, false, true, {}, true},
        {"locked, lower", true, false, false, false, {false}, false},
        {"locked, lower while offline and testing", true, true, true, false, {false}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Listener l;
        AddLockSignalEvent(l.Event());
        AppLocked = r.locked;
        TestingConnection = r.testing;
        OfflineMode = r.offline;
        if (r.exec) ExecLockApp();
        else UnLockApp();
        EXPECT_EQ(l.calls, r.told);
        EXPECT_EQ(AppLocked.load(), r.lockedAfter);
        // Removing the listener after each row keeps the list empty between rows, and the count
        // check confirms it.
        RemoveLockSignalEvent(l.Event());
        EXPECT_EQ(LockSignalEventCount(), 0);
    }
}

TEST_F(LockTest, EveryListenerOncePerChangeInOrder)
{
    std::vector<int> order;
    Listener a, b;
    a.action = [&] { order.push_back(1); };
    b.action = [&] { order.push_back(2); };
    AddLockSignalEvent(a.Event());
    AddLockSignalEvent(b.Event());
    // The second raise and the second lowering repeat the current state, so each listener is told
    // exactly twice.
    ExecLockApp();
    ExecLockApp(); // already raised
    UnLockApp();
    UnLockApp(); // already lowered
    EXPECT_EQ(a.calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(b.calls, (std::vector<bool>{true, false}));
    // The shared vector shows a before b on both changes, which is the order in which they were
    // added.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(LockTest, DuplicatesAndUnknownListeners)
{
    Listener a, other;
    AddLockSignalEvent(a.Event());
    // Adding the same binding twice keeps two entries, which gives a count of 2 and two calls on
    // one change.
    AddLockSignalEvent(a.Event());
    RemoveLockSignalEvent(other.Event()); // never added
    auto free = [](QObject*, bool) {};
    // A free function bound without an object was never added either, so removing it changes
    // nothing.
    RemoveLockSignalEvent(TLockSignalEvent(+free));
    EXPECT_EQ(LockSignalEventCount(), 2);
    ExecLockApp();
    EXPECT_EQ(a.calls, (std::vector<bool>{true, true}));
    // Each removal takes out one of the two duplicate entries.
    RemoveLockSignalEvent(a.Event());
    EXPECT_EQ(LockSignalEventCount(), 1);
    RemoveLockSignalEvent(a.Event());
    EXPECT_EQ(LockSignalEventCount(), 0);
    // Same function, other object: not equal.
    EXPECT_FALSE(a.Event() == other.Event());
    EXPECT_TRUE(a.Event() == a.Event());
}

TEST_F(LockTest, ThrowingListenerEndsTheBroadcastAndIsLogged)
{
    Listener a, b;
    a.action = [] { throw std::runtime_error("boom"); };
    AddLockSignalEvent(a.Event());
    AddLockSignalEvent(b.Event());
    ExecLockApp();
    // The state is already raised when a throws. The exception ends the walk before b, and the
    // error is logged once, at ERROR level, prefixed with the call's name.
    EXPECT_TRUE(AppLocked.load());
    EXPECT_TRUE(b.calls.empty());
    EXPECT_EQ(LogLines("ExecLockApp: boom").size(), 1);
    EXPECT_TRUE(LogLines("ExecLockApp: boom").front().contains("[ERROR]"));

    // Lowering fails too: the signal stays raised, so the next lowering broadcasts again.
    UnLockApp();
    EXPECT_TRUE(AppLocked.load());
    EXPECT_EQ(LogLines("UnLockApp: boom").size(), 1);
    a.action = nullptr;
    // Now that a no longer throws, this lowering reaches both listeners: a has been told three
    // times and b only this once.
    UnLockApp();
    EXPECT_FALSE(AppLocked.load());
    EXPECT_EQ(a.calls, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(b.calls, (std::vector<bool>{false}));
}

TEST_F(LockTest, ListenerThatRemovesItselfOrIsGone)
{
    Listener a, b, c;
    // a removes itself on its first call, so the list gets shorter during the walk.
    a.action = [&] { RemoveLockSignalEvent(a.Event()); };
    AddLockSignalEvent(a.Event());
    AddLockSignalEvent(b.Event());
    AddLockSignalEvent(c.Event());
    // The walk keeps the count it took; the shortened list ends it with an error instead
    // of reading past its end.
    ExecLockApp();
    // After a is removed, b moves into a's slot and is skipped, and c, now at index 1, is told.
    // The walk then reaches index 2 of a list of two and logs the out-of-bounds error.
    EXPECT_TRUE(AppLocked.load());
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(c.calls.size(), 1u);
    EXPECT_EQ(LogLines("ExecLockApp: List index out of bounds").size(), 1);
    EXPECT_EQ(LockSignalEventCount(), 2);

    // A listener whose object is gone is skipped.
    auto gone = std::make_unique<Listener>();
    // gone's event is added, and the object is destroyed before the broadcast.
    AddLockSignalEvent(gone->Event());
    gone.reset();
    // The lowering reaches b and c and skips the destroyed listener.
    UnLockApp();
    EXPECT_FALSE(AppLocked.load());
    EXPECT_EQ(b.calls, (std::vector<bool>{false}));
    EXPECT_EQ(c.calls, (std::vector<bool>{true, false}));
}
