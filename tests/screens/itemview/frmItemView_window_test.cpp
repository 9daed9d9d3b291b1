// The detail page driven through the client's own window, as a user drives it: the main
// window with the poster wall, the real detail and download pages, and the fake companion
// server. Keys go to the page in front; closing the page while one of its requests hangs
// is at once; quitting then ends cleanly; a pause pressed while the movie loads is kept;
// a subtitle that cannot be burnt in is told to the user while the movie plays on.
#include "FrameTestKit.h"
#include "ItemViewPageKit.h"
#include "ItemViewTestFixture.h"
#include "PointerKit.h"
#include "ScreensTestUtil.h"

#include "AVPlayer.h"
#include "AVView.h"
#include "frmCustomPlayer.h"
#include "frmPlayerSettings.h"
#include "frmDownloadList.h"
#include "frmItemView.h"
#include "frmMain.h"
#include "frmMainBody.h"
#include "uBackgroundDownload.h"
#include "uControls.h"
#include "uDownloadTaskLib.h"
#include "uItemViewPages.h"
#include "uMainThread.h"
#include "uPosterGeometry.h"
#include "uPosterModel.h"
#include "uPosterListView.h"
#include "uToast.h"
#include "uWallLoader.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QVariantAnimation>
#include <QToolButton>

#include <iostream>
#include <memory>

namespace {

class ItemViewInTheWindow : public ::testing::Test {
protected:
    // seconds: the length of the movie behind the server's video paths.
    void Open(int seconds = 20)
    {
        ScreensTest::StartLog();
        f = std::make_unique<ItemViewFixture>(seconds, true);
        DownloadTaskLibStartup();
        BackgroundDownloadStartup();
        InstallItemViewPages();
        InstallDownloadPage();
        ASSERT_TRUE(f->Start());
        form = new TMainBodyForm;
        form->setWindowState(Qt::WindowNoState);
        form->resize(1400, 900);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
        ASSERT_TRUE(TestEnv::WaitUntil(
            [] { return MainFrame && MainFrame->InitDone() && MainFrame->Loader()->RefreshesDone() >= 1 &&
                        MainFrame->Loader()->Idle(); },
            20000));
    }

    void TearDown() override
    {
        if (HasFailure())
            for (const QString& l : ScreensTest::LogLines()) std::cerr << l.toStdString() << "\n";
        Quit();
        // A page's panel saves the player chosen in it as it goes.
        ProSettings()->Player()->SetUseCustomPlayer(false);
        ProSettings()->Player()->SetCustomPlayerFileName(QString());
        SetWallPages(nullptr);
        TItemViewFrame::OpenDownloadPage = nullptr;
        BackgroundDownloadShutdown();
        DownloadTaskLibShutdown();
        DownloadTasks.Clear();
        f.reset();
    }

