// The passcode panel, the main menu and the lock screen on their own.
#include "frmLocked.h"
#include "frmMainmenu.h"
#include "frmPasswordEnter.h"
#include "uControls.h"
#include "uLockAppLib.h"
#include "uMultiLang.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uSvgIcons.h"
#include "uDialog.h"

#include "TestEnv.h"

#include "uScreenServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <vector>

namespace {

// Each test gets its own shown top-level window and starts in Simplified Chinese with the lock
// library running. TearDown puts the language back, so a test that switches language cannot change
// the texts the next test expects.
class PopupsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProTypeStartup();
        LockAppStartup();
        // Language switches retranslate every top-level window, as in the application.
        InstallTranslationForms();
        // The language is set after the forms are installed. That way every test starts from the
        // same Simplified texts that the Chinese literals below are compared against.
        SetAppLanguage(alSimplified);
        // The window is sized and shown so that geometry checks, such as the lock cover equalling
        // window.rect(), and childAt hit tests have a real, non-empty area to work on.
        window.resize(1000, 700);
        window.show();
    }
    // Order matters here: the lock library is shut down first, then the language is reset, then
    // the forms provider is set to an empty value so later language switches reach none of this
    // test's windows.
    void TearDown() override
    {
        LockAppShutdown();
        SetAppLanguage(alSimplified);
        SetFormsProvider({});
    }

    // Parent of every frame built here. Frames declared in a test body are destroyed before this
    // fixture member, so none outlives it.
    QWidget window;
};

// PressKey sends the press straight to the widget with sendEvent, so it skips focus and the
// handler has run by the time PressKey returns. Only Return carries "\r" as its text; keypad Enter
// and other keys carry empty text.
void PressKey(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Return ? QStringLiteral("\r") : QString());
    QApplication::sendEvent(w, &press);
}

} // namespace

// ================================================================ passcode panel

