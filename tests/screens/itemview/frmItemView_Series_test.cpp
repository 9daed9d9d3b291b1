// The series page against the fake companion server: the column of posters with their
// years, a poster click (the page shows that movie), a play click (close, report, play),
// the posters' place, the download of picked movies before and after a selection, slow
// posters and a closing page, and the list offline from the store.
#include "GroupPageKit.h"

#include "frmItemView_Series.h"
#include "frmVqCheckBox.h"
#include "uControls.h"
#include "uElidedLabel.h"
#include "uItemDetails.h"
#include "uRoundPicture.h"
#include "uSeriesEntryDelegate.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QToolButton>

using namespace GroupKit;

namespace {

// Returns true once the page reports at least n finished posters, or false after 10000 ms; if the
// frame is deleted during the wait, the guarded pointer turns null, so the wait keeps failing
// quietly instead of reading a destroyed page.
bool WaitPosters(TItemView_SeriesFrame* p, int n)
{
    QPointer<TItemView_SeriesFrame> pp(p);
    return TestEnv::WaitUntil([&] { return pp && pp->PostersDone() >= n; }, 10000);
}

// The colour in the middle of a picture's upper half (the fake posters are one colour
// with a band near the bottom).
QRgb Colour(const QImage& img)
{
    // A null image yields 0, so two missing pictures compare as equal. The mask drops the alpha
    // byte, so only red, green and blue count. For a 60x90 picture this samples the pixel at (30,
    // 22).
    return img.isNull() ? 0 : img.pixel(img.width() / 2, img.height() / 4) & 0xFFFFFF;
}

// Each channel must differ by less than 24. A colour that went through a JPEG file and scaling
// still matches its source, while the distinct fake colours (for example 200,30,30 against
// 30,30,200) stay apart.
bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 && std::abs(qBlue(a) - qBlue(b)) < 24;
}

} // namespace

// The library gets one three-movie series, and the page is opened on its first movie; every check
// after WaitLoads reads the single finished group load.
TEST(SeriesPage, ThreeMoviesAreListedWithTheirYearsAndTheFirstsPoster)
{
    ItemViewPageKit k;
    AddSeries(k.f.companion.library);
    ASSERT_TRUE(k.f.Start());
    auto* p = k.Open<TItemView_SeriesFrame>("SRM1");
    ASSERT_TRUE(WaitLoads(p, 1));
    TGroupListModel* m = p->List();
    ASSERT_EQ(m->rowCount(), 3);
    // Rows keep the server's order, so row i's caption is the (i+1)-th movie's year.
    const char* years[] = {"2001", "2003", "2007"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->index(i).data(TGroupListModel::CaptionRole).toString(), years[i]);
    // The heading counts the rows. The title names the shown movie's year, and the full-screen
    // pane repeats the same title.
    EXPECT_EQ(p->txtPlaylistTitle->text(), U("播放列表 (3)"));
    EXPECT_EQ(p->txtTitle->text(), U("三部曲 (系列: 2001)"));
    EXPECT_EQ(p->Pane()->txtFSMovieTitle->text(), p->txtTitle->text());
    // The focused id is the opened PID with a leading "A", the form every id on this page takes.
    EXPECT_EQ(p->FocusPID(), "ASRM1");
    EXPECT_FALSE(p->rtLoading->isVisible());

    // Each poster in the folder of its movie's own id inside the images folder: the three
    // same-named server files are all kept.
    ASSERT_TRUE(WaitPosters(p, 3));
    // served[i] is the file the page saved to disk. The model's picture and the large poster are
    // compared with it, not with anything in the server.
    QImage served[3];
    for (int i = 0; i < 3; ++i) {
        const QString file = ImagesDir + QStringLiteral("/ASRM%1/poster.jpg").arg(i + 1);
        ASSERT_TRUE(QFileInfo(file).isFile()) << i;
        ASSERT_TRUE(served[i].load(file));
        EXPECT_EQ(m->Entry(i)->Rec.PosterFileName, file);
        EXPECT_TRUE(Near(Colour(m->Poster(i)), Colour(served[i]))) << i;
    }
    // This proves the fake posters really differ in colour; without it, every Near check above
    // could pass even if one picture were shown for all three.
    EXPECT_FALSE(Near(Colour(served[0]), Colour(served[1])));
    EXPECT_FALSE(QFileInfo::exists(ImagesDir + "/poster.jpg")) << "nothing in the flat folder";
    EXPECT_TRUE(Near(Colour(p->rctnglPoster->Picture()), Colour(served[0]))) << "the large poster is the first's";
    EXPECT_EQ(k.f.Answered("PlayMovieDirectly"), 0);
}

