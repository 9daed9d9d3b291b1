// The episode picker on screen, with the offline store of a data module: tiles, picks,
// the buttons and the veil, the downloaded mark, translation, and a store that fails.
#include "frmVqCheckBox.h"
#include "uVqCheckBoxDelegate.h"
#include "uControls.h"

#include "FakeServerLibrary.h"
#include "TestEnv.h"
#include "dbRESTAPI.h"
#include "uMultiLang.h"
#include "uProType.h"
#include "uSQLiteManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

QString Episodes(int n)
{
    QJsonArray a;
    for (int i = 1; i <= n; ++i) {
        fake::ItemSpec s;
        s.pid = QStringLiteral("E%1").arg(i);
        s.groupCaption = QStringLiteral("G1");
        s.orderInGroup = i;
        s.fileName = QStringLiteral("D:\\TV\\Show.S01E%1.mkv").arg(i, 2, 10, QLatin1Char('0'));
        a.append(fake::MakeItem(s));
    }
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

void Settle()
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

class PickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitAppPaths();
        AppPath = QStringLiteral(TARVEX_RUNTIME_DIR "/");
        QFile::remove(WorkOfflineDB); // a fresh store from the template
        dm = std::make_unique<TRESTAPIDataModule>(); // no server: only the offline store
        ASSERT_NE(dm->SQLiteDBManager(), nullptr);
        page = std::make_unique<QWidget>();
        page->resize(1000, 700);
        client = new QWidget(page.get());
        client->setGeometry(0, 40, 1000, 660);
        page->show();
        (void)QTest::qWaitForWindowExposed(page.get());
    }
    void TearDown() override
    {
        page.reset(); // the picker goes with the page that created it
        EXPECT_TRUE(VqCheckBoxFrame.isNull());
        dm.reset();
        SetAppLanguage(alSimplified);
    }

    // Stores a finished download of the id whose file exists (done = false: queued).
    void StoreDownload(const QString& pid, bool done = true)
    {
        TMovieRecord r;
        r.PID = pid;
        r.FileData.AID = pid;
        r.FileData.AddTime = QStringLiteral("2024-03-01 08:09:10");
        r.FileData.FileModifyTime = QStringLiteral("2024-03-01 08:09:10");
        dm->SQLiteDBManager()->InsertMovieRecord(r);
        r.DownloadedData.FileName = TestEnv::MakeTempDir(pid) + "/video.mkv";
        ASSERT_TRUE(TestEnv::WriteFile(r.DownloadedData.FileName, "x"));
        r.DownloadedData.Done = done;
        r.DownloadedData.FileSize = 1;
        dm->SQLiteDBManager()->UpdateMovieRecord_Downloaded(r);
    }

    TVqCheckBoxFrame* Open(const QString& json)
    {
        TVqCheckBoxFrame* p = OpenEpisodePicker(
            page.get(), client, json, [this](QObject* s) { checkedBy.push_back(s); },
            [this](const QString& m) { errors.push_back(m); });
        Settle();
        return p;
    }

    QRect Tile(TVqCheckBoxFrame* p, int row) const { return p->lstBox->visualRect(p->Model()->index(row)); }

    void ClickTile(TVqCheckBoxFrame* p, int row)
    {
        QTest::mouseClick(p->lstBox->viewport(), Qt::LeftButton, {}, Tile(p, row).center());
        Settle();
    }

    // What a tile shows: "red" (the check mark in colour), "blue" (the downloaded mark)
    // or "grey" (neither colour present).
    std::string LookOnScreen(TVqCheckBoxFrame* p, int row)
    {
        const QImage img = p->lstBox->viewport()->grab(Tile(p, row)).toImage();
        int red = 0, blue = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 130 && c.blue() < 130) ++red;
                if (c.blue() > 200 && c.red() < 130) ++blue;
            }
        if (red > 3) return "red";
        if (blue > 3) return "blue";
        return "grey";
    }

    std::unique_ptr<TRESTAPIDataModule> dm;
    std::unique_ptr<QWidget> page;
    QWidget* client = nullptr;
    std::vector<QObject*> checkedBy;
    std::vector<QString> errors;
};

} // namespace