TEST_F(PopupsTest, PasscodeActionsTable)
{
    // typed is put into the edit before act runs, event is the single action expected, and
    // editAfter is the edit's text once the action is handled.
    struct Case {
        const char* name;
        QString typed;
        std::function<void(TPasswordEnterFrame*)> act;
        TPEActionKind event;
        QString editAfter;
    };
    // Return and keypad Enter must verify just as the button does. Clear empties the edit, while
    // close keeps what was typed.
    const std::vector<Case> cases = {
        {"empty, verify", "", [](TPasswordEnterFrame* f) { f->btnDone->click(); }, peakDone, ""},
        {"typed, Enter", "av", [](TPasswordEnterFrame* f) { PressKey(f->edtPassword, Qt::Key_Return); }, peakDone,
         "av"},
        {"typed, keypad Enter", "av", [](TPasswordEnterFrame* f) { PressKey(f->edtPassword, Qt::Key_Enter); },
         peakDone, "av"},
        {"typed, clear", "secret", [](TPasswordEnterFrame* f) { f->txtClear->click(); }, peakClear, ""},
        {"typed, close", "secret", [](TPasswordEnterFrame* f) { f->btnX->click(); }, peakClose, "secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh heap panel per case, deleted at the end of the iteration, so no listener or text
        // carries over into the next case.
        auto* f = new TPasswordEnterFrame(&window);
        std::vector<TPEActionKind> events;
        std::vector<QObject*> senders;
        // The listener records both the sender and the action. The checks below need exactly one
        // event, and its sender must be the panel itself.
        f->OnPEAction = [&](QObject* s, TPEActionKind a) {
            senders.push_back(s);
            events.push_back(a);
        };
        f->Show();
        // Start from the wrong-passcode result, so the test can see whether the action resets it.
        f->ShowUnlockResult(0); // a red result from before
        f->edtPassword->setText(c.typed);
        c.act(f);
        // ASSERT ends the case before events[0] is read when nothing was sent.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], c.event);
        EXPECT_EQ(senders[0], f);
        EXPECT_EQ(f->edtPassword->text(), c.editAfter);
        // Verifying with an empty edit, like clearing, brings back the initial text and colour.
        // For example, "empty, verify" resets, but "typed, Enter" with "av" keeps the
        // wrong-passcode text.
        if (c.event == peakClear || c.typed.isEmpty()) {
            // Back to the "nothing unlocked" text in its colour.
            EXPECT_EQ(f->txtPrivateCount->text(), U("还未解锁任何私密影片"));
            EXPECT_EQ(TextColorOf(f->txtPrivateCount), 0xFFD8833Bu);
        } else {
            // Verifying a typed passcode leaves the old result until the wall writes the new one.
            EXPECT_EQ(f->txtPrivateCount->text(), U("口令不正确，请重新输入"));
        }
        // Must happen inside the loop: the listener refers to this iteration's vectors.
        delete f;
    }
}

// Walks the result label through its three states (initial, a positive count, and a failure), each
// with its own text and colour.
TEST_F(PopupsTest, PasscodeResultTextsAndColours)
{
    TPasswordEnterFrame f(&window);
    f.Show();
    EXPECT_EQ(f.txtPrivateCount->text(), U("还未解锁任何私密影片"));
    EXPECT_EQ(TextColorOf(f.txtPrivateCount), 0xFFD8833Bu);

    // A count of 12 gives the success text with 12 in it, in the success colour.
    f.ShowUnlockResult(12);
    EXPECT_EQ(f.txtPrivateCount->text(), U("已成功解锁 12 部私密影片"));
    EXPECT_EQ(TextColorOf(f.txtPrivateCount), 0xFF1F7A63u);

    f.ShowUnlockResult(0);
    EXPECT_EQ(f.txtPrivateCount->text(), U("口令不正确，请重新输入"));
    EXPECT_EQ(TextColorOf(f.txtPrivateCount), 0xFFEA3323u);

    // -1 shows the same failure text as 0.
    f.ShowUnlockResult(-1);
    EXPECT_EQ(f.txtPrivateCount->text(), U("口令不正确，请重新输入"));

    // The result follows a language switch, the count included.
    f.ShowUnlockResult(3);
    // Switching language after ShowUnlockResult(3) retranslates the shown result with the count 3
    // kept and the success colour unchanged.
    SetAppLanguage(alEnglish);
    EXPECT_EQ(f.txtPrivateCount->text(), QStringLiteral("Unlocked 3 private movies"));
    EXPECT_EQ(TextColorOf(f.txtPrivateCount), 0xFF1F7A63u);
    SetAppLanguage(alSimplified);
}

// The passcode is user input. Even when it equals a translation key, neither a language switch nor
// Hide/Show may change it or copy it elsewhere.
TEST_F(PopupsTest, PasscodeIsNeverTranslatedAndShownOnlyInItsEdit)
{
    TPasswordEnterFrame f(&window);
    // A passcode that happens to be a dictionary key stays as typed.
    f.edtPassword->setText(U("全部"));
    SetAppLanguage(alEnglish);
    // Hide then Show runs whatever Show does to the panel's texts again, which must leave the edit
    // alone.
    f.Hide();
    f.Show();
    EXPECT_EQ(f.edtPassword->text(), U("全部"));
    // No other text of the panel carries it.
    for (QLabel* l : f.findChildren<QLabel*>()) EXPECT_FALSE(l->text().contains(U("全部"))) << l->objectName().toStdString();
    for (QAbstractButton* b : f.findChildren<QAbstractButton*>()) {
        EXPECT_FALSE(b->text().contains(U("全部")));
        EXPECT_FALSE(b->toolTip().contains(U("全部")));
    }
    SetAppLanguage(alSimplified);
}

// The panel is built while English is active, so Show itself must set the translated texts.
TEST_F(PopupsTest, PasscodePanelTranslatesOnShow)
{
    SetAppLanguage(alEnglish);
    TPasswordEnterFrame f(&window);
    f.Show();
    // The expected value comes from TranslateText, and EXPECT_NE proves a translation actually
    // took place.
    EXPECT_EQ(f.txtClear->text(), TranslateText(U("清除口令")));
    EXPECT_NE(f.txtClear->text(), U("清除口令"));
    EXPECT_EQ(f.btnDone->text(), TranslateText(U("验证")));
    EXPECT_EQ(f.btnX->toolTip(), TranslateText(U("关闭")));
    EXPECT_EQ(f.txtPrivateCount->text(), QStringLiteral("No private movies unlocked yet"));
    // The prompt with its example follows the language, also while the panel is open.
    EXPECT_EQ(f.edtPassword->placeholderText(), QStringLiteral("Enter the passcode, e.g. av"));
    // The placeholder changes while the panel stays open, through the retranslation installed in
    // SetUp.
    SetAppLanguage(alTraditional);
    EXPECT_EQ(f.edtPassword->placeholderText(), U("請輸入密碼，例如：av"));
    SetAppLanguage(alSimplified);
    EXPECT_EQ(f.edtPassword->placeholderText(), U("请输入口令，例如：av"));
}

// ================================================================ main menu

TEST_F(PopupsTest, MenuButtonsSendTheirActions)
{
    TMainmenuFrame m(&window);
    m.Show();
    std::vector<TPEActionKind> events;
    m.OnPEAction = [&](QObject* s, TPEActionKind a) {
        EXPECT_EQ(s, &m);
        events.push_back(a);
    };
    // Each menu button with the action it must send, using the enum names as spelled.
    const std::vector<std::pair<QPushButton*, TPEActionKind>> table = {
        {m.btnWorkOffline, peakWorkOffine},
        {m.btnDownloadTasks, peakDownloadTasks},
        {m.btnSettings, peakSettings},
        {m.btnExit, peakClose},
    };
    for (const auto& [button, action] : table) {
        events.clear();
        // mouseClick goes through real press and release events rather than calling click().
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(events.size(), 1u) << button->objectName().toStdString();
        EXPECT_EQ(events[0], action) << button->objectName().toStdString();
    }
    // Without a listener a click does nothing.
    m.OnPEAction = nullptr;
    // Passes only if a click with no listener set does not crash.
    m.btnExit->click();
}

TEST_F(PopupsTest, MenuDesignAndOfflineCaption)
{
    TMainmenuFrame m(&window);
    m.Show();
    EXPECT_EQ(m.btnWorkOffline->text(), U("进入离线模式"));
    // ImageIndexOf indexes svgcnmglst1. Index 5 is "wifi-off" and 6 is "wifi2", so the icon swap
    // below can be checked by index.
    EXPECT_EQ(ImageIndexOf(m.btnWorkOffline), 5);
    EXPECT_EQ(m.svgcnmglst1.Name(5), QStringLiteral("wifi-off"));
    EXPECT_EQ(m.svgcnmglst1.Name(6), QStringLiteral("wifi2"));
    EXPECT_EQ(ImageIndexOf(m.btnDownloadTasks), 2);
    EXPECT_EQ(ImageIndexOf(m.btnSettings), 3);
    EXPECT_EQ(ImageIndexOf(m.btnExit), 4);
    // Order top to bottom, the separator above the exit.
    EXPECT_LT(m.btnWorkOffline->y(), m.btnDownloadTasks->y());
    // Expected top-to-bottom order: offline, downloads, settings, the separator ln1, then exit.
    EXPECT_LT(m.btnDownloadTasks->y(), m.btnSettings->y());
    EXPECT_LT(m.btnSettings->y(), m.ln1->y());
    EXPECT_LT(m.ln1->y(), m.btnExit->y());

    // Going offline swaps both the caption and the icon to index 6; false restores the caption and
    // index 5.
    m.UpdateWorkOfflineButton(true);
    EXPECT_EQ(m.btnWorkOffline->text(), U("切换在线模式"));
    EXPECT_EQ(ImageIndexOf(m.btnWorkOffline), 6);
    m.UpdateWorkOfflineButton(false);
    EXPECT_EQ(m.btnWorkOffline->text(), U("进入离线模式"));
    EXPECT_EQ(ImageIndexOf(m.btnWorkOffline), 5);

    SetAppLanguage(alEnglish);
    // Under English, the online-state caption is translated at the time of the call.
    m.UpdateWorkOfflineButton(true);
    EXPECT_EQ(m.btnWorkOffline->text(), QStringLiteral("Switch to Online Mode"));
    EXPECT_EQ(m.btnExit->text(), TranslateText(U("退出程序")));
    EXPECT_NE(m.btnExit->text(), U("退出程序"));
    SetAppLanguage(alSimplified);
}

TEST_F(PopupsTest, MenuIsTranslatedWhenCreated)
{
    SetAppLanguage(alEnglish);
    // Built after the switch to English and deleted before the language is reset.
    auto* m = new TMainmenuFrame(&window);
    m->Show();
    EXPECT_EQ(m->btnDownloadTasks->text(), TranslateText(U("管理下载任务")));
    EXPECT_EQ(m->btnSettings->text(), TranslateText(U("选项设置")));
    delete m;
    SetAppLanguage(alSimplified);
}

// ================================================================ lock screen

namespace {

// A listener standing for the wall: opens the lock screen when the signal rises and
// frees it when it falls.
struct WallStandIn : QObject {
    // Widget passed to CoverWindow. As the test below shows, the cover is parented to that
    // widget's window, not to the widget.
    QWidget* host = nullptr;
    // A QPointer, so it reads null once the frame is deleted.
    QPointer<TLockedFrame> locked;
    int opened = 0, freed = 0;
    // On a rise, returns early if a cover exists, so one cover is open at a time. On a fall, frees
    // the cover and drops the pointer so the next rise opens a new one.
    void OnLockSignal(QObject*, bool Lock)
    {
        if (Lock) {
            if (locked) return;
            locked = TLockedFrame::CoverWindow(host);
            // Counts frees through OnFree, so the test can see that Free reached the frame.
            locked->OnFree = [this](TFrameView*) { ++freed; };
            ++opened;
        } else if (locked) {
            locked->Free();
            locked = nullptr;
        }
    }
};

} // namespace

TEST_F(PopupsTest, LockScreenCoversTheWindowAndTakesTheKeys)
{
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(10, 10, 200, 30);
    edit->show();
    edit->setFocus();
    // Makes the window active so that focus, and therefore key events, land inside it.
    QApplication::setActiveWindow(&window);

    WallStandIn wall;
    wall.host = edit;
    // Bound with Bind; an identical Bind is used to remove it at the end.
    AddLockSignalEvent(TLockSignalEvent::Bind(&wall, &WallStandIn::OnLockSignal));
    ExecLockApp();
    ExecLockApp(); // a second refusal opens no second cover
    ASSERT_TRUE(wall.locked);
    EXPECT_EQ(wall.opened, 1);
    EXPECT_TRUE(AppLocked.load());
    TLockedFrame* lock = wall.locked;
    EXPECT_EQ(lock->parentWidget(), &window);
    EXPECT_EQ(lock->geometry(), window.rect());
    EXPECT_TRUE(lock->isVisible());

    // The cover lies over the edit and keeps its keys away from it.
    EXPECT_EQ(window.childAt(20, 20) == edit, false);
    // Keys go to whichever widget has focus, or else to the cover. The edit underneath must stay
    // empty.
    QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : lock, QStringLiteral("abc"));
    EXPECT_TRUE(edit->text().isEmpty());

    // Escape does not lift it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : lock, Qt::Key_Escape);
    // Escape is sent both to the focus widget and to the cover directly. processEvents then runs
    // anything posted before the checks.
    QTest::keyClick(lock, Qt::Key_Escape);
    QCoreApplication::processEvents();
    ASSERT_TRUE(wall.locked);
    EXPECT_TRUE(lock->isVisible());
    EXPECT_TRUE(AppLocked.load());

    // The window grows: the cover follows, its box stays centred.
    window.resize(1200, 800);
    // Delivers the resize, so the cover can follow the window.
    QCoreApplication::processEvents();
    EXPECT_EQ(lock->geometry(), window.rect());
    // The box lyt1 stays centred in the resized cover.
    EXPECT_EQ(lock->lyt1->geometry().center(), lock->rect().center());

    // "关闭" lowers the signal; the listener frees the cover from inside the click, which
    // is deleted only after the handler has returned.
    QPointer<TLockedFrame> guard(lock);
    QTest::mouseClick(lock->btnClose, Qt::LeftButton);
    EXPECT_FALSE(AppLocked.load());
    EXPECT_EQ(wall.freed, 1);
    EXPECT_FALSE(wall.locked);
    EXPECT_FALSE(guard.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());

    // The next refusal brings it back.
    ExecLockApp();
    // opened reaches 2 because the pointer was reset when the cover was freed.
    EXPECT_EQ(wall.opened, 2);
    ASSERT_TRUE(wall.locked);
    UnLockApp();
    EXPECT_FALSE(wall.locked);
    RemoveLockSignalEvent(TLockSignalEvent::Bind(&wall, &WallStandIn::OnLockSignal));
}

