#pragma once
// Pointer moves over a screen's buttons, as a user makes them (through the window, so
// the widgets hear enter and leave).
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace ScreensTest {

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
