// The settings page: loading, input checks, saving and closing, the connection test
// against the fake companion server, and the language choice.
#include "frmAppSettings.h"
#include "uControls.h"
#include "uDialog.h"
#include "uMultiLang.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uQLog.h"
#include "uToast.h"
#include "uUIHooks.h"

#include "FakeServerApi.h"
#include "TestEnv.h"
#include "dbRESTAPI.h"
#include "uLockAppLib.h"
#include "uTaskPool.h"
#include "uMainThread.h"

#include "uScreenServices.h"

#include <gtest/gtest.h>

#include <QTest>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QPushButton>
#include <QFile>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// Fixture for the page tests. SetUp prepares paths, the log, the lock library, timing and
// language, and shows a 1100x800 host window. A test then calls StartServer, SaveServer and
// CreateModule as it needs, and Open last, because the page reads the saved settings when it is
// shown. The checks read what the fixture's fields recorded: toasts, questions and dismissals.
class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitAppPaths();
        // Set after InitAppPaths so that the runtime folder given at build time replaces whatever
        // path InitAppPaths chose.
        AppPath = QStringLiteral(TARVEX_RUNTIME_DIR "/");
        // The first-show test reads this file back through QLog::FileName() and expects the notice
        // to be in it.
        SetupLogFile(DataPath + QStringLiteral("Log/TarvexClient.log"));
        // Paired with LockAppShutdown at the end of TearDown.
        LockAppStartup();
        // Puts the request timing back before each test, so a test that changes it does not affect
        // the next one.
        TRESTAPITiming::Reset();
        InstallTranslationForms();
        // Every test starts in Simplified Chinese so that the U("...") texts compared below match.
        // The language test switches to English and relies on the next SetUp to switch back.
        SetAppLanguage(alSimplified);
        // Confirmation questions never open a dialog. Each text is appended to questions and the
        // current answer is returned at once. In the closing table's case names, 6 is Yes, 7 is No
        // and 2 cancels the question.
        UIHooks::SetConfirmHandler([this](const QString& m) {
            questions << m;
            return answer;
        });
        // The size matters. The 493-wide page sits at the right edge, which leaves room to the
        // left for the "click beside" way of closing.
        window.resize(1100, 800);
        window.show();
    }
    void TearDown() override
    {
        // page is a QPointer, so this is skipped when the test already closed the page and it was
        // deleted.
        if (page) TDialog::CloseDialog(page);
        // Runs pending deleteLater calls so that the page is gone before the data module and the
        // server it may use are released.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The module goes first, then the pool is drained, so that no task is still talking to the
        // fake server when it is destroyed.
        module.reset();
        TaskPool::WaitIdle(20000);
        server.reset();
        // Empty handlers unhook the fixture's lambda, which captures this, before the fixture
        // object goes away.
        UIHooks::SetConfirmHandler({});
        SetFormsProvider({});
        LockAppShutdown();
    }

    // ASSERT_TRUE in a void helper returns only from this helper; the calling test carries on even
    // when the server did not start.
    void StartServer()
    {
        server = std::make_unique<fake::FakeCompanion>();
        ASSERT_TRUE(server->Start());
    }
    void SaveServer(const QString& host, int api, int media)
    {
        ProSettings()->HLS()->SetServer(host);
        ProSettings()->HLS()->SetPort_API(QString::number(api));
        ProSettings()->HLS()->SetPort_HLS(QString::number(media));
    }
    // Tests that need both create the module after SaveServer. TestingOtherValues waits for this
    // module to connect to the saved server.
    void CreateModule() { module = std::make_unique<TRESTAPIDataModule>(); }

    // Opens the page the way the wall does and records what it toasts.
    TAppSettingsFrame* Open()
    {
        toasts.clear();
        dismissed = 0;
        // RightFill puts the page against the window's right edge at full height, as the first
        // test checks.
        page = TDialog::ShowView<TAppSettingsFrame>(&window, nullptr, 0, 0, TDialogViewPosition::RightFill, true,
                                                    TFrameAniType::None, true, false);
        // A null page makes every caller's ASSERT_TRUE(Open()) stop the test.
        if (!page) return nullptr;
        // Counts dismissals. Tests expect 1 when the page closed, and 0 when a question or an
        // input error kept it open.
        if (TDialog* d = TDialog::GetDialog(page)) d->OnDismissListener = [this](TDialog*) { ++dismissed; };
        return page;
    }
    // The page makes its toast manager when it is created; hook it before showing texts.
    void RecordToasts()
    {
        // Toasts shown before this connect, such as the first-show notice, are not recorded here;
        // ShownToasts also reads the labels still on screen to cover them.
        ASSERT_TRUE(page && page->FToastManager);
        QObject::connect(page->FToastManager, &TToastManager::Toasted, [this](const QString& t) { toasts << t; });
    }
    QStringList ShownToasts() const
    {
        // Merges the recorded texts with the labels still shown, skipping duplicates, so a toast
        // is found either way.
        QStringList out = toasts;
        if (page && page->FToastManager)
            for (TToastLabel* t : page->FToastManager->Toasts())
                if (!out.contains(t->Text())) out << t->Text();
        return out;
    }
    bool WaitResult(int before, int ms = 20000)
    {
        // Both conditions are needed: the result count must pass before, and no test may still be
        // running. For example, after a second click WaitResult(1) waits until TestResults()
        // reaches 2.
        return TestEnv::WaitUntil([&] { return page && page->TestResults() > before && !page->Testing(); }, ms);
    }
    QString Ports() const
    {
        // Builds the "api,media" form the port field takes, for example "5280,5281".
        return QString::number(server->server.ApiPort()) + "," + QString::number(server->server.MediaPort());
    }

    QWidget window;
    // Becomes null once the page is deleted, which TearDown and the closing loop rely on.
    QPointer<TAppSettingsFrame> page;
    std::unique_ptr<fake::FakeCompanion> server;
    std::unique_ptr<TRESTAPIDataModule> module;
    QStringList questions, toasts;
    // Defaults to 7, which the closing table treats as No.
    int answer = 7;
    int dismissed = 0;
};

} // namespace

