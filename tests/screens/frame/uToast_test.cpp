#include "FrameTestKit.h"
#include "TestEnv.h"

#include "uQLog.h"
#include "uToast.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace Kit;

namespace {

// The height of the tallest of the fonts that draw text in font (a Chinese text in a
// Latin font is drawn by a fallback font).
qreal TallestFont(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    qreal tallest = 0;
    for (const QGlyphRun& run : layout.glyphRuns())
        tallest = std::max(tallest, run.rawFont().ascent() + run.rawFont().descent());
    return tallest;
}

// The toast of text once it is on screen (it may wait for room in its window's column).
TToastLabel* Shown(const TToastManager& m, const QString& text)
{
    TToastLabel* shown = nullptr;
    WaitFor(
        [&] {
            for (TToastLabel* t : m.Toasts())
                if (t->Text() == text) shown = t;
            return shown != nullptr;
        },
        10000);
    return shown;
}

bool WaitHolding(TToastLabel* t)
{
    return WaitFor([&] { return t->Phase() == TToastLabel::TPhase::Hold; }, 5000);
}

// The toast as it is drawn at full opacity over black: its glyphs are the light pixels.
QImage Picture(TToastLabel* t)
{
    QImage img(t->size(), QImage::Format_ARGB32);
    img.fill(Qt::black);
    t->render(&img);
    return img;
}

bool InkRow(const QImage& img, int y, int left, int right)
{
    for (int x = std::max(0, left); x <= std::min(img.width() - 1, right); ++x)
        if (qGray(img.pixel(x, y)) > 110) return true;
    return false;
}

// No two toasts on the window cover each other, and all of them lie inside it.
::testing::AssertionResult Apart(QWidget& win)
{
    const QList<TToastLabel*> shown = TToastColumn::Of(&win)->Toasts();
    for (int i = 0; i < shown.size(); ++i) {
        if (!win.rect().contains(shown[i]->geometry()))
            return ::testing::AssertionFailure() << shown[i]->Text().toStdString() << " leaves the window";
        for (int j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                return ::testing::AssertionFailure()
                       << shown[i]->Text().toStdString() << " covers " << shown[j]->Text().toStdString();
    }
    return ::testing::AssertionSuccess();
}

} // namespace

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
        const int tallestLine = int(std::ceil(TallestFont(QStringLiteral("中a"), t->font()))) + 1;
        EXPECT_LE(t->height(), TToastLabel::kMaxLines * tallestLine + 2 * 10) << c.name;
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

// Each line has the height of the tallest font that draws it (a Chinese fallback font is
// taller than the Latin main font), so no glyph is cut at the top or the bottom: inside
// each line's box the rows at its edges stay clear of ink, and no ink lies outside the
// boxes.
TEST(Toast, EveryGlyphIsDrawnWholeInsideItsLine)
{
    TTestWindow win;
    ShowWindow(win);
    TToastManager m(&win);
    struct Case {
        const char* name;
        const char* text;
        int lines;
    };
    const Case cases[] = {
        {"Chinese", "离线下载文件已损坏，已重新开始下载", 1},
        {"Chinese, two lines", "下载出错：磁盘空间已满，请清理磁盘空间后重试。\n已下载的影片仍留在原来的位置", 2},
        {"Traditional", "離線下載檔案已損壞，已重新開始下載", 1},
        {"English, descenders", "Download error: gyp_queue_file.mkv\njust a quick try, pg_dump", 2},
        {"mixed", "已添加：Spy_Family_jpg 第 1 集\n已下载的影片仍留在原来的位置", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.Toast(QString::fromUtf8(c.text));
        TToastLabel* t = Shown(m, QString::fromUtf8(c.text));
        ASSERT_TRUE(t);
        ASSERT_TRUE(WaitHolding(t));
        const QImage img = Picture(t);
        const QList<QRect> boxes = t->LineBoxes();
        ASSERT_EQ(boxes.size(), c.lines);
        ASSERT_EQ(t->Lines().size(), c.lines);
        for (int i = 0; i < boxes.size(); ++i) {
            SCOPED_TRACE(i);
            const QRect& box = boxes[i];
            EXPECT_GE(box.height(), TallestFont(t->Lines()[i], t->font()));
            ASSERT_TRUE(QRect(QPoint(0, 0), t->size()).contains(box));
            EXPECT_FALSE(InkRow(img, box.top(), 0, img.width() - 1)) << "ink at the top edge";
            EXPECT_FALSE(InkRow(img, box.bottom(), 0, img.width() - 1)) << "ink at the bottom edge";
            int inkRows = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) inkRows += InkRow(img, y, 0, img.width() - 1);
            EXPECT_GE(inkRows, box.height() / 2);
        }
        for (int y = 0; y < img.height(); ++y) {
            bool inBox = false;
            for (const QRect& box : boxes) inBox = inBox || (y >= box.top() && y <= box.bottom());
            if (!inBox) {
                EXPECT_FALSE(InkRow(img, y, 0, img.width() - 1)) << "ink outside the lines at row " << y;
            }
        }
    }
}

// A text that fits the toast's width stays on one line (its sides give way a little):
// over an area whose toasts are a little wider than the text, the text keeps its line. A
// text of two lines or more is broken into lines of about the same length, never leaving
// its last character alone.
TEST(Toast, AShortTextStaysOnOneLineAndTwoLinesAreEven)
{
    TTestWindow win;
    win.resize(1200, 870);
    auto* area = new QWidget(&win);
    ShowWindow(win);
    TToastManager m(area);
    const QFontMetricsF fm(TToastLabel(&win, QString()).font());
    struct Case {
        const char* name;
        QString text;
        bool oneLine;
    };
    const Case cases[] = {
        {"Chinese pick toast", U("当前选择的剧集已添加到离线下载任务列表：新加入 22 集，重新开始 2 集"), true},
        {"English, one line", QStringLiteral("3 episodes restarted on the offline download list"), true},
        {"Chinese, a little longer", U("当前选择的剧集已添加到离线下载任务列表：新加入 22 集，重新开始 2 集；1 集已在下载队列中"), false},
        {"English", QStringLiteral("The selected episodes are on the offline download list: 12 added, 3 restarted; "
                                   "2 episodes already in the download queue, left as they are"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Toasts over the area are at most four fifths of its width: here 30 pixels wider
        // than the one-line text (the longer texts: than the first one).
        const qreal wide = fm.horizontalAdvance(c.oneLine ? c.text : cases[0].text);
        area->setGeometry(0, 0, int(std::ceil((wide + 30) * 5 / 4)) + 1, 600);
        m.Toast(c.text);
        TToastLabel* t = m.Toasts().last();
        ASSERT_EQ(t->Text(), c.text);
        EXPECT_LE(t->width(), area->width() * 4 / 5);
        if (c.oneLine) {
            EXPECT_EQ(t->Lines(), QStringList{c.text});
            continue;
        }
        ASSERT_GE(t->Lines().size(), 2);
        QList<qreal> widths;
        for (const QString& l : t->Lines()) widths << fm.horizontalAdvance(l);
        const qreal longest = *std::max_element(widths.begin(), widths.end());
        for (qreal w : widths) EXPECT_GE(w, longest * 0.5) << t->Lines().join(" | ").toStdString();
        EXPECT_EQ(t->Lines().join(QString()).remove(' '), QString(c.text).remove(' '));
    }
}

// Every page has its toast manager; the toasts of all of them stand in one column of the
// window: two at once never cover each other, and more than the column holds wait their
// turn, each staying its whole time.
TEST(Toast, ToastsOfTwoPagesStandInOneColumnAndEachStaysItsWholeTime)
{
    TTestWindow win;
    auto* detail = new QWidget(&win); // a detail page, under the download page started over it
    auto* downloads = new QWidget(&win);
    detail->setGeometry(win.rect());
    downloads->setGeometry(win.rect());
    ShowWindow(win);
    detail->hide();
    TToastManager a(detail), b(downloads);
    TToastColumn* column = TToastColumn::Of(&win);

    a.Toast(U("当前影片已添加到离线下载任务列表！"));
    b.Toast(U("下载出错：磁盘空间已满，请清理磁盘空间后重试。"));
    ASSERT_EQ(a.Toasts().size(), 1);
    ASSERT_EQ(b.Toasts().size(), 1);
    EXPECT_FALSE(a.Toasts()[0]->geometry().intersects(b.Toasts()[0]->geometry()));
    EXPECT_LT(a.Toasts()[0]->geometry().bottom(), b.Toasts()[0]->geometry().top()) << "the newest is the lowest";
    EXPECT_TRUE(Apart(win));
    // The same text from the other page is the toast already there.
    b.Toast(U("当前影片已添加到离线下载任务列表！"));
    EXPECT_EQ(column->Toasts().size(), 2);
    EXPECT_TRUE(column->Toasts().last()->ToldBy(&b));

    // Six more from both pages: four stand in the column, the others wait.
    QStringList texts = {U("当前影片已添加到离线下载任务列表！"), U("下载出错：磁盘空间已满，请清理磁盘空间后重试。")};
    for (int i = 1; i <= 3; ++i) {
        texts << U("第 %1 集下载出错").arg(i) << QStringLiteral("Episode %1 could not be downloaded").arg(i);
        a.Toast(texts[texts.size() - 2]);
        b.Toast(texts.last());
    }
    EXPECT_EQ(column->Toasts().size(), TToastColumn::kMaxToasts);
    EXPECT_EQ(column->Waiting().size(), texts.size() - TToastColumn::kMaxToasts);

    QSet<QString> seen, watched; // (a toast's address may be taken again by a later one)
    QStringList cut, overlaps;
    auto look = [&] {
        if (!Apart(win)) overlaps << QString::fromStdString(Apart(win).message());
        for (TToastLabel* t : column->Toasts()) {
            seen << t->Text();
            if (watched.contains(t->Text())) continue;
            watched << t->Text();
            QObject::connect(t, &TToastLabel::Leaving, t, [&cut, t] {
                if (!t->HeldOut()) cut << t->Text();
            });
        }
    };
    look();
    QObject::connect(column, &TToastColumn::LaidOut, column, look);
    ASSERT_TRUE(WaitFor([&] { return column->Toasts().isEmpty() && column->Waiting().isEmpty(); }, 60000));
    EXPECT_EQ(seen, QSet<QString>(texts.begin(), texts.end()));
    EXPECT_EQ(int(watched.size()), int(texts.size()));
    EXPECT_TRUE(cut.isEmpty()) << cut.join(" | ").toStdString();
    EXPECT_TRUE(overlaps.isEmpty()) << overlaps.join(" | ").toStdString();
}
