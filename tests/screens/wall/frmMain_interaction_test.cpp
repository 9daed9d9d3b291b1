// What the user does on the poster wall, against the fake companion server: class and
// sort buttons, search, the passcode panel, the main menu, the lock screen, the first
// show and its offline question, poster clicks and language switches.
#include "WallTestFixture.h"
#include "FrameTestKit.h"
#include "PointerKit.h"
#include "ScreensTestUtil.h"
#include "TestEnv.h"

#include "frmAppSettings.h"
#include "frmLocked.h"
#include "frmMainBody.h"
#include "frmMainmenu.h"
#include "frmNAVBar.h"
#include "frmPasswordEnter.h"
#include "uBase64Lib.h"
#include "uControls.h"
#include "uDialog.h"
#include "uJsonHelper.h"
#include "uLockAppLib.h"
#include "uMainFrameHook.h"
#include "uMultiLang.h"
#include "uSQLiteManager.h"
#include "uSvgIcons.h"
#include "uTopBarLayout.h"
#include "uUIHooks.h"
#include "uQLog.h"

#include "uScreenServices.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>
#include <QToolButton>

#include <vector>

namespace {

class WallInteraction : public ::testing::Test {
protected:
    void SetUp() override
    {
        LockAppStartup();
        TRESTAPITiming::Reset();
        InstallTranslationForms();
        SetAppLanguage(alSimplified);
        UIHooks::SetConfirmHandler([this](const QString& m) {
            questions << m;
            return answer;
        });
        NewFixture();
    }
    void NewFixture()
    {
        f = std::make_unique<WallFixture>();
        // The template store lies beside the runtime files.
        AppPath = QStringLiteral(TARVEX_RUNTIME_DIR "/");
    }
    void TearDown() override
    {
        UnregisterMainFrame(f->wall);
        f.reset();
        UIHooks::SetConfirmHandler({});
        SetFormsProvider({});
        LockAppShutdown();
        OfflineMode = false;
        AppLocked = false;
    }

    // A finished download in the store (the first show then asks about offline mode).
    void StoreADownload(const QString& pid)
    {
        TMovieRecord r;
        r.PID = pid;
        r.FileData.AddTime = r.FileData.FileModifyTime = "2024-03-01 08:09:10";
        r.DownloadedData.Done = true;
        f->dm->SQLiteDBManager()->InsertMovieRecord(r);
        f->dm->SQLiteDBManager()->UpdateMovieRecord_Downloaded(r);
    }

    // A connected wall whose first load has ended.
    TMainFrame* ReadyWall()
    {
        EXPECT_TRUE(f->StartServer());
        EXPECT_TRUE(f->Connect());
        TMainFrame* w = f->ShowWall();
        EXPECT_TRUE(f->WaitRefreshes(1));
        return w;
    }

    std::vector<fake::RecordedRequest> ListRequests() const
    {
        return f->companion.server.Requests("api", fake::ApiPath("GetMovieFileList"));
    }
    QJsonObject LastListRequest() const
    {
        return Json::ParseObject(QString::fromStdString(f->companion.api.LastParams("GetMovieFileList")));
    }
    // Runs act and waits for the refresh it starts; returns the number of list requests it sent.
    int Refreshes(const std::function<void()>& act)
    {
        const size_t before = ListRequests().size();
        const int done = f->wall->Loader()->RefreshesDone();
        act();
        // A refresh that is not started leaves the count as it is.
        TestEnv::WaitUntil([&] { return f->wall->Loader()->RefreshesDone() > done && f->Idle(); }, 1500);
        f->WaitIdle();
        return int(ListRequests().size() - before);
    }

    std::unique_ptr<WallFixture> f;
    QStringList questions;
    int answer = 6;
};

} // namespace

