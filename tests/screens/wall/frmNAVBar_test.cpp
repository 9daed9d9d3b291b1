// The navigation bar: rows, buttons, score stars, widths and clicks.
#include "frmNAVBar.h"

#include "ScreensTestUtil.h"
#include "TestEnv.h"
#include "uMainThread.h"
#include "uTaskPool.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>

#include <atomic>
#include <thread>

namespace {

QString Row(int kind, const QString& caption, const QStringList& items)
{
    QStringList parts;
    for (const QString& i : items) parts.append(QStringLiteral("{\"Caption\":\"%1\"}").arg(i));
    return QStringLiteral("{\"Kind\":%1,\"Caption\":\"%2\",\"Items\":[%3]}").arg(kind).arg(caption, parts.join(','));
}

QStringList Texts(QWidget* row)
{
    QStringList t;
    for (QToolButton* b : TNAVBarFrame::RowButtons(row)) t.append(b->text());
    return t;
}

// Rebuilds the bar from a worker thread, as the wall does, while the main thread serves it.
void RebuildFromWorker(TNAVBarFrame& bar, const QString& text)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        bar.RefreshData(text);
        done = true;
    });
    EXPECT_TRUE(WaitOnMain([&] { return done.load(); }, 10000));
    t.join();
}

// A left click in the middle of a widget, as the pointer would give it.
void Click(QWidget* w)
{
    const QPointF pos(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(pos);
    QMouseEvent press(QEvent::MouseButtonPress, pos, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

} // namespace

TEST(NAVBar, RowsButtonsStarsAndWidths)
{
    TNAVBarFrame bar;
    bar.resize(1000, 300);
    const QString nav = "[" + Row(1, "类型", {"全部", "动作", "喜剧"}) + "," +
                        Row(4, "评分", {"全部", "5", "4", "3", "2", "1"}) + "," +
                        "{\"Kind\":5,\"Caption\":\"存储\",\"Items\":[{\"Caption\":\"全部\"},"
                        "{\"Caption\":\"D:\",\"CustomCaption\":\" NAS \"},{\"Caption\":\"E:\",\"CustomCaption\":\"  \"}]}]";
    RebuildFromWorker(bar, nav);

    const QList<QWidget*> rows = bar.Rows();
    ASSERT_EQ(rows.size(), 3);
    // Three rows of 44: 2 x 44 + 1 + 44.
    EXPECT_EQ(bar.LabelAreaHeight(), 133);
    const int kinds[] = {1, 4, 5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i]->property("Tag").toInt(), kinds[i]);
        EXPECT_EQ(rows[i]->y(), i * 44 + 1);
    }
    EXPECT_EQ(rows[1]->findChild<QLabel*>("LabelCaption")->text(), "评分");
    EXPECT_EQ(rows[1]->property("navTitle").toString(), "评分");

    EXPECT_EQ(Texts(rows[0]), (QStringList{"全部", "动作", "喜剧"}));
    EXPECT_EQ(Texts(rows[1]), (QStringList{"全部", "★★★★★", "★★★★", "★★★", "★★", "★"}));
    const QList<QToolButton*> score = TNAVBarFrame::RowButtons(rows[1]);
    const int widths[] = {80, 110, 95, 80, 65, 50};
    const char* captions[] = {"全部", "5", "4", "3", "2", "1"};
    for (int j = 0; j < 6; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(score[j]->width(), widths[j]);
        EXPECT_EQ(score[j]->height(), 33);
        EXPECT_EQ(score[j]->property("Tag").toInt(), j);
        EXPECT_EQ(score[j]->toolTip(), captions[j]);
        EXPECT_EQ(score[j]->property("navCaption").toString(), captions[j]);
        EXPECT_EQ(score[j]->font().pixelSize(), j == 0 ? 14 : 18);
    }
    // Storage sites show their custom caption (trimmed); the hint keeps the site.
    EXPECT_EQ(Texts(rows[2]), (QStringList{"全部", "NAS", "E:"}));
    EXPECT_EQ(TNAVBarFrame::RowButtons(rows[2])[1]->property("navCaption").toString(), "D:");

    // Every row starts on its first button, pressed and taking no clicks.
    for (QWidget* r : rows) {
        const QList<QToolButton*> bs = TNAVBarFrame::RowButtons(r);
        for (int j = 0; j < bs.size(); ++j) {
            EXPECT_EQ(bs[j]->isChecked(), j == 0);
            EXPECT_EQ(bs[j]->testAttribute(Qt::WA_TransparentForMouseEvents), j == 0);
        }
    }
    EXPECT_TRUE(bar.lytItemTemp->isHidden());
    EXPECT_TRUE(bar.btnAItem->isHidden());
}