TEST_F(SettingsPageTest, FirstShowWithoutServerNoticeAndFocus)
{
    // A fresh install has no saved server, so showing the page toasts the notice below.
    ASSERT_TRUE(Open());
    // The notice of the first show was toasted while the page was shown.
    EXPECT_TRUE(TestEnv::WaitUntil([&] { return ShownToasts().contains(U("必须设置远程IP和端口才能使用点播功能！")); }, 3000))
        << ShownToasts().join("|").toStdString();
    // Lets the queued focus change happen before the focus check.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.focusWidget(), page->edtServerIP);
    EXPECT_EQ(page->edtServerIP->text(), QString());
    // No IP is saved, yet the port field shows the default pair.
    EXPECT_EQ(page->edtServerPort->text(), QStringLiteral("5280,5281"));
    // The loaded defaults do not count as edits.
    EXPECT_FALSE(page->UnSaved());
    EXPECT_FALSE(page->btnClose_tv->isVisible());
    EXPECT_FALSE(page->btnDone_tv->isVisible());
    EXPECT_FALSE(page->btnTestConnect_tv->isVisible());
    // The four choices match LangCodeOfIndex at the end: auto, zh-CN, zh-TW, en.
    EXPECT_EQ(page->cbLang->count(), 4);
    EXPECT_EQ(page->cbLang->itemText(0), U("跟随管理端"));
    EXPECT_EQ(page->cbLang->itemText(3), QStringLiteral("English"));
    EXPECT_EQ(page->cbLang->currentIndex(), 0);
    // The page fills the window's height at its right edge.
    EXPECT_EQ(page->width(), 493);
    EXPECT_EQ(page->height(), window.height());
    // The page's left x in the window plus its width must equal the window width, that is, flush
    // with the right edge.
    EXPECT_EQ(page->mapTo(&window, QPoint(0, 0)).x() + page->width(), window.width());
    EXPECT_TRUE(QFile::exists(QLog::FileName()));
    // The notice is written to the log set up in SetUp as well as toasted.
    EXPECT_TRUE(QString::fromUtf8(TestEnv::ReadFile(QLog::FileName())).contains(U("必须设置远程IP和端口才能使用点播功能！")));
}

