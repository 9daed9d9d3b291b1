// Quitting while the poster wall waits for a slow reply: the main window is closed and
// freed, then the data module, in the order of the main routine. The wall's tasks must
// be gone before the data module is; nothing may run on freed objects (run this suite
// under ASan to see it). Quitting with thousands of episodes picked for download. And
// closing the window while a movie plays in full screen, in each of its states.
#include "QuitKit.h"
#include "../screens/ItemViewTestFixture.h"
#include "AVPlayer.h"
#include "frmCustomPlayer.h"
#include "frmItemView.h"
#include "uControls.h"
#include "uPlayerPane.h"
#include "uPosterListView.h"
#include "uPosterModel.h"
#include "uWallLoader.h"
#include "FakeServerApi.h"
#include "FakeServerLibrary.h"
#include "StoreHolder.h"
#include "TestEnv.h"
#include "dbRESTAPI.h"
#include "frmDownloadList.h"
#include "frmItemView_TV.h"
#include "frmMain.h"
#include "frmMainBody.h"
#include "frmVqCheckBox.h"
#include "uBackgroundDownload.h"
#include "uDownloadTaskLib.h"
#include "uItemViewPages.h"
#include "uMainThread.h"
#include "uPosterGeometry.h"
#include "uProLib.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uSQLiteManager.h"
#include "uTaskPool.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <iostream>


#include <memory>

namespace {

QJsonObject Item(const QString& pid, const QString& caption = QString(), int kind = 0)
{
    fake::ItemSpec s;
    s.pid = pid;
    s.title = "影片 " + pid;
    s.groupCaption = caption;
    s.groupKind = kind;
    s.fileName = "D:\\Movies\\" + pid + ".mp4";
    s.size = 1000;
    return fake::MakeItem(s);
}

struct QuitCase {
    const char* name;
    const char* slowCommand; // the reply the wall waits for when the window closes
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitDuringSlowReply : public ::testing::TestWithParam<QuitCase> {};

} // namespace

TEST_P(QuitDuringSlowReply, FreesTheWindowThenTheDataModuleWithoutCrash)
{
    const QuitCase c = GetParam();
    ProTypeStartup();
    fake::FakeCompanion companion(TestEnv::MakeTempDir("media").toStdString());
    companion.library.Clear();
    // A series group first, so that the first page asks for its count, then enough
    // single movies for a second server page.
    companion.library.Add(Item("G1", "系列甲", 1));
    companion.library.Add(Item("G2", "系列甲", 1));
    for (int i = 1; i <= 60; ++i) companion.library.Add(Item(QString("M%1").arg(i, 2, 10, QChar('0'))));
    companion.api.SetPageSize(20);
    ASSERT_TRUE(companion.Start());
    ProSettings()->HLS()->SetServer(QStringLiteral("127.0.0.1"));
    ProSettings()->HLS()->SetPort_API(QString::number(companion.server.ApiPort()));
    ProSettings()->HLS()->SetPort_HLS(QString::number(companion.server.MediaPort()));

    const std::string slowPath = fake::ApiPath(c.slowCommand);
    fake::Fault slow;
    slow.kind = fake::FaultKind::Slow;
    slow.delayMs = 8000;
    const bool slowFromStart = std::string(c.slowCommand) != "GetMovieFileList_NextPage";
    if (slowFromStart) companion.server.SetApiFault(slowPath, slow);

    auto* dm = new TRESTAPIDataModule; // as main does: the data module, then the window
    auto* form = new TMainBodyForm;
    form->setWindowState(Qt::WindowNoState);
    form->resize(1200, 870);
    form->show();
    ASSERT_TRUE(TestEnv::WaitUntil([] { return MainFrame && MainFrame->InitDone(); }, 15000));
    if (!slowFromStart) {
        // The first page is in and shown; the buffer is used up: "load more" asks the
        // server for the next page first.
        ASSERT_TRUE(TestEnv::WaitUntil([] { return MainFrame->Loader()->RefreshesDone() >= 1 && MainFrame->Loader()->Idle(); },
                                       15000));
        companion.server.SetApiFault(slowPath, slow);
        MainFrame->txtLoadMoreClick();
    }
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !companion.server.Requests("api", slowPath).empty(); }, 15000));
    TestEnv::WaitUntil([] { return false; }, 200); // the wall now waits for that reply

    QElapsedTimer t;
    t.start();
    form->close();       // AppClosing, the goodbye to the server
    delete form;         // the window with the wall and everything on it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete dm;           // then the services
    EXPECT_LT(t.elapsed(), 5000) << "the quit waited for the slow reply";
    EXPECT_EQ(RESTAPIDataModule, nullptr);
    EXPECT_TRUE(TaskPool::WaitIdle(10000));
    MainThread::ServeQueued();
    companion.Stop();
}

