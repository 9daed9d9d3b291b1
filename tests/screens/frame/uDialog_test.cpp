/*
 * Tests TDialog::ShowView, which puts a view built by a factory on a mask that covers the whole
 * window, places it by position, target and offsets, and closes it by a mask click, Escape,
 * CloseDialog, or the view's own Finish or Close. Each test builds a fresh Scene: a shown test
 * window with a probe frame named "Wall" as its page and an edit on that page, plus a HookLog that
 * counts the view's hooks such as "View.Free", "View.Hide" and "View.Finish". Scene::Show uses the
 * wall as owner unless another owner is given, and the owner test shows that ending the owner also
 * ends the dialog.
 */
#include "FrameTestKit.h"

#include "uDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using namespace Kit;

namespace {

// A window with the poster wall as its page and an edit on the wall.
struct Scene {
    // Declared first so it is destroyed last and outlives the window, whose frames log their end
    // into it.
    HookLog log;
    TTestWindow win;
    TFrameView* wall = nullptr;
    QLineEdit* wallEdit = nullptr;

    Scene()
    {
        ShowWindow(win);
        wall = TFrameView::ShowFrame(Probe(log, "Wall"), &win, {}, TFrameAniType::None);
        wallEdit = new QLineEdit(wall);
        wallEdit->setGeometry(20, 20, 200, 30);
        wallEdit->show();
    }

    // A view of the given size with two edits and a button.
    TFrameFactory View(QSize size, std::function<void(TProbeFrame*)> setup = {})
    {
        // The setup callback runs after the two edits and the button exist, so a test can find
        // them by object name and connect to them.
        return Probe(log, "View", [size, setup](TProbeFrame* f) {
            f->resize(size);
            auto* e1 = new QLineEdit(f);
            e1->setObjectName("edt1");
            e1->setGeometry(10, 10, 150, 30);
            auto* e2 = new QLineEdit(f);
            e2->setObjectName("edt2");
            e2->setGeometry(10, 50, 150, 30);
            auto* b = new QPushButton("ok", f);
            b->setObjectName("btnOk");
            b->setGeometry(10, 90, 80, 30);
            if (setup) setup(f);
        });
    }

    TFrameView* Show(QSize size, TDialogViewPosition pos, bool cancelable, TFrameAniType ani = TFrameAniType::None,
                     QWidget* target = nullptr, int dx = 0, int dy = 0, QWidget* owner = nullptr)
    {
        return TDialog::ShowView(owner ? owner : wall, target, View(size), dx, dy, pos, cancelable, ani, true, true);
    }
};

} // namespace

// Runs once with a cancelable dialog and once with a non-cancelable one. Only the cancelable one
// is dismissed by the mask, and even a double click dismisses it, hides it and frees its view once
// each, without calling the view's Finish hook.
TEST(Dialog, MaskClickDismissesACancelableDialogOnceAndLeavesOthers)
{
    for (bool cancelable : {true, false}) {
        SCOPED_TRACE(cancelable);
        Scene s;
        TFrameView* v = s.Show({300, 400}, TDialogViewPosition::RightFill, cancelable);
        ASSERT_TRUE(v);
        TDialog* d = TDialog::GetDialog(v);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->View(), v);
        int dismissed = 0;
        d->OnDismissListener = [&](TDialog* sender) {
            EXPECT_EQ(sender, d);
            ++dismissed;
        };
        QPointer<TFrameView> pv(v);
        QPointer<TDialog> pd(d);

        // A click on the view itself, on no control, never closes the dialog.
        QTest::mouseClick(v, Qt::LeftButton, {}, QPoint(200, 300));
        Settle();
        EXPECT_EQ(dismissed, 0);

        // Two clicks on the mask.
        QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(40, 300));
        QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(40, 300));
        Settle();
        EXPECT_EQ(dismissed, cancelable ? 1 : 0);
        EXPECT_EQ(!pv, cancelable);
        EXPECT_EQ(!pd, cancelable);
        EXPECT_EQ(s.log.Count("View.Free"), cancelable ? 1 : 0);
        EXPECT_EQ(s.log.Count("View.Hide"), cancelable ? 1 : 0);
        EXPECT_EQ(s.log.Count("View.Finish"), 0);
        if (pv) {
            EXPECT_TRUE(pv->isVisible());
        }
        EXPECT_TRUE(s.wall->isVisible());
        EXPECT_EQ(s.win.Closes, 0);
    }
}

