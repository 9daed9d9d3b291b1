/*
 * Tests for TFrameView: frames are put into a window with ShowFrame, stacked over one another with
 * StartFrame, and ended with Finish, Close or Free. Probe frames write each hook call into a
 * HookLog, so each test compares the exact order of calls. Freeing happens later from the event
 * loop, so the tests watch frames through QPointer and let queued work run with Settle or WaitFor
 * before checking. Animated transitions leave FrameAni::TGhost widgets in the window, and Ghosts
 * counts them; a count of zero means every transition has ended.
 */
#include "FrameTestKit.h"

#include "uFrameView.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>

using namespace Kit;
using Hooks = std::vector<std::string>;

namespace {
// findChildren searches the whole subtree by default, so ghosts nested anywhere under w are
// counted, not only direct children.
int Ghosts(QWidget& w)
{
    return int(w.findChildren<FrameAni::TGhost*>().size());
}
} // namespace

TEST(FrameView, ShowFrameFillsTheWindowAndFinishingTheOnlyFrameClosesIt)
{
    HookLog log;
    TTestWindow win;
    win.setWindowTitle("TarvexClient");
    ShowWindow(win);

    int finished = 0, freed = 0;
    // The lambda receives the probe frame so the test can attach OnFinish and OnFree counters
    // before the frame is used.
    TFrameView* a = TFrameView::ShowFrame(Probe(log, "A", [&](TProbeFrame* f) {
        f->OnFinish = [&](TFrameView*) { ++finished; };
        f->OnFree = [&](TFrameView*) { ++freed; };
    }), &win, "Tarvex - 点播端", TFrameAniType::None);
    ASSERT_TRUE(a);
    // Create and Show are already logged when ShowFrame returns, without a Settle.
    EXPECT_EQ(log.entries, (Hooks{"A.Create", "A.Show"}));
    EXPECT_EQ(a->Title(), "Tarvex - 点播端");
    // The frame keeps its own title; the window's title is left as it was.
    EXPECT_EQ(win.windowTitle(), "TarvexClient");
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(a->geometry(), win.rect());

    // Resizing the window must also resize the frame, once pending events have run, so the frame
    // keeps filling it.
    win.resize(1200, 820);
    Settle();
    EXPECT_EQ(a->geometry(), win.rect());

    QPointer<TFrameView> pa(a);
    // The only frame of a window finishing closes the window itself: Closes goes to 1 and the
    // window is hidden.
    a->Finish(TFrameAniType::None);
    EXPECT_EQ(win.Closes, 1);
    EXPECT_FALSE(win.isVisible());
    // Freed from the event loop, not inside the call.
    EXPECT_TRUE(pa);
    EXPECT_EQ(log.Count("A.Free"), 0);
    Settle();
    EXPECT_FALSE(pa);
    // CanFree is asked after Finish and before Free; only the last frame of a window asks it
    // (compare the stacked case below).
    EXPECT_EQ(log.entries, (Hooks{"A.Create", "A.Show", "A.Hide", "A.Finish", "A.CanFree", "A.Free"}));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(freed, 1);
}

TEST(FrameView, StartFrameHidesTheCurrentPageAndFinishShowsItAgain)
{
    HookLog log;
    TTestWindow win;
    ShowWindow(win);
    TFrameView* a = TFrameView::ShowFrame(Probe(log, "A"), &win, {}, TFrameAniType::None);
    // B is created before A is hidden, and shown only after that. B's parent is the window, not A,
    // and Previous links back to A.
    TFrameView* b = TFrameView::StartFrame(a, Probe(log, "B"), TFrameAniType::None);
    ASSERT_TRUE(b);
    EXPECT_EQ(log.entries, (Hooks{"A.Create", "A.Show", "B.Create", "A.Hide", "B.Show"}));
    EXPECT_EQ(b->parentWidget(), &win);
    EXPECT_EQ(b->Previous(), a);
    EXPECT_EQ(b->geometry(), win.rect());
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(b->isVisible());

    QPointer<TFrameView> pb(b);
    b->Finish(TFrameAniType::None);
    Settle();
    EXPECT_FALSE(pb);
    // A is shown again before B is freed, and no CanFree appears because B is not the window's
    // last frame.
    EXPECT_EQ(log.entries, (Hooks{"A.Create", "A.Show", "B.Create", "A.Hide", "B.Show", "B.Hide", "B.Finish",
                                  "A.Show", "B.Free"}));
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(win.Closes, 0);
    EXPECT_TRUE(win.isVisible());
}