TEST(SeriesPage, APosterClickShowsThatMovieAndItsPlayButtonPlaysIt)
{
    ItemViewPageKit k;
    AddSeries(k.f.companion.library);
    ASSERT_TRUE(k.f.Start());
    auto* p = k.Open<TItemView_SeriesFrame>("SRM1");
    ASSERT_TRUE(WaitLoads(p, 1));
    ASSERT_TRUE(WaitPosters(p, 3));
    // Offsets are relative to the row's cell. Here the point is the poster's top-left plus (20,
    // 20) inside the cell, so the click lands on the poster and clear of the play button.
    const QRect cell = p->lstPlayList->visualRect(p->List()->index(1));
    const QRect entry = TSeriesEntryDelegate::EntryRect(cell);
    // The poster, away from its play button.
    ClickRow(p, 1, entry.topLeft() - cell.topLeft() + QPoint(20, 20));
    EXPECT_EQ(p->txtTitle->text(), U("三部曲 (系列: 2003)"));
    EXPECT_EQ(p->Data().PID, "SRM2");
    EXPECT_EQ(p->txtYear->text(), "2003");
    EXPECT_EQ(p->FocusPID(), "ASRM2");
    // The pressed row follows the poster click, so the row highlight, the title and the large
    // poster all name the second movie.
    EXPECT_EQ(p->List()->Pressed(), 1);
    QImage second;
    ASSERT_TRUE(second.load(ImagesDir + "/ASRM2/poster.jpg"));
    EXPECT_TRUE(Near(Colour(p->rctnglPoster->Picture()), Colour(second)));
    // The 100 ms pause gives any stray request time to reach the fake server before the counts are
    // read.
    QTest::qWait(100);
    EXPECT_EQ(k.f.Answered("PlayMovieDirectly"), 0) << "a poster click plays nothing";
    EXPECT_EQ(k.f.Answered("ClickedMovie"), 0);

    // Its play button: reported, played, the red dot goes.
    ClickRow(p, 1, TSeriesEntryDelegate::PlayButtonRect(cell).center() - cell.topLeft());
    ASSERT_TRUE(k.WaitRequests(1));
    EXPECT_EQ(LastPID(k.f, "PlayMovieDirectly"), "ASRM2");
    ASSERT_TRUE(WaitClickReports(p, 1));
    EXPECT_EQ(LastPID(k.f, "ClickedMovie"), "ASRM2");
    // Only the reported row carries the clicked flag; the first row, never played, keeps it false.
    EXPECT_TRUE(p->List()->index(1).data(TGroupListModel::ClickedRole).toBool());
    EXPECT_FALSE(p->List()->index(0).data(TGroupListModel::ClickedRole).toBool());
    ASSERT_TRUE(k.WaitPlaying());

    // Another one's play button while this one plays: closed first, on the main thread.
    p->btnPlayMinBtnClick(2);
    EXPECT_FALSE(p->Player()->Playing());
    EXPECT_FALSE(p->Pane()->MovieOpened());
    EXPECT_EQ(p->txtTitle->text(), U("三部曲 (系列: 2007)"));
    ASSERT_TRUE(k.WaitRequests(2));
    ASSERT_TRUE(k.WaitPlaying());
    EXPECT_EQ(LastPID(k.f, "PlayMovieDirectly"), "ASRM3");
    // The play action plays the movie the page shows.
    p->Pane()->actPlayBtn->trigger(); // pause
    EXPECT_TRUE(p->Player()->Paused());
    EXPECT_TRUE(k.Errors().isEmpty()) << k.Errors().join('\n').toStdString();
}