TEST_F(WallInteraction, ClassAndSortButtonsSendTheirRequest)
{
    TMainFrame* w = ReadyWall();
    // The design's start: "全部" bold and chosen, "最近添加" chosen.
    EXPECT_TRUE(w->btnAllClass->isChecked());
    EXPECT_TRUE(w->btnAllClass->font().bold());
    EXPECT_TRUE(w->btnSortByAddTime->isChecked());
    EXPECT_EQ(LastListRequest().value("ClassBy").toInt(), 0);

    const std::vector<std::pair<QToolButton*, int>> classes = {
        {w->btnMovieClass, 1}, {w->btnTVClass, 2}, {w->btnSeriesClass, 3}, {w->btnAllClass, 0}};
    for (const auto& [b, tag] : classes) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_EQ(Refreshes([b = b] { b->click(); }), 1);
        EXPECT_EQ(LastListRequest().value("ClassBy").toInt(), tag);
        EXPECT_TRUE(b->isChecked());
        EXPECT_TRUE(b->font().bold());
        EXPECT_EQ(ProSettings()->View()->ClassByIndex(), tag);
        for (QToolButton* other : w->ClassButtons())
            if (other != b) {
                EXPECT_FALSE(other->isChecked());
            }
    }

    const std::vector<std::pair<QToolButton*, int>> sorts = {
        {w->btnSortByReleaseDate, 1}, {w->btnSortByRating, 2},  {w->btnSortByLastWatch, 3},
        {w->btnSortByFileTime, 4},    {w->btnSortByQuality, 6}, {w->btnSortByRandom, 7},
        {w->btnSortByAddTime, 0}};
    for (const auto& [b, tag] : sorts) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_EQ(Refreshes([b = b] { b->click(); }), 1);
        const QJsonObject r = LastListRequest();
        EXPECT_EQ(r.value("OrderBy").toInt(), tag);
        EXPECT_FALSE(r.value("ReverseSort").toBool());
        EXPECT_TRUE(b->isChecked());
    }

    // The chosen button again: nothing; "随便看看" again: a new random order.
    EXPECT_EQ(Refreshes([w] { w->btnSortByAddTime->click(); }), 0);
    EXPECT_EQ(Refreshes([w] { w->btnSortByRandom->click(); }), 1);
    EXPECT_EQ(Refreshes([w] { w->btnSortByRandom->click(); }), 1);
    EXPECT_EQ(LastListRequest().value("OrderBy").toInt(), 7);

    // Reversing, then another sort button: the reverse flag is cleared for it.
    EXPECT_EQ(Refreshes([w] { w->btnSortAsc->click(); }), 1);
    EXPECT_TRUE(LastListRequest().value("ReverseSort").toBool());
    EXPECT_EQ(ImageIndexOf(w->btnSortAsc), 29);
    EXPECT_EQ(Refreshes([w] { w->btnSortAsc->click(); }), 1);
    EXPECT_FALSE(LastListRequest().value("ReverseSort").toBool());
    EXPECT_EQ(ImageIndexOf(w->btnSortAsc), 28);
    EXPECT_EQ(Refreshes([w] { w->btnSortAsc->click(); }), 1);
    EXPECT_EQ(Refreshes([w] { w->btnSortByReleaseDate->click(); }), 1);
    EXPECT_EQ(LastListRequest().value("OrderBy").toInt(), 1);
    EXPECT_FALSE(LastListRequest().value("ReverseSort").toBool());

    // Refresh: everything back to the start, the navigation bar reloaded.
    EXPECT_EQ(Refreshes([w] { w->btnMovieClass->click(); }), 1);
    w->edtSearch->setText(U("三体"));
    const int navBefore = f->companion.api.Answered("GetMovieNAVItems");
    EXPECT_EQ(Refreshes([w] { w->btnRefresh->click(); }), 1);
    const QJsonObject r = LastListRequest();
    EXPECT_EQ(r.value("ClassBy").toInt(), 0);
    EXPECT_EQ(r.value("OrderBy").toInt(), 0);
    EXPECT_FALSE(r.value("ReverseSort").toBool());
    EXPECT_EQ(r.value("SearchKey").toString(), QString());
    EXPECT_TRUE(w->edtSearch->text().isEmpty());
    EXPECT_TRUE(w->btnAllClass->isChecked());
    EXPECT_TRUE(w->btnSortByAddTime->isChecked());
    EXPECT_EQ(f->companion.api.Answered("GetMovieNAVItems"), navBefore + 1);
}

TEST_F(WallInteraction, SearchByEnterByButtonAndByEmptyingTheBox)
{
    TMainFrame* w = ReadyWall();
    w->edtSearch->setText(U("三体"));
    EXPECT_EQ(Refreshes([w] { QTest::keyClick(w->edtSearch, Qt::Key_Return); }), 1);
    EXPECT_EQ(LastListRequest().value("SearchKey").toString(), Base64EncodeText(U("三体")));
    EXPECT_EQ(f->Rows(), 1); // the TV series' one poster

    w->edtSearch->setText(U("  影片 ")); // sent trimmed
    EXPECT_EQ(Refreshes([w] { w->btnSearch->click(); }), 1);
    EXPECT_EQ(LastListRequest().value("SearchKey").toString(), Base64EncodeText(U("影片")));

    // Backspace reloads only when the box was already empty before the key.
    struct Case {
        const char* text;
        Qt::Key key;
        int requests;
    };
    const std::vector<Case> cases = {{"a", Qt::Key_Backspace, 0}, {"", Qt::Key_Backspace, 1}, {"", Qt::Key_Delete, 1},
                                     {"", Qt::Key_X, 0},          {"a", Qt::Key_Enter, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(int(c.key)));
        w->edtSearch->setText(U(c.text));
        w->edtSearch->setCursorPosition(w->edtSearch->text().size());
        EXPECT_EQ(Refreshes([w, c] { QTest::keyClick(w->edtSearch, c.key); }), c.requests);
    }
}