    // The main routine's end: the window with everything on it, then the data module.
    void Quit()
    {
        if (form) {
            form->close();
            delete form.data();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainThread::ServeQueued();
        if (f) f->dm.reset();
    }

    QWindow* Handle() const { return form->windowHandle(); }

    // The window shows the grey movie's picture in the view (not a black view): looked at
    // above the view's centre, where the centre icon does not reach.
    bool PictureShown(TPlayerPane* pane) const
    {
        const QPoint at = pane->AVView1->mapTo(form.data(), QPoint(pane->AVView1->width() / 2, pane->AVView1->height() / 4));
        const QImage shown = form->grab(QRect(at, QSize(1, 1))).toImage();
        return !shown.isNull() && std::abs(qGray(shown.pixel(0, 0)) - 128) < 20;
    }

    // Options.xml as it lies on the disk.
    static QString SavedOptions() { return QString::fromUtf8(TestEnv::ReadFile(DataPath + "Options.xml")); }

    // A press at the centre of a control, through the window.
    void Press(QWidget* w)
    {
        ASSERT_TRUE(w && w->isVisible()) << (w ? w->objectName().toStdString() : "none");
        ScreensTest::ClickAtCentre(w);
    }

    // A press on a movie's poster (or on its play button), through the window.
    void PressPoster(const QString& pid, bool playButton)
    {
        TPosterListView* list = MainFrame->lstMovieList;
        const int row = MainFrame->PosterModel()->RowOf(pid);
        ASSERT_GE(row, 0) << pid.toStdString();
        const QModelIndex idx = MainFrame->PosterModel()->index(row, 0);
        list->scrollTo(idx);
        Kit::Settle();
        const TPosterItemRects r = PosterItemRects(QRectF(list->visualRect(idx)), PosterLandscape.load());
        const QPointF p = playButton ? r.PlayCircle.center() : r.Poster.center() + QPointF(0, r.Poster.height() / 4);
        ScreensTest::ClickInWindow(list, list->viewport()->mapTo(form.data(), p.toPoint()));
    }

    void Key(Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(Handle(), key, mods); }

    TItemViewFrame* Page() const { return MainFrame ? qobject_cast<TItemViewFrame*>(MainFrame->ItemView()) : nullptr; }

    // The detail pages alive on the window.
    int PagesAlive() const
    {
        int n = 0;
        for (TItemViewFrame* p : form->findChildren<TItemViewFrame*>())
            if (!p->IsClosing()) ++n;
        return n;
    }

    int Requests(const char* server, const std::string& path) const
    {
        return int(f->companion.server.Requests(server, path).size());
    }

    std::unique_ptr<ItemViewFixture> f;
    QPointer<TMainBodyForm> form;
};

} // namespace

// ---------------------------------------------------------------- keys

// The download page over a playing detail page takes the keys: Enter in its limit field
// applies the limit (no full screen), a blank goes into the field (the covered movie plays
// on). Back on the detail page, its player keys work again.
TEST_F(ItemViewInTheWindow, KeysGoToThePageInFront)
{
    Open();
    PressPoster("M003", true); // it is queued for download: no other case plays it
    TItemViewFrame* page = Page();
    ASSERT_TRUE(page);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->Pane()->MovieOpened() && page->Player()->Playing(); }, 20000));

    Press(page->Pane()->btnDownload);
    QPointer<TDownloadListFrame> downloads = DownloadListFrame.data();
    ASSERT_TRUE(downloads);
    ASSERT_TRUE(Kit::WaitFor([&] { return downloads->isVisible() && downloads->pos() == QPoint(0, 0); }, 5000));

    Press(downloads->btnOptions);
    ASSERT_TRUE(Kit::WaitFor([&] { return downloads->faRightBar->state() != QAbstractAnimation::Running; }, 5000));
    Press(downloads->edtMaxDownloadingTask);
    ASSERT_TRUE(downloads->edtMaxDownloadingTask->hasFocus());
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_4);
    Key(Qt::Key_Space);
    EXPECT_EQ(downloads->edtMaxDownloadingTask->text(), "4 ") << "the blank goes into the field";
    EXPECT_FALSE(page->Player()->Paused()) << "the covered movie plays on";
    EXPECT_TRUE(page->Pane()->IsPlaying());
    Key(Qt::Key_Backspace);
    Key(Qt::Key_Return);
    EXPECT_EQ(ProSettings()->WorkOffline()->MaxDownloadingTask(), 4) << "Enter applies the limit";
    EXPECT_EQ(DownloadManager->MaxConcurrentTasks(), 4);
    EXPECT_FALSE(page->Pane()->FullScreen());
    EXPECT_FALSE(form->isFullScreen()) << "the window stays windowed";
    EXPECT_FALSE(page->Player()->Paused());

    // The detail page in front again: Space pauses its movie.
    Press(downloads->btnGoBack);
    ASSERT_TRUE(Kit::WaitFor([&] { return downloads.isNull() && page->isVisible(); }, 5000));
    Key(Qt::Key_Space);
    EXPECT_TRUE(page->Player()->Paused());
    EXPECT_FALSE(page->Pane()->IsPlaying());
}

// An edit box of the page in front keeps what is typed into it (the external player's
// path may hold blanks).
TEST_F(ItemViewInTheWindow, AFocusedEditBoxOfThePageTakesItsTyping)
{
    Open();
    PressPoster("M002", true);
    TItemViewFrame* page = Page();
    ASSERT_TRUE(page);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->Pane()->MovieOpened() && page->Player()->Playing(); }, 20000));
    Press(page->Pane()->txtCustomPlayer); // its panel holds the edit box
    Press(page->CustomPanel()->rbCustom); // the path field takes input only then
    QLineEdit* edit = page->CustomPanel()->edtPlayerFileName;
    ASSERT_TRUE(edit->isEnabled());
    Press(edit);
    ASSERT_TRUE(edit->hasFocus());
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_Delete);
    Key(Qt::Key_A);
    Key(Qt::Key_Space);
    Key(Qt::Key_B);
    Key(Qt::Key_Return);
    EXPECT_EQ(edit->text(), "a b");
    EXPECT_FALSE(page->Player()->Paused());
    EXPECT_FALSE(page->Pane()->FullScreen());
}

