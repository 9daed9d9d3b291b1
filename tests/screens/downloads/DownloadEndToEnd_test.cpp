// From the poster wall to an offline copy and back: a movie's detail page queues it with
// "离线下载", the download page slides in and downloads the video with its poster and
// subtitle into the download folder and records it in the offline store; with the server
// gone, the wall's offline mode lists it and its detail page plays the local copy with
// the subtitle burnt in.
#include "FrameTestKit.h"
#include "PointerKit.h"
#include "ScreensTestUtil.h"
#include "TestMedia.h"
#include "WallTestFixture.h"

#include "AVPlayer.h"
#include "AVView.h"
#include "frmDownloadList.h"
#include "frmItemView.h"
#include "frmMainmenu.h"
#include "uBackgroundDownload.h"
#include "uDownloadTaskLib.h"
#include "uItemViewPages.h"
#include "uMainFrameHook.h"
#include "uPlayerPane.h"
#include "uSQLiteManager.h"
#include "uToast.h"
#include "uUIHooks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>

namespace {

class DownloadEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreensTest::StartLog();
        f = std::make_unique<WallFixture>();
        AppPath = QStringLiteral(TARVEX_RUNTIME_DIR "/");
        SubCfgFile = AppPath + "sub.cfg";
        movie = TestMedia::GreyMovie(4);
        QDir().mkpath(f->media + "/media");
        ASSERT_TRUE(QFile::copy(movie, f->media + "/media/E1.mp4"));
        DownloadTaskLibStartup();
        BackgroundDownloadStartup();
        InstallItemViewPages();
        InstallDownloadPage();
        UIHooks::SetConfirmHandler([](const QString&) { return 6; }); // Yes
    }
    void TearDown() override
    {
        if (HasFailure())
            for (const QString& l : ScreensTest::LogLines()) std::cerr << l.toStdString() << "\n";
        SetWallPages(nullptr);
        TItemViewFrame::OpenDownloadPage = nullptr;
        UnregisterMainFrame(f->wall);
        f.reset();
        BackgroundDownloadShutdown();
        DownloadTaskLibShutdown();
        UIHooks::SetConfirmHandler(nullptr);
        DownloadTasks.Clear();
        OfflineMode = false;
    }

    // The library holds one movie, E1, whose file the server serves at videoUrl; the wall
    // shows it.
    void ShowTheWallOfOneMovie(const QString& videoUrl, const QString& subtitles)
    {
        fake::ItemSpec s;
        s.pid = "E1";
        s.title = U("本地影片");
        s.fileName = "D:\\Movies\\E1.mp4";
        s.size = QFileInfo(movie).size();
        f->companion.library.Clear();
        f->companion.library.Add(fake::MakeItem(s), videoUrl, subtitles);
        ASSERT_TRUE(f->StartServer());
        ASSERT_TRUE(f->Connect());
        f->ShowWall();
        ASSERT_TRUE(f->WaitRefreshes(1));
    }

    TItemViewFrame* OpenPoster(const QString& pid)
    {
        f->wall->imgPosterClick(pid, false);
        return qobject_cast<TItemViewFrame*>(f->wall->ItemView());
    }

    std::unique_ptr<WallFixture> f;
    QString movie;
};

} // namespace