TEST_F(WallInteraction, PasscodePanelTable)
{
    TMainFrame* w = ReadyWall();
    w->btnPwdClass->click();
    ASSERT_TRUE(PasswordEnterFrame);
    EXPECT_TRUE(w->lytPwdEnter->isVisible());
    EXPECT_EQ(w->btnPwdClass->property("Tag").toInt(), 1);
    TPasswordEnterFrame* p = PasswordEnterFrame;
    // The whole panel fits into its host.
    EXPECT_TRUE(QRect(QPoint(0, 0), w->lytPwdEnter->size()).contains(p->geometry()));

    struct Case {
        const char* name;
        const char* typed;
        const char* text;
        quint32 colour;
        bool open;
        int rows;
    };
    const std::vector<Case> cases = {
        {"wrong", "nope", "口令不正确，请重新输入", 0xFFEA3323, true, 0},
        {"empty", "", "还未解锁任何私密影片", 0xFFD8833B, true, -1},
        {"right", "abc", "已成功解锁 1 部私密影片", 0xFF1F7A63, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (w->btnPwdClass->property("Tag").toInt() == 0) w->btnPwdClass->click();
        p->edtPassword->setText(U(c.typed));
        EXPECT_EQ(Refreshes([p] { QTest::keyClick(p->edtPassword, Qt::Key_Return); }), 1);
        EXPECT_EQ(LastListRequest().value("PrivatePwd").toString(), Base64EncodeText(U(c.typed)));
        EXPECT_EQ(p->txtPrivateCount->text(), U(c.text));
        EXPECT_EQ(TextColorOf(p->txtPrivateCount), c.colour);
        EXPECT_EQ(w->lytPwdEnter->isVisible(), c.open);
        EXPECT_EQ(w->btnPwdClass->property("Tag").toInt(), c.open ? 1 : 0);
        if (c.rows >= 0) {
            EXPECT_EQ(f->Rows(), c.rows);
        }
    }
    EXPECT_EQ(w->FPrivatePwd, QStringLiteral("abc"));
    // Reopened, the panel shows the passcode in use; clearing forgets it and closes.
    w->btnPwdClass->click();
    EXPECT_EQ(p->edtPassword->text(), QStringLiteral("abc"));
    EXPECT_EQ(Refreshes([p] { p->txtClear->click(); }), 1);
    EXPECT_TRUE(w->FPrivatePwd.isEmpty());
    EXPECT_EQ(LastListRequest().value("PrivatePwd").toString(), QString());
    EXPECT_FALSE(w->lytPwdEnter->isVisible());
    EXPECT_EQ(p->txtPrivateCount->text(), U("还未解锁任何私密影片"));
    // The close button and a click elsewhere close it too.
    w->btnPwdClass->click();
    p->btnX->click();
    EXPECT_FALSE(w->lytPwdEnter->isVisible());
    w->btnPwdClass->click();
    w->rctnglLogoTopClick();
    EXPECT_FALSE(w->lytPwdEnter->isVisible());
    // The passcode never reaches the log.
    const QString log = QString::fromUtf8(TestEnv::ReadFile(QLog::FileName()));
    EXPECT_FALSE(log.contains(QStringLiteral("abc")) && log.contains(QStringLiteral("PrivatePwd")));
    EXPECT_FALSE(log.contains(Base64EncodeText(QStringLiteral("abc"))));
}

TEST_F(WallInteraction, MenuActionsAndOfflineCaption)
{
    TMainFrame* w = ReadyWall();
    w->btnMainmenu->click();
    ASSERT_TRUE(MainmenuFrame);
    TMainmenuFrame* m = MainmenuFrame;
    EXPECT_TRUE(w->lytMainmenu->isVisible());
    EXPECT_TRUE(w->btnMainmenu->isChecked());
    EXPECT_EQ(m->btnWorkOffline->text(), U("进入离线模式"));
    EXPECT_EQ(ImageIndexOf(m->btnWorkOffline), 5);
    EXPECT_TRUE(QRect(QPoint(0, 0), w->lytMainmenu->size()).contains(m->geometry()));

    // Offline: the menu closes, the wall switches and reloads from the store.
    EXPECT_EQ(Refreshes([m] { m->btnWorkOffline->click(); }), 0);
    EXPECT_TRUE(OfflineMode.load());
    EXPECT_FALSE(w->lytMainmenu->isVisible());
    EXPECT_FALSE(w->btnMainmenu->isChecked());
    EXPECT_FALSE(w->lytNAV->isVisible());
    EXPECT_EQ(w->Title(), U("Tarvex-点播端 (已进入离线模式)"));
    EXPECT_EQ(w->window()->windowTitle(), U("Tarvex-点播端 (已进入离线模式)"));
    w->btnMainmenu->click();
    EXPECT_EQ(m->btnWorkOffline->text(), U("切换在线模式"));
    EXPECT_EQ(ImageIndexOf(m->btnWorkOffline), 6);
    // Online again: a list request goes out.
    EXPECT_EQ(Refreshes([m] { m->btnWorkOffline->click(); }), 1);
    EXPECT_FALSE(OfflineMode.load());
    EXPECT_TRUE(w->lytNAV->isVisible());
    EXPECT_EQ(w->Title(), U("Tarvex-点播端"));

    // Settings: the dialog view slides in; the menu closes.
    w->btnMainmenu->click();
    m->btnSettings->click();
    EXPECT_TRUE(w->SettingsView());
    EXPECT_FALSE(w->lytMainmenu->isVisible());
    TDialog::CloseDialog(w->SettingsView());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Downloads: the page's module is asked to show it.
    int shown = 0;
    TStandInPages pages;
    pages.ShowDownloadListFn = [&](TMainFrame* wall) -> TFrameView* {
        EXPECT_EQ(wall, w);
        ++shown;
        return nullptr;
    };
    w->btnMainmenu->click();
    m->btnDownloadTasks->click();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(w->lytMainmenu->isVisible());

    // Quit closes the window the normal way (its close handler runs), after the click.
    int closes = 0;
    struct CloseSpy : QObject {
        int* n;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Close) ++*n;
            return false;
        }
    } spy;
    spy.n = &closes;
    w->window()->installEventFilter(&spy);
    w->btnMainmenu->click();
    m->btnExit->click();
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(w->lytMainmenu->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 1);
    w->window()->removeEventFilter(&spy);
}