// ---------------------------------------------------------------- closing and quitting

namespace {

struct HangCase {
    const char* name;
    const char* pid;
    bool play;             // the poster's play button (the page plays at once)
    const char* server;    // "api" or "media"
    const char* path;      // what hangs
};

void PrintTo(const HangCase& c, std::ostream* os) { *os << c.name; }

const HangCase kHangs[] = {
    {"CaptionLookup", "M002", false, "api", "GetFieldValue"},
    {"SubtitleDownload", "M001", true, "media", "/subs/M001/zh.utf8.srt"},
    {"LinkFileDownload", "M004", true, "media", "/media/cloud/M004.strm"},
};

class WhileARequestHangs : public ItemViewInTheWindow, public ::testing::WithParamInterface<HangCase> {
protected:
    std::string HungPath() const
    {
        const HangCase& c = GetParam();
        return std::string(c.server) == "api" ? fake::ApiPath(c.path) : std::string(c.path);
    }
    // Opens the case's page with its request hanging at the server.
    TItemViewFrame* OpenWithHungRequest()
    {
        const HangCase& c = GetParam();
        fake::Fault hang;
        hang.kind = fake::FaultKind::Hang;
        if (std::string(c.server) == "api")
            f->companion.server.SetApiFault(HungPath(), hang);
        else
            f->companion.server.SetMediaFault(HungPath(), hang);
        PressPoster(c.pid, c.play);
        TItemViewFrame* page = Page();
        EXPECT_TRUE(page);
        EXPECT_TRUE(TestEnv::WaitUntil([&] { return Requests(c.server, HungPath()) > 0; }, 10000));
        TestEnv::WaitUntil([] { return false; }, 100); // the page now waits for that reply
        return page;
    }
};

} // namespace

// The page goes at once (its requests are cancelled, not waited out), and the next press
// on the wall is one fresh click: it opens the movie pressed, once.
TEST_P(WhileARequestHangs, ClosingThePageIsAtOnceAndTheNextClickReachesTheWallOnce)
{
    Open(4);
    QPointer<TItemViewFrame> page = OpenWithHungRequest();
    ASSERT_TRUE(page);
    QElapsedTimer sinceFinish;
    page->OnFinish = [&](TFrameView*) { sinceFinish.start(); };
    qint64 closeMs = -1;
    QObject::connect(page.data(), &QObject::destroyed, [&] { closeMs = sinceFinish.elapsed(); });
    Press(page->btnClose);
    ASSERT_TRUE(Kit::WaitFor([&] { return page.isNull(); }, 60000));
    ASSERT_TRUE(sinceFinish.isValid());
    // From hiding the page to freeing it: cancelling its tasks and waiting for them.
    EXPECT_LT(closeMs, 200) << "the page waited for its hung request";
    EXPECT_TRUE(MainFrame->isVisible());
    EXPECT_EQ(MainFrame->ItemView(), nullptr);

    PressPoster("M003", false);
    Kit::Settle();
    TestEnv::WaitUntil([] { return false; }, 300);
    ASSERT_TRUE(Page());
    EXPECT_EQ(Page()->Data().PID, "M003");
    EXPECT_EQ(PagesAlive(), 1);
    EXPECT_TRUE(f->companion.server.Requests(GetParam().server, HungPath()).size() >= 1u);
}

// Quitting while the page waits: the window and the data module go within moments, and
// nothing of the page runs after them.
TEST_P(WhileARequestHangs, QuittingEndsCleanly)
{
    Open(4);
    ASSERT_TRUE(OpenWithHungRequest());
    QElapsedTimer t;
    t.start();
    Quit();
    EXPECT_LT(t.elapsed(), 3000) << "the quit waited for the hung request";
    EXPECT_EQ(RESTAPIDataModule, nullptr);
    EXPECT_TRUE(TaskPool::WaitIdle(10000));
    MainThread::ServeQueued();
}