INSTANTIATE_TEST_SUITE_P(Replies, QuitDuringSlowReply,
                         ::testing::Values(QuitCase{"List", "GetMovieFileList"},
                                           QuitCase{"SeriesCount", "GetGroupMovieItems"},
                                           QuitCase{"NextPage", "GetMovieFileList_NextPage"}),
                         [](const ::testing::TestParamInfo<QuitCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- quitting with thousands picked

namespace {

struct PickQuitCase {
    const char* name;
    int episodes;
    bool downloading; // quit once downloads run (else while the picks are being stored)
};

void PrintTo(const PickQuitCase& c, std::ostream* os) { *os << c.name; }

class QuitWithThousandsPicked : public ::testing::TestWithParam<PickQuitCase> {};

constexpr qint64 kEpisodeSize = 400000;

// Video requests the media server saw so far.
int VideoGets(const fake::FakeCompanion& companion)
{
    int n = 0;
    for (const auto& r : companion.server.Requests())
        if (r.server == "media" && r.method == "GET" && r.path == "/video/ep.mkv") ++n;
    return n;
}

} // namespace

// A TV series of thousands of episodes, all picked for download with "选择全部" and
// "确定"; then the user closes the window, while the picks are being stored (the store
// is slow: another program holds it) or while their downloads run. The program ends
// within 3 s of the close, nothing is stored by halves, no download starts after the
// close, and the downloads that ran keep their partial files.
TEST_P(QuitWithThousandsPicked, EndsWithinThreeSecondsAndStartsNothingAfterTheClose)
{
    const PickQuitCase c = GetParam();
    ProTypeStartup();
    AppClosing = false;
    AppPath = QStringLiteral(TARVEX_RUNTIME_DIR "/"); // the template store
    const QString media = TestEnv::MakeTempDir("media");
    fake::FakeCompanion companion(media.toStdString());
    companion.library.Clear();
    QDir().mkpath(media + "/video");
    ASSERT_TRUE(TestEnv::WriteFile(media + "/video/ep.mkv", TestEnv::PatternBytes(kEpisodeSize, 7)));
    companion.library.AddSeries(QStringLiteral("千集剧"), QStringLiteral("G-TV-Q"), QStringLiteral("QE"), c.episodes,
                                kEpisodeSize, "/video/ep.mkv");
    // Each download takes a fraction of a second: one after the other finishes and the
    // next one starts.
    fake::Fault paced;
    paced.kind = fake::FaultKind::Throttle;
    paced.chunk = 16384;
    paced.delayMs = 10;
    companion.server.SetMediaFault("/video/ep.mkv", paced);
    ASSERT_TRUE(companion.Start());
    ProSettings()->HLS()->SetServer(QStringLiteral("127.0.0.1"));
    ProSettings()->HLS()->SetPort_API(QString::number(companion.server.ApiPort()));
    ProSettings()->HLS()->SetPort_HLS(QString::number(companion.server.MediaPort()));

    // As the main routine: the download service, the pages, the data module, the window.
    QuitKit::StartServices();
    auto* dm = new TRESTAPIDataModule;
    auto* form = new TMainBodyForm;
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->setWindowState(Qt::WindowNoState);
    form->resize(1200, 870);
    form->show();
    ASSERT_TRUE(TestEnv::WaitUntil(
        [] { return MainFrame && MainFrame->InitDone() && MainFrame->PosterModel()->rowCount() == 1; }, 20000));

    // The series' poster, then the page's download button, "选择全部" and "确定".
    TMainFrame* wall = MainFrame;
    const QRect cell = wall->lstMovieList->visualRect(wall->PosterModel()->index(0, 0));
    const TPosterItemRects r = PosterItemRects(QRectF(cell), PosterLandscape.load());
    const QPointF onPoster = r.Poster.center() + QPointF(0, r.Poster.height() / 4);
    ScreensTest::ClickInWindow(wall->lstMovieList->viewport(),
                               wall->lstMovieList->viewport()->mapTo(form, onPoster.toPoint()));
    TItemView_TVFrame* page = nullptr;
    ASSERT_TRUE(TestEnv::WaitUntil(
        [&] {
            page = form->findChild<TItemView_TVFrame*>();
            return page && page->LoadsDone() >= 1 && page->List()->rowCount() == c.episodes;
        },
        60000));
    ScreensTest::ClickAtCentre(page->Pane()->btnDownload);
    TVqCheckBoxFrame* picker = VqCheckBoxFrame;
    ASSERT_TRUE(picker && picker->isVisible());
    ScreensTest::ClickAtCentre(picker->btnSelectAll);
    ASSERT_EQ(picker->CheckedItems().size(), size_t(c.episodes));

    std::unique_ptr<TStoreHolder> holder;
    QElapsedTimer sinceClose;
    int getsAtClose = 0;
    // The user's close comes through the event loop, as the window manager's would.
    auto closeSoon = [&] {
        QTimer::singleShot(50, form, [&] {
            getsAtClose = VideoGets(companion);
            form->close();
        });
        sinceClose.start();
    };
    if (c.downloading) {
        // The server is slow to take the goodbye: the window waits for it a while, and
        // downloads finishing meanwhile start nothing.
        fake::Fault late;
        late.kind = fake::FaultKind::Slow;
        late.delayMs = 1000;
        companion.server.SetApiFault(fake::ApiPath("ClientExit"), late);
        ScreensTest::ClickAtCentre(picker->btnOK);
        ASSERT_TRUE(TestEnv::WaitUntil(
            [&] {
                TMovieRecord any;
                return DownloadListFrame && DownloadManager->GetActiveCount() >= 2 &&
                       DownloadTasks.FindFirst([](const TMovieRecord& x) { return x.Status == dsCompleted; }, any);
            },
            60000));
        closeSoon();
    } else {
        holder = std::make_unique<TStoreHolder>(WorkOfflineDB, 6000);
        closeSoon();
        ScreensTest::ClickAtCentre(picker->btnOK);
    }
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !form->isVisible(); }, 60000));
    EXPECT_TRUE(QuitKit::EndAsTheMainRoutine(form, [dm] { delete dm; }));
    const qint64 took = sinceClose.elapsed() - 50;
    EXPECT_LT(took, 3000) << "the program ended " << took << " ms after the close";
    EXPECT_EQ(VideoGets(companion), getsAtClose) << "downloads started after the close";
    holder.reset();

    // The picks are stored all or not at all; the partial files of the downloads stay.
    {
        TSQLiteDBManager store(WorkOfflineDB);
        const int stored = store.GetDownloadCount();
        EXPECT_TRUE(stored == 0 || stored == c.episodes) << stored;
        if (c.downloading) {
            EXPECT_EQ(stored, c.episodes);
        }
    }
    if (c.downloading) {
        int partial = 0;
        QDirIterator it(gWorkOfflineDataPath + "G-TV-Q", {"*.mkv"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const qint64 size = QFileInfo(it.next()).size();
            if (size > 0 && size < kEpisodeSize) ++partial;
        }
        EXPECT_GE(partial, 1) << "the running downloads keep what they fetched";
    }
    MainThread::ServeQueued();
    companion.Stop();
    DownloadTasks.Clear();
}

