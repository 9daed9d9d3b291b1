#include "FrameTestKit.h"

#include "uMultiLang.h"
#include "uScreenServices.h"
#include "uToast.h"
#include "uUIHooks.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace Kit;

namespace {

// Answers the next message box with button (or Escape when button is NoButton) and
// records what it showed.
struct BoxAnswerer {
    QString text;
    QString title;
    int buttons = 0;
    QStringList captions; // Yes, No, Cancel
    QTimer timer;

    explicit BoxAnswerer(QMessageBox::StandardButton button)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            timer.stop();
            text = box->text();
            title = box->windowTitle();
            buttons = int(box->buttons().size());
            for (QMessageBox::StandardButton b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
                captions << (box->button(b) ? box->button(b)->text() : QString());
            if (button == QMessageBox::NoButton)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(button)->click();
        });
        timer.start();
    }
};

} // namespace

TEST(ScreenServices, ConfirmationAnswersSixSevenOrTwo)
{
    TTestWindow win;
    ShowWindow(win);
    InstallScreenServices();
    const QString question = "当前无法连接上远程点播服务器，是否要进入离线模式？";
    const struct {
        QMessageBox::StandardButton button;
        int result;
    } cases[] = {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}, {QMessageBox::Cancel, 2}, {QMessageBox::NoButton, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        BoxAnswerer answer(c.button);
        EXPECT_EQ(UIHooks::Confirm(question), c.result);
        EXPECT_EQ(answer.text, question);
        EXPECT_EQ(answer.buttons, 3);
    }
}

// The title (the application's) and the buttons read in the program's language, also
// when the title was set in another language (the wall sets it as it goes offline), and
// when the box opens while the switch's change of the toolkit's catalogue is still on its
// way to the windows (the toolkit then gives its buttons its own texts).
TEST(ScreenServices, ConfirmationTitleAndButtonsFollowTheLanguage)
{
    TTestWindow win;
    ShowWindow(win);
    InstallScreenServices();
    InstallToolkitTranslation(); // as the program does: the toolkit's catalogue follows the language
    const QString appName = QApplication::applicationName();
    const struct {
        TAppLanguage lang;
        const char* appTitle; // as the application's title was set
        const char* title;    // as the box shows it
        QStringList captions;
    } cases[] = {{alSimplified, "Tarvex-点播端", "Tarvex-点播端", {"是", "否", "取消"}},
                 {alEnglish, "Tarvex-点播端", "Tarvex Player", {"Yes", "No", "Cancel"}},
                 {alTraditional, "Tarvex-点播端", "Tarvex-點播端", {"是", "否", "取消"}},
                 {alEnglish, "Tarvex-点播端 (已进入离线模式)", "Tarvex Player (Offline Mode)", {"Yes", "No", "Cancel"}},
                 {alSimplified, "Tarvex Player (Offline Mode)", "Tarvex-点播端 (已进入离线模式)", {"是", "否", "取消"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetAppLanguage(c.lang);
        QApplication::setApplicationName(QString::fromUtf8(c.appTitle));
        BoxAnswerer answer(QMessageBox::No);
        EXPECT_EQ(UIHooks::Confirm("?"), 7);
        EXPECT_EQ(answer.title, QString::fromUtf8(c.title));
        EXPECT_EQ(answer.captions, c.captions);
    }
    SetAppLanguage(alSimplified);
    QApplication::setApplicationName(appName);
}

TEST(ScreenServices, ConfirmationAskedByAWorkerRunsOnTheMainThread)
{
    TTestWindow win;
    ShowWindow(win);
    InstallScreenServices();
    BoxAnswerer answer(QMessageBox::Yes);
    std::atomic<int> result{-1};
    std::thread worker([&] { result = UIHooks::Confirm("该影片已为您下载缓存到本地设备，要直接观看吗？"); });
    const bool answered = WaitFor([&] { return result.load() != -1; }, 5000);
    worker.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(result.load(), 6);
}

TEST(ScreenServices, CoreToastsReachTheWindow)
{
    TTestWindow win;
    ShowWindow(win);
    InstallScreenServices();
    TToastManager* m = AppToastManager();
    ASSERT_TRUE(m);
    QStringList got;
    bool onMain = true;
    QObject::connect(m, &TToastManager::Toasted, [&](const QString& t) {
        got << t;
        onMain = onMain && QThread::currentThread() == qApp->thread();
    });
    std::thread worker([] { UIHooks::Toast("下载失败"); });
    worker.join();
    UIHooks::Toast("已保存");
    ASSERT_TRUE(WaitFor([&] { return got.size() == 2; }, 3000));
    EXPECT_TRUE(got.contains("下载失败"));
    EXPECT_TRUE(got.contains("已保存"));
    EXPECT_TRUE(onMain);
}