INSTANTIATE_TEST_SUITE_P(Requests, WhileARequestHangs, ::testing::ValuesIn(kHangs),
                         [](const ::testing::TestParamInfo<HangCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- pausing while it loads

// Space starts the request; each further Space while it loads switches how the movie
// opens: paused (the play action shows Play, the next Space resumes it) or playing. One
// request in every case.
TEST_F(ItemViewInTheWindow, APausePressedWhileTheMovieLoadsIsKept)
{
    Open();
    fake::Fault slow;
    slow.kind = fake::FaultKind::Slow;
    slow.delayMs = 1500;
    f->companion.server.SetApiFault(fake::ApiPath("PlayMovieDirectly"), slow);
    struct Case {
        int presses; // Space while it loads, after the one that starts it
        bool paused;
    };
    for (const Case c : {Case{1, true}, Case{2, false}, Case{3, true}}) {
        SCOPED_TRACE(c.presses);
        PressPoster("M002", false);
        QPointer<TItemViewFrame> page = Page();
        ASSERT_TRUE(page);
        const int requests = f->Answered("PlayMovieDirectly");
        Key(Qt::Key_Space);
        ASSERT_EQ(page->Pane()->actPlayBtn->text(), U("暂停"));
        for (int i = 0; i < c.presses; ++i) {
            QTest::qWait(20); // a person's pace: one press is not taken for another
            Key(Qt::Key_Space);
        }
        EXPECT_EQ(page->Pane()->actPlayBtn->text(), c.paused ? U("播放") : U("暂停"));
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->OpensDone() == 1; }, 20000));
        ASSERT_TRUE(page->Player()->Playing());
        // (Opened paused, the movie steps to its first picture and pauses there.)
        EXPECT_TRUE(TestEnv::WaitUntil([&] { return page->Player()->Paused() == c.paused; }, 5000));
        EXPECT_EQ(page->Pane()->actPlayBtn->text(), c.paused ? U("播放") : U("暂停"));
        EXPECT_FALSE(page->Pane()->lytLoding->isVisible());
        if (c.paused) {
            // Paused on its first picture, as a paused seek shows it; the bar's play
            // control offers to play.
            EXPECT_TRUE(TestEnv::WaitUntil([&] { return PictureShown(page->Pane()); }, 10000)) << "the view stays black";
            EXPECT_TRUE(page->Player()->Paused());
            EXPECT_EQ(page->Pane()->actPlayBtn->property("imageIndex").toInt(), 1) << "the play icon";
            const double at = page->Player()->Position();
            Key(Qt::Key_Space); // resumes, no new request
            EXPECT_FALSE(page->Player()->Paused());
            EXPECT_EQ(page->Pane()->actPlayBtn->text(), U("暂停"));
            ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->Player()->Position() > at + 0.5; }, 10000));
        }
        TestEnv::WaitUntil([] { return false; }, 300);
        EXPECT_EQ(f->Answered("PlayMovieDirectly"), requests + 1) << "one request";
        EXPECT_EQ(page->OpensDone(), 1);
        Press(page->btnClose);
        ASSERT_TRUE(Kit::WaitFor([&] { return page.isNull(); }, 10000));
    }
}

// ---------------------------------------------------------------- a subtitle that fails

// The server's subtitle is no subtitle file: the burnt-in subtitle's filter does not
// build. The user is told so in the language of the program; the movie plays on.
TEST_F(ItemViewInTheWindow, ASubtitleThatCannotBeShownIsToldAndTheMoviePlaysOn)
{
    Open();
    f->companion.library.SetPlayData("M002", "/media/sample.mp4", "/subs/bad.srt");
    f->companion.server.SetMediaFault("/subs/bad.srt", {fake::FaultKind::Body, 200, "this is no subtitle\n\x01\x02\n"});
    InBothLanguages([&](const QString& lang) {
        PressPoster("M002", false);
        QPointer<TItemViewFrame> page = Page();
        ASSERT_TRUE(page);
        QStringList toasts;
        QObject::connect(page->ToastManager(), &TToastManager::Toasted, page->ToastManager(),
                         [&](const QString& t) { toasts << t; });
        Press(page->Pane()->btnPlayMaxBtn);
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->Pane()->MovieOpened() && page->Player()->Playing(); }, 20000));
        const QString told = lang == "en" ? QStringLiteral("The subtitle cannot be shown; the movie goes on without it")
                                          : U("字幕无法显示，影片将继续播放（不显示字幕）");
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return toasts.contains(told); }, 10000)) << toasts.join('\n').toStdString();
        EXPECT_EQ(toasts.count(told), 1);
        const double at = page->Player()->Position();
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->Player()->Position() > at + 0.5; }, 10000)) << "it plays on";
        EXPECT_FALSE(page->Pane()->lytPlayError->isVisible());
        Press(page->btnClose);
        ASSERT_TRUE(Kit::WaitFor([&] { return page.isNull(); }, 10000));
    });
}