TEST(SeriesPage, PickedMoviesAreQueuedWithTheirWholeRecordBeforeAndAfterASelection)
{
    ItemViewPageKit k;
    AddSeries(k.f.companion.library);
    ASSERT_TRUE(k.f.Start());
    int opened = 0;
    // The static hook is replaced by a counter that builds no page. It is shared by every page, so
    // the test sets it back to nullptr at the end.
    TItemViewFrame::OpenDownloadPage = [&](TFrameView*) -> TFrameView* {
        ++opened;
        return nullptr;
    };
    auto* p = k.Open<TItemView_SeriesFrame>("SRM1");
    ASSERT_TRUE(WaitLoads(p, 1));
    // Each case runs one download round. A select of -1 leaves the page on the group's first
    // movie; otherwise SelectSeriesItem shows that entry first.
    struct Case {
        int select; // the entry shown before the download (-1: none)
        int pick;
    };
    // The second round shows entry 0 but picks entry 2. This proves the queued record comes from
    // the pick, not from the movie the page shows.
    for (const Case c : {Case{-1, 1}, Case{0, 2}}) {
        if (c.select >= 0) p->SelectSeriesItem(c.select);
        p->Pane()->btnDownload->click();
        ASSERT_TRUE(VqCheckBoxFrame);
        EXPECT_EQ(VqCheckBoxFrame->txtTitle->text(), U("选择要下载的剧集"));
        VqCheckBoxFrame->ToggleCheckItem(c.pick);
        // Taking the count before OK makes the wait below finish only when this round is done, not
        // when an earlier one was.
        const int done = p->PicksDone();
        VqCheckBoxFrame->btnOKClick();
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return p->PicksDone() > done; }, 10000));
        const QString aid = QStringLiteral("ASRM%1").arg(c.pick + 1);
        TMovieRecord rec;
        // The picked row i is stored under id ASRM(i+1) with that movie's own data. For pick 1:
        // ASRM2, quality 2, poster URL /posters/SRM2/poster.jpg and file P2.mkv.
        ASSERT_TRUE(k.f.Store()->GetMovieRecord(aid, rec)) << c.select;
        EXPECT_EQ(rec.GroupCaption, "G-SR-3");
        EXPECT_EQ(rec.PosterURL, QStringLiteral("/posters/SRM%1/poster.jpg").arg(c.pick + 1));
        EXPECT_EQ(rec.Quality, c.pick + 1) << "the picked movie's own";
        EXPECT_EQ(rec.VideoFormat, "H264 1920x1080");
        EXPECT_EQ(rec.FileData.FileName, QStringLiteral("E:\\系列\\P%1.mkv").arg(c.pick + 1));
        EXPECT_EQ(rec.WebData.title, U("三部曲 %1").arg(c.pick + 1));
        // A series movie stores no position within its group, unlike a TV episode.
        EXPECT_EQ(rec.FileData.SubCaptionByGroup, "");
    }
    // The hook ran once per round, so each confirmed pick asked to open the download page.
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(TestEnv::WaitUntil(
        [&] { return k.toasts.contains(U("当前选择的系列影片已添加到离线下载任务列表：新加入 1 部")); }, 2000));
    // Resetting the static hook keeps the counter lambda, whose captured locals are about to go
    // out of scope, away from later tests.
    TItemViewFrame::OpenDownloadPage = nullptr;
}

TEST(SeriesPage, AMovieWithoutYearOrPosterGetsAnEmptyCaptionAndTheDefaultPicture)
{
    ItemViewPageKit k;
    // The middle movie has an empty year, and the third movie's poster answers 404, so each
    // fallback is checked on its own row.
    AddSeries(k.f.companion.library, {"2001", "", "2007"});
    ASSERT_TRUE(k.f.Start());
    k.f.companion.server.SetMediaFault("/posters/SRM3/poster.jpg", {fake::FaultKind::Status, 404, "no"});
    auto* p = k.Open<TItemView_SeriesFrame>("SRM1");
    ASSERT_TRUE(WaitLoads(p, 1));
    ASSERT_TRUE(WaitPosters(p, 3));
    EXPECT_EQ(p->List()->index(1).data(TGroupListModel::CaptionRole).toString(), "");
    // After the failed fetch the entry points at the stock default poster, not at a path under the
    // images folder.
    EXPECT_EQ(p->List()->Entry(2)->Rec.PosterFileName, TItemDetails::DefaultPoster());
    EXPECT_FALSE(QFileInfo::exists(ImagesDir + "/ASRM3/poster.jpg")) << "a failed fetch keeps nothing";
}