TEST_F(WallInteraction, HeartbeatRefusalCoversTheWallAndAcceptanceLiftsIt)
{
    TRESTAPITiming::DidaIntervalMs = 150;
    TRESTAPITiming::DidaIdleIntervalMs = 50;
    TRESTAPITiming::DidaPauseMs = 50;
    TMainFrame* w = ReadyWall();
    ASSERT_TRUE(TestEnv::WaitUntil([] { return !TestingConnection.load(); }, 10000));
    fake::DidaReply refuse;
    refuse.respondClientErrorKind = 0;
    f->companion.api.SetDida(refuse);
    RegisterMainFrame(w);
    ASSERT_TRUE(TestEnv::WaitUntil([w] { return w->LockedFrame() != nullptr; }, 10000));
    TLockedFrame* lock = w->LockedFrame();
    EXPECT_TRUE(AppLocked.load());
    EXPECT_EQ(lock->geometry(), w->window()->rect());
    EXPECT_TRUE(lock->isVisible());
    // Further refusals keep the one cover.
    const int answered = f->companion.api.Answered("ClientDida");
    TestEnv::WaitUntil([&] { return f->companion.api.Answered("ClientDida") >= answered + 2; }, 5000);
    EXPECT_EQ(w->LockedFrame(), lock);
    EXPECT_EQ(w->window()->findChildren<TLockedFrame*>().size(), 1);
    // Escape and keys do not lift it.
    QTest::keyClick(lock, Qt::Key_Escape);
    EXPECT_EQ(w->LockedFrame(), lock);

    // The server accepts again: the cover goes.
    QPointer<TLockedFrame> guard(lock);
    f->companion.api.SetDida(fake::DidaReply{});
    ASSERT_TRUE(TestEnv::WaitUntil([w] { return w->LockedFrame() == nullptr; }, 10000));
    EXPECT_FALSE(AppLocked.load());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());

    // "关闭" while refused: the cover goes until the next cycle brings it back.
    f->companion.api.SetDida(refuse);
    ASSERT_TRUE(TestEnv::WaitUntil([w] { return w->LockedFrame() != nullptr; }, 10000));
    w->LockedFrame()->btnClose->click();
    EXPECT_EQ(w->LockedFrame(), nullptr);
    EXPECT_FALSE(AppLocked.load());
    ASSERT_TRUE(TestEnv::WaitUntil([w] { return w->LockedFrame() != nullptr; }, 10000));
    UnregisterMainFrame(w);
}

TEST_F(WallInteraction, FirstShowWithoutServerOpensTheSettingsPage)
{
    ScreensTest::StartLog();
    f->dm = std::make_unique<TRESTAPIDataModule>();
    TMainFrame* w = f->ShowWall();
    ASSERT_TRUE(w->SettingsView());
    EXPECT_TRUE(w->InitDone());
    EXPECT_EQ(ListRequests().size(), 0u);
    // Saved with a server: the wall resets and loads when the page is dismissed.
    ASSERT_TRUE(f->StartServer());
    f->companion.server.ClearRequests();
    ProSettings()->HLS()->SetServer(QString()); // the page itself saves it
    TAppSettingsFrame* page = w->SettingsView();
    page->edtServerIP->setText("127.0.0.1");
    page->edtServerPort->setText(QString::number(f->companion.server.ApiPort()) + "," +
                                 QString::number(f->companion.server.MediaPort()));
    // Saved without "测试连接": the wall tests the connection itself before it loads.
    page->btnDone->click();
    ASSERT_TRUE(f->WaitRefreshes(1));
    EXPECT_EQ(f->companion.server.Requests("api", fake::ApiPath("TestConnect")).size(), 1u);
    EXPECT_EQ(f->companion.api.Answered("GetMovieNAVItems"), 1);
    EXPECT_FALSE(w->NAVBar->Rows().isEmpty());
    EXPECT_EQ(ListRequests().size(), 1u);
    EXPECT_GT(f->Rows(), 0);
    EXPECT_TRUE(ScreensTest::LogLinesWith("illegal value").isEmpty());
}

