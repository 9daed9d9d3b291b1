#include "FrameTestKit.h"
#include "TestEnv.h"

#include "frmSubBase.h"
#include "uControls.h"
#include "uMultiLang.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QToolButton>

using namespace Kit;

namespace {

// A page on the base with one text of its own, as a derived page has.
class TSamplePage : public TSubBaseFrame {
public:
    explicit TSamplePage(QWidget* parent) : TSubBaseFrame(parent)
    {
        caption = new QLabel(U("关闭"), this);
        caption->setObjectName("caption");
    }
    QLabel* caption = nullptr;
    bool InitDoneAtCreate = true;

protected:
    void DoCreate() override
    {
        TSubBaseFrame::DoCreate();
        InitDoneAtCreate = FInitDone;
        FInitDone = true; // a derived page marks its first set-up
    }
};

} // namespace

TEST(SubBase, GoBackFinishesOnceAfterTheDelayAndShowsTheWallAgain)
{
    HookLog log; // outlives the window, whose frames log their end
    TTestWindow win;
    ShowWindow(win);
    TFrameView* wall = TFrameView::ShowFrame(Probe(log, "Wall"), &win, {}, TFrameAniType::None);
    auto* page = TFrameView::StartFrame<TSamplePage>(wall, TFrameAniType::None);
    ASSERT_TRUE(page);
    int finished = 0;
    page->OnFinish = [&](TFrameView*) { ++finished; };
    QPointer<TFrameView> pp(page);

    EXPECT_EQ(page->rctnglBg->Fill().rgba(), 0xC4000000u);
    EXPECT_EQ(page->btnGoBack->geometry(), QRect(8, 8, 57, 49));
    EXPECT_EQ(page->lyt1->height(), 65);

    // Two clicks within the delay: one finish, and nothing happens at once.
    page->btnGoBack->click();
    page->btnGoBack->click();
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(page->isVisible());
    ASSERT_TRUE(WaitFor([&] { return pp.isNull(); }, 2000));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(wall->isVisible());
}

TEST(SubBase, GoBackOnAPageAlreadyFinishingDoesNothing)
{
    HookLog log; // outlives the window, whose frames log their end
    TTestWindow win;
    ShowWindow(win);
    TFrameView* wall = TFrameView::ShowFrame(Probe(log, "Wall"), &win, {}, TFrameAniType::None);
    auto* page = TFrameView::StartFrame<TSamplePage>(wall, TFrameAniType::None);
    int finished = 0;
    page->OnFinish = [&](TFrameView*) { ++finished; };
    QPointer<TFrameView> pp(page);
    page->btnGoBack->click();
    page->Finish(TFrameAniType::None); // Escape came first
    ASSERT_TRUE(WaitFor([&] { return pp.isNull(); }, 2000));
    QTest::qWait(3 * TSubBaseFrame::GoBackDelayMs);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(wall->isVisible());
}

TEST(SubBase, EveryShowTranslatesAndANewPageStartsAfresh)
{
    HookLog log; // outlives the window, whose frames log their end
    TTestWindow win;
    ShowWindow(win);
    TFrameView* wall = TFrameView::ShowFrame(Probe(log, "Wall"), &win, {}, TFrameAniType::None);

    SetAppLanguage(alEnglish);
    auto* page = TFrameView::StartFrame<TSamplePage>(wall, TFrameAniType::None);
    EXPECT_EQ(page->caption->text(), "Close");
    EXPECT_FALSE(page->InitDoneAtCreate);
    EXPECT_TRUE(page->InitDone());
    QPointer<TFrameView> pp(page);
    page->btnGoBack->click();
    ASSERT_TRUE(WaitFor([&] { return pp.isNull(); }, 2000));

    SetAppLanguage(alTraditional);
    auto* again = TFrameView::StartFrame<TSamplePage>(wall, TFrameAniType::None);
    EXPECT_FALSE(again->InitDoneAtCreate);
    EXPECT_EQ(again->caption->text(), TranslateText(U("关闭")));
    EXPECT_NE(again->caption->text(), U("关闭"));
    SetAppLanguage(alSimplified);
}