TEST(Dialog, PlacesTheViewByPositionTargetAndOffsets)
{
    struct Case {
        const char* name;
        TDialogViewPosition pos;
        QRect target; // empty: no target
        int dx, dy;
        QRect expected;
    };
    // Centred, the view sits at (1000 − 300) / 2 = 350 and (700 − 200) / 2 = 250, and the offsets
    // then add on to give 360 and 230. Against a target it is centred along the other axis: below
    // the 400..480 target, x = 440 − 150 = 290 and y = 50 + 30 = 80; to its left, x = 400 − 300 =
    // 100 and y = 315 − 100 = 215.
    const QSize size(300, 200); // the window is 1000 x 700
    const Case cases[] = {
        {"right fill", TDialogViewPosition::RightFill, {}, 0, 0, {700, 0, 300, 700}},
        {"left fill", TDialogViewPosition::LeftFill, {}, 0, 0, {0, 0, 300, 700}},
        {"top fill", TDialogViewPosition::TopFill, {}, 0, 0, {0, 0, 1000, 200}},
        {"bottom fill", TDialogViewPosition::BottomFill, {}, 0, 0, {0, 500, 1000, 200}},
        {"centre", TDialogViewPosition::Center, {}, 0, 0, {350, 250, 300, 200}},
        {"centre with offsets", TDialogViewPosition::Center, {}, 10, -20, {360, 230, 300, 200}},
        {"bottom of the window", TDialogViewPosition::Bottom, {}, 0, 0, {350, 500, 300, 200}},
        {"right of the window", TDialogViewPosition::Right, {}, 0, 0, {700, 250, 300, 200}},
        {"below a target", TDialogViewPosition::Bottom, {400, 50, 80, 30}, 0, 0, {290, 80, 300, 200}},
        {"above a target", TDialogViewPosition::Top, {400, 300, 80, 30}, 0, 0, {290, 100, 300, 200}},
        {"left of a target", TDialogViewPosition::Left, {400, 300, 80, 30}, 0, 0, {100, 215, 300, 200}},
        {"kept inside the window", TDialogViewPosition::Right, {900, 100, 80, 30}, 0, 0, {700, 15, 300, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        QWidget* target = nullptr;
        // An empty rect in the case means no target, so the view is placed against the window.
        if (!c.target.isEmpty()) {
            target = new QPushButton("target", s.wall);
            target->setGeometry(c.target);
            target->show();
        }
        TFrameView* v = s.Show(size, c.pos, true, TFrameAniType::None, target, c.dx, c.dy);
        ASSERT_TRUE(v);
        // To the right of the last target the view would start at x 980 and pass the window edge,
        // so x is pulled back to 1000 − 300 = 700. Y stays centred on the target at 115 − 100 =
        // 15.
        EXPECT_EQ(v->geometry(), c.expected);
    }
}

TEST(Dialog, FollowsTheWindowSize)
{
    Scene s;
    TFrameView* v = s.Show({300, 400}, TDialogViewPosition::RightFill, true, TFrameAniType::RightSlideMenu);
    // Waits while the slide is under way, then resizes. The mask must cover the new window rect,
    // and the right-filled view must move to x 1200 − 300 = 900 with the full height of 800.
    QTest::qWait(30);
    s.win.resize(1200, 800);
    Settle();
    TDialog* d = TDialog::GetDialog(v);
    EXPECT_EQ(d->geometry(), s.win.rect());
    EXPECT_EQ(v->geometry(), QRect(900, 0, 300, 800));
}

// Each way of closing runs on a fresh scene. A dismissal tells the listener once and frees the
// view once, only the view's own Finish runs its Finish hook, and no animation ghost is left
// behind. Escape does nothing on a dialog that is not cancelable.
TEST(Dialog, EveryWayOfClosingTellsTheListenerOnce)
{
    enum How { CloseDialogFromViewButton, ViewFinish, ViewClose, Escape };
    struct Case {
        const char* name;
        How how;
        bool cancelable;
        TFrameAniType ani;
        int dismissed;
        int finishHooks;
    };
    const Case cases[] = {
        {"CloseDialog from the view's own button", CloseDialogFromViewButton, false, TFrameAniType::None, 1, 0},
        {"CloseDialog with a slide", CloseDialogFromViewButton, true, TFrameAniType::RightSlideMenu, 1, 0},
        {"the view finishes", ViewFinish, true, TFrameAniType::DefaultAni, 1, 1},
        {"the view closes", ViewClose, true, TFrameAniType::BottomMoveInOut, 1, 0},
        {"Escape on a cancelable dialog", Escape, true, TFrameAniType::None, 1, 0},
        {"Escape on a dialog that is not cancelable", Escape, false, TFrameAniType::None, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        bool intactAfterClose = false;
        QPointer<TFrameView> pv;
        TFrameView* v = TDialog::ShowView(
            s.wall, nullptr, s.View({300, 400}, [&](TProbeFrame* f) {
                auto* ok = f->findChild<QPushButton*>("btnOk");
                QObject::connect(ok, &QPushButton::clicked, f, [&, f] {
                    TDialog::CloseDialog(f);
                    // Checked inside the click handler right after CloseDialog: the view must
                    // still exist, be unfreed and keep its button, so closing from the view's own
                    // handler does not delete it while that handler runs.
                    intactAfterClose = pv && s.log.Count("View.Free") == 0 && f->findChild<QPushButton*>("btnOk");
                });
            }),
            0, 0, TDialogViewPosition::Center, c.cancelable, c.ani, true, false);
        ASSERT_TRUE(v);
        // The handler captures pv by reference, so setting pv after ShowView returns is enough for
        // the check made at the click.
        pv = v;
        int dismissed = 0;
        TDialog::GetDialog(v)->OnDismissListener = [&](TDialog*) { ++dismissed; };
        QTest::qWait(20);

        switch (c.how) {
        case CloseDialogFromViewButton:
            v->findChild<QPushButton*>("btnOk")->click();
            EXPECT_TRUE(intactAfterClose);
            // A close already under way must not start again or tell the listener a second time.
            TDialog::CloseDialog(v); // a second request changes nothing
            break;
        case ViewFinish:
            // The second Finish checks the same for a view that is already finishing: one
            // dismissal and one Finish hook.
            v->Finish();
            v->Finish();
            break;
        case ViewClose:
            v->Close();
            break;
        case Escape:
            QTest::keyClick(v->findChild<QLineEdit*>("edt2"), Qt::Key_Escape);
            break;
        }
        if (c.dismissed) {
            ASSERT_TRUE(WaitFor([&] { return !pv; }, 3000));
        } else {
            QTest::qWait(50);
            EXPECT_TRUE(pv && pv->isVisible());
        }
        EXPECT_EQ(dismissed, c.dismissed);
        EXPECT_EQ(s.log.Count("View.Free"), c.dismissed);
        EXPECT_EQ(s.log.Count("View.Finish"), c.finishHooks);
        // A dialog widget remains in the window exactly when the case was not dismissed.
        EXPECT_TRUE(s.win.findChildren<TDialog*>().isEmpty() == bool(c.dismissed));
        EXPECT_TRUE(s.win.findChildren<FrameAni::TGhost*>().isEmpty());
        EXPECT_TRUE(s.wall->isVisible());
    }
}

// Showing the dialog moves focus to its first edit, and Tab and Backtab stay among its controls.
// Keys it leaves unhandled do not reach the window, the mask takes clicks meant for the wall, and
// Escape returns focus to the edit that had it before.
TEST(Dialog, KeepsKeysClicksAndFocusFromThePageBelow)
{
    Scene s;
    s.win.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.win));
    s.wallEdit->setFocus();
    Settle();
    ASSERT_EQ(QApplication::focusWidget(), s.wallEdit);

    TFrameView* v = s.Show({300, 400}, TDialogViewPosition::Center, true);
    auto* e1 = v->findChild<QLineEdit*>("edt1");
    auto* e2 = v->findChild<QLineEdit*>("edt2");
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), e1);

    // Tab goes round the dialog's controls and never reaches the wall's edit.
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(v->isAncestorOf(QApplication::focusWidget()));
    }
    QTest::keyClick(e2, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), e1);

    // Keys the view leaves do not reach the window (whose handler feeds the wall).
    QTest::keyClick(e2, Qt::Key_F5);
    QTest::keyClick(e2, Qt::Key_Return);
    EXPECT_TRUE(s.win.Keys.empty());

    // The whole window is covered: the wall's edit cannot be clicked.
    TDialog* d = TDialog::GetDialog(v);
    // childAt at the centre of the wall's edit returns the dialog, which shows the mask lies above
    // the edit.
    EXPECT_EQ(s.win.childAt(s.wallEdit->geometry().center()), d);

    QTest::keyClick(e1, Qt::Key_Escape);
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), s.wallEdit);
}

