// The wall's top bar as the pointer meets it: every visible control takes a click at its
// centre, expanded and collapsed, at every window width down to the smallest one, in
// the three languages; chosen buttons keep no hover look. Events go through the window,
// so they reach whatever lies on top at that point.
#include "PointerKit.h"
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
        // The window hands the event on to the widget under the pointer: that one is caught.
        auto* w = qobject_cast<QWidget*>(o);
        if (w && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease)) {
            if (e->type() == QEvent::MouseButtonPress) receiver = w;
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
        if (b != w->btnSortByRating) {
            EXPECT_NE(bg, QColor(0xE6, 0xE7, 0xE9)) << bg.name().toStdString();
        }
    }
}

namespace {

struct TBarCase {
    TAppLanguage lang;
    int width;
};

std::string CaseName(const ::testing::TestParamInfo<TBarCase>& info)
{
    const char* lang = info.param.lang == alEnglish ? "en" : info.param.lang == alTraditional ? "zhTW" : "zhCN";
    return std::string(lang) + "_" + std::to_string(info.param.width);
}

class WallTopBarWidths : public WallTopBar, public ::testing::WithParamInterface<TBarCase> {
protected:
    // Every visible control lies inside the window, overlaps no other one and takes a
    // press at its centre.
    void ExpectEveryControlClickable(TMainFrame* w, int minimumCount)
    {
        const QList<QWidget*> controls = VisibleControls(w);
        EXPECT_GE(controls.size(), minimumCount);
        for (int i = 0; i < controls.size(); ++i) {
            QWidget* c = controls[i];
            SCOPED_TRACE(c->objectName().toStdString());
            const QRect r(c->mapTo(w, QPoint(0, 0)), c->size());
            EXPECT_TRUE(w->rect().contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            for (int j = i + 1; j < controls.size(); ++j) {
                const QRect o(controls[j]->mapTo(w, QPoint(0, 0)), controls[j]->size());
                EXPECT_FALSE(r.intersects(o)) << "overlaps " << controls[j]->objectName().toStdString();
            }
            QWidget* got = PressedAtCentre(c);
            EXPECT_TRUE(Inside(got, c) || (got == c->parentWidget() && c->testAttribute(Qt::WA_TransparentForMouseEvents)))
                << "the press went to " << (got ? got->objectName().toStdString() : "nothing");
        }
    }
};

} // namespace

TEST_P(WallTopBarWidths, EveryControlTakesItsClickExpandedAndCollapsed)
{
    SetAppLanguage(GetParam().lang);
    ProSettings()->View()->SetNAVBarCollapse(false);
    ProSettings()->View()->SetClassByIndex(0);
    TMainFrame* w = Wall(GetParam().width);
    ASSERT_FALSE(w->NAVBar->Rows().isEmpty());

    // Expanded: the logo strip's 11 controls and the sort bar's 8.
    ExpectEveryControlClickable(w, 19);

    w->actShowFilterExecute();
    WaitBar(w);
    ASSERT_EQ(w->rctnglTop->height(), w->rctnglLogoTop->height() - 2);
    // Collapsed: the logo strip only; what lay under it takes the clicks below the bar.
    ExpectEveryControlClickable(w, 11);
    const QPoint below(w->width() / 2, w->rctnglTop->height() + 30);
    QWidget* under = w->childAt(below);
    EXPECT_FALSE(under && (w->rctnglTop == under || w->rctnglTop->isAncestorOf(under)));

    // A class button of the collapsed bar sends its request.
    const int before = f->companion.api.Answered("GetMovieFileList");
    QWidget* win = w->window();
    QTest::mouseClick(win->windowHandle(), Qt::LeftButton, {},
                      w->btnSeriesClass->mapTo(win, w->btnSeriesClass->rect().center()));
    EXPECT_TRUE(TestEnv::WaitUntil([&] { return f->companion.api.Answered("GetMovieFileList") > before; }, 5000));
    EXPECT_EQ(w->FClassByIndex, 3);
    f->WaitIdle();
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndWidths, WallTopBarWidths,
                         ::testing::Values(TBarCase{alSimplified, 1000}, TBarCase{alSimplified, 1200},
                                           TBarCase{alSimplified, 1600}, TBarCase{alTraditional, 1000},
                                           TBarCase{alTraditional, 1200}, TBarCase{alEnglish, 1000},
                                           TBarCase{alEnglish, 1100}, TBarCase{alEnglish, 1200},
                                           TBarCase{alEnglish, 1600}),
                         CaseName);

// A press at the centre of each control of the logo strip reaches it (a chosen class
// button takes no clicks: its press reaches the class bar).
void ExpectStripClickable(TMainFrame* w)
{
    const QList<QWidget*> controls = VisibleControls(w);
    EXPECT_EQ(controls.size(), 11);
    for (QWidget* c : controls) {
        SCOPED_TRACE(c->objectName().toStdString());
        QWidget* got = PressedAtCentre(c);
        EXPECT_TRUE(Inside(got, c) || (got == c->parentWidget() && c->testAttribute(Qt::WA_TransparentForMouseEvents)))
            << "the press went to " << (got ? got->objectName().toStdString() : "nothing");
    }
}

TEST_F(WallTopBar, StartedCollapsedAndOfflineTheStripTakesItsClicks)
{
    ProSettings()->View()->SetNAVBarCollapse(true);
    TMainFrame* w = Wall(1200);
    EXPECT_EQ(w->rctnglTop->height(), w->rctnglLogoTop->height() - 2);
    ExpectStripClickable(w);
    OfflineMode = true;
    w->SwitchOfflineMode(true);
    WaitBar(w);
    f->WaitIdle();
    ExpectStripClickable(w);
}

TEST_F(WallTopBar, ButtonChosenUnderThePointerKeepsNoHoverOnceLeft)
{
    TMainFrame* w = Wall(1600, 1000);
    struct TCase {
        QToolButton* chosen; // chosen under the pointer, then clicked again
        QToolButton* next;   // chosen after it
        QColor hover;        // the hover background of the bar's buttons
    };
    const TCase cases[] = {{w->btnSortByRating, w->btnSortByAddTime, QColor(0xE6, 0xE7, 0xE9)},
                           {w->btnTVClass, w->btnAllClass, QColor(0xF0, 0xF1, 0xF3)}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.chosen->objectName().toStdString());
        ScreensTest::ChooseUnderThePointerThenLeave(c.chosen, c.next, w->lstMovieList, [&] {
            Settle();
            f->WaitIdle();
        });
        ASSERT_FALSE(c.chosen->isChecked());
        EXPECT_FALSE(c.chosen->underMouse());
        const QImage img = c.chosen->grab().toImage();
        EXPECT_NE(img.pixelColor(img.width() / 2, 3), c.hover);
    }
}