// A wall that started offline (the server did not answer, the user chose offline mode) goes
// online through the main menu: the filter rows are built anew while the top bar expands.
// However the two meet, the bar ends showing every row and the sort bar below them, and the
// rows read in the user's language. The expansion is slowed down so that the rows come
// while it runs, the order in which they once left the bar at the height of no rows (its
// first row only, no sort bar).
TEST_F(WallInteraction, OnlineAfterAnOfflineStartShowsEveryFilterRowAndTheSortBarInTheLanguage)
{
    SetAppLanguage(alEnglish);
    ASSERT_TRUE(f->StartServer());
    fake::Fault down;
    down.kind = fake::FaultKind::Refuse;
    f->companion.server.SetApiFault(fake::ApiPath("TestConnect"), down);
    EXPECT_FALSE(f->Connect());
    StoreADownload("D005");
    answer = 6;
    TMainFrame* w = f->ShowWall(1400, 900);
    ASSERT_TRUE(TestEnv::WaitUntil([w] { return w->InitDone() && !w->Initing(); }, 15000));
    ASSERT_TRUE(OfflineMode.load());
    ASSERT_TRUE(f->WaitRefreshes(1));
    ASSERT_TRUE(w->NAVBar->Rows().isEmpty());
    f->companion.server.ClearFaults();

    ScreensTest::ClickAtCentre(w->btnMainmenu);
    ASSERT_TRUE(MainmenuFrame && w->lytMainmenu->isVisible());
    ASSERT_EQ(MainmenuFrame->btnWorkOffline->text(), QStringLiteral("Switch to Online Mode"));
    const int done = w->Loader()->RefreshesDone();
    w->fltnmtn1->setDuration(600000);
    ScreensTest::ClickAtCentre(MainmenuFrame->btnWorkOffline);
    ASSERT_FALSE(OfflineMode.load());
    const int navRows = int(f->companion.library.NavItems().size());
    ASSERT_TRUE(TestEnv::WaitUntil(
        [&] { return w->Loader()->RefreshesDone() > done && f->Idle() && w->NAVBar->Rows().size() == navRows; }, 20000));
    ASSERT_EQ(w->fltnmtn1->state(), QAbstractAnimation::Running);
    w->fltnmtn1->setCurrentTime(w->fltnmtn1->duration()); // the expansion's end
    ASSERT_EQ(w->fltnmtn1->state(), QAbstractAnimation::Stopped);
    Kit::Settle();

    const QRect bar = w->rctnglTop->rect();
    EXPECT_EQ(w->rctnglTop->height(), TTopBarLayout::ExpandedHeight(w->NAVBar->LabelAreaHeight(), true));
    const QList<QWidget*> rows = w->NAVBar->Rows();
    for (QWidget* row : rows) {
        const QString title = row->property("navTitle").toString();
        SCOPED_TRACE(title.toStdString());
        EXPECT_TRUE(row->isVisible());
        EXPECT_TRUE(bar.contains(QRect(row->mapTo(w->rctnglTop, QPoint(0, 0)), row->size())));
        // The caption and the buttons in English where the tables translate them.
        EXPECT_EQ(row->findChild<QLabel*>("LabelCaption")->text(), TranslateText(title));
        for (QToolButton* b : TNAVBarFrame::RowButtons(row))
            EXPECT_EQ(b->text(), TranslateText(b->property("navShown").toString()));
    }
    EXPECT_EQ(TNAVBarFrame::RowButtons(rows.value(0)).value(0)->text(), QStringLiteral("All"));
    EXPECT_TRUE(w->lytSortbar->isVisible());
    const QRect sortBar(w->lytSortbar->mapTo(w->rctnglTop, QPoint(0, 0)), w->lytSortbar->size());
    EXPECT_TRUE(bar.contains(sortBar));
    EXPECT_GE(sortBar.top(), QRect(rows.last()->mapTo(w->rctnglTop, QPoint(0, 0)), rows.last()->size()).bottom());
    EXPECT_GT(f->Rows(), 0);
    SetAppLanguage(alSimplified);
}