TEST(NAVBar, ColumnCountLimitsTheButtonsOfARow)
{
    TNAVBarFrame bar;
    bar.resize(746, 200);
    EXPECT_EQ(bar.CalcColCount(), 7); // trunc((746 - 109) / 85)
    QStringList nine;
    for (int i = 0; i < 9; ++i) nine.append(QString::number(2000 + i));
    bar.RefreshData("[" + Row(3, "年代", nine) + "]"); // on the main thread it builds inline
    ASSERT_EQ(bar.Rows().size(), 1);
    EXPECT_EQ(TNAVBarFrame::RowButtons(bar.Rows()[0]).size(), 7);
    EXPECT_EQ(bar.ColCount(), 7);
}

// A reply far larger than a library has: the bar shows its first 30 rows (and says so in
// the log), and a row of 100,000 labels its first buttons, as any row.
TEST(NAVBar, AHugeReplyShowsTheFirstRowsAndButtonsOnly)
{
    ScreensTest::StartLog();
    TNAVBarFrame bar;
    bar.resize(900, 200);
    QStringList huge;
    huge.reserve(100000);
    for (int i = 0; i < 100000; ++i) huge.append(QString::number(i));
    QStringList rows{Row(3, "标签", huge)};
    for (int i = 1; i < 150; ++i) rows.append(Row(1, QString("行%1").arg(i), {"全部", "甲", "乙"}));
    RebuildFromWorker(bar, "[" + rows.join(',') + "]");
    ASSERT_EQ(bar.Rows().size(), 30);
    EXPECT_EQ(bar.LabelAreaHeight(), 29 * 44 + 1 + 44);
    EXPECT_EQ(Texts(bar.Rows()[0]), huge.mid(0, bar.ColCount()));
    EXPECT_EQ(Texts(bar.Rows()[29]), (QStringList{"全部", "甲", "乙"}));
    const QStringList warned = ScreensTest::LogLinesWith("TNAVBarFrame.RefreshData: 150 rows, the first 30 shown");
    ASSERT_EQ(warned.size(), 1);
    EXPECT_TRUE(warned[0].contains("[WARN]"));
}

TEST(NAVBar, BadTextsLeaveAnEmptyBarOrAnEmptyRow)
{
    ScreensTest::StartLog();
    TNAVBarFrame bar;
    bar.resize(900, 200);
    RebuildFromWorker(bar, "[" + Row(1, "类型", {"全部", "动作"}) + "]");
    ASSERT_EQ(bar.Rows().size(), 1);

    RebuildFromWorker(bar, "{");
    EXPECT_EQ(bar.Rows().size(), 0);
    EXPECT_EQ(bar.LabelAreaHeight(), 0);
    ASSERT_EQ(ScreensTest::LogLinesWith("TNAVBarFrame.RefreshData: ").size(), 1);
    EXPECT_TRUE(ScreensTest::LogLinesWith("TNAVBarFrame.RefreshData: ")[0].contains("[ERROR]"));

    RebuildFromWorker(bar, "{\"Kind\":1}"); // not an array
    EXPECT_EQ(bar.Rows().size(), 0);
    EXPECT_EQ(ScreensTest::LogLinesWith("TNAVBarFrame.RefreshData: ").size(), 2);

    RebuildFromWorker(bar, "[{\"Kind\":2,\"Caption\":\"地区\",\"Items\":\"x\"}]");
    ASSERT_EQ(bar.Rows().size(), 1);
    EXPECT_EQ(bar.Rows()[0]->findChild<QLabel*>("LabelCaption")->text(), "地区");
    EXPECT_TRUE(TNAVBarFrame::RowButtons(bar.Rows()[0]).isEmpty());
}