TEST_F(PopupsTest, LockScreenTextsFollowTheLanguage)
{
    SetAppLanguage(alEnglish);
    TLockedFrame* lock = TLockedFrame::CoverWindow(&window);
    EXPECT_EQ(lock->txt1->text(), TranslateText(U("与远程服务器网络连接出现异常，点播功能将无法正常使用")));
    EXPECT_NE(lock->txt1->text(), U("与远程服务器网络连接出现异常，点播功能将无法正常使用"));
    // The English reasons text has no carriage returns and exactly two line breaks, so it shows
    // three lines.
    EXPECT_TRUE(lock->txt2->text().startsWith(QStringLiteral("Possible causes:\n1. ")));
    EXPECT_FALSE(lock->txt2->text().contains(QLatin1Char('\r')));
    EXPECT_EQ(lock->txt2->text().count(QLatin1Char('\n')), 2);
    EXPECT_EQ(lock->btnClose->text(), TranslateText(U("关闭")));
    // The alternative close button btnClose_tv stays hidden.
    EXPECT_FALSE(lock->btnClose_tv->isVisible());

    SetAppLanguage(alSimplified);
    EXPECT_EQ(lock->txt1->text(), U("与远程服务器网络连接出现异常，点播功能将无法正常使用"));
    EXPECT_TRUE(lock->txt2->text().startsWith(U("可能原因：\n1、")));
    EXPECT_EQ(lock->btnClose->text(), U("关闭"));
    // No listener owns this cover, so the test frees it itself.
    lock->Free();
}