TEST_F(SettingsPageTest, ShowLoadsTheSavedServerAndClearsTheChangedMark)
{
    SaveServer("10.1.2.3", 6000, 6001);
    // Marked as changed before showing; showing must clear the mark, as checked two lines later.
    ProSettings()->HLS()->SetChanged(true);
    ASSERT_TRUE(Open());
    EXPECT_EQ(page->edtServerIP->text(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(page->edtServerPort->text(), QStringLiteral("6000,6001"));
    EXPECT_FALSE(ProSettings()->HLS()->Changed());
    EXPECT_FALSE(page->UnSaved());
    // Any edit to a field makes the page report unsaved changes.
    page->edtServerIP->setText("10.1.2.4");
    EXPECT_TRUE(page->UnSaved());
}

TEST_F(SettingsPageTest, InputCheckTable)
{
    ASSERT_TRUE(Open());
    RecordToasts();
    // A case lists the text of both fields, the toast expected (none means the input passes) and
    // the object name of the field that must get focus.
    struct Case {
        const char* ip;
        const char* ports;
        const char* message; // nullptr: passes
        const char* focus;
    };
    // An IP of spaces counts as empty. A single port, three parts, an empty second part, a
    // non-number, 0 or 65536 fail; 1 to 65535 pass. Spaces around the values and around each port
    // are allowed. A host containing /, @ or :, or an address with a part above 255, gets the
    // general message.
    const std::vector<Case> cases = {
        {"", "5280,5281", "需要填入远程IP地址！", "edtServerIP"},
        {"   ", "5280,5281", "需要填入远程IP地址！", "edtServerIP"},
        {"192.168.1.5", "", "需要填入远程端口号！", "edtServerPort"},
        {"192.168.1.5", "5280", "远程端口格式不正确！", "edtServerPort"},
        {"192.168.1.5", "1,2,3", "远程端口格式不正确！", "edtServerPort"},
        // An empty media port would break every media address.
        {"192.168.1.5", "5280,", "远程端口格式不正确！", "edtServerPort"},
        {"192.168.1.5", "abc,5281", "远程端口格式不正确！", "edtServerPort"},
        {"192.168.1.5", "0,5281", "远程端口格式不正确！", "edtServerPort"},
        {"192.168.1.5", "5280,65536", "远程端口格式不正确！", "edtServerPort"},
        // Names that would change the addresses built from them.
        {"host/evil", "5280,5281", "请输入有效的IP和端口", "edtServerIP"},
        {"user@host", "5280,5281", "请输入有效的IP和端口", "edtServerIP"},
        {"host:99", "5280,5281", "请输入有效的IP和端口", "edtServerIP"},
        {"999.1.1.1", "5280,5281", "请输入有效的IP和端口", "edtServerIP"},
        {"192.168.1.5", "5280,5281", nullptr, nullptr},
        {" 192.168.1.5 ", " 5280 , 5281 ", nullptr, nullptr},
        {"media-pc.local", "1,65535", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + " / " + c.ports);
        page->edtServerIP->setText(U(c.ip));
        page->edtServerPort->setText(U(c.ports));
        toasts.clear();
        // Focus is moved away first so that the focus check proves CheckInputs itself moved it.
        page->btnTestConnect->setFocus();
        const bool ok = page->CheckInputs();
        EXPECT_EQ(ok, c.message == nullptr);
        if (c.message) {
            // An ASSERT here ends the whole test, not just this case, because it returns from the
            // test body.
            ASSERT_EQ(toasts.size(), 1);
            EXPECT_EQ(toasts[0], U(c.message));
            ASSERT_TRUE(window.focusWidget());
            EXPECT_EQ(window.focusWidget()->objectName(), QString::fromLatin1(c.focus));
            // The toast leaves the fields it is about in sight.
            for (TToastLabel* t : page->FToastManager->Toasts()) {
                // Both rectangles are mapped into window coordinates so that they can be compared.
                const QRect toast(t->mapTo(&window, QPoint(0, 0)), t->size());
                for (QWidget* field : {static_cast<QWidget*>(page->edtServerIP), static_cast<QWidget*>(page->edtServerPort),
                                       static_cast<QWidget*>(page->btnTestConnect)}) {
                    const QRect r(field->mapTo(&window, QPoint(0, 0)), field->size());
                    EXPECT_FALSE(toast.intersects(r)) << field->objectName().toStdString();
                }
            }
        } else {
            EXPECT_TRUE(toasts.isEmpty());
        }
    }
}

TEST_F(SettingsPageTest, SaveWritesTheTrimmedValuesOnce)
{
    StartServer();
    // The dummy ports 1 and 2 make the real ports typed below an actual change.
    SaveServer("127.0.0.1", 1, 2);
    CreateModule();
    ASSERT_TRUE(Open());
    const int savesBefore = ProSettings()->SaveCount();
    // The spaces must be trimmed before saving, as the Server() check below expects.
    page->edtServerIP->setText(" 127.0.0.1 ");
    page->edtServerPort->setText(Ports());
    EXPECT_TRUE(page->UnSaved());
    // One click on Done saves once and dismisses the page.
    page->btnDone->click();
    EXPECT_FALSE(page->UnSaved());
    // After saving, nothing is unsaved, but the page still reports that the settings changed.
    EXPECT_TRUE(page->SettingsChanged());
    EXPECT_EQ(ProSettings()->SaveCount(), savesBefore + 1);
    EXPECT_EQ(ProSettings()->HLS()->Server(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ProSettings()->HLS()->Port_API(), QString::number(server->server.ApiPort()));
    EXPECT_EQ(ProSettings()->HLS()->Port_HLS(), QString::number(server->server.MediaPort()));
    // Open cleared the changed mark; the save sets it again.
    EXPECT_TRUE(ProSettings()->HLS()->Changed());
    EXPECT_EQ(dismissed, 1);
    // The command addresses follow the saved server.
    EXPECT_TRUE(module->RReqGetMovieFileList->BaseURL().contains(QString::number(server->server.ApiPort())));
    // The host also reaches the settings file on disk.
    const QString xml = QString::fromUtf8(TestEnv::ReadFile(ProSettings()->FileName()));
    EXPECT_TRUE(xml.contains(QStringLiteral("127.0.0.1")));
}

TEST_F(SettingsPageTest, ClosingTable)
{
    struct Case {
        const char* name;
        bool edit;
        const char* ports;
        int answer;
        bool asked, closed, saved;
        const char* toast;
    };
    // Yes with an empty port fails the input check: it toasts, saves nothing and keeps the page
    // open. Answer 2 also keeps the page open without saving.
    const std::vector<Case> cases = {
        {"no edit", false, nullptr, 6, false, true, false, nullptr},
        {"edit, No", true, "5280,5281", 7, true, true, false, nullptr},
        {"edit, Yes", true, "5280,5281", 6, true, true, true, nullptr},
        {"edit, Yes, empty port", true, "", 6, true, false, false, "需要填入远程端口号！"},
        {"edit, question cancelled", true, "5280,5281", 2, true, false, false, nullptr},
    };
    // Every way of closing asks the same question: the close button, a click beside the
    // page, Escape.
    const std::vector<std::pair<const char*, std::function<void(TAppSettingsFrame*)>>> ways = {
        {"close button", [](TAppSettingsFrame* p) { p->btnClose->click(); }},
        {"click beside",
         [](TAppSettingsFrame* p) {
             TDialog* d = TDialog::GetDialog(p);
             ASSERT_TRUE(d);
             // A point halfway between the window's left edge and the page, at mid height. With
             // the window at 1100 and the page at 493 wide, the page starts at x 607, so the click
             // lands at x 303.
             const QPoint beside(p->x() / 2, d->height() / 2);
             ASSERT_FALSE(p->geometry().contains(beside));
             QTest::mouseClick(d, Qt::LeftButton, Qt::NoModifier, beside);
         }},
        {"Escape", [](TAppSettingsFrame* p) { QTest::keyClick(p->edtServerIP, Qt::Key_Escape); }},
    };
    // Runs 3 ways times 5 cases, 15 rounds. The way is n / 5 and the case is n % 5; for example, n
    // = 7 is the "click beside" way with the "edit, Yes" case.
    for (size_t n = 0; n < ways.size() * cases.size(); ++n) {
        const auto& [way, close] = ways[n / cases.size()];
        const Case& c = cases[n % cases.size()];
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(way);
        // Reset every round because the "edit, Yes" case saves 10.0.0.2.
        SaveServer("10.0.0.1", 5280, 5281);
        questions.clear();
        answer = c.answer;
        ASSERT_TRUE(Open());
        RecordToasts();
        if (c.edit) {
            // The IP is always changed, so every edit case leaves unsaved changes; the ports come
            // from the case.
            page->edtServerIP->setText("10.0.0.2");
            page->edtServerPort->setText(U(c.ports));
        }
        close(page);
        // Lets any queued close handling run before the checks.
        QCoreApplication::processEvents();
        EXPECT_EQ(!questions.isEmpty(), c.asked);
        if (c.asked) {
            EXPECT_EQ(questions[0], U("选项设置已被修改，是否需要保存？"));
        }
        EXPECT_EQ(dismissed, c.closed ? 1 : 0);
        // Only a Yes answer with valid input writes the new host.
        EXPECT_EQ(ProSettings()->HLS()->Server(), QString::fromLatin1(c.saved ? "10.0.0.2" : "10.0.0.1"));
        if (c.toast) {
            EXPECT_TRUE(toasts.contains(U(c.toast)));
        }
        // A page kept open is closed here, and the wait below lets it be deleted before the next
        // round opens a new one.
        if (!c.closed) TDialog::CloseDialog(page);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TestEnv::WaitUntil([&] { return page.isNull(); }, 2000);
    }
}

TEST_F(SettingsPageTest, SaveWithoutEditOnAFreshInstallationComplainsAndCloses)
{
    // No server is saved, so the fields stay empty.
    ASSERT_TRUE(Open());
    RecordToasts();
    page->btnDone->click();
    // Even without edits, Done on empty fields toasts the IP message but still closes and saves
    // nothing, unlike the closing table's Yes with an empty port, which stays open.
    EXPECT_TRUE(toasts.contains(U("需要填入远程IP地址！")));
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(ProSettings()->HLS()->Server(), QString());
}

TEST_F(SettingsPageTest, ConnectionTestAgainstTheFakeServer)
{
    StartServer();
    CreateModule();
    ASSERT_TRUE(Open());
    page->edtServerIP->setText("127.0.0.1");
    page->edtServerPort->setText(Ports());
    page->btnTestConnect->click();
    // Waits for the first result.
    ASSERT_TRUE(WaitResult(0));
    EXPECT_EQ(page->txtTestMsg->text(), U("网络连接正常"));
    EXPECT_EQ(TextColorOf(page->txtTestMsg), 0xFF4FA053u);
    // Success shows picture index 0 at full opacity; the error cases below show index 1 with
    // another text colour.
    EXPECT_EQ(ImageIndexOf(page->glyphConnectState), 0);
    EXPECT_DOUBLE_EQ(page->glyphConnectState->Opacity(), 1.0);
    // One run asks both ports: TestConnect on the command port and Options.xml on the media port.
    EXPECT_EQ(server->server.Requests("api", fake::ApiPath("TestConnect")).size(), 1u);
    EXPECT_EQ(server->server.Requests("media", "/AppDocPath/Options.xml").size(), 1u);
    EXPECT_TRUE(module->ConnectedServer());
    // The test neither saves nor marks anything unsaved beyond the edits.
    EXPECT_EQ(ProSettings()->HLS()->Server(), QString());
    EXPECT_EQ(page->actTestConnect->text(), U("测试连接"));
    EXPECT_TRUE(page->actTestConnect->isEnabled());
    EXPECT_TRUE(page->edtServerIP->isEnabled());

    // The command port answers, the media port does not have the file: an error.
    server->server.SetMediaFault("/AppDocPath/Options.xml", fake::Fault{fake::FaultKind::Status, 404, "nope"});
    page->btnTestConnect->click();
    ASSERT_TRUE(WaitResult(1));
    EXPECT_EQ(page->txtTestMsg->text(), U("网络连接出错"));
    EXPECT_EQ(TextColorOf(page->txtTestMsg), 0xFFD65745u);
    EXPECT_EQ(ImageIndexOf(page->glyphConnectState), 1);

    // The media port answers, the command port refuses.
    server->server.ClearFaults();
    server->server.SetApiFault(fake::ApiPath("TestConnect"), fake::Fault{fake::FaultKind::Status, 500, "down"});
    page->btnTestConnect->click();
    ASSERT_TRUE(WaitResult(2));
    EXPECT_EQ(page->txtTestMsg->text(), U("网络连接出错"));
    // One media request per run, three in all, so the media file is asked for even in the run
    // where the command port fails.
    EXPECT_EQ(server->server.Requests("media", "/AppDocPath/Options.xml").size(), 3u);
}

TEST_F(SettingsPageTest, ConnectionTestKeepsTheWindowAliveAndDisablesTheFields)
{
    StartServer();
    CreateModule();
    ASSERT_TRUE(Open());
    page->edtServerIP->setText("127.0.0.1");
    page->edtServerPort->setText(Ports());
    // The command port's reply is delayed by 1200 ms.
    server->server.SetApiFault(fake::ApiPath("TestConnect"), fake::Fault{fake::FaultKind::Slow, 200, "", "", 0, 1200});
    QElapsedTimer t;
    t.start();
    page->btnTestConnect->click();
    // The click returns in under 500 ms, so the request does not run on the main thread.
    EXPECT_LT(t.elapsed(), 500); // the click returns at once
    // While it runs: the fields and both test buttons are disabled, the picture blinks.
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !page->actTestConnect->isEnabled(); }, 3000));
    EXPECT_FALSE(page->edtServerIP->isEnabled());
    EXPECT_FALSE(page->edtServerPort->isEnabled());
    EXPECT_FALSE(page->btnTestConnect->isEnabled());
    EXPECT_EQ(page->btnTestConnect->text(), U("正在测试网络连接..."));
    EXPECT_EQ(page->txtTestMsg->text(), U("连接中..."));
    EXPECT_EQ(TextColorOf(page->txtTestMsg), 0xFFD8833Bu);
    // While the test runs, the picture shows index 6 and the text has its own colour.
    EXPECT_EQ(ImageIndexOf(page->glyphConnectState), 6);
    // The main thread keeps running (timers fire) while the request is slow.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // Ten ticks at 20 ms need about 200 ms of a running event loop while the reply is pending.
    timer.start(20);
    TestEnv::WaitUntil([&] { return ticks >= 10; }, 2000);
    EXPECT_GE(ticks, 10);
    EXPECT_TRUE(page->Testing());
    // A second click while testing starts nothing.
    page->actTestConnectExecute(nullptr);
    ASSERT_TRUE(WaitResult(0));
    EXPECT_EQ(page->TestResults(), 1);
    EXPECT_EQ(page->txtTestMsg->text(), U("网络连接正常"));
    EXPECT_TRUE(page->actTestConnect->isEnabled());
    EXPECT_TRUE(page->edtServerPort->isEnabled());
    EXPECT_EQ(server->server.Requests("api", fake::ApiPath("TestConnect")).size(), 1u);
}