TEST(SeriesPage, ClosingWhilePostersAreSlowIsQuick)
{
    ItemViewPageKit k;
    AddSeries(k.f.companion.library);
    ASSERT_TRUE(k.f.Start());
    // Only the first poster is slowed; the page must stay usable and closable while that fetch is
    // pending.
    k.f.companion.server.SetMediaFault("/posters/SRM1/poster.jpg",
                                       {fake::FaultKind::Slow, 0, "", "", 0, 5000});
    auto* p = k.Open<TItemView_SeriesFrame>("SRM1");
    ASSERT_TRUE(WaitLoads(p, 1));
    // The list is there and answers while the first poster is still on its way.
    EXPECT_EQ(p->List()->rowCount(), 3);
    // No poster has arrived yet, but the list is already filled and selecting an entry still
    // updates the title at once.
    EXPECT_EQ(p->PostersDone(), 0);
    p->SelectSeriesItem(2);
    EXPECT_EQ(p->txtTitle->text(), U("三部曲 (系列: 2007)"));
    QElapsedTimer t;
    t.start();
    // The guarded pointer turns null when the frame is deleted, which is the only sign the close
    // finished.
    QPointer<TItemViewFrame> pp(p);
    p->btnCloseClick();
    ASSERT_TRUE(Kit::WaitFor([&] { return pp.isNull(); }, 10000));
    // A close that took the slow fetch's full time would fail this bound.
    EXPECT_LT(t.elapsed(), 2500) << "the fetch is cancelled, not waited out";
}

TEST(SeriesPage, OfflineTheListAndItsPostersComeFromTheDownloads)
{
    ItemViewPageKit k;
    AddSeries(k.f.companion.library);
    // Offline start comes first, so the stored records below are what the page reads; the fake
    // library is never asked.
    k.f.StartOffline();
    for (int i : {1, 2, 3}) {
        // Each movie sits in a folder named by the group caption and then by its A-id, the layout
        // the page reads offline.
        const QString folder = gWorkOfflineDataPath + QStringLiteral("G-SR-3/ASRM%1").arg(i);
        StoreEpisode(k.f, QStringLiteral("SRM%1").arg(i), folder + "/movie.mkv", QStringLiteral("%1").arg(i));
        // The second movie gets no poster file, so the default picture is checked for it.
        if (i != 2) {
            QImage poster(60, 90, QImage::Format_RGB32);
            poster.fill(i == 1 ? QColor(200, 30, 30) : QColor(30, 30, 200));
            ASSERT_TRUE(poster.save(folder + "/poster.jpg"));
        }
    }
    // The page is opened from a record whose group caption matches the folder and the stored
    // movies.
    TMovieListBoxItemDataRec group = k.f.Record("SRM1");
    group.GroupCaption = "G-SR-3";
    auto* p = k.Open<TItemView_SeriesFrame>(group);
    ASSERT_TRUE(WaitLoads(p, 1));
    ASSERT_EQ(p->List()->rowCount(), 3);
    ASSERT_TRUE(WaitPosters(p, 3));
    EXPECT_TRUE(Near(Colour(p->List()->Poster(0)), qRgb(200, 30, 30)));
    // A stored movie without a poster file falls back to the default picture, as a failed online
    // fetch does.
    EXPECT_EQ(p->List()->Entry(1)->Rec.PosterFileName, TItemDetails::DefaultPoster()) << "no poster downloaded";
    EXPECT_TRUE(Near(Colour(p->List()->Poster(2)), qRgb(30, 30, 200)));
    EXPECT_TRUE(p->lytOfflineMode->isVisible());
    EXPECT_FALSE(p->Pane()->btnDownload->isVisible());
    p->btnPlayMinBtnClick(2);
    ASSERT_TRUE(k.WaitPlaying());
    // Offline, the player gets the stored file's local path, and no click report is sent.
    EXPECT_EQ(p->UrlFileName(), gWorkOfflineDataPath + "G-SR-3/ASRM3/movie.mkv");
    EXPECT_EQ(p->ClickReportsDone(), 0);
}