TEST(FrameView, RepeatedFinishCloseAndFreeRunTheHooksOnce)
{
    HookLog log;
    TTestWindow win;
    ShowWindow(win);
    TFrameView* a = TFrameView::ShowFrame(Probe(log, "A"), &win, {}, TFrameAniType::None);
    int finished = 0, freed = 0;
    TFrameView* b = TFrameView::StartFrame(a, Probe(log, "B", [&](TProbeFrame* f) {
        f->OnFinish = [&](TFrameView*) { ++finished; };
        f->OnFree = [&](TFrameView*) { ++freed; };
    }), TFrameAniType::None);
    QPointer<TFrameView> pb(b);
    // Two Finishes, a Close, a Finish with the default animation, and then an explicit Free
    // guarded by pb must each run every hook at most once. A.Show counts 2: the first showing plus
    // one return.
    b->Finish(TFrameAniType::None);
    b->Finish(TFrameAniType::None);
    b->Close(TFrameAniType::None);
    b->Finish();
    Settle();
    if (pb) pb->Free();
    Settle();
    EXPECT_FALSE(pb);
    EXPECT_EQ(log.Count("B.Finish"), 1);
    EXPECT_EQ(log.Count("B.Hide"), 1);
    EXPECT_EQ(log.Count("B.Free"), 1);
    EXPECT_EQ(log.Count("A.Show"), 2);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(freed, 1);
}

TEST(FrameView, FinishingFromItsOwnHandlerFreesTheFrameLater)
{
    // The same check runs for no animation and for two animated transitions, because animation
    // delays the free.
    for (TFrameAniType ani : {TFrameAniType::None, TFrameAniType::DefaultAni, TFrameAniType::BottomMoveInOut}) {
        SCOPED_TRACE(int(ani));
        HookLog log;
        TTestWindow win;
        ShowWindow(win);
        TFrameView* a = TFrameView::ShowFrame(Probe(log, "A"), &win, {}, TFrameAniType::None);
        TFrameView* b = TFrameView::StartFrame(a, Probe(log, "B"), TFrameAniType::None);
        auto* btn = new QPushButton("back", b);
        QPointer<TFrameView> pb(b);
        bool intactAfterFinish = false;
        // With b as the connection's context, the handler runs inside b; Finish must not delete b
        // before the lambda returns.
        QObject::connect(btn, &QPushButton::clicked, b, [&] {
            b->Finish(ani);
            // Still a whole object here: the handler may go on using its frame.
            intactAfterFinish = pb && log.Count("B.Free") == 0 && b->Title().isEmpty() && btn->parent() == b;
        });
        btn->click();
        EXPECT_TRUE(intactAfterFinish);
        EXPECT_TRUE(a->isVisible());
        // The free is deferred and possibly waits for the transition, so the test polls for up to
        // 3000 ms.
        ASSERT_TRUE(WaitFor([&] { return !pb; }, 3000));
        EXPECT_EQ(log.Count("B.Free"), 1);
        // No transition ghost may be left behind once the frame is gone.
        EXPECT_EQ(Ghosts(win), 0);
    }
}