TEST_F(DownloadEndToEnd, AMovieDownloadedFromItsPagePlaysOfflineWithItsPosterAndSubtitle)
{
    ShowTheWallOfOneMovie("/media/E1.mp4", "/subs/E1/zh.utf8.srt");
    ASSERT_FALSE(HasFatalFailure());
    TMainFrame* w = f->wall;

    // Online: the detail page's "离线下载" queues the movie and the download page opens.
    QPointer<TItemViewFrame> item = OpenPoster("E1");
    ASSERT_TRUE(item);
    item->Pane()->btnDownload->click();
    QPointer<TDownloadListFrame> page = DownloadListFrame.data();
    ASSERT_TRUE(page);
    ASSERT_TRUE(TestEnv::WaitUntil(
        [] {
            TMovieRecord r;
            return DownloadTasks.TryGetValue("E1", r) && r.Status == dsCompleted && r.DownloadedData.Done;
        },
        30000));
    EXPECT_TRUE(page->isVisible());

    const QString folder = ProSettings()->WorkOffline()->SavePath() + "E1";
    const QString video = folder + "/E1.mp4";
    EXPECT_EQ(TestEnv::ReadFile(video), TestEnv::ReadFile(movie));
    EXPECT_TRUE(QFileInfo(folder + "/zh.utf8.srt").size() > 0);
    EXPECT_TRUE(QFileInfo(folder + "/E1.jpg").size() > 0) << "the poster under its server name";
    TMovieRecord row;
    ASSERT_TRUE(f->dm->SQLiteDBManager()->GetMovieRecord("E1", row));
    EXPECT_TRUE(row.DownloadedData.Done);
    EXPECT_EQ(row.DownloadedData.FileName, video);
    EXPECT_EQ(row.DownloadedData.Sub, folder + "/zh.utf8.srt");
    EXPECT_EQ(row.DownloadedData.FileSize, QFileInfo(movie).size());

    // Back to the wall; the server goes away.
    page->btnGoBackClick();
    ASSERT_TRUE(Kit::WaitFor([&] { return page.isNull(); }, 10000));
    item->btnCloseClick();
    ASSERT_TRUE(Kit::WaitFor([&] { return item.isNull(); }, 10000));
    f->companion.Stop();

    // Offline: the wall lists the download, its page plays the local copy.
    w->btnMainmenu->click();
    ASSERT_TRUE(MainmenuFrame);
    MainmenuFrame->btnWorkOffline->click();
    ASSERT_TRUE(OfflineMode.load());
    ASSERT_TRUE(f->WaitRefreshes(2)); // the wall reloads from the store
    ASSERT_EQ(f->Rows(), 1);
    item = OpenPoster("E1");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Data().OfflineData.DownloadedFileName, video);
    EXPECT_TRUE(item->lytOfflineMode->isVisibleTo(item)) << "the page marks the local copy";
    item->Pane()->btnPlayMaxBtn->click();
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return item->Pane()->MovieOpened() && item->Player()->Playing(); }, 20000));
    EXPECT_EQ(item->UrlFileName(), video);
    EXPECT_GT(ScreensTest::TextPixelsDuringFirstCue([&] { return item->Player()->Position(); },
                                                    [&] { return item->Pane()->AVView1->Bitmap(); }),
              50)
        << "the subtitle is burnt in";
    item->btnCloseClick();
    ASSERT_TRUE(Kit::WaitFor([&] { return item.isNull(); }, 10000));
}

// A program folder without the template store (a package left it out) and a first start
// without a store: the store is made from the program's own schema, with every table and
// column, and "离线下载" on the detail page downloads the movie into it.
TEST_F(DownloadEndToEnd, WithoutTemplateOrStoreTheFirstDownloadCompletes)
{
    const QString program = TestEnv::MakeTempDir("program") + "/";
    for (const char* name : {"sub.cfg", "template_progress.svg", "downloaded.svg"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(TARVEX_RUNTIME_DIR "/") + name, program + name));
    AppPath = program;
    SubCfgFile = AppPath + "sub.cfg";
    ASSERT_FALSE(QFileInfo::exists(AppPath + "WorkOffline.db"));
    QFile::remove(WorkOfflineDB);
    ShowTheWallOfOneMovie("/media/E1.mp4", "/subs/E1/zh.utf8.srt");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QFileInfo(WorkOfflineDB).isFile());
    EXPECT_EQ(PrepareOfflineStore(WorkOfflineDB, TARVEX_RUNTIME_DIR "/WorkOffline.db"), TStoreCheck::Ready)
        << "every table and column of the template";

    QPointer<TItemViewFrame> item = OpenPoster("E1");
    ASSERT_TRUE(item);
    ScreensTest::ClickAtCentre(item->Pane()->btnDownload);
    ASSERT_TRUE(TestEnv::WaitUntil(
        [] {
            TMovieRecord r;
            return DownloadTasks.TryGetValue("E1", r) && r.Status == dsCompleted && r.DownloadedData.Done;
        },
        30000));
    const QString video = ProSettings()->WorkOffline()->SavePath() + "E1/E1.mp4";
    EXPECT_EQ(TestEnv::ReadFile(video), TestEnv::ReadFile(movie));
    TMovieRecord row;
    ASSERT_TRUE(f->dm->SQLiteDBManager()->GetMovieRecord("E1", row));
    EXPECT_TRUE(row.DownloadedData.Done);
    EXPECT_EQ(row.DownloadedData.FileName, video);
    EXPECT_TRUE(ScreensTest::LogLinesWith(U("离线下载出错")).isEmpty());
    EXPECT_EQ(ScreensTest::LogLinesWith(U("program's own schema")).size(), 1);

    if (DownloadListFrame) DownloadListFrame->btnGoBackClick();
    ASSERT_TRUE(Kit::WaitFor([] { return DownloadListFrame.isNull(); }, 10000));
    item->btnCloseClick();
    ASSERT_TRUE(Kit::WaitFor([&] { return item.isNull(); }, 10000));
}