TEST(SeriesPage, AMovieChosenBeforeItsPosterArrivedShowsItWhenItComes)
{
    ItemViewPageKit k;
    AddSeries(k.f.companion.library);
    ASSERT_TRUE(k.f.Start());
    // The second movie's poster comes late; the user chooses that movie meanwhile.
    k.f.companion.server.SetMediaFault("/posters/SRM2/poster.jpg", {fake::FaultKind::Slow, 0, "", "", 0, 1500});
    auto* p = k.Open<TItemView_SeriesFrame>("SRM1");
    ASSERT_TRUE(WaitLoads(p, 1));
    // Exactly one poster is done, because the second one is held back by the slow fault.
    ASSERT_TRUE(WaitPosters(p, 1));
    ASSERT_EQ(p->PostersDone(), 1) << "the first poster is there, the second on its way";
    const QRect cell = p->lstPlayList->visualRect(p->List()->index(1));
    const QRect entry = TSeriesEntryDelegate::EntryRect(cell);
    // A real mouse press on the viewport, not ClickRow, exercises the list's own click handling.
    ClickInWindow(p->lstPlayList->viewport(), entry.topLeft() + QPoint(20, 20));
    // The choice is made while the second poster is still missing, so its later arrival must
    // update the large poster.
    ASSERT_EQ(p->FocusIndex(), 1);
    ASSERT_EQ(p->PostersDone(), 1);
    // Waiting for all three means the third poster also arrived after the choice, and the large
    // poster must still be the second one's.
    ASSERT_TRUE(WaitPosters(p, 3));
    QImage second;
    ASSERT_TRUE(second.load(ImagesDir + "/ASRM2/poster.jpg"));
    EXPECT_TRUE(Near(Colour(p->rctnglPoster->Picture()), Colour(second))) << "the large poster is the chosen one's";
    // The third one, not shown, leaves it alone.
    QImage third;
    ASSERT_TRUE(third.load(ImagesDir + "/ASRM3/poster.jpg"));
    EXPECT_FALSE(Near(Colour(p->rctnglPoster->Picture()), Colour(third)));
}

TEST(SeriesPage, TheTitlesFollowALanguageSwitch)
{
    ItemViewPageKit k;
    AddSeries(k.f.companion.library);
    ASSERT_TRUE(k.f.Start());
    auto* p = k.Open<TItemView_SeriesFrame>("SRM1");
    ASSERT_TRUE(WaitLoads(p, 1));
    // The second entry is chosen so the titles carry its year, 2003, in every language.
    const QRect cell = p->lstPlayList->visualRect(p->List()->index(1));
    ClickInWindow(p->lstPlayList->viewport(), TSeriesEntryDelegate::EntryRect(cell).topLeft() + QPoint(20, 20));
    ASSERT_EQ(p->FocusIndex(), 1);
    struct Case {
        TAppLanguage lang;
        QString title;
        QString heading;
    };
    const Case cases[] = {
        {alEnglish, U("三部曲 (Series: 2003)"), U("Playlist (3)")},
        {alTraditional, U("三部曲 (系列: 2003)"), U("播放清單 (3)")},
        {alSimplified, U("三部曲 (系列: 2003)"), U("播放列表 (3)")},
    };
    // Each switch must re-text the title, the full-screen title and the heading at once, with no
    // reload. The cases end on simplified, so a return to an earlier language is covered too.
    for (const Case& c : cases) {
        SetAppLanguage(c.lang);
        EXPECT_EQ(p->txtTitle->text(), c.title);
        EXPECT_EQ(p->Pane()->txtFSMovieTitle->text(), c.title);
        EXPECT_EQ(p->txtPlaylistTitle->text(), c.heading);
    }
}
