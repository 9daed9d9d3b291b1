// The poster wall's list: geometry of both orientations, the model, the picture workers
// and the painting of one poster.
#include "uPosterWall.h"

#include "TestEnv.h"
#include "uMainThread.h"
#include "uProLib.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <atomic>
#include <thread>

// Columns come first and are passed into item height and page size, as the three functions
// require. The trailing notes give the arithmetic for each row.
TEST(PosterGeometry, ColumnsItemHeightAndPageSizeForBothOrientations)
{
    struct Case {
        bool landscape;
        double width, height;
        int columns;
        double itemHeight;
        int pageSize;
    } cases[] = {
        {false, 1199, 521, 6, 322, 72},          // round(521 / 333 + 10) = 12 rows of 6
        {true, 1199, 521, 4, 207.734375, 48},    // (1199 / 4 - 14) * 9 / 16 + 47; round(521 / 216 + 10) = 12
        {false, 100, 400, 1, 322, 11},           // never fewer than one column
        {true, 100, 400, 1, 95.375, 12},
        {true, 735, 300, 2, 245.84375, 22},      // 2.5 columns round to even: 2
        {true, 441, 300, 2, 163.15625, 22},      // 1.5 rounds to 2
        {true, 1323, 300, 4, 225.171875, 44},    // 4.5 rounds to 4
        {false, 305, 300, 2, 322, 22},           // 1.502: 2
        {false, 1015, 1000, 5, 322, 65},         // 5 exactly; round(1000 / 333 + 10) = 13
        {false, 1217, 666, 6, 322, 72},          // 5.995: 6; 666 / 333 + 10 = 12
        {false, 3000, 999.0, 15, 322, 195},      // 14.78: 15; 999 / 333 + 10 = 13
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.landscape ? "L " : "P ") << c.width << "x" << c.height);
        const int cols = WallColumns(c.landscape, c.width);
        EXPECT_EQ(cols, c.columns);
        EXPECT_DOUBLE_EQ(WallItemHeight(c.landscape, c.width, cols), c.itemHeight);
        EXPECT_EQ(WallPageSize(c.landscape, c.height, cols), c.pageSize);
    }
    // Fixed design sizes per orientation: false is portrait, true is landscape.
    EXPECT_EQ(PosterSizeOf(false).ItemWidth, 203);
    EXPECT_EQ(PosterSizeOf(false).ItemHeight, 318);
    EXPECT_DOUBLE_EQ(PosterSizeOf(false).Aspect, 0.8333333);
    EXPECT_EQ(PosterSizeOf(true).ItemWidth, 294);
    EXPECT_EQ(PosterSizeOf(true).ItemHeight, 201);
    EXPECT_DOUBLE_EQ(PosterSizeOf(true).Aspect, 1.7777778);
}

TEST(PosterGeometry, ItemPartsFollowTheItemStyle)
{
    // Portrait: the design's 209 x 281 card, centred; its poster 195 x 234 (5:6).
    TPosterItemRects p = PosterItemRects(QRectF(0, 0, 240, 322), false);
    // In portrait the card keeps its design size, centred in the 240 x 322 cell.
    EXPECT_EQ(p.Card.size(), QSizeF(209, 281));
    EXPECT_EQ(p.Card.center(), QPointF(120, 161));
    EXPECT_EQ(p.Poster.size(), QSizeF(195, 234));
    EXPECT_NEAR(p.Poster.width() / p.Poster.height(), PosterSizeOf(false).Aspect, 1e-6);
    EXPECT_EQ(p.BottomCaption.height(), 33);
    EXPECT_EQ(p.BottomCaption.bottom(), p.Card.bottom());
    // A narrower cell makes the card smaller, never wider than the cell.
    p = PosterItemRects(QRectF(0, 0, 190, 322), false);
    // In a 190-wide cell the card leaves at least 8 of the cell's width free.
    EXPECT_LE(p.Card.width(), 190 - 8);
    // Landscape: the card fills the cell; the poster keeps about 16:9.
    const double w = 1199.0 / 4;
    const TPosterItemRects l = PosterItemRects(QRectF(0, 0, w, WallItemHeight(true, 1199, 4)), true);
    EXPECT_NEAR(l.Poster.width() / l.Poster.height(), 16.0 / 9, 0.08);
}

namespace {
// Only PID and Title are set, for example "T a" for "a"; all other fields keep their defaults.
TPosterRow Row(const QString& pid)
{
    TPosterRow r;
    r.PID = pid;
    r.Title = "T " + pid;
    return r;
}
} // namespace