// Here the owner is a page started over the wall. Finishing that page frees the view and removes
// the dialog without calling the dismiss listener.
TEST(Dialog, OwnerGoingAwayClosesTheDialogWithoutTheListener)
{
    Scene s;
    TFrameView* page = TFrameView::StartFrame(s.wall, Probe(s.log, "Page"), TFrameAniType::None);
    TFrameView* v = s.Show({300, 400}, TDialogViewPosition::RightFill, true, TFrameAniType::None, nullptr, 0, 0, page);
    QPointer<TFrameView> pv(v);
    int dismissed = 0;
    TDialog::GetDialog(v)->OnDismissListener = [&](TDialog*) { ++dismissed; };
    page->Finish(TFrameAniType::None);
    ASSERT_TRUE(WaitFor([&] { return !pv; }, 2000));
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(s.log.Count("View.Free"), 1);
    EXPECT_TRUE(s.win.findChildren<TDialog*>().isEmpty());
    EXPECT_TRUE(s.wall->isVisible());
}

TEST(Dialog, ANullFactoryOrNoWindowGivesNoView)
{
    // Both with no owner and with an owner whose factory returns nothing, ShowView returns null.
    // The second call also leaves no dialog widget in the window.
    EXPECT_EQ(TDialog::ShowView(nullptr, nullptr, [](QWidget*) -> TFrameView* { return nullptr; }, 0, 0,
                                TDialogViewPosition::Center, true, TFrameAniType::None, true, false),
              nullptr);
    Scene s;
    EXPECT_EQ(TDialog::ShowView(s.wall, nullptr, [](QWidget*) -> TFrameView* { return nullptr; }, 0, 0,
                                TDialogViewPosition::Center, true, TFrameAniType::None, true, false),
              nullptr);
    Settle();
    EXPECT_TRUE(s.win.findChildren<TDialog*>().isEmpty());
}
