#pragma once
// Pointer moves over a screen's buttons, as a user makes them (through the window, so
// the widgets hear enter and leave).
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCursor>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace ScreensTest {

// The point of the window at the centre of w.
inline QPoint CentreInWindow(QWidget* w)
{
    return w->mapTo(w->window(), w->rect().center());
}

// The pointer moves to the point p of w's window and clicks there, through the window:
// the click reaches whatever lies on top at that point, as a user's would. The screen's
// pointer moves with it (screens that ask where the pointer is find it there).
inline void ClickInWindow(QWidget* w, const QPoint& p)
{
    QWidget* win = w->window();
    QWindow* handle = win->windowHandle();
    ASSERT_TRUE(handle);
    QCursor::setPos(win->mapToGlobal(p));
    QTest::mouseMove(handle, p);
    QTest::mouseClick(handle, Qt::LeftButton, {}, p);
}

inline void ClickAtCentre(QWidget* w)
{
    ClickInWindow(w, CentreInWindow(w));
}

// The widget that a press at the centre of w reaches (the window's own search).
inline QWidget* WidgetAtCentre(QWidget* w)
{
    return w->window()->childAt(CentreInWindow(w));
}

// Whether a is painted over b: of their ancestors just below the nearest one they share,
// a's comes later in the stacking order (a widget is painted under its children).
inline bool DrawnAbove(QWidget* a, QWidget* b)
{
    for (QWidget* ca = a; ca; ca = ca->parentWidget()) {
        QWidget* common = ca->parentWidget();
        if (ca == b) return true; // b holds a
        if (!common) break;
        QWidget* cb = b;
        while (cb && cb->parentWidget() != common) cb = cb->parentWidget();
        if (!cb) continue;
        if (cb == ca) return false; // a holds b
        const QObjectList order = common->children();
        return order.indexOf(ca) > order.indexOf(cb);
    }
    return false;
}

// A button of a bar is chosen under the pointer and clicked again, the pointer leaves for
// `away`, then `next` is chosen the same way and left; settle() lets the screen catch up
// after each step. The pointer ends over `away`: the caller checks what `chosen` shows.
inline void ChooseUnderThePointerThenLeave(QAbstractButton* chosen, QAbstractButton* next, QWidget* away,
                                           const std::function<void()>& settle)
{
    QWidget* win = chosen->window();
    QWindow* handle = win->windowHandle();
    ASSERT_TRUE(handle);
    const auto centre = [&](QWidget* w) { return w->mapTo(win, w->rect().center()); };
    // The screen may still be coming in: point again until the button has the pointer.
    ASSERT_TRUE(TestEnv::WaitUntil(
        [&] {
            QTest::mouseMove(handle, centre(chosen));
            return chosen->underMouse();
        },
        5000));
    QTest::mouseClick(handle, Qt::LeftButton, {}, centre(chosen));
    settle();
    ASSERT_TRUE(chosen->isChecked());
    QTest::mouseClick(handle, Qt::LeftButton, {}, centre(chosen));
    settle();
    QTest::mouseMove(handle, centre(away));
    settle();
    EXPECT_FALSE(chosen->underMouse());
    QTest::mouseMove(handle, centre(next));
    settle();
    QTest::mouseClick(handle, Qt::LeftButton, {}, centre(next));
    settle();
    QTest::mouseMove(handle, centre(away));
    settle();
}

} // namespace ScreensTest
