#include "FrameTestKit.h"

#include "uQLog.h"
#include "uToast.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace Kit;

TEST(Toast, ShowToastFromEightThreadsLandsOnTheMainThread)
{
    TTestWindow win;
    ShowWindow(win);
    TToastManager* m = AppToastManager();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->parent(), &win);
    EXPECT_EQ(AppToastManager(), m); // one per window

    QStringList received;
    int offMain = 0;
    QObject::connect(m, &TToastManager::Toasted, [&](const QString& text) {
        received << text;
        if (QThread::currentThread() != qApp->thread()) ++offMain;
        for (TToastLabel* t : m->Toasts()) {
            if (t->thread() != qApp->thread() || t->parentWidget() != &win) ++offMain;
        }
    });

    constexpr int kThreads = 8, kEach = 25;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([i] {
            for (int j = 0; j < kEach; ++j) ShowToast(QStringLiteral("线程 %1 消息 %2").arg(i).arg(j));
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_TRUE(WaitFor([&] { return received.size() == kThreads * kEach; }, 5000)) << received.size();
    EXPECT_EQ(offMain, 0);
    EXPECT_EQ(QSet<QString>(received.begin(), received.end()).size(), kThreads * kEach);
    // A burst never piles up more than a few toasts on the window.
    EXPECT_LE(m->Toasts().size(), 4);
    EXPECT_GE(m->Toasts().size(), 1);
}

TEST(Toast, AppearsOverItsOwnerAndLeavesAfterAWhile)
{
    TTestWindow win;
    auto* side = new QWidget(&win); // an area on the right half, like a dialog view's top
    side->setGeometry(500, 0, 500, 300);
    ShowWindow(win);

    TToastManager m(side);
    m.Toast("已添加到离线下载任务列表");
    ASSERT_EQ(m.Toasts().size(), 1);
    TToastLabel* t = m.Toasts().first();
    EXPECT_EQ(t->parentWidget(), &win);
    EXPECT_TRUE(t->isVisible());
    EXPECT_TRUE(QRect(500, 0, 500, 300).contains(t->geometry())) << t->geometry().x() << "," << t->geometry().y();
    EXPECT_NEAR(t->geometry().center().x(), 750, 2);
    EXPECT_GT(t->geometry().top(), 150);
    EXPECT_TRUE(t->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The same text again is the same toast, shown again.
    m.Toast("已添加到离线下载任务列表");
    EXPECT_EQ(m.Toasts().size(), 1);

    // A second text stacks above the first.
    m.Toast("必须设置远程IP和端口才能使用点播功能！");
    ASSERT_EQ(m.Toasts().size(), 2);
    EXPECT_LT(m.Toasts()[0]->geometry().bottom(), m.Toasts()[1]->geometry().top());

    QPointer<TToastLabel> pt(t);
    ASSERT_TRUE(WaitFor([&] { return m.Toasts().isEmpty(); }, 10000));
    EXPECT_FALSE(pt);
}

TEST(Toast, FollowsItsWindowWhenTheOwnerIsHiddenAndWrapsLongTexts)
{
    TTestWindow win;
    auto* page = new QWidget(&win);
    page->setGeometry(0, 0, 200, 700);
    ShowWindow(win);
    page->hide(); // a page hidden by the page started over it

    auto* m = new TToastManager(page); // owned by the page
    const QString longText = QString("播放时出现异常：").repeated(40);
    m->Toast(longText);
    ASSERT_EQ(m->Toasts().size(), 1);
    QPointer<TToastLabel> t = m->Toasts().first();
    EXPECT_TRUE(t->isVisible());
    EXPECT_NEAR(t->geometry().center().x(), win.rect().center().x(), 2);
    EXPECT_LE(t->width(), 560);
    EXPECT_GT(t->height(), 2 * t->fontMetrics().height());
    EXPECT_TRUE(win.rect().contains(t->geometry()));

    // The owner going away leaves its toast to end by itself.
    delete page;
    Settle();
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->isVisible());
}

TEST(Toast, AHugeTextShowsAtMostAFewLinesEndingInAnEllipsis)
{
    TTestWindow win;
    ShowWindow(win);
    TToastManager m(&win);
    struct Case {
        const char* name;
        QString text;
        int lines; // expected on screen
        bool cut;
    };
    const QString address = "打开影片失败：http://127.0.0.1:5281/media/" + QString(2 * 1024 * 1024, 'a') + ".mp4";
    const QString words = QString("Could not open the movie: connection reset by peer ").repeated(2000);
    const QString lines3 = QString::fromUtf8("可能原因：\r\n1、服务端程序已退出\r\n2、网络不通");
    for (const Case& c : {Case{"address", address, TToastLabel::kMaxLines, true},
                          Case{"words", words, TToastLabel::kMaxLines, true},
                          Case{"three lines", lines3, 3, false}, Case{"short", "已保存", 1, false}}) {
        m.Toast(c.text);
        TToastLabel* t = m.Toasts().last();
        ASSERT_TRUE(t) << c.name;
        EXPECT_EQ(t->Lines().size(), c.lines) << c.name;
        EXPECT_LE(t->Text().size(), TToastLabel::kMaxChars + 1) << c.name;
        EXPECT_EQ(t->Lines().last().endsWith(QChar(0x2026)), c.cut) << c.name << " " << t->Lines().last().toStdString();
        const QFontMetrics fm(t->font());
        EXPECT_LE(t->height(), TToastLabel::kMaxLines * fm.lineSpacing() + 2 * 10) << c.name;
        EXPECT_LE(t->width(), 560) << c.name;
        for (const QString& l : t->Lines()) EXPECT_LE(fm.horizontalAdvance(l), t->width()) << c.name;
        EXPECT_TRUE(win.rect().contains(t->geometry())) << c.name;
        // The same huge text again is the toast already shown.
        const int shown = int(m.Toasts().size());
        m.Toast(c.text);
        EXPECT_EQ(int(m.Toasts().size()), shown) << c.name;
    }
}

TEST(Toast, WithoutAWindowTheTextGoesToTheLog)
{
    EXPECT_EQ(AppToastManager(), nullptr);
    const int before = QLog::PendingCount();
    ShowToast("没有窗口时的消息");
    EXPECT_EQ(QLog::PendingCount(), before + 1);
}