// A server that did not answer the first show's test: "刷新" and going online test the
// connection again (in the wall's task) and then load the bar and the list; while it
// still does not answer they end with the list error and nothing is asked for.
TEST_F(WallInteraction, RefreshAndGoingOnlineTestTheConnectionFirst)
{
    struct Case {
        const char* name;
        std::function<void(TMainFrame*)> act;
    };
    const std::vector<Case> cases = {
        {"刷新", [](TMainFrame* w) { w->btnRefresh->click(); }},
        {"online again",
         [](TMainFrame* w) {
             OfflineMode = false;
             w->SwitchOfflineMode(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewFixture();
        OfflineMode = false;
        ASSERT_TRUE(f->StartServer());
        fake::Fault down;
        down.kind = fake::FaultKind::Refuse;
        f->companion.server.SetApiFault(fake::ApiPath("TestConnect"), down);
        EXPECT_FALSE(f->Connect());
        TMainFrame* w = f->ShowWall();
        ASSERT_TRUE(TestEnv::WaitUntil([w] { return w->InitDone() && !w->Initing(); }, 15000));
        if (std::string(c.name) == "online again") {
            OfflineMode = true;
            w->SwitchOfflineMode(true);
            ASSERT_TRUE(f->WaitRefreshes(1));
        }
        const int done = w->Loader()->RefreshesDone();

        // Still down: the list error, no data request.
        ScreensTest::ToastCatcher toasts;
        c.act(w);
        ASSERT_TRUE(f->WaitRefreshes(done + 1));
        EXPECT_EQ(f->companion.api.Answered("GetMovieNAVItems"), 0);
        EXPECT_EQ(ListRequests().size(), 0u);
        ASSERT_EQ(toasts.Texts().size(), 1u);
        EXPECT_TRUE(toasts.Texts()[0].startsWith(U("获取影片列表信息出错: ")));

        // Back: the bar and the list come.
        f->companion.server.ClearFaults();
        if (std::string(c.name) == "online again") {
            OfflineMode = true;
            w->SwitchOfflineMode(true);
            ASSERT_TRUE(f->WaitRefreshes(done + 2));
        }
        const int again = w->Loader()->RefreshesDone();
        c.act(w);
        ASSERT_TRUE(f->WaitRefreshes(again + 1));
        EXPECT_TRUE(f->dm->ConnectedServer());
        EXPECT_EQ(f->companion.api.Answered("GetMovieNAVItems"), 1);
        EXPECT_FALSE(w->NAVBar->Rows().isEmpty());
        EXPECT_EQ(ListRequests().size(), 1u);
        EXPECT_GT(f->Rows(), 0);
    }
}

TEST_F(WallInteraction, FirstShowUnreachableWithDownloadsGoesOfflineOnYes)
{
    f->UsePorts(TestEnv::ClosedPort(), TestEnv::ClosedPort());
    f->dm = std::make_unique<TRESTAPIDataModule>();
    // One finished download in the store.
    TMovieRecord r;
    r.PID = "D001";
    r.AID = "AD001";
    r.WebData.title = U("下载的影片");
    r.FileData.FileName = "D001.mp4";
    r.FileData.AddTime = "2024-03-01 08:09:10";
    r.FileData.FileModifyTime = "2024-03-01 08:09:10";
    r.DownloadedData.FileName = gWorkOfflineDataPath + "D001/D001.mp4";
    r.DownloadedData.Done = true;
    f->dm->SQLiteDBManager()->InsertMovieRecord(r);
    f->dm->SQLiteDBManager()->UpdateMovieRecord_Downloaded(r);
    ASSERT_GT(f->dm->SQLiteDBManager()->GetDownloadCount(), 0);

    answer = 6;
    TMainFrame* w = f->ShowWall();
    EXPECT_TRUE(w->Initing()); // the test runs while the window paints
    ASSERT_TRUE(TestEnv::WaitUntil([w] { return w->InitDone() && !w->Initing(); }, 15000));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], U("当前无法连接上远程点播服务器，是否要进入离线模式？"));
    EXPECT_TRUE(OfflineMode.load());
    EXPECT_EQ(w->Title(), U("Tarvex-点播端 (已进入离线模式)"));
    ASSERT_TRUE(f->WaitRefreshes(1));
    EXPECT_EQ(f->dm->MovieFileCount(), 1) << TestEnv::ReadFile(OfflineBufferFile).toStdString();
    ASSERT_EQ(f->Rows(), 1);
    EXPECT_EQ(w->PosterModel()->Row(0)->PID, QStringLiteral("D001"));
    EXPECT_FALSE(w->lytConnectFailed->isVisible());
}

TEST_F(WallInteraction, FirstShowUnreachableAnswersAndEmptyStore)
{
    struct Case {
        const char* name;
        bool downloads;
        int answer;
        bool asked;
    };
    for (const Case& c : {Case{"no downloads", false, 6, false}, Case{"answer No", true, 7, true}}) {
        SCOPED_TRACE(c.name);
        NewFixture();
        questions.clear();
        answer = c.answer;
        OfflineMode = false;
        f->UsePorts(TestEnv::ClosedPort(), TestEnv::ClosedPort());
        f->dm = std::make_unique<TRESTAPIDataModule>();
        if (c.downloads) StoreADownload("D002");
        TMainFrame* w = f->ShowWall();
        ASSERT_TRUE(TestEnv::WaitUntil([w] { return w->InitDone() && !w->Initing(); }, 15000));
        EXPECT_EQ(!questions.isEmpty(), c.asked);
        EXPECT_FALSE(OfflineMode.load());
        EXPECT_EQ(f->Rows(), 0);
    }
}

// The first show finds the saved server down and does not go offline: the empty wall says
// that the server could not be reached, in the user's language, and one click on its
// button opens the settings page.
TEST_F(WallInteraction, FirstShowUnreachableSaysSoWithTheSettingsPageOneClickAway)
{
    struct Case {
        const char* name;
        bool downloads;
        int answer;
        TAppLanguage lang;
    };
    for (const Case& c : {Case{"no downloads", false, 6, alSimplified}, Case{"answer No", true, 7, alEnglish}}) {
        SCOPED_TRACE(c.name);
        NewFixture();
        SetAppLanguage(c.lang);
        answer = c.answer;
        OfflineMode = false;
        f->UsePorts(TestEnv::ClosedPort(), TestEnv::ClosedPort());
        f->dm = std::make_unique<TRESTAPIDataModule>();
        if (c.downloads) StoreADownload("D003");
        TMainFrame* w = f->ShowWall();
        EXPECT_FALSE(w->lytConnectFailed->isVisible()) << "not while the test runs";
        ASSERT_TRUE(TestEnv::WaitUntil([w] { return w->InitDone() && !w->Initing(); }, 15000));
        EXPECT_FALSE(OfflineMode.load());
        ASSERT_TRUE(w->lytConnectFailed->isVisible());
        EXPECT_EQ(w->txtConnectFailed->text(), TranslateText(U("连接服务器失败")));
        EXPECT_EQ(w->txtConnectFailedHint->text(), TranslateText(U("无法连接到指定的点播服务器,请检查IP和端口设置是否正确。")));
        EXPECT_EQ(w->btnConnectSettings->text(), TranslateText(U("重新设置服务端选项")));
        if (c.lang == alEnglish) {
            EXPECT_EQ(w->btnConnectSettings->text(), QStringLiteral("Change Server Settings"));
        }
        // Wholly inside the list's area, under the top bar.
        const QRect area(0, w->lstMovieList->y(), w->width(), w->height() - w->lstMovieList->y());
        EXPECT_TRUE(area.contains(w->lytConnectFailed->geometry())) << w->lytConnectFailed->geometry().y();
        EXPECT_FALSE(w->SettingsView());
        ScreensTest::ClickAtCentre(w->btnConnectSettings);
        ASSERT_TRUE(TestEnv::WaitUntil([w] { return w->SettingsView() != nullptr; }, 5000));
        EXPECT_EQ(f->Rows(), 0);
    }
    SetAppLanguage(alSimplified);
}

TEST_F(WallInteraction, CollapsedBarAtStartAndItsToggle)
{
    ProSettings()->View()->SetNAVBarCollapse(true);
    ProSettings()->View()->SetClassByIndex(2);
    TMainFrame* w = ReadyWall();
    // Collapsed at once, without animation; the class of the setting is chosen.
    EXPECT_EQ(w->rctnglTop->property("Tag").toInt(), 1);
    EXPECT_EQ(w->rctnglTop->height(), w->rctnglLogoTop->height() - 2);
    EXPECT_EQ(w->actShowFilter->property("imageIndex").toInt(), 30);
    EXPECT_TRUE(w->btnTVClass->isChecked());
    EXPECT_EQ(LastListRequest().value("ClassBy").toInt(), 2);
    EXPECT_EQ(LastListRequest().value("OrderBy").toInt(), 0);
    // Expanding animates to the full height and saves the setting.
    w->actShowFilter->trigger();
    EXPECT_TRUE(w->fltnmtn1->state() == QAbstractAnimation::Running);
    ASSERT_TRUE(TestEnv::WaitUntil([w] { return w->fltnmtn1->state() != QAbstractAnimation::Running; }, 3000));
    EXPECT_EQ(w->rctnglTop->height(), int(std::lround(w->FTopBarHeight)));
    EXPECT_FALSE(ProSettings()->View()->NAVBarCollapse());
    EXPECT_EQ(w->actShowFilter->property("imageIndex").toInt(), 31);
    EXPECT_FALSE(w->Loader()->ResizeLocked());
}

TEST_F(WallInteraction, PosterClicksOpenThePageOfTheirKind)
{
    // Members of a group carry the group's id in their file facts.
    auto grouped = [](QJsonObject item, const QString& id) {
        QJsonObject file = item.value("FileData").toObject();
        file["GroupID"] = id;
        item["FileData"] = file;
        return item;
    };
    f->SetItems({Movie("M1"), grouped(Member("T1", U("剧 一"), 0, 1), "G1"), grouped(Member("S1", U("系列 一"), 1, 1), "G2")});
    TMainFrame* w = ReadyWall();
    ASSERT_EQ(f->Rows(), 3);
    struct Opened {
        TItemViewKind kind;
        QString pid;
    };
    std::vector<Opened> opened;
    std::vector<QString> played;
    TStandInPages pages;
    pages.StartItemViewFn = [&](TMainFrame* wall, TItemViewKind kind, const TMovieListBoxItemDataRec& rec) {
        opened.push_back({kind, rec.PID});
        return TFrameView::StartFrame(wall, [](QWidget* p) { return new TFrameView(p); }, TFrameAniType::None);
    };
    pages.PlayNowFn = [&](TFrameView*) { played.push_back(opened.back().pid); };
    TMovieListBoxItemDataRec back;
    pages.ItemViewDataFn = [&](TFrameView*, TMovieListBoxItemDataRec& d) {
        d = back;
        return true;
    };

    struct Case {
        const char* pid;
        bool play;
        TItemViewKind kind;
        bool plays;
    };
    const std::vector<Case> cases = {{"M1", false, TItemViewKind::Movie, false},
                                     {"M1", true, TItemViewKind::Movie, true},
                                     {"T1", true, TItemViewKind::TVSeries, false},
                                     {"S1", false, TItemViewKind::Series, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pid) + (c.play ? " play" : ""));
        opened.clear();
        played.clear();
        f->companion.server.ClearRequests();
        w->imgPosterClick(QString::fromLatin1(c.pid), c.play);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].kind, c.kind);
        EXPECT_EQ(opened[0].pid, QString::fromLatin1(c.pid));
        EXPECT_EQ(played.size(), c.plays ? 1u : 0u);
        ASSERT_TRUE(w->ItemView());
        if (c.plays) {
            // The click is reported with the movie's AID and the red dot goes.
            ASSERT_TRUE(TestEnv::WaitUntil(
                [&] { return f->companion.api.Answered("ClickedMovie") > 0 && f->Idle(); }, 5000));
            MainThread::ServeQueued();
            TMovieListBoxItemDataRec rec;
            ASSERT_TRUE(w->Loader()->GetRecord("M1", rec));
            EXPECT_TRUE(TestEnv::WaitUntil([&] { return w->Loader()->GetRecord("M1", rec) && rec.Clicked; }, 3000));
        }
        // Escape on the page finishes it (the wall's own escape hook answers no).
        TFrameView* page = w->ItemView();
        back = TMovieListBoxItemDataRec();
        page->Finish(TFrameAniType::None);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TestEnv::WaitUntil([w] { return w->ItemView() == nullptr; }, 2000);
        EXPECT_EQ(w->ItemView(), nullptr);
        if (c.plays) {
            // Back on the wall, the poster is filled again: its red dot is gone.
            const int row = w->PosterModel()->RowOf("M1");
            EXPECT_TRUE(TestEnv::WaitUntil([&] { return !w->PosterModel()->Row(row)->ShowClickedDot; }, 5000));
        }
    }
    // A record that is gone opens nothing.
    opened.clear();
    w->imgPosterClick("nope", false);
    EXPECT_TRUE(opened.empty());
}