TEST_F(SettingsPageTest, ShortenedWaitGivesTheControlsBackAndTheResultStillComes)
{
    StartServer();
    CreateModule();
    // A static value, shorter than the 1500 ms reply; it is set back to 60000 at the end of the
    // test for later tests.
    TAppSettingsFrame::TestWaitMs = 300;
    ASSERT_TRUE(Open());
    page->edtServerIP->setText("127.0.0.1");
    page->edtServerPort->setText(Ports());
    server->server.SetApiFault(fake::ApiPath("TestConnect"), fake::Fault{fake::FaultKind::Slow, 200, "", "", 0, 1500});
    page->btnTestConnect->click();
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !page->actTestConnect->isEnabled(); }, 3000));
    // The wait ends before the inner task: the controls come back, the result later.
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page->actTestConnect->isEnabled(); }, 3000));
    // The controls are back before any result has arrived.
    EXPECT_EQ(page->TestResults(), 0);
    EXPECT_TRUE(page->edtServerIP->isEnabled());
    EXPECT_EQ(page->actTestConnect->text(), U("测试连接"));
    ASSERT_TRUE(WaitResult(0));
    EXPECT_EQ(page->txtTestMsg->text(), U("网络连接正常"));
    TAppSettingsFrame::TestWaitMs = 60000;
}

