// The poster wall opens the real detail page: a poster click shows it, the poster's play
// button plays at once, and the page takes the keys the main window passes on.
#include "WallTestFixture.h"
#include "FrameTestKit.h"
#include "ScreensTestUtil.h"
#include "TestMedia.h"

#include "AVPlayer.h"
#include "frmItemView.h"
#include "uItemViewPages.h"
#include "uMainFrameHook.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QToolButton>
#include <QDir>
#include <QFile>

namespace {

class WallOpensPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreensTest::StartLog();
        f = std::make_unique<WallFixture>();
        AppPath = QStringLiteral(TARVEX_RUNTIME_DIR "/");
        SubCfgFile = AppPath + "sub.cfg";
        const QString target = f->media + "/media/sample.mp4";
        QDir().mkpath(f->media + "/media");
        QFile::link(TestMedia::Movie(4), target);
        InstallItemViewPages();
    }
    void TearDown() override
    {
        SetWallPages(nullptr);
        UnregisterMainFrame(f->wall);
        f.reset();
    }
    std::unique_ptr<WallFixture> f;
};

} // namespace

TEST_F(WallOpensPages, APosterOpensThePageAndItsPlayButtonPlaysAtOnce)
{
    f->SetItems({Movie("M1"), Movie("M2")});
    ASSERT_TRUE(f->StartServer());
    ASSERT_TRUE(f->Connect());
    TMainFrame* w = f->ShowWall();
    ASSERT_TRUE(f->WaitRefreshes(1));

    w->imgPosterClick("M1", false);
    auto* page = qobject_cast<TItemViewFrame*>(w->ItemView());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(page->Data().PID, "M1");
    EXPECT_TRUE(page->Pane()->btnPlayMaxBtn->isVisible());
    EXPECT_FALSE(page->Player()->Playing());
    // Keys reach the page through the wall.
    int key = Qt::Key_Up;
    QChar ch;
    w->FrameKeyDown(key, ch, Qt::NoModifier);
    EXPECT_EQ(key, 0);
    QPointer<TItemViewFrame> pp(page);
    page->btnCloseClick();
    ASSERT_TRUE(Kit::WaitFor([&] { return pp.isNull(); }, 3000));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->ItemView(), nullptr);

    // The play button of a poster: the page plays at once.
    w->imgPosterClick("M2", true);
    page = qobject_cast<TItemViewFrame*>(w->ItemView());
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->Pane()->btnPlayMaxBtn->isVisible());
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->Player()->Playing(); }, 20000));
    EXPECT_EQ(page->Pane()->actPlayBtn->text(), U("暂停"));
    // Space pauses it.
    key = Qt::Key_Space;
    ch = QLatin1Char(' ');
    w->FrameKeyDown(key, ch, Qt::NoModifier);
    EXPECT_TRUE(page->Player()->Paused());
    pp = page;
    page->btnCloseClick();
    ASSERT_TRUE(Kit::WaitFor([&] { return pp.isNull(); }, 3000));
}