TEST_F(PickerTest, OpensOverTheClientWithNumberedTilesSevenToARow)
{
    StoreDownload(QStringLiteral("AE3"));
    StoreDownload(QStringLiteral("AE7"));
    TVqCheckBoxFrame* p = Open(Episodes(12));
    ASSERT_EQ(p, VqCheckBoxFrame.data());
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(p->parentWidget(), client);
    EXPECT_EQ(p->geometry(), client->rect());
    EXPECT_EQ(p->txtTitle->text(), QStringLiteral("选择要下载的剧集"));
    EXPECT_EQ(p->rt2->size(), QSize(665, 446));
    EXPECT_EQ(p->rt2->geometry().center(), p->rect().center());

    ASSERT_EQ(p->Model()->rowCount(), 12);
    for (int j = 1; j < 7; ++j) EXPECT_EQ(Tile(p, j).top(), Tile(p, 0).top()) << j;
    EXPECT_GT(Tile(p, 7).top(), Tile(p, 0).top());
    EXPECT_EQ(Tile(p, 7).left(), Tile(p, 0).left());
    EXPECT_EQ(Tile(p, 0).height(), 40);

    for (int j = 0; j < 12; ++j) {
        const bool downloaded = j == 2 || j == 6;
        EXPECT_EQ(LookOnScreen(p, j), downloaded ? "blue" : "grey") << j;
        EXPECT_EQ(p->Model()->Items()[size_t(j)].TagString.isEmpty(), downloaded) << j;
    }

    // The following size keeps the picker over its page.
    client->resize(1200, 800);
    Settle();
    EXPECT_EQ(p->geometry(), client->rect());
    EXPECT_EQ(p->rt2->geometry().center(), p->rect().center());
}

TEST_F(PickerTest, ClicksSelectAllOkCancelAndTheVeil)
{
    StoreDownload(QStringLiteral("AE3"));
    TVqCheckBoxFrame* p = Open(Episodes(8));

    ClickTile(p, 0);
    EXPECT_EQ(LookOnScreen(p, 0), "red");
    ClickTile(p, 0);
    EXPECT_EQ(LookOnScreen(p, 0), "grey");
    ClickTile(p, 2); // downloaded: nothing changes
    EXPECT_EQ(LookOnScreen(p, 2), "blue");
    EXPECT_TRUE(p->Model()->Items()[2].IsChecked);

    // "选择全部": all, none, all again; its caption never changes.
    const std::vector<std::string> expected = {"red", "grey", "red"};
    for (const std::string& look : expected) {
        QTest::mouseClick(p->btnSelectAll, Qt::LeftButton);
        Settle();
        for (int j : {0, 1, 3, 7}) EXPECT_EQ(LookOnScreen(p, j), look) << j;
        EXPECT_EQ(LookOnScreen(p, 2), "blue");
        EXPECT_EQ(p->btnSelectAll->text(), QStringLiteral("选择全部"));
    }
    QTest::mouseClick(p->btnSelectAll, Qt::LeftButton);

    // A click in the box away from every control keeps the picker open.
    QTest::mouseClick(p->rt2, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(p->isVisible());

    // OK with tiles 2 and 5 picked.
    ClickTile(p, 1);
    ClickTile(p, 4);
    QTest::mouseClick(p->btnOK, Qt::LeftButton);
    ASSERT_EQ(checkedBy.size(), 1u);
    EXPECT_EQ(checkedBy[0], p);
    EXPECT_FALSE(p->isVisible());
    const std::vector<TVqCheckItem> picked = p->CheckedItems();
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].Tag, 1);
    EXPECT_EQ(picked[1].Tag, 4);
    EXPECT_FALSE(picked[0].TagString.isEmpty());

    // Cancel, the veil and Escape hide it and raise nothing.
    Open(Episodes(8));
    QTest::mouseClick(p->btnCancel, Qt::LeftButton);
    EXPECT_FALSE(p->isVisible());
    Open(Episodes(8));
    QTest::mouseClick(p->rt1, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(p->isVisible());
    Open(Episodes(8));
    QTest::keyClick(p, Qt::Key_Escape);
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(checkedBy.size(), 1u);

    // OK with nothing picked still raises the event.
    Open(Episodes(8));
    QTest::mouseClick(p->btnOK, Qt::LeftButton);
    EXPECT_EQ(checkedBy.size(), 2u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(PickerTest, ReopeningRebuildsTheTilesAndSeesNewDownloads)
{
    StoreDownload(QStringLiteral("AE1"));
    StoreDownload(QStringLiteral("AE2"), false); // queued: not downloaded yet
    TVqCheckBoxFrame* p = Open(Episodes(4));
    EXPECT_EQ(LookOnScreen(p, 1), "grey");
    ClickTile(p, 1);
    QTest::mouseClick(p->btnSelectAll, Qt::LeftButton); // toggle now "clear next"
    QTest::mouseClick(p->btnOK, Qt::LeftButton);

    // The queued row stays in the store (the check deletes nothing).
    TMovieRecord r;
    EXPECT_TRUE(dm->SQLiteDBManager()->GetMovieRecord(QStringLiteral("AE2"), r));

    StoreDownload(QStringLiteral("AE4"));
    TVqCheckBoxFrame* again = Open(Episodes(4));
    EXPECT_EQ(again, p); // one picker, reused
    EXPECT_EQ(LookOnScreen(p, 0), "blue");
    EXPECT_EQ(LookOnScreen(p, 1), "grey");
    EXPECT_EQ(LookOnScreen(p, 3), "blue");
    EXPECT_TRUE(p->CheckedItems().empty());
    EXPECT_EQ(p->btnSelectAll->property("Tag").toInt(), 0);

    // After a failed group load the page passes an empty text or "{}".
    for (const char* failed : {"", "{}"}) {
        Open(QString::fromUtf8(failed));
        EXPECT_TRUE(p->isVisible());
        EXPECT_EQ(p->Model()->rowCount(), 0);
    }
}

TEST_F(PickerTest, AStoreFailureIsReportedAndThePickerStaysHidden)
{
    auto* p = new TVqCheckBoxFrame(page.get());
    VqCheckBoxFrame = p;
    p->SetDownloadedCheck([](const QStringList&) -> QSet<QString> {
        throw ESQLiteDBError(QStringLiteral("查询失败: disk I/O error"), 10);
    });
    Open(Episodes(6));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("disk I/O error"))) << errors[0].toStdString();
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(p->Model()->rowCount(), 0);
}