INSTANTIATE_TEST_SUITE_P(Picks, QuitWithThousandsPicked,
                         ::testing::Values(PickQuitCase{"WhileTheyAreStored", 5000, false},
                                           PickQuitCase{"WhileTheyDownload", 3000, true}),
                         [](const ::testing::TestParamInfo<PickQuitCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- quitting while subtitles are fetched

// A download reply whose "Subtitles" names 20,000 files, each slow to come: "离线下载" on
// the detail page, then the window is closed while the start fetches them. The program
// ends within a second or so of the close: the fetch in flight is cancelled and no
// further one is sent; no more than a movie's worth of files was ever asked for.
TEST(QuitWhileSubtitlesAreFetched, EndsAtOnceAndFetchesABoundedList)
{
    ProTypeStartup();
    AppClosing = false;
    ItemViewFixture f(4, true);
    DownloadTaskLibStartup();
    BackgroundDownloadStartup();
    InstallItemViewPages();
    InstallDownloadPage();
    QStringList subs;
    for (int i = 0; i < 20000; ++i) subs << QStringLiteral("/subs/many/s%1.srt").arg(i, 5, 10, QChar('0'));
    const QString video = QString::fromStdString(f.companion.library.VideoPaths().front());
    f.companion.library.SetPlayData(QStringLiteral("M002"), video, subs.join('\n'));
    fake::Fault slow;
    slow.kind = fake::FaultKind::Slow;
    slow.delayMs = 400;
    for (int i = 0; i < 200; ++i) f.companion.server.SetMediaFault(subs[i].toStdString(), slow);
    auto subtitleGets = [&] {
        int n = 0;
        for (const auto& r : f.companion.server.Requests())
            if (r.server == "media" && r.path.rfind("/subs/many/", 0) == 0) ++n;
        return n;
    };
    ASSERT_TRUE(f.Start());
    auto* form = new TMainBodyForm;
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->setWindowState(Qt::WindowNoState);
    form->resize(1400, 900);
    form->show();
    ASSERT_TRUE(TestEnv::WaitUntil([] { return MainFrame && MainFrame->InitDone() && MainFrame->Loader()->Idle() &&
                                              MainFrame->PosterModel()->RowOf("M002") >= 0; },
                                   20000));
    TPosterListView* list = MainFrame->lstMovieList;
    const QModelIndex idx = MainFrame->PosterModel()->index(MainFrame->PosterModel()->RowOf("M002"), 0);
    list->scrollTo(idx);
    Kit::Settle();
    const TPosterItemRects r = PosterItemRects(QRectF(list->visualRect(idx)), PosterLandscape.load());
    const QPointF onPoster = r.Poster.center() + QPointF(0, r.Poster.height() / 4);
    ScreensTest::ClickInWindow(list, list->viewport()->mapTo(form, onPoster.toPoint()));
    QPointer<TItemViewFrame> page;
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return (page = qobject_cast<TItemViewFrame*>(MainFrame->ItemView())); }, 10000));
    Kit::Settle();
    ScreensTest::ClickAtCentre(page->Pane()->btnDownload);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return DownloadListFrame && subtitleGets() >= 2; }, 20000));

    form->windowHandle()->close();
    QElapsedTimer sinceClose;
    sinceClose.start();
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !form->isVisible(); }, 5000));
    delete form;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MainThread::ServeQueued();
    const int getsAtEnd = subtitleGets();
    f.dm.reset();
    BackgroundDownloadShutdown();
    DownloadTaskLibShutdown();
    EXPECT_TRUE(TaskPool::WaitIdle(3000));
    const qint64 took = sinceClose.elapsed();
    EXPECT_LT(took, 3000) << "the program ended " << took << " ms after the close";
    TestEnv::WaitUntil([] { return false; }, 500);
    EXPECT_EQ(subtitleGets(), getsAtEnd) << "subtitles were fetched after the end";
    EXPECT_LE(subtitleGets(), kMaxSubtitleFiles);
    MainThread::ServeQueued();
    DownloadTasks.Clear();
    // The cases after this one count the store's rows: the movie's goes.
    TSQLiteDBManager(WorkOfflineDB).DeleteMovieRecord_Downloaded(QStringLiteral("M002"), true);
    AppClosing = false;
}

