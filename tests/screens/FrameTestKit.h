/*
 * Test probes that record frame lifecycle hooks in a shared HookLog as "<name>.<hook>" strings, so
 * tests can count hooks and compare their order by index. Probe returns a factory that builds a
 * TProbeFrame on the given parent and holds the log by reference, so the log must outlive every
 * frame it makes. TCountingWindow adds close counting, optional close refusal and key recording to
 * a QWidget or QMainWindow. Settle, WaitFor and ShowWindow pump the event loop, deferred deletions
 * included, before a test checks anything.
 */
#pragma once
// Probe frames and windows shared by the screen service tests.
#include "uFrameView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMainWindow>
#include <QThread>
#include <QWidget>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace Kit {

// Hook calls of all probes, as "<name>.<hook>".
struct HookLog {
    std::vector<std::string> entries;
    void Add(const QString& name, const char* hook) { entries.push_back(name.toStdString() + "." + hook); }
    int Count(const std::string& entry) const { return int(std::count(entries.begin(), entries.end(), entry)); }
    int IndexOf(const std::string& entry) const
    {
        auto it = std::find(entries.begin(), entries.end(), entry);
        // Gives -1 when the entry was never logged, else its first position, so comparing two
        // results shows which hook ran first.
        return it == entries.end() ? -1 : int(it - entries.begin());
    }
};

class TProbeFrame : public TFrameView {
public:
    TProbeFrame(QWidget* parent, HookLog* log, const QString& name) : TFrameView(parent), FLog(log), FName(name) {}

    bool CanFree = true;
    bool CanEscape = true;    // false: the escape hook answers no, like the poster wall
    bool EatsEscape = false;  // its key hook uses Escape itself, like a page in full screen
    int EatenEscapes = 0;

protected:
    void DoCreate() override { FLog->Add(FName, "Create"); TFrameView::DoCreate(); }
    void DoShow() override { FLog->Add(FName, "Show"); TFrameView::DoShow(); }
    void DoHide() override { FLog->Add(FName, "Hide"); TFrameView::DoHide(); }
    void DoFinish() override { FLog->Add(FName, "Finish"); TFrameView::DoFinish(); }
    // Answers from CanFree alone without asking the base, and logs every time it is asked.
    bool DoCanFree() override { FLog->Add(FName, "CanFree"); return CanFree; }
    // Escape is allowed only when both CanEscape and the base allow it.
    bool DoCanEscape() override { return CanEscape && TFrameView::DoCanEscape(); }
    void DialogKey(int& Key, Qt::KeyboardModifiers Shift) override
    {
        if (EatsEscape && Key == Qt::Key_Escape) {
            ++EatenEscapes;
            // Zeroing Key before the base call hides this Escape from the base handler.
            Key = 0;
        }
        TFrameView::DialogKey(Key, Shift);
    }
    void DoFree() override { FLog->Add(FName, "Free"); TFrameView::DoFree(); }

private:
    HookLog* FLog;
    QString FName;
};

inline TFrameFactory Probe(HookLog& log, const QString& name, std::function<void(TProbeFrame*)> setup = {})
{
    // The log is captured by reference, while name and setup are copied into the factory.
    return [&log, name, setup](QWidget* parent) -> TFrameView* {
        auto* f = new TProbeFrame(parent, &log, name);
        if (setup) setup(f);
        return f;
    };
}

// A window that counts its close requests and the keys that reach it.
template <class Base>
class TCountingWindow : public Base {
public:
    TCountingWindow() { this->resize(1000, 700); }
    int Closes = 0;
    bool RefuseClose = false;
    std::vector<int> Keys;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        ++Closes;
        if (RefuseClose)
            e->ignore();
        else
            e->accept();
    }
    void keyPressEvent(QKeyEvent* e) override { Keys.push_back(e->key()); }
};
using TTestWindow = TCountingWindow<QWidget>;
using TTestMainWindow = TCountingWindow<QMainWindow>;

// Serves events, deferred deletions included.
inline void Settle(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        // Each round explicitly sends deferred deletions as well as processing events.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        // Returns false on timeout without settling; on success, Settle serves what became pending
        // once pred turned true.
        if (t.elapsed() > timeoutMs) return false;
        QTest::qWait(5);
    }
    Settle();
    return true;
}

inline void ShowWindow(QWidget& w)
{
    w.show();
    w.activateWindow();
    (void)QTest::qWaitForWindowExposed(&w);
    Settle();
}

} // namespace Kit