TEST(FrameView, TheOnlyFrameOfAWindowEndsItThroughTheWindowsClose)
{
    struct Case {
        const char* name;
        bool finish;       // Finish, else Close
        bool canFree;      // DoCanFree's answer
        bool refuse;       // the window refuses to close
        bool mainWindow;   // the frame lies on a QMainWindow's central widget
        int closes;
        bool windowOpen;
        bool frameFreed;
        int finishHooks;
    };
    // Worked rows: "window refuses to close" asks the window once (closes 1), but the window stays
    // open and the frame survives. "close (menu exit)" runs no Finish hook. "frame that may not
    // end the application" never asks the window to close, yet is freed.
    const Case cases[] = {
        {"finish", true, true, false, false, 1, false, true, 1},
        {"close (menu exit)", false, true, false, false, 1, false, true, 0},
        {"frame that may not end the application", true, false, false, false, 0, true, true, 1},
        {"window refuses to close", true, true, true, false, 1, true, false, 1},
        {"central widget of a main window", true, true, false, true, 1, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookLog log;
        TTestWindow plain;
        TTestMainWindow main;
        QWidget* win = &plain;
        QWidget* host = &plain;
        // For a main window, the frame is placed on the central widget, and closing must still
        // reach the QMainWindow two levels up.
        if (c.mainWindow) {
            main.setCentralWidget(new QWidget);
            win = &main;
            host = main.centralWidget();
        }
        ShowWindow(*win);
        // Both windows get the flag; only the one shown in this case is involved.
        plain.RefuseClose = main.RefuseClose = c.refuse;
        TFrameView* f = TFrameView::ShowFrame(Probe(log, "F", [&](TProbeFrame* p) { p->CanFree = c.canFree; }),
                                              host, {}, TFrameAniType::None);
        QPointer<TFrameView> pf(f);
        if (c.finish)
            f->Finish(TFrameAniType::None);
        else
            f->Close(TFrameAniType::None);
        Settle();
        EXPECT_EQ(plain.Closes + main.Closes, c.closes);
        EXPECT_EQ(win->isVisible(), c.windowOpen);
        EXPECT_EQ(!pf, c.frameFreed);
        EXPECT_EQ(log.Count("F.Finish"), c.finishHooks);
        EXPECT_EQ(log.Count("F.Free"), c.frameFreed ? 1 : 0);
        // CanFree is asked exactly once in every case, whichever path ends the frame.
        EXPECT_EQ(log.Count("F.CanFree"), 1);
        if (pf) {
            // Kept by a refused close: shown again and still usable.
            EXPECT_TRUE(pf->isVisible());
            EXPECT_FALSE(pf->IsClosing());
        }
    }
}

TEST(FrameView, EscapeFinishesTheTopPageWhenItsHookAllows)
{
    // The key goes to the wall itself, to a page started over it, or to a line edit inside a
    // pop-up frame placed on the wall.
    enum Target { WallItself, Page, PopupEdit };
    struct Case {
        const char* name;
        Target target;
        int key;
        bool pageDisabled;
        bool pageEatsEscape;
        bool pageFinished;
    };
    // The wall's CanEscape is false, so it never finishes on Escape. Back acts like Escape, and F2
    // has no effect.
    const Case cases[] = {
        {"wall answers no", WallItself, Qt::Key_Escape, false, false, false},
        {"page finishes on Escape", Page, Qt::Key_Escape, false, false, true},
        {"page finishes on Back", Page, Qt::Key_Back, false, false, true},
        {"disabled page stays", Page, Qt::Key_Escape, true, false, false},
        {"page that uses Escape itself stays", Page, Qt::Key_Escape, false, true, false},
        {"other keys do nothing", Page, Qt::Key_F2, false, false, false},
        {"reusable pop-up on the wall stays", PopupEdit, Qt::Key_Escape, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookLog log;
        TTestWindow win;
        ShowWindow(win);
        auto* wall = static_cast<TProbeFrame*>(TFrameView::ShowFrame(
            Probe(log, "Wall", [](TProbeFrame* f) { f->CanEscape = false; }), &win, {}, TFrameAniType::None));
        QWidget* target = wall;
        TProbeFrame* page = nullptr;
        TProbeFrame* popup = nullptr;
        if (c.target == Page) {
            page = static_cast<TProbeFrame*>(TFrameView::StartFrame(wall, Probe(log, "Page"), TFrameAniType::None));
            page->setEnabled(!c.pageDisabled);
            page->EatsEscape = c.pageEatsEscape;
            target = page;
        } else if (c.target == PopupEdit) {
            // The pop-up is nested in a plain widget rather than placed on the wall directly.
            auto* layout = new QWidget(wall);
            layout->setGeometry(10, 10, 400, 60);
            layout->show();
            popup = new TProbeFrame(nullptr, &log, "Popup");
            popup->setParent(layout);
            popup->resize(380, 50);
            popup->Show(TFrameAniType::None);
            auto* edit = new QLineEdit(popup);
            edit->show();
            target = edit;
        }
        QPointer<TProbeFrame> ppage(page);
        QTest::keyClick(target, Qt::Key(c.key));
        // When a finish is expected, wait until the page is freed; otherwise, wait 50 ms so that
        // any deferred finish would have time to show up.
        if (c.pageFinished)
            ASSERT_TRUE(WaitFor([&] { return !ppage; }, 3000));
        else
            QTest::qWait(50);
        EXPECT_EQ(log.Count("Wall.Finish"), 0);
        EXPECT_EQ(win.Closes, 0);
        // Whatever happens, the window is never left without a visible page.
        EXPECT_TRUE(wall->isVisible() || (ppage && ppage->isVisible()));
        if (c.target == Page) {
            EXPECT_EQ(log.Count("Page.Finish"), c.pageFinished ? 1 : 0);
            EXPECT_EQ(!ppage, c.pageFinished);
            // The wall comes back only when the page has finished.
            EXPECT_EQ(wall->isVisible(), c.pageFinished);
            if (c.pageEatsEscape) {
                EXPECT_EQ(page->EatenEscapes, 1);
            }
        }
        if (popup) {
            EXPECT_EQ(log.Count("Popup.Finish"), 0);
            EXPECT_TRUE(popup->isVisible());
        }
    }
}

TEST(FrameView, PopupsRunTheirHooksOnEveryShowAndHide)
{
    HookLog log;
    TTestWindow win;
    ShowWindow(win);
    TFrameView* wall = TFrameView::ShowFrame(Probe(log, "Wall"), &win, {}, TFrameAniType::None);
    auto* host1 = new QWidget(wall);
    auto* host2 = new QWidget(wall);
    host1->show();
    host2->show();
    // Drops the wall's own hooks so the log holds only the pop-up's entries.
    log.entries.clear();

    // Created without a parent: DoCreate waits for the first parent.
    auto* p = new TProbeFrame(nullptr, &log, "P");
    Settle();
    EXPECT_TRUE(log.entries.empty());
    // Create is logged synchronously, as soon as the first parent is set.
    p->setParent(host1);
    EXPECT_EQ(log.entries, (Hooks{"P.Create"}));
    EXPECT_FALSE(p->isVisible()); // frames appear only when shown

    p->Show(TFrameAniType::None);
    p->Show(TFrameAniType::None); // already shown
    p->Hide(TFrameAniType::None);
    p->show(); // Qt's own calls run the hooks too
    p->hide();
    p->Show(TFrameAniType::None);
    p->setParent(host2); // moved while shown: Qt hides it
    EXPECT_FALSE(p->isVisible());
    p->Show(TFrameAniType::None);
    EXPECT_TRUE(p->isVisible());
    // Only real changes of visibility are logged: the second Show adds nothing, and moving the
    // frame to host2 logs a Hide.
    EXPECT_EQ(log.entries, (Hooks{"P.Create", "P.Show", "P.Hide", "P.Show", "P.Hide", "P.Show", "P.Hide", "P.Show"}));

    // Created with a parent: DoCreate follows from the event loop, once.
    log.entries.clear();
    // Given a parent at construction, Create is not logged until the event loop runs.
    auto* q = new TProbeFrame(host1, &log, "Q");
    EXPECT_TRUE(log.entries.empty());
    Settle();
    q->Show(TFrameAniType::None);
    EXPECT_EQ(log.entries, (Hooks{"Q.Create", "Q.Show"}));

    // A screen that owns a pop-up frees it itself.
    QPointer<TFrameView> pp(p);
    // A second Free adds nothing: the log shows a single Hide, since p was visible, and a single
    // Free.
    p->Free();
    p->Free();
    Settle();
    EXPECT_FALSE(pp);
    EXPECT_EQ(log.entries, (Hooks{"Q.Create", "Q.Show", "P.Hide", "P.Free"}));
}

TEST(FrameView, FramesDyingWithTheirWindowAreFreedNewestFirst)
{
    HookLog log;
    // The window is on the heap so that deleting it destroys its children synchronously, inside
    // the delete.
    auto* win = new TTestWindow;
    ShowWindow(*win);
    TFrameView* wall = TFrameView::ShowFrame(Probe(log, "Wall"), win, {}, TFrameAniType::None);
    auto* layout = new QWidget(wall);
    auto* popup = new TProbeFrame(layout, &log, "Popup");
    popup->Show(TFrameAniType::None);
    TFrameView::StartFrame(wall, Probe(log, "Page"), TFrameAniType::None);
    log.entries.clear();
    delete win;
    // The page started last is freed first, then the wall, and the pop-up nested inside the wall
    // after both.
    EXPECT_EQ(log.entries, (Hooks{"Page.Free", "Wall.Free", "Popup.Free"}));
}

TEST(FrameView, TransitionsEndWithThePageInPlace)
{
    for (TFrameAniType ani :
         {TFrameAniType::DefaultAni, TFrameAniType::BottomMoveInOut, TFrameAniType::RightSlideMenu}) {
        SCOPED_TRACE(int(ani));
        HookLog log;
        TTestWindow win;
        ShowWindow(win);
        // Wait for A's entry transition to finish before starting B, so the two animations do not
        // overlap.
        TFrameView* a = TFrameView::ShowFrame(Probe(log, "A"), &win, {}, ani);
        ASSERT_TRUE(WaitFor([&] { return Ghosts(win) == 0; }, 3000));
        TFrameView* b = TFrameView::StartFrame(a, Probe(log, "B"), ani);
        // Visibility switches at once even with animation; the ghosts carry the visible motion.
        EXPECT_FALSE(a->isVisible());
        EXPECT_TRUE(b->isVisible());
        QTest::qWait(40);
        // The resize lands about 40 ms into the transition. Once the ghosts are gone, B must still
        // match the new window size.
        win.resize(1100, 760); // resized in the middle of the transition
        ASSERT_TRUE(WaitFor([&] { return Ghosts(win) == 0; }, 3000));
        EXPECT_EQ(b->geometry(), win.rect());

        QPointer<TFrameView> pb(b);
        b->Finish(ani);
        // A is visible right after Finish returns, while B's exit animation and deferred free are
        // still pending.
        EXPECT_TRUE(a->isVisible());
        ASSERT_TRUE(WaitFor([&] { return !pb && Ghosts(win) == 0; }, 3000));
        EXPECT_EQ(a->geometry(), win.rect());
        EXPECT_EQ(log.Count("B.Free"), 1);
    }
}