TEST(PosterModel, RowsAreAddedInOneInsertionAndAPIDOnlyOnce)
{
    TPosterModel m;
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    // The duplicate "a" in one batch is dropped, so 2 rows are added. "b" is already present in
    // the next batch, so only "c" is added. The last batch adds nothing and sends no rowsInserted,
    // which leaves 2 insertions.
    EXPECT_EQ(m.AppendRows({Row("a"), Row("b"), Row("a")}), 2);
    EXPECT_EQ(m.AppendRows({Row("b"), Row("c")}), 1);
    EXPECT_EQ(m.AppendRows({Row("c")}), 0);
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 1);
    EXPECT_EQ(inserted[1][1].toInt(), 2);
    EXPECT_EQ(m.PIDs(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(m.RowOf("c"), 2);
    EXPECT_EQ(m.data(m.index(1), TPosterModel::PIDRole).toString(), "b");

    // Filled is set through MutableRow. ReapplyStyle must clear it and signal one dataChanged.
    m.MutableRow(1)->Filled = true;
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    m.ReapplyStyle("b");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(m.Row(1)->Filled);

    // After Clear, lookups report absence: RowOf gives -1 and Row gives nullptr.
    m.Clear();
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.RowOf("a"), -1);
    EXPECT_EQ(m.Row(0), nullptr);
}

TEST(PosterWorkers, FewRunAtOnceTheNewestFirstAndAKeyOnlyOnce)
{
    // Two jobs run at once. The second argument bounds how many wait, as the next test shows with
    // 3.
    TPosterWorkers w(2, 100);
    std::atomic<int> running{0}, most{0};
    std::atomic<bool> gate{false};
    std::mutex m;
    std::vector<int> order;
    // Each job counts itself as running, raises most to the highest concurrency seen, blocks on
    // gate, then records its number.
    auto job = [&](int n) {
        return [&, n] {
            const int now = ++running;
            int seen = most.load();
            // compare_exchange_weak reloads seen on failure. The loop ends once most is at least
            // now or the swap succeeds.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            while (!gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            {
                std::lock_guard<std::mutex> lk(m);
                order.push_back(n);
            }
            --running;
        };
    };
    EXPECT_TRUE(w.Submit("k0", job(0)));
    EXPECT_TRUE(w.Submit("k1", job(1)));
    // Both slots must be held before more are submitted, so jobs 2 to 5 have to wait.
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return running.load() == 2; }, 5000));
    for (int i = 2; i < 6; ++i) EXPECT_TRUE(w.Submit("k" + QString::number(i), job(i)));
    // A key is refused both while it waits and while it runs.
    EXPECT_FALSE(w.Submit("k3", job(99))); // already queued
    EXPECT_FALSE(w.Submit("k0", job(99))); // running
    EXPECT_TRUE(w.Busy("k4"));
    gate = true;
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return w.Pending() == 0; }, 5000));
    // A peak of 2 shows that no more jobs than slots ever ran together.
    EXPECT_EQ(most.load(), 2);
    ASSERT_EQ(order.size(), 6u);
    // The waiting ones ran newest first.
    std::vector<int> waited;
    for (int n : order)
        if (n >= 2) waited.push_back(n);
    EXPECT_EQ(waited, (std::vector<int>{5, 4, 3, 2}));
    EXPECT_FALSE(w.Busy("k4"));
    // After its job ends, a key can be submitted again.
    EXPECT_TRUE(w.Submit("k4", [] {}));
}

TEST(PosterWorkers, TooManyWaitingDropsTheOldest)
{
    TPosterWorkers w(1, 3);
    std::atomic<bool> gate{false};
    std::atomic<int> ran{0};
    w.Submit("run", [&] {
        while (!gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    // Pending counts the blocking job, so the six below all arrive while it runs.
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return w.Pending() == 1; }, 5000));
    // Six submissions into a queue bound of 3 drop q0 to q2, the oldest; q3 to q5 run, so ran ends
    // at 3.
    for (int i = 0; i < 6; ++i) w.Submit("q" + QString::number(i), [&] { ++ran; });
    EXPECT_FALSE(w.Busy("q0"));
    EXPECT_TRUE(w.Busy("q5"));
    gate = true;
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return w.Pending() == 0; }, 5000));
    EXPECT_EQ(ran.load(), 3);
}