TEST(NAVBar, ClickPressesOneButtonOfItsOwnRowAndTellsTheWallOnce)
{
    TNAVBarFrame bar;
    bar.resize(900, 200);
    bar.show();
    RebuildFromWorker(bar, "[" + Row(1, "类型", {"全部", "动作", "喜剧"}) + "," + Row(2, "地区", {"全部", "美国"}) + "]");
    QList<QObject*> senders;
    bar.SetOnLabelItemClick([&](QObject* s) { senders.append(s); });
    const QList<QWidget*> rows = bar.Rows();
    QList<QToolButton*> r0 = TNAVBarFrame::RowButtons(rows[0]);
    QList<QToolButton*> r1 = TNAVBarFrame::RowButtons(rows[1]);

    Click(r0[2]);
    ASSERT_EQ(senders.size(), 1);
    EXPECT_EQ(senders[0], r0[2]);
    EXPECT_FALSE(r0[0]->isChecked());
    EXPECT_TRUE(r0[2]->isChecked());
    EXPECT_TRUE(r0[2]->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(r0[0]->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(r1[0]->isChecked()); // the other row is untouched

    // The pressed button is inert.
    r0[2]->click();
    EXPECT_EQ(senders.size(), 1);
    EXPECT_TRUE(r0[2]->isChecked());

    // A rebuild starts every row on its first button again.
    RebuildFromWorker(bar, "[" + Row(1, "类型", {"全部", "动作", "喜剧"}) + "]");
    EXPECT_TRUE(TNAVBarFrame::RowButtons(bar.Rows()[0])[0]->isChecked());
}

TEST(NAVBar, RebuildNeverStartsOrWaitsForAnotherPoolTask)
{
    // The wall rebuilds the bar from inside one of its own pool tasks; if the rebuild
    // waited for a second pool task it could never finish on a one-thread pool.
    TNAVBarFrame bar;
    bar.resize(900, 200);
    ASSERT_TRUE(TaskPool::WaitIdle(5000));
    const int threadsBefore = TaskPool::ThreadCount();
    std::atomic<bool> done{false};
    TTask t = TaskPool::Run([&] {
        bar.RefreshData("[" + Row(1, "类型", {"全部", "动作"}) + "]");
        done = true;
    });
    ASSERT_TRUE(t.Wait(10000));
    EXPECT_TRUE(done.load());
    EXPECT_EQ(bar.Rows().size(), 1);
    EXPECT_LE(TaskPool::ThreadCount(), std::max(threadsBefore, 1));
}

TEST(NAVBar, RebuildWhileAnotherRunsDoesNothingAndABarFreedMidwayIsLeftAlone)
{
    auto* bar = new TNAVBarFrame;
    bar->resize(900, 200);
    std::shared_ptr<TNAVShared> shared = bar->Shared();
    std::unique_lock<std::mutex> hold(shared->FCS_RefreshData); // a rebuild is running
    bar->RefreshData("[" + Row(1, "类型", {"全部"}) + "]");
    EXPECT_EQ(bar->Rows().size(), 0);
    hold.unlock();

    delete bar; // the worker below finds the bar gone and touches nothing
    std::atomic<bool> done{false};
    std::thread t([&] {
        TNAVBarFrame::RefreshDataWith(shared, "[" + Row(1, "类型", {"全部"}) + "]");
        done = true;
    });
    EXPECT_TRUE(WaitOnMain([&] { return done.load(); }, 10000));
    t.join();
}