TEST_F(PopupsTest, LockScreenStaysAboveWidgetsAddedLater)
{
    TLockedFrame* lock = TLockedFrame::CoverWindow(&window);
    auto* later = new QWidget(&window);
    later->setGeometry(0, 0, 300, 300);
    later->show();
    QCoreApplication::processEvents();
    // A widget added after the cover must still lie beneath it at this point.
    EXPECT_EQ(window.childAt(50, 50) == later, false);
    lock->Free();
}

// ================================================================ icons

TEST(SvgIconsTest, EveryDesignIconRenders)
{
    // Every design icon must render at 24x24 in red with more than 10 pixels of non-zero alpha, so
    // an icon that draws nothing fails.
    for (const char* name : {"x", "check", "download", "settings", "x-octagon", "wifi-off", "wifi2", "wifi",
                             "bx_wifi-0", "bx_wifi-1", "bx_wifi-2", "bx_wifi", "Item 0", "arrow-left", "save",
                             "alert-triangle", "menu", "logo", "qr"}) {
        SCOPED_TRACE(name);
        const QImage img = SvgIcons::Pixmap(QString::fromLatin1(name), Qt::red, QSize(24, 24), 1).toImage();
        ASSERT_FALSE(img.isNull());
        int painted = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(img.pixel(x, y)) > 0) ++painted;
        EXPECT_GT(painted, 10);
    }
    // An unknown name gives a null pixmap, not a blank one.
    EXPECT_TRUE(SvgIcons::Pixmap(QStringLiteral("no such icon"), Qt::red, QSize(24, 24)).isNull());
}

TEST_F(PopupsTest, LockScreenLiesOverAnOpenDialog)
{
    // A main menu frame shown as a dialog view with RightFill placement.
    auto* view = TDialog::ShowView(&window, nullptr, TFrameView::MakeFactory<TMainmenuFrame>(), 0, 0,
                                   TDialogViewPosition::RightFill, true, TFrameAniType::None, true, false);
    ASSERT_TRUE(view);
    TLockedFrame* lock = TLockedFrame::CoverWindow(&window);
    QCoreApplication::processEvents();
    // The centre of the dialog view, mapped into window coordinates. The hit there must be the
    // cover or one of its children.
    const QPoint inView = view->mapTo(&window, view->rect().center());
    QWidget* hit = window.childAt(inView);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit == lock || lock->isAncestorOf(hit));
    // Escape reaches neither the cover nor the dialog under it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : lock, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(lock->isVisible());
    // The dialog must still exist and not be closing after Escape.
    EXPECT_TRUE(TDialog::GetDialog(view) && !TDialog::GetDialog(view)->IsClosing());
    lock->Free();
}