TEST_F(SettingsPageTest, ClosingDuringTheTestIsHarmless)
{
    StartServer();
    CreateModule();
    ASSERT_TRUE(Open());
    page->edtServerIP->setText("127.0.0.1");
    page->edtServerPort->setText(Ports());
    // The slow reply outlasts the close, so the page is deleted while its test is still running.
    server->server.SetApiFault(fake::ApiPath("TestConnect"), fake::Fault{fake::FaultKind::Slow, 200, "", "", 0, 800});
    page->btnTestConnect->click();
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !page->actTestConnect->isEnabled(); }, 3000));
    answer = 7;
    // Answer 7 closes the page without saving the typed values.
    page->btnClose->click(); // unsaved edits: answered No
    EXPECT_EQ(dismissed, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return page.isNull(); }, 3000));
    // The page waited for its test's tasks; their remaining steps found no page. A test
    // that got through started the heartbeat, which ends with the data module.
    module.reset();
    EXPECT_TRUE(TaskPool::WaitIdle(20000));
    // Runs the main-thread work queued by the finished tasks, which must cope with the page being
    // gone.
    MainThread::ServeQueued();
    QCoreApplication::processEvents();
}

TEST_F(SettingsPageTest, TestingOtherValuesLeavesTheSavedServerConnected)
{
    StartServer();
    SaveServer("127.0.0.1", server->server.ApiPort(), server->server.MediaPort());
    CreateModule();
    // Waits until the module is connected to the saved server and no connection test is running.
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return module->ConnectedServer() && !TestingConnection; }, 10000));
    ASSERT_TRUE(Open());
    // A typo: nothing listens on port 1.
    page->edtServerIP->setText("127.0.0.1");
    // API port 1 with the real media port.
    page->edtServerPort->setText("1," + QString::number(server->server.MediaPort()));
    page->btnTestConnect->click();
    ASSERT_TRUE(WaitResult(0));
    EXPECT_EQ(page->txtTestMsg->text(), U("网络连接出错"));
    // The client still works with the saved server.
    EXPECT_TRUE(module->ConnectedServer());
    // The command address keeps the saved API port, not the one that was tested.
    EXPECT_TRUE(module->RReqGetMovieFileList->BaseURL().contains(QString::number(server->server.ApiPort())));
}