// ---------------------------------------------------------------- quitting in full screen

namespace {

enum class FullScreenState { Playing, Paused, PanelOpen, Stalled };

struct FullScreenQuitCase {
    const char* name;
    FullScreenState state;
};

void PrintTo(const FullScreenQuitCase& c, std::ostream* os) { *os << c.name; }

class QuitInFullScreen : public ::testing::TestWithParam<FullScreenQuitCase> {};

// Why a run in the child process stopped before the end of the main routine.
enum QuitStep { kQuitDone = 0, kNoServer = 2, kNoWall, kNoPage, kNotPlaying, kNoFullScreen, kNoState, kLost };

// The client as the main routine builds it, a movie of the server playing in full screen
// in the given state; then the window manager closes the window and the main routine
// ends. What the run got to (kQuitDone when everything ended and nothing was lost).
int PlayInFullScreenThenQuit(FullScreenState state)
{
    ProTypeStartup();
    AppClosing = false;
    ItemViewFixture f(20, true);
    QuitKit::StartServices();
    if (state == FullScreenState::Stalled) {
        // The server stops sending a third into the movie and holds the connection open.
        fake::Fault stall{fake::FaultKind::StallBody};
        stall.cutAfter = QFileInfo(f.movie).size() / 3;
        for (const std::string& p : f.companion.library.VideoPaths()) f.companion.server.SetMediaFault(p, stall);
    }
    QUIT_REQUIRE(f.Start(), kNoServer);
    auto* form = new TMainBodyForm;
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->setWindowState(Qt::WindowNoState);
    form->resize(1400, 900);
    form->show();
    form->activateWindow();
    QUIT_REQUIRE(QTest::qWaitForWindowActive(form), kNoWall);
    QUIT_REQUIRE(TestEnv::WaitUntil([] { return MainFrame && MainFrame->InitDone() && MainFrame->Loader()->Idle() &&
                                                MainFrame->PosterModel()->RowOf("M002") >= 0; },
                                    20000),
                 kNoWall);
    QuitKit::ClickPosterPlay(form, "M002");
    QPointer<TItemViewFrame> page;
    QUIT_REQUIRE(TestEnv::WaitUntil([&] { return (page = qobject_cast<TItemViewFrame*>(MainFrame->ItemView())); }, 10000),
                 kNoPage);
    TPlayerPane* pane = page->Pane();
    QUIT_REQUIRE(TestEnv::WaitUntil([&] { return page->Player()->Playing() && page->Player()->Position() > 0.3; }, 20000),
                 kNotPlaying);
    QTest::keyClick(form->windowHandle(), Qt::Key_Return);
    QUIT_REQUIRE(TestEnv::WaitUntil([&] { return pane->FullScreen() && form->isFullScreen(); }, 5000), kNoFullScreen);
    Kit::Settle();

    const QString player = TestEnv::MakeTempDir("bin") + "/mpv";
    switch (state) {
    case FullScreenState::Playing: break;
    case FullScreenState::Paused:
        QTest::keyClick(form->windowHandle(), Qt::Key_Space);
        QUIT_REQUIRE(TestEnv::WaitUntil([&] { return page->Player()->Paused(); }, 5000), kNoState);
        break;
    case FullScreenState::PanelOpen: {
        // An external player chosen in its panel, the panel still open.
        TestEnv::WriteFile(player, "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(player, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        ScreensTest::ClickAtCentre(pane->txtCustomPlayer);
        Kit::Settle();
        TCustomPlayerFrame* panel = page->CustomPanel();
        QUIT_REQUIRE(panel->isVisible(), kNoState);
        ScreensTest::ClickAtCentre(panel->rbCustom);
        ScreensTest::ClickAtCentre(panel->edtPlayerFileName);
        QTest::keyClicks(QApplication::focusWidget(), player); // typed where the focus is
        QUIT_REQUIRE(panel->edtPlayerFileName->text() == player, kNoState);
        break;
    }
    case FullScreenState::Stalled:
        // The player has read what the server sent (it reads ahead of the picture) and
        // waits for more, well within its time-out.
        QUIT_REQUIRE(TestEnv::WaitUntil([&] { return page->Player()->Position() > 1; }, 20000), kNoState);
        TestEnv::WaitUntil([] { return false; }, 1000);
        QUIT_REQUIRE(page->Player()->Playing() && !page->Pane()->lytPlayError->isVisible(), kNoState);
        break;
    }

    // The window manager's close, then the end of the main routine.
    form->windowHandle()->close();
    QUIT_REQUIRE(TestEnv::WaitUntil([&] { return !form->isVisible(); }, 5000), kNoState);
    QuitKit::EndAsTheMainRoutine(form, [&] { f.dm.reset(); });
    if (state == FullScreenState::PanelOpen) {
        QUIT_REQUIRE(ProSettings()->Player()->UseCustomPlayer(), kLost);
        QUIT_REQUIRE(ProSettings()->Player()->CustomPlayerFileName() == player, kLost);
    }
    return kQuitDone;
}

} // namespace

// The client ends with status 0 whatever the full-screen movie was doing when the window
// was closed; a choice made in an open panel is kept.
TEST_P(QuitInFullScreen, EndsWithStatusZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FullScreenState state = GetParam().state;
    EXPECT_EXIT(
        {
            const int step = PlayInFullScreenThenQuit(state);
            std::cerr.flush();
            std::_Exit(step);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(States, QuitInFullScreen,
                         ::testing::Values(FullScreenQuitCase{"Playing", FullScreenState::Playing},
                                           FullScreenQuitCase{"Paused", FullScreenState::Paused},
                                           FullScreenQuitCase{"PanelOpen", FullScreenState::PanelOpen},
                                           FullScreenQuitCase{"Stalled", FullScreenState::Stalled}),
                         [](const ::testing::TestParamInfo<FullScreenQuitCase>& i) { return std::string(i.param.name); });
