// The poster wall opens the real detail page: a poster click shows it, the poster's play
// button plays at once, and the page takes the keys the main window passes on.
#include "WallTestFixture.h"
#include "FrameTestKit.h"
#include "ScreensTestUtil.h"
#include "TestMedia.h"

#include "AVPlayer.h"
#include "frmItemView.h"
#include "frmItemViewGroup.h"
#include "uItemViewPages.h"
#include "uMainFrameHook.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QToolButton>
#include <QDir>
#include <QFile>

namespace {

// Each test builds a fresh wall fixture, links a short test movie into its media folder and
// installs the detail pages, so the wall's posters open the real page classes.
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
        // The link gives the fake server a file at /media/sample.mp4 to stream, which the play
        // case in the first test waits on.
        QFile::link(TestMedia::Movie(4), target);
        InstallItemViewPages();
    }
    void TearDown() override
    {
        // Runs before f.reset(), because f->wall is still needed here to unregister the wall; the
        // fixture is destroyed last.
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

    // false means the poster itself, not its play button: the page opens without playing, so its
    // big play button shows.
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
    // FrameKeyDown takes the key by reference; the wall hands it to the open page, and a key the
    // page handles comes back as 0.
    w->FrameKeyDown(key, ch, Qt::NoModifier);
    EXPECT_EQ(key, 0);
    // Closing does not delete the page at once, so a QPointer watches for the deletion before the
    // wall is checked again.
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
    // Playback starts only after the play request reaches the server, which is why the wait is
    // long.
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->Player()->Playing(); }, 20000));
    EXPECT_EQ(page->Pane()->actPlayBtn->text(), U("暂停"));
    // Space pauses it.
    key = Qt::Key_Space;
    ch = QLatin1Char(' ');
    // The key code and the character go together here, as in a real key event.
    w->FrameKeyDown(key, ch, Qt::NoModifier);
    EXPECT_TRUE(page->Player()->Paused());
    pp = page;
    page->btnCloseClick();
    ASSERT_TRUE(Kit::WaitFor([&] { return pp.isNull(); }, 3000));
}

// A TV series poster opens the TV series page, a series poster the series page; their
// play buttons only open the page.
TEST_F(WallOpensPages, AGroupPosterOpensThePageOfItsKind)
{
    // Members that share one GroupID in their FileData make up one poster, so T1 and T2 become a
    // single group with two rows.
    auto member = [](const QString& pid, const QString& caption, int kind, int order, const QString& gid) {
        QJsonObject o = Member(pid, caption, kind, order);
        QJsonObject file = o.value("FileData").toObject();
        file["GroupID"] = gid;
        o["FileData"] = file;
        return o;
    };
    // Kind 0 opens the TV series page and kind 1 the series page, as the page classes in the case
    // table below expect.
    f->SetItems({member("T1", U("剧"), 0, 0, "G-T"), member("T2", U("剧"), 0, 1, "G-T"),
                 member("S1", U("系列"), 1, 0, "G-S"), member("S2", U("系列"), 1, 1, "G-S")});
    ASSERT_TRUE(f->StartServer());
    ASSERT_TRUE(f->Connect());
    TMainFrame* w = f->ShowWall();
    ASSERT_TRUE(f->WaitRefreshes(1));

    struct Case {
        const char* pid;
        bool play;
        const char* pageClass;
        const char* firstEntry;
    };
    // T1 is opened by its poster and S1 by its play button; neither case may start playback.
    for (const Case c : {Case{"T1", false, "TItemView_TVFrame", "AT1"}, Case{"S1", true, "TItemView_SeriesFrame", "AS1"}}) {
        w->imgPosterClick(c.pid, c.play);
        auto* page = qobject_cast<TItemViewGroupFrame*>(w->ItemView());
        ASSERT_TRUE(page) << c.pid;
        EXPECT_STREQ(page->metaObject()->className(), c.pageClass);
        // The group's list fills after the page opens, so rows are counted only after its first
        // load has finished.
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->LoadsDone() >= 1; }, 10000));
        EXPECT_EQ(page->List()->rowCount(), 2) << c.pid;
        EXPECT_EQ(page->FocusPID(), c.firstEntry);
        EXPECT_FALSE(page->Player()->Playing()) << "a group's play button only opens its page";
        QPointer<TItemViewFrame> pp(page);
        page->btnCloseClick();
        ASSERT_TRUE(Kit::WaitFor([&] { return pp.isNull(); }, 3000));
        EXPECT_EQ(w->ItemView(), nullptr);
    }
}