TEST_F(SettingsPageTest, LanguageChoiceSwitchesOpenScreensAndStays)
{
    SaveServer("10.0.0.1", 5280, 5281);
    // A label outside the page shows that switching the language retranslates other screens too.
    QLabel other(U("选项设置"));
    other.show();
    ASSERT_TRUE(Open());
    answer = 7;
    const int savesBefore = ProSettings()->SaveCount();
    // Choosing index 3 stores "en" and saves at once, without marking the page unsaved.
    page->cbLang->setCurrentIndex(3);
    EXPECT_EQ(ProSettings()->Normal()->Language(), QStringLiteral("en"));
    EXPECT_EQ(CurrentLanguage(), alEnglish);
    EXPECT_GT(ProSettings()->SaveCount(), savesBefore);
    EXPECT_FALSE(page->UnSaved());
    // Every open screen speaks English at once, the page itself included.
    EXPECT_EQ(other.text(), TranslateText(U("选项设置")));
    EXPECT_NE(other.text(), U("选项设置"));
    // txt1 carries the same source text as the label.
    EXPECT_EQ(page->txt1->text(), other.text());
    EXPECT_EQ(page->btnTestConnect->text(), QStringLiteral("Test Connection"));
    EXPECT_EQ(page->cbLang->itemText(0), QStringLiteral("Follow desktop app"));
    EXPECT_EQ(page->txt2->text(), TranslateText(U("远程IP：")));

    // Closing with No leaves the language as chosen.
    page->edtServerIP->setText("10.0.0.9");
    page->btnClose->click();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(ProSettings()->Normal()->Language(), QStringLiteral("en"));
    EXPECT_EQ(ProSettings()->HLS()->Server(), QStringLiteral("10.0.0.1"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TestEnv::WaitUntil([&] { return page.isNull(); }, 2000);

    // Reopened: the choice shows English; "auto" goes back to the server's or system's.
    ASSERT_TRUE(Open());
    EXPECT_EQ(page->cbLang->currentIndex(), 3);
    // On the reopened page, the label already shows its text in English.
    EXPECT_EQ(page->txtTestMsg->text(), TranslateText(U("网络连接正常")));
    // Index 0 stores "auto".
    page->cbLang->setCurrentIndex(0);
    EXPECT_EQ(ProSettings()->Normal()->Language(), QStringLiteral("auto"));
}

TEST(SettingsLangCodes, IndexAndSettingTable)
{
    EXPECT_EQ(LangCodeOfIndex(0), QStringLiteral("auto"));
    EXPECT_EQ(LangCodeOfIndex(1), QStringLiteral("zh-CN"));
    EXPECT_EQ(LangCodeOfIndex(2), QStringLiteral("zh-TW"));
    EXPECT_EQ(LangCodeOfIndex(3), QStringLiteral("en"));
    // An index outside 0 to 3 gives "auto".
    EXPECT_EQ(LangCodeOfIndex(7), QStringLiteral("auto"));
    EXPECT_EQ(LangIndexOfSetting("zh-CN"), 1);
    // Matching ignores case: "ZH-tw" finds index 2.
    EXPECT_EQ(LangIndexOfSetting("ZH-tw"), 2);
    EXPECT_EQ(LangIndexOfSetting("en"), 3);
    EXPECT_EQ(LangIndexOfSetting("auto"), 0);
    // An unknown code such as "fr" falls back to index 0, auto.
    EXPECT_EQ(LangIndexOfSetting("fr"), 0);
}