TEST_F(PickerTest, WithoutTheDownloadedPictureATileStillCannotBePicked)
{
    AppPath = TestEnv::MakeTempDir(QStringLiteral("bare")) + "/"; // no "downloaded.svg" here
    StoreDownload(QStringLiteral("AE2"));
    TVqCheckBoxFrame* p = Open(Episodes(3));
    EXPECT_FALSE(p->Delegate()->HasDownloadedPicture());
    EXPECT_EQ(LookOnScreen(p, 1), "red"); // the check box in colour
    ClickTile(p, 1);
    EXPECT_TRUE(p->CheckedItems().empty());
}

TEST_F(PickerTest, TranslatedWhenCreated)
{
    SetAppLanguage(alEnglish);
    TVqCheckBoxFrame* p = Open(Episodes(2));
    EXPECT_EQ(p->txtTitle->text(), QStringLiteral("Select episodes to download"));
    EXPECT_EQ(p->btnOK->text(), QStringLiteral("OK"));
    EXPECT_EQ(p->btnCancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(p->btnSelectAll->text(), QStringLiteral("Select All"));
}

// In a group of ten thousand the numbers of five digits are drawn whole inside their box
// (in the design's size they are wider than the room they have and were cut on both
// sides), and the short ones keep the design's size.
TEST_F(PickerTest, TheNumbersOfAGroupOfThousandsAreDrawnWhole)
{
    QJsonArray a;
    for (int i = 1; i <= 10000; ++i) a.append(QJsonObject{{"FileData", QJsonObject{{"AID", QStringLiteral("A%1").arg(i)}}}});
    StoreDownload(QStringLiteral("A9998"));
    TVqCheckBoxFrame* p = Open(QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)));
    ASSERT_EQ(p->Model()->rowCount(), 10000);
    for (int row : {0, 9997, 9998, 9999}) {
        SCOPED_TRACE(row + 1);
        const QModelIndex i = p->Model()->index(row);
        p->lstBox->scrollTo(i);
        Settle();
        const QRect tile = Tile(p, row);
        const QString caption = QString::number(row + 1);
        const QRectF room = TVqCheckBoxDelegate::CaptionRect(tile, TVqCheckBoxDelegate::LookOf(i));
        const QFont font = TVqCheckBoxDelegate::CaptionFont(caption, room.width());
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(caption), room.width());
        if (row == 0) {
            EXPECT_EQ(font.pixelSize(), 14);
        }
        // On screen: the number's ink starts and ends inside its room, clear of its edges.
        const QImage img = p->lstBox->viewport()->grab(tile).toImage();
        const int left = int(std::floor(room.left())) - tile.left(), right = int(std::ceil(room.right())) - tile.left();
        int first = -1, last = -1;
        for (int x = left; x < right; ++x)
            for (int y = int(room.top()) - tile.top(); y < int(room.bottom()) - tile.top(); ++y)
                if (qGray(img.pixel(x, y)) < 100) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        ASSERT_GE(first, 0) << "no number drawn";
        EXPECT_GT(first, left) << "cut at its left";
        EXPECT_LT(last, right - 1) << "cut at its right";
    }
}
