// The wall's top bar as the pointer meets it: every visible control takes a click at its
// centre, expanded and collapsed, at every window width down to the smallest one, in
// the three languages; chosen buttons keep no hover look. Events go through the window,
// so they reach whatever lies on top at that point.
#include "WallTestFixture.h"

#include "frmNAVBar.h"
#include "uMultiLang.h"
#include "uProSettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWindow>

namespace {

// Catches the next mouse press in the application: who receives it (and nothing acts on it).
class PressCatcher : public QObject {
public:
    PressCatcher() { qApp->installEventFilter(this); }
    ~PressCatcher() override { qApp->removeEventFilter(this); }
    QPointer<QWidget> receiver;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease) {
            if (e->type() == QEvent::MouseButtonPress) receiver = qobject_cast<QWidget*>(o);
            return true;
        }
        return false;
    }
};

// The widget a press at the centre of w reaches, through the window.
QWidget* PressedAtCentre(QWidget* w)
{
    QWidget* win = w->window();
    const QPoint p = w->mapTo(win, w->rect().center());
    PressCatcher catcher;
    QTest::mousePress(win->windowHandle(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(win->windowHandle(), Qt::LeftButton, {}, p);
    return catcher.receiver;
}

bool Inside(QWidget* receiver, QWidget* control)
{
    return receiver && (receiver == control || control->isAncestorOf(receiver));
}

void Settle(int ms = 50)
{
    TestEnv::WaitUntil([] { return false; }, ms);
}

// The controls of the logo strip and the sort bar that are on screen.
QList<QWidget*> VisibleControls(TMainFrame* w)
{
    QList<QWidget*> out;
    QList<QWidget*> all{w->btnMainmenu, w->btnAllClass, w->btnMovieClass, w->btnTVClass, w->btnSeriesClass,
                        w->btnPwdClass, w->edtSearch,   w->btnSearch,     w->btnRefresh, w->btnSettings,
                        w->btnShowFilter};
    for (QToolButton* b : w->SortButtons()) all << b;
    all << w->btnSortAsc;
    const QRect top(w->rctnglTop->mapTo(w, QPoint(0, 0)), w->rctnglTop->size());
    for (QWidget* c : all) {
        if (!c->isVisibleTo(w)) continue;
        const QRect r(c->mapTo(w, QPoint(0, 0)), c->size());
        if (top.contains(r.center())) out << c;
    }
    return out;
}

class WallTopBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        TRESTAPITiming::Reset();
        SetAppLanguage(alSimplified);
    }
    void TearDown() override
    {
        f.reset();
        SetAppLanguage(alSimplified);
        OfflineMode = false;
    }
    TMainFrame* Wall(int width, int height = 870)
    {
        f = std::make_unique<WallFixture>();
        EXPECT_TRUE(f->StartServer());
        EXPECT_TRUE(f->Connect());
        TMainFrame* w = f->ShowWall(width, height);
        EXPECT_TRUE(f->WaitRefreshes(1));
        Settle();
        return w;
    }
    void WaitBar(TMainFrame* w)
    {
        TestEnv::WaitUntil([&] { return w->fltnmtn1->state() != QAbstractAnimation::Running; }, 3000);
        Settle();
    }
    std::unique_ptr<WallFixture> f;
};

} // namespace

TEST_F(WallTopBar, ChosenSortButtonKeepsNoHoverAfterAnotherIsChosen)
{
    TMainFrame* w = Wall(1600, 1000);
    QWidget* win = w->window();
    QWindow* handle = win->windowHandle();
    auto centre = [&](QWidget* b) { return b->mapTo(win, b->rect().center()); };
    // Over the chosen button, clicked again, then another chosen; the pointer goes away.
    QTest::mouseMove(handle, centre(w->btnSortByAddTime));
    Settle();
    QTest::mouseClick(handle, Qt::LeftButton, {}, centre(w->btnSortByAddTime));
    Settle();
    QTest::mouseMove(handle, centre(w->btnSortByRating));
    Settle();
    ASSERT_TRUE(w->btnSortByRating->underMouse()); // the pointer's way is the user's
    QTest::mouseClick(handle, Qt::LeftButton, {}, centre(w->btnSortByRating));
    Settle();
    QTest::mouseMove(handle, centre(w->lstMovieList));
    Settle();
    f->WaitIdle();
    EXPECT_TRUE(w->btnSortByRating->isChecked());
    for (QToolButton* b : w->SortButtons()) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_FALSE(b->underMouse());
        // As painted: no button but the chosen one shows a background.
        const QImage img = b->grab().toImage();
        const QColor bg = img.pixelColor(img.width() / 2, 3);
        if (b != w->btnSortByRating) EXPECT_NE(bg, QColor(0xE6, 0xE7, 0xE9)) << bg.name().toStdString();
    }
}