TEST_F(WallInteraction, EscapeOnTheWallDoesNothing)
{
    TMainFrame* w = ReadyWall();
    QTest::keyClick(w, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->IsClosing());
    EXPECT_TRUE(w->isVisible());
}

TEST_F(WallInteraction, LanguageSwitchRetranslatesTheOpenScreens)
{
    TMainFrame* w = ReadyWall();
    w->btnMainmenu->click();
    TMainmenuFrame* m = MainmenuFrame;
    ASSERT_TRUE(m);
    w->btnMainmenu->click();
    w->btnPwdClass->click();
    TPasswordEnterFrame* p = PasswordEnterFrame;
    ASSERT_TRUE(p);

    SetAppLanguage(alEnglish);
    EXPECT_EQ(w->btnAllClass->text(), QStringLiteral("All"));
    EXPECT_EQ(w->btnTVClass->text(), QStringLiteral("TV"));
    EXPECT_EQ(w->btnSortByAddTime->text(), QStringLiteral("Added"));
    EXPECT_EQ(w->btnSortByRandom->text(), QStringLiteral("Surprise"));
    EXPECT_EQ(w->edtSearch->placeholderText(), QStringLiteral("Enter a movie name to search"));
    EXPECT_EQ(w->actSearchKey->text(), TranslateText(U("搜索")));
    EXPECT_EQ(p->txtPrivateCount->text(), QStringLiteral("No private movies unlocked yet"));
    EXPECT_EQ(p->txtClear->text(), TranslateText(U("清除口令")));
    EXPECT_EQ(m->btnSettings->text(), TranslateText(U("选项设置")));
    EXPECT_EQ(m->btnExit->text(), TranslateText(U("退出程序")));
    w->btnPwdClass->click();
    w->btnMainmenu->click();
    EXPECT_EQ(m->btnWorkOffline->text(), QStringLiteral("Enter Offline Mode"));

    SetAppLanguage(alSimplified);
    EXPECT_EQ(w->btnAllClass->text(), U("全部"));
    EXPECT_EQ(m->btnExit->text(), U("退出程序"));
    EXPECT_EQ(p->txtClear->text(), U("清除口令"));
}