// A job asked for while one of its key runs: it runs after that one exactly when that
// one ended with its work undone (a poster whose record had not come), once however
// often it was asked for meanwhile, and never when the workers were cleared meanwhile.
TEST(PosterWorkers, AKeyAskedForWhileItsJobRunsRunsAfterItWhenItsWorkWasLeftUndone)
{
    struct Case {
        const char* name;
        bool firstDone;
        bool clearMeanwhile;
        int secondRuns;
    } cases[] = {
        {"undone", false, false, 1},
        {"done", true, false, 0},
        {"undone, then cleared", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPosterWorkers w(2, 100);
        std::atomic<bool> gate{false}, started{false};
        std::atomic<int> second{0};
        // The job's result tells whether its work was done.
        EXPECT_TRUE(w.SubmitUntilDone("gen:pid", [&] {
            started = true;
            while (!gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return c.firstDone;
        }));
        // The repeats must arrive while the first job runs.
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return started.load(); }, 5000));
        // Each repeat is refused, yet at most one run is kept for afterwards.
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(w.SubmitUntilDone("gen:pid", [&] {
                ++second;
                return true;
            }));
        EXPECT_TRUE(w.Busy("gen:pid"));
        // Clearing while the first job runs also discards the remembered repeat.
        if (c.clearMeanwhile) w.Clear();
        gate = true;
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return w.Pending() == 0; }, 5000));
        EXPECT_EQ(second.load(), c.secondRuns);
        EXPECT_FALSE(w.Busy("gen:pid"));
    }
}

TEST(PosterPicture, DecodedAtPaintSizeAndCutToTheAspect)
{
    const QString file = TestEnv::MakeTempDir("pic") + "/p.png";
    QImage src(1200, 900, QImage::Format_RGB32);
    src.fill(QColor(200, 30, 30));
    ASSERT_TRUE(src.save(file));
    // A 1200 x 900 file asked for at the 0.8333333 aspect for a 195 x 234 poster comes back cut to
    // that aspect, at least 234 high but under the file's 900.
    const QImage img = DecodePosterImage(file, 0.8333333, QSize(195, 234));
    ASSERT_FALSE(img.isNull());
    EXPECT_NEAR(double(img.width()) / img.height(), 0.8333333, 0.01);
    EXPECT_GE(img.height(), 234);
    EXPECT_LT(img.height(), 900); // read smaller than the file
    // A missing file and a file that is not an image both give a null image.
    EXPECT_TRUE(DecodePosterImage(TestEnv::HomeDir() + "/none.jpg", 1, QSize(10, 10)).isNull());
    const QString bad = TestEnv::HomeDir() + "/bad.jpg";
    TestEnv::WriteFile(bad, "<html>404</html>");
    EXPECT_TRUE(DecodePosterImage(bad, 1, QSize(10, 10)).isNull());
}

TEST(PosterPainting, CardPosterDotAndPlaceholder)
{
    // The background is filled first, so a corner the item leaves unpainted shows that colour.
    auto render = [](const TPosterRow& row, const QPixmap* pic) {
        QImage img(240, 322, QImage::Format_ARGB32);
        img.fill(QColor(0xF2, 0xF3, 0xF5));
        QPainter p(&img);
        PaintPosterItem(p, QRectF(0, 0, 240, 322), row, pic, false);
        p.end();
        return img;
    };
    const TPosterItemRects r = PosterItemRects(QRectF(0, 0, 240, 322), false);
    const QPoint posterMid = r.Poster.center().toPoint();
    // A point inside the dot: 13 right of the bottom caption's left edge, at its vertical centre.
    const QPoint dot(int(r.BottomCaption.left() + 10 + 3), int(r.BottomCaption.center().y()));

    TPosterRow row = Row("p1");
    // Not filled yet: a grey placeholder on a white card.
    QImage img = render(row, nullptr);
    EXPECT_EQ(img.pixelColor(posterMid), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(img.pixelColor(int(r.Card.left() + 3), int(r.Card.center().y())), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(2, 2), QColor(0xF2, 0xF3, 0xF5));

    // Filled with a picture and not played yet: the picture and the red dot.
    QPixmap pic(100, 120);
    pic.fill(QColor(10, 120, 200));
    // Filled, with a poster file and the dot flag set.
    row.Filled = true;
    row.PosterFile = "x";
    row.ShowClickedDot = true;
    img = render(row, &pic);
    EXPECT_EQ(img.pixelColor(posterMid), QColor(10, 120, 200));
    EXPECT_EQ(img.pixelColor(dot), QColor(0xF4, 0x20, 0x20));

    // Filled without a picture: the poster has no fill (the card shows through).
    row.ShowClickedDot = false;
    img = render(row, nullptr);
    // With no pixmap, the white card shows through both the poster and the dot.
    EXPECT_EQ(img.pixelColor(posterMid), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(dot), QColor(Qt::white));

    // The ripple covering the card paints its colour around the poster.
    row.RippleProgress = 1;
    row.RippleColor = QColor::fromRgba(0xFF336699);
    img = render(row, nullptr);
    EXPECT_EQ(img.pixelColor(int(r.Card.left() + 3), int(r.Card.center().y())), QColor(0x33, 0x66, 0x99));
}