// ---------------------------------------------------------------- Escape and an open panel

// An external player chosen in its panel (the radio button and a path typed), then Escape:
// the panel closes and the choice is saved, as a click on the picture saves it; only the
// next Escape closes the page. A press beside an open panel (on the page's details, on
// the dim around the page) closes the panel the same way and leaves the page.
TEST_F(ItemViewInTheWindow, EscapeOrAPressBesideAnOpenPanelClosesThePanelFirstAndKeepsTheChoice)
{
    Open();
    const QString player = TestEnv::MakeTempDir("bin") + "/mpv";
    TestEnv::WriteFile(player, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(player, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    PressPoster("M002", false);
    QPointer<TItemViewFrame> page = Page();
    ASSERT_TRUE(page);
    Kit::Settle();
    TPlayerPane* pane = page->Pane();
    TCustomPlayerFrame* panel = page->CustomPanel();

    struct Case {
        const char* name;
        std::function<void()> close;
    };
    const std::vector<Case> cases = {
        {"Escape", [&] { Key(Qt::Key_Escape); }},
        {"a press on the details", [&] { Press(page->txtSummary); }},
        {"a press on the dim around the page",
         [&] { ScreensTest::ClickInWindow(page->rctnglBg, page->rctnglBg->mapTo(form.data(), QPoint(5, 5))); }},
    };
    // Over the picture first: its bar shows (it hides as the pointer leaves the picture).
    const auto toThePicture = [&] {
        const QPoint onPicture = pane->mapTo(form.data(), QPoint(pane->width() / 3, pane->height() / 3));
        QCursor::setPos(form->mapToGlobal(onPicture));
        QTest::mouseMove(Handle(), onPicture);
    };
    bool custom = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        custom = !custom;
        toThePicture();
        Press(pane->txtCustomPlayer);
        Kit::Settle();
        ASSERT_TRUE(panel->isVisible());
        Press(custom ? panel->rbCustom : panel->rbDefault);
        Press(panel->edtPlayerFileName);
        if (custom) {
            panel->edtPlayerFileName->selectAll();
            QTest::keyClicks(QApplication::focusWidget(), player); // typed where the focus is
        }
        c.close();
        Kit::Settle();
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(pane->CustomPlayerTag(), 0);
        ASSERT_FALSE(page.isNull()) << "the page stays";
        EXPECT_FALSE(page->IsClosing());
        EXPECT_EQ(ProSettings()->Player()->UseCustomPlayer(), custom);
        EXPECT_TRUE(SavedOptions().contains(custom ? "UseCustomPlayer=\"True\"" : "UseCustomPlayer=\"False\""))
            << SavedOptions().toStdString();
        EXPECT_TRUE(SavedOptions().contains("CustomPlayerFileName=\"" + player + "\"")) << SavedOptions().toStdString();
        EXPECT_TRUE(TestEnv::WaitUntil([&] { return pane->lytExternalPlayer->isVisible() == custom; }, 10000));
    }

    // The settings panel the same way; then Escape with no panel open closes the page.
    toThePicture();
    Press(pane->btnSettings);
    Kit::Settle();
    ASSERT_TRUE(page->SettingsPanel()->isVisible());
    Key(Qt::Key_Escape);
    Kit::Settle();
    EXPECT_FALSE(page->SettingsPanel()->isVisible());
    ASSERT_FALSE(page.isNull());
    EXPECT_FALSE(page->IsClosing());
    Key(Qt::Key_Escape);
    EXPECT_TRUE(Kit::WaitFor([&] { return page.isNull(); }, 10000));
}