TEST_F(WallInteraction, MenuQuitClosesTheMainWindowWithItsGoodbye)
{
    ASSERT_TRUE(f->StartServer());
    f->dm = std::make_unique<TRESTAPIDataModule>();
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return f->dm->ConnectedServer() && !TestingConnection.load(); }, 10000));
    auto* form = new TMainBodyForm;
    form->setWindowState(Qt::WindowNoState);
    form->resize(1200, 800);
    form->show();
    ASSERT_TRUE(TestEnv::WaitUntil([] { return MainFrame && MainFrame->InitDone(); }, 15000));
    TMainFrame* w = MainFrame;
    f->wall = w;
    f->WaitRefreshes(1);
    AppClosing = false;
    w->btnMainmenu->click();
    ASSERT_TRUE(MainmenuFrame);
    MainmenuFrame->btnExit->click();
    // The window closes after the click has returned, through its own close handling.
    EXPECT_TRUE(form->isVisible());
    ASSERT_TRUE(TestEnv::WaitUntil([form] { return !form->isVisible(); }, 5000));
    EXPECT_TRUE(AppClosing.load());
    EXPECT_EQ(f->companion.server.Requests("api", fake::ApiPath("ClientExit")).size(), 1u);
    f->wall = nullptr;
    delete form;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AppClosing = false;
}