// "离线下载" of a movie whose download fails at once: the detail page tells that the
// movie was added, the download page that its download failed. Both toasts are on the
// window at the same time, one above the other, and each stays its whole time.
TEST_F(DownloadEndToEnd, TheFailureToastOfTheDownloadPageStandsAboveNoneAndUnderNone)
{
    // The server lists the movie, but its file is not there.
    ShowTheWallOfOneMovie("/media/gone/E1.mp4", "");
    ASSERT_FALSE(HasFatalFailure());

    QPointer<TItemViewFrame> item = OpenPoster("E1");
    ASSERT_TRUE(item);
    ScreensTest::ClickAtCentre(item->Pane()->btnDownload);
    QPointer<TDownloadListFrame> page = DownloadListFrame.data();
    ASSERT_TRUE(page);
    TToastManager* told = item->ToastManager();
    ASSERT_TRUE(told);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->ToastManager() && !page->ToastManager()->Toasts().isEmpty(); }, 20000))
        << "the download failed";
    TToastManager* failed = page->ToastManager();
    ASSERT_EQ(told->Toasts().size(), 1) << "the detail page's toast is still there";
    ASSERT_EQ(failed->Toasts().size(), 1);
    QPointer<TToastLabel> added = told->Toasts().first(), error = failed->Toasts().first();
    EXPECT_EQ(added->Text(), U("当前影片已添加到离线下载任务列表！"));
    EXPECT_TRUE(error->Text().startsWith(U("下载出错："))) << error->Text().toStdString();
    QWidget* window = item->window();
    EXPECT_EQ(added->parentWidget(), window);
    EXPECT_EQ(error->parentWidget(), window);
    EXPECT_FALSE(added->geometry().intersects(error->geometry()))
        << added->geometry().y() << " / " << error->geometry().y();
    EXPECT_TRUE(window->rect().contains(added->geometry()));
    EXPECT_TRUE(window->rect().contains(error->geometry()));
    // Once the download page is in place the user makes the window a little taller: the
    // toasts are placed again, still one above the other.
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->mapTo(window, QPoint(0, 0)) == QPoint(0, 0); }, 5000));
    window->resize(window->width(), window->height() + 20);
    ASSERT_TRUE(added && error) << "both are still there";
    EXPECT_FALSE(added->geometry().intersects(error->geometry()))
        << added->geometry().y() << " / " << error->geometry().y();

    // Each stays until its own stay has ended.
    QStringList cut;
    for (TToastLabel* t : {added.data(), error.data()})
        QObject::connect(t, &TToastLabel::Leaving, t, [&cut, t] {
            if (!t->HeldOut()) cut << t->Text();
        });
    int covered = 0;
    QObject::connect(TToastColumn::Of(window), &TToastColumn::LaidOut, window, [&] {
        if (added && error && added->isVisible() && error->isVisible() && added->geometry().intersects(error->geometry()))
            ++covered;
    });
    ASSERT_TRUE(Kit::WaitFor([&] { return added.isNull() && error.isNull(); }, 30000));
    EXPECT_TRUE(cut.isEmpty()) << cut.join(" | ").toStdString();
    EXPECT_EQ(covered, 0);
}
