// The TV series page against the fake companion server: the episode list, a click on an
// episode (close, report, play), the play action on the pressed episode, the offline
// mark and the delete link, the download of picked episodes, a failed and a slow load,
// and the list offline from the store.
#include "GroupPageKit.h"

#include "frmItemView_TV.h"
#include "frmVqCheckBox.h"
#include "uControls.h"
#include "uElidedLabel.h"
#include "uEpisodeDelegate.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

using namespace GroupKit;

TEST(TVPage, TwelveEpisodesAreNumberedFivePerRowWithTheFirstPressed)
{
    ItemViewPageKit k;
    // Twelve episodes; episodes 2 and 7 are marked watched, which are rows 1 and 6 of the list.
    AddTVSeries(k.f.companion.library, 12, {2, 7});
    ASSERT_TRUE(k.f.Start());
    auto* p = k.Open<TItemView_TVFrame>("TVLE01");
    // Before the list arrives, the title is the group caption with the kind in brackets; it gains
    // the episode count only after loading.
    EXPECT_EQ(p->txtTitle->text(), U("长剧 十二集(剧集)")) << "until the list is there";
    // This is checked before the load as well as after it, because the page must never start
    // playback on its own.
    EXPECT_FALSE(p->Player()->Playing()) << "the page never plays by itself";
    ASSERT_TRUE(WaitLoads(p, 1));

    TGroupListModel* m = p->List();
    ASSERT_EQ(m->rowCount(), 12);
    for (int i = 0; i < 12; ++i) {
        const QModelIndex idx = m->index(i);
        // Each button's text is its episode number, and rows keep the order the server sent.
        EXPECT_EQ(idx.data().toString(), QString::number(i + 1)) << "the server's order";
        // Watched episodes lose the corner mark; every other row keeps it.
        EXPECT_EQ(TEpisodeDelegate::ShowsMark(idx), i != 1 && i != 6) << "a watched episode has no mark";
        // Only row 0 starts pressed, so the title reads "1 / 12" right after loading.
        EXPECT_EQ(idx.data(TGroupListModel::PressedRole).toBool(), i == 0);
    }
    EXPECT_EQ(p->txtPlaylistTitle->text(), U("播放列表(12)"));
    EXPECT_EQ(p->txtTitle->text(), U("长剧 十二集 (剧集: 1 / 12 集)"));
    EXPECT_EQ(p->Pane()->txtFSMovieTitle->text(), p->txtTitle->text());
    EXPECT_EQ(p->FocusPID(), "ATVLE01");
    EXPECT_FALSE(p->rtLoading->isVisible());

    // Five to a row: the sixth button starts the second row under the first.
    QListView* list = p->lstPlayList;
    // r0, r4 and r5 are the first, fifth and sixth buttons. The fifth shares the first's row, and
    // the sixth wraps under the first.
    const QRect r0 = list->visualRect(m->index(0)), r4 = list->visualRect(m->index(4)),
                r5 = list->visualRect(m->index(5));
    EXPECT_EQ(r4.top(), r0.top());
    EXPECT_GT(r4.left(), r0.left());
    EXPECT_EQ(r5.left(), r0.left());
    EXPECT_GT(r5.top(), r0.top());
    // The fifth button's right edge stays inside the viewport, so a row of five never overflows
    // sideways.
    EXPECT_LE(r4.right(), list->viewport()->width());
    EXPECT_EQ(k.f.Answered("PlayMovieDirectly"), 0);
}

TEST(TVPage, ClickingTheThirdWhileAnotherPlaysClosesItReportsAndPlaysTheThird)
{
    ItemViewPageKit k;
    AddTVSeries(k.f.companion.library, 12);
    ASSERT_TRUE(k.f.Start());
    auto* p = k.Open<TItemView_TVFrame>("TVLE01");
    ASSERT_TRUE(WaitLoads(p, 1));
    // Clicking the first episode plays it and reports it, so the later click on the third finds
    // something playing.
    ClickRow(p, 0);
    ASSERT_TRUE(k.WaitPlaying());
    ASSERT_TRUE(WaitClickReports(p, 1));
    EXPECT_EQ(LastPID(k.f, "ClickedMovie"), "ATVLE01");

    ClickRow(p, 2);
    // What played is closed at once, before the third is asked for.
    EXPECT_FALSE(p->Player()->Playing());
    EXPECT_FALSE(p->Pane()->MovieOpened());
    EXPECT_EQ(p->txtTitle->text(), U("长剧 十二集 (剧集: 3 / 12 集)"));
    EXPECT_EQ(p->Pane()->txtFSMovieTitle->text(), p->txtTitle->text());
    EXPECT_EQ(p->List()->Pressed(), 2);
    EXPECT_EQ(p->FocusPID(), "ATVLE03");
    // The mark stays until the server has taken the click report, then disappears.
    EXPECT_TRUE(TEpisodeDelegate::ShowsMark(p->List()->index(2))) << "until the server took the click";
    ASSERT_TRUE(WaitClickReports(p, 2));
    EXPECT_EQ(LastPID(k.f, "ClickedMovie"), "ATVLE03");
    EXPECT_FALSE(TEpisodeDelegate::ShowsMark(p->List()->index(2)));
    // The second play request is for the third episode; it goes out only after the first movie was
    // closed.
    ASSERT_TRUE(k.WaitRequests(2));
    ASSERT_TRUE(k.WaitPlaying());
    EXPECT_EQ(LastPID(k.f, "PlayMovieDirectly"), "ATVLE03");

    // Each episode's subtitle lies in the folder of its own id: same-named files of two
    // episodes are both kept.
    for (const char* aid : {"ATVLE01", "ATVLE03"})
        EXPECT_TRUE(QFileInfo(gSubtitleDir + "/" + aid + "/zh.utf8.srt").isFile()) << aid;
    // The player uses the third episode's own subtitle file, not the first one's file of the same
    // name.
    EXPECT_TRUE(p->SubtitleFileName().contains("/ATVLE03/"));
    EXPECT_TRUE(k.Errors().isEmpty()) << k.Errors().join('\n').toStdString();
}

TEST(TVPage, ThePlayActionPlaysThePressedEpisodeNeverTheGroup)
{
    ItemViewPageKit k;
    AddTVSeries(k.f.companion.library, 12);
    ASSERT_TRUE(k.f.Start());
    auto* p = k.Open<TItemView_TVFrame>("TVLE01");
    // Before the list is there the play action has nothing to play.
    p->Pane()->actPlayBtn->trigger();
    ASSERT_TRUE(WaitLoads(p, 1));
    // The early trigger sent no request even after the load, so nothing is queued from before the
    // list existed.
    EXPECT_EQ(k.f.Answered("PlayMovieDirectly"), 0);

    // Space: the first episode (pressed from the start), without a click report.
    int key = Qt::Key_Space;
    QChar ch(' ');
    // Space plays the pressed episode (row 0 from the start), the same as the play action, and it
    // sends no click report.
    p->FrameKeyDown(key, ch, Qt::NoModifier);
    ASSERT_TRUE(k.WaitRequests(1));
    EXPECT_EQ(LastPID(k.f, "PlayMovieDirectly"), "ATVLE01");
    ASSERT_TRUE(k.WaitPlaying());
    // Another one picked and played to its end: the play button plays it again.
    ClickRow(p, 4);
    ASSERT_TRUE(k.WaitRequests(2));
    ASSERT_TRUE(k.WaitPlaying());
    // Up to 20000 ms are allowed for the movie to end and the pane to close it by itself.
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !p->Pane()->MovieOpened(); }, 20000));
    ASSERT_FALSE(p->Pane()->IsPlaying());
    // With nothing open, the play action replays the pressed episode, not the group's first.
    p->Pane()->actPlayBtn->trigger();
    ASSERT_TRUE(k.WaitRequests(3));
    EXPECT_EQ(LastPID(k.f, "PlayMovieDirectly"), "ATVLE05");
    // Three requests in all: space, the click and the action.
    EXPECT_EQ(k.f.Answered("PlayMovieDirectly"), 3);
    ASSERT_TRUE(WaitClickReports(p, 1));
    EXPECT_EQ(k.f.Answered("ClickedMovie"), 1) << "only the episode click is reported";
}

TEST(TVPage, ARefusedClickReportKeepsTheMarkAndStillPlays)
{
    ItemViewPageKit k;
    AddTVSeries(k.f.companion.library, 12);
    ASSERT_TRUE(k.f.Start());
    // Every click report now answers 500, so the report fails while the play request still goes
    // through.
    k.f.companion.server.SetApiFault(fake::ApiPath("ClickedMovie"), {fake::FaultKind::Status, 500, "busy"});
    auto* p = k.Open<TItemView_TVFrame>("TVLE01");
    ASSERT_TRUE(WaitLoads(p, 1));
    ClickRow(p, 1);
    // A refused report still counts as done, which is why the wait returns.
    ASSERT_TRUE(WaitClickReports(p, 1));
    ASSERT_TRUE(k.WaitPlaying());
    // Because the server never took the click, the episode keeps its unwatched mark.
    EXPECT_TRUE(TEpisodeDelegate::ShowsMark(p->List()->index(1)));
}

TEST(TVPage, TheOfflineMarkAndTheDeleteLinkFollowThePressedEpisode)
{
    ItemViewPageKit k;
    AddTVSeries(k.f.companion.library, 12);
    ASSERT_TRUE(k.f.Start());
    // Only the third episode is stored, with its file under the group and its A-id.
    const QString file = gWorkOfflineDataPath + "G-TV-L/ATVLE03/EP03.mp4";
    StoreEpisode(k.f, "TVLE03", file);
    k.f.answer = 7; // "no" to the local copy
    auto* p = k.Open<TItemView_TVFrame>("TVLE01");
    ASSERT_TRUE(WaitLoads(p, 1));
    // The first episode has no stored copy, so the offline block is hidden until a stored episode
    // is pressed.
    EXPECT_FALSE(p->lytOfflineMode->isVisible());
    ClickRow(p, 2);
    EXPECT_TRUE(p->lytOfflineMode->isVisible());
    EXPECT_TRUE(p->txtDeleteDownloadFiles->isVisible());
    // Pressing back to row 0 hides the block again, so it follows the press and not the last
    // stored episode seen.
    ClickRow(p, 0);
    EXPECT_FALSE(p->lytOfflineMode->isVisible());
    ClickRow(p, 2);
    ASSERT_TRUE(p->txtDeleteDownloadFiles->isVisible());
    // With this answer, the delete link's click below goes ahead, as the checks after it show.
    k.f.answer = 6;
    p->txtDeleteDownloadFiles->click();
    // Only the pressed episode is deleted: both its stored row and its file on disk are gone.
    EXPECT_FALSE(k.f.Store()->ExistsMovieRecord("ATVLE03")) << "the pressed episode's row";
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST(TVPage, PickedEpisodesAreQueuedWithTheirPositionsAndTheGroupsId)
{
    ItemViewPageKit k;
    AddTVSeries(k.f.companion.library, 12);
    ASSERT_TRUE(k.f.Start());
    // Episode 7 is stored first, so the picker must not offer it.
    StoreEpisode(k.f, "TVLE07", gWorkOfflineDataPath + "G-TV-L/ATVLE07/EP07.mp4");
    int opened = 0;
    // The hook also checks that the request comes from the kit's page, and counts its calls.
    TItemViewFrame::OpenDownloadPage = [&](TFrameView* from) -> TFrameView* {
        EXPECT_EQ(from, k.page.data());
        ++opened;
        return nullptr;
    };
    auto* p = k.Open<TItemView_TVFrame>("TVLE01");
    ASSERT_TRUE(WaitLoads(p, 1));
    p->Pane()->btnDownload->click();
    TVqCheckBoxFrame* picker = VqCheckBoxFrame;
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible());
    // The picker is placed inside the page's client area.
    EXPECT_EQ(picker->parentWidget(), p->rctnglClient);
    EXPECT_EQ(picker->txtTitle->text(), U("选择要下载的剧集"));
    EXPECT_EQ(picker->Model()->rowCount(), 12);
    // Row 6, the stored seventh episode, carries no tag, which is how the picker marks it as not
    // pickable.
    EXPECT_TRUE(picker->Model()->Items()[6].TagString.isEmpty()) << "the stored one is not pickable";

    // Rows 1 and 4 are episodes 2 and 5.
    picker->ToggleCheckItem(1);
    picker->ToggleCheckItem(4);
    picker->btnOKClick();
    EXPECT_FALSE(picker->isVisible());
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return p->PicksDone() == 1; }, 10000));
    // Each queued episode keeps its 1-based position as a string, the group id as its caption, and
    // its own file name with the number padded to two digits ("5" gives EP05.mp4).
    for (const auto& [aid, sub] : {std::pair{"ATVLE02", "2"}, std::pair{"ATVLE05", "5"}}) {
        TMovieRecord rec;
        ASSERT_TRUE(k.f.Store()->GetMovieRecord(aid, rec)) << aid;
        EXPECT_EQ(rec.FileData.SubCaptionByGroup, sub);
        EXPECT_EQ(rec.GroupCaption, "G-TV-L");
        EXPECT_EQ(rec.FileData.AID, aid);
        EXPECT_EQ(rec.FileData.FileName, U("D:\\剧集\\长剧\\EP%1.mp4").arg(QString(sub).rightJustified(2, '0')));
    }
    // One OK with two picks opens the download page only once.
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(TestEnv::WaitUntil(
        [&] { return k.toasts.contains(U("当前选择的剧集已添加到离线下载任务列表：新加入 2 集")); }, 2000));

    // An episode whose download finished meanwhile (the picker still offers it): nothing
    // new, no download page, no toast.
    k.toasts.clear();
    // With a check that reports nothing as downloaded, the picker offers stored row 6; the page
    // still finds it already stored and adds nothing.
    picker->SetDownloadedCheck([](const QStringList&) { return QSet<QString>(); });
    p->Pane()->btnDownload->click();
    // The second click reuses the picker built the first time, so its check set above is the one
    // used.
    ASSERT_EQ(VqCheckBoxFrame.data(), picker) << "the one picker is reused";
    picker->ToggleCheckItem(6);
    picker->btnOKClick();
    // The round still counts as done, even though nothing new was queued.
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return p->PicksDone() == 2; }, 10000));
    EXPECT_EQ(opened, 1);
    // The 100 ms pause gives a late toast time to show before checking that there is none.
    QTest::qWait(100);
    EXPECT_TRUE(k.toasts.isEmpty());

    // A store failure while the picker asks what is downloaded is reported by the page.
    picker->SetDownloadedCheck([](const QStringList&) -> QSet<QString> { throw std::runtime_error("disk I/O error"); });
    // The check throws during the click, so the picker is never shown and the exception's message
    // reaches the page's error output.
    p->Pane()->btnDownload->click();
    EXPECT_FALSE(picker->isVisible());
    const QStringList errors = k.Errors();
    // The text is trimmed before comparing, so surrounding whitespace added on output does not
    // matter.
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const QString& e) {
        return e.trimmed() == U("离线下载出错：disk I/O error");
    })) << errors.join('\n').toStdString();
    // Resetting the static hook stops later tests from calling this lambda after its locals are
    // gone.
    TItemViewFrame::OpenDownloadPage = nullptr;
}

TEST(TVPage, AGroupThatFailsToLoadLeavesAnEmptyListAndNothingToPlay)
{
    struct Case {
        const char* name;
        fake::Fault fault;
    };
    // The faults are a 500 status, an HTML body with a 200 status, and a refused connection; each
    // is a different way for the group load to fail.
    const Case cases[] = {
        {"status 500", {fake::FaultKind::Status, 500, "boom"}},
        {"not json", {fake::FaultKind::Body, 200, "<html>It works!</html>", "text/html"}},
        {"refused", {fake::FaultKind::Refuse}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh kit and server, so one case's fault cannot affect the next.
        ItemViewPageKit k;
        AddTVSeries(k.f.companion.library, 12);
        ASSERT_TRUE(k.f.Start());
        k.f.companion.server.SetApiFault(fake::ApiPath("GetGroupMovieItems"), c.fault);
        auto* p = k.Open<TItemView_TVFrame>("TVLE01");
        // A failed load still counts as a finished load, so the page settles and does not wait
        // forever.
        ASSERT_TRUE(WaitLoads(p, 1)) << c.name;
        EXPECT_EQ(p->List()->rowCount(), 0) << c.name;
        EXPECT_EQ(p->txtPlaylistTitle->text(), U("播放列表(0)")) << c.name;
        // With no rows, the title shows position 1 of 0.
        EXPECT_EQ(p->txtTitle->text(), U("长剧 十二集 (剧集: 1 / 0 集)")) << c.name;
        EXPECT_FALSE(p->rtLoading->isVisible()) << c.name;
        p->Pane()->btnPlayMaxBtn->click();
        // The 50 ms pause lets any request reach the fake server before checking that none did.
        QTest::qWait(50);
        EXPECT_EQ(k.f.Answered("PlayMovieDirectly"), 0) << c.name;
        // The picker of a failed load has no tiles.
        p->Pane()->btnDownload->click();
        // The picker still opens after a failed load, but it has no tiles.
        ASSERT_TRUE(VqCheckBoxFrame) << c.name;
        EXPECT_EQ(VqCheckBoxFrame->Model()->rowCount(), 0) << c.name;
    }
}

TEST(TVPage, ClosingDuringASlowLoadOrClickReportIsQuickAndChangesNothingLate)
{
    // First the group load is slowed, then the click report; each round closes the page while that
    // request is pending.
    for (const char* command : {"GetGroupMovieItems", "ClickedMovie"}) {
        ItemViewPageKit k;
        AddTVSeries(k.f.companion.library, 12);
        ASSERT_TRUE(k.f.Start());
        k.f.companion.server.SetApiFault(fake::ApiPath(command), {fake::FaultKind::Slow, 0, "", "", 0, 4000});
        auto* p = k.Open<TItemView_TVFrame>("TVLE01");
        // The slow report starts only when an episode is clicked, so that round first waits for
        // the normal load.
        if (std::string(command) == "ClickedMovie") {
            ASSERT_TRUE(WaitLoads(p, 1));
            ClickRow(p, 3);
        }
        // The loading indicator is required only while the group load itself is pending.
        EXPECT_TRUE(p->rtLoading->isVisible() || std::string(command) != "GetGroupMovieItems");
        // The 300 ms pause ensures the slow request is actually in flight when the close starts.
        QTest::qWait(300);
        QElapsedTimer t;
        t.start();
        QPointer<TItemViewFrame> pp(p);
        p->btnCloseClick();
        ASSERT_TRUE(Kit::WaitFor([&] { return pp.isNull(); }, 10000)) << command;
        // A close that waited for the slow reply would exceed this bound.
        EXPECT_LT(t.elapsed(), 2500) << command << ": the request is cancelled, not waited out";
        // After the close, the wall page behind is shown again.
        EXPECT_TRUE(k.wall->isVisible());
        // The 200 ms pause gives a late reply time to arrive; it must change nothing before this
        // kit is destroyed.
        QTest::qWait(200);
    }
}

TEST(TVPage, OfflineTheListHoldsTheDownloadedEpisodesInTheirOrder)
{
    ItemViewPageKit k;
    AddTVSeries(k.f.companion.library, 12);
    // Three stored episodes, as a download stores them: the file's id, the group id as
    // the caption, the episode's position as its caption within the group; one without
    // its file.
    k.f.StartOffline();
    // Episodes are stored in the order 9, 2, 5, and episode 5 has an empty file path, so both the
    // sorting and the missing-file case are checked.
    for (int i : {9, 2, 5})
        StoreEpisode(k.f, QStringLiteral("TVLE%1").arg(i, 2, 10, QChar('0')),
                     i == 5 ? QString() : gWorkOfflineDataPath + QStringLiteral("G-TV-L/%1/ep.mp4").arg(i),
                     QStringLiteral("EP%1").arg(i, 2, 10, QChar('0')));
    TMovieListBoxItemDataRec group = k.f.Record("TVLE01");
    group.GroupCaption = "G-TV-L";
    auto* p = k.Open<TItemView_TVFrame>(group);
    ASSERT_TRUE(WaitLoads(p, 1));
    ASSERT_EQ(p->List()->rowCount(), 3);
    // Rows come out as EP02, EP05, EP09, whatever order they were stored in.
    EXPECT_EQ(p->List()->index(0).data().toString(), "EP02");
    EXPECT_EQ(p->List()->index(1).data().toString(), "EP05");
    EXPECT_EQ(p->List()->index(2).data().toString(), "EP09");
    EXPECT_EQ(p->txtPlaylistTitle->text(), U("播放列表(3)"));
    // Row 0 is pressed at first and its file exists, so the offline block shows.
    EXPECT_TRUE(p->lytOfflineMode->isVisible()) << "the first one's file is there";
    EXPECT_FALSE(p->Pane()->btnDownload->isVisible());
    ClickRow(p, 1);
    EXPECT_FALSE(p->lytOfflineMode->isVisible()) << "its file is missing";
    ClickRow(p, 2);
    ASSERT_TRUE(k.WaitPlaying());
    EXPECT_EQ(p->ClickReportsDone(), 0) << "offline nothing is reported";
    // Offline the click is not reported, so the mark stays.
    EXPECT_TRUE(TEpisodeDelegate::ShowsMark(p->List()->index(2)));
}

namespace {

QStringList ListedAIDs(TItemViewGroupFrame* p)
{
    QStringList out;
    // The AIDs of the model's entries, in row order.
    for (const TGroupEntry& e : p->List()->Entries()) out << e.AID;
    return out;
}

void ClosePage(ItemViewPageKit& k)
{
    QPointer<TItemViewFrame> pp(k.page);
    // The page finishes with no animation, and the wait below ends when it has been deleted. A
    // failed ASSERT here returns only from this helper; the caller carries on.
    k.page->Finish(TFrameAniType::None);
    ASSERT_TRUE(Kit::WaitFor([&] { return pp.isNull(); }, 10000));
}

// Every episode of an n-episode series downloaded (each stored with its position, as the
// picker stores it), then the page offline: the same order as online, and the button
// pressed is the episode played and the one the title names.
void CheckTheOfflineOrder(int n)
{
    ItemViewPageKit k;
    AddTVSeries(k.f.companion.library, n);
    ASSERT_TRUE(k.f.Start());
    auto* online = k.Open<TItemView_TVFrame>("TVLE01");
    ASSERT_TRUE(WaitLoads(online, 1));
    // The online list's order is the reference the offline list must match.
    const QStringList onlineOrder = ListedAIDs(online);
    ASSERT_EQ(onlineOrder.size(), n);
    // The online page is closed before the episodes are stored and the page is reopened offline.
    ClosePage(k);

    for (int i = 1; i <= n; ++i) {
        const QString pid = QStringLiteral("TVLE%1").arg(i, 2, 10, QChar('0'));
        // Each episode is stored with its position as a plain number. Its file sits in a folder
        // named "A" plus its PID, so row 99 of 150 is TVLE100 in folder ATVLE100.
        StoreEpisode(k.f, pid, gWorkOfflineDataPath + QStringLiteral("G-TV-L/A%1/ep.mp4").arg(pid), QString::number(i));
    }
    // The global offline flag is set here directly, so the same kit reopens the group from the
    // store.
    OfflineMode = true;
    TMovieListBoxItemDataRec group = k.f.Record("TVLE01");
    group.GroupCaption = "G-TV-L";
    auto* p = k.Open<TItemView_TVFrame>(group);
    ASSERT_TRUE(WaitLoads(p, 1));
    EXPECT_EQ(ListedAIDs(p), onlineOrder);
    // The captions must be in numeric order. With 150 episodes, a text sort would put "10" and
    // "100" before "2" and fail this check.
    for (int i = 0; i < n; ++i) ASSERT_EQ(p->List()->index(i).data().toString(), QString::number(i + 1)) << i;

    struct Click {
        int row;
        const char* aid;
    };
    std::vector<Click> clicks = {{1, "ATVLE02"}};
    // With more than 100 episodes, a three-digit one is also clicked: row 99 is ATVLE100.
    if (n > 100) clicks.push_back({99, "ATVLE100"});
    int played = 0;
    for (const Click& c : clicks) {
        ClickListRow(p->lstPlayList, c.row);
        EXPECT_EQ(p->List()->Pressed(), c.row);
        // Offline, the title names the group id with position and count; for row 99 of 150 it
        // reads "100 / 150".
        EXPECT_EQ(p->txtTitle->text(), U("G-TV-L (剧集: %1 / %2 集)").arg(c.row + 1).arg(n));
        EXPECT_EQ(p->FocusPID(), c.aid);
        // Each click adds one play request, so the count waited for grows with each loop.
        ASSERT_TRUE(k.WaitRequests(++played));
        ASSERT_TRUE(k.WaitPlaying());
        // The player gets the stored file of the clicked episode.
        EXPECT_EQ(p->UrlFileName(), gWorkOfflineDataPath + QStringLiteral("G-TV-L/%1/ep.mp4").arg(c.aid));
    }
}

} // namespace

TEST(TVPage, OfflineTwelveEpisodesComeInTheirNumbersOrderAsOnline)
{
    CheckTheOfflineOrder(12);
}

TEST(TVPage, OfflineAHundredAndFiftyEpisodesComeInTheirNumbersOrderAsOnline)
{
    CheckTheOfflineOrder(150);
}

TEST(TVPage, APickerReopenedAfterScrollingStartsAtItsFirstTile)
{
    ItemViewPageKit k;
    AddTVSeries(k.f.companion.library, 150);
    ASSERT_TRUE(k.f.Start());
    // This hook only suppresses the download page; nothing here counts its calls.
    TItemViewFrame::OpenDownloadPage = [](TFrameView*) -> TFrameView* { return nullptr; };
    auto* p = k.Open<TItemView_TVFrame>("TVLE01");
    ASSERT_TRUE(WaitLoads(p, 1));
    ClickInWindow(p->Pane()->btnDownload);
    TVqCheckBoxFrame* picker = VqCheckBoxFrame;
    ASSERT_TRUE(picker && picker->isVisible());
    // Settle lets the picker finish its layout, so the scroll bar has its real range.
    Kit::Settle();

    // To the end, with clicks in the scroll bar below its handle.
    QScrollBar* bar = picker->lstBox->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // Each click falls in the bar's track below the handle, so the bar moves down a step; at most
    // 100 clicks are tried before the end must be reached.
    for (int i = 0; i < 100 && bar->value() < bar->maximum(); ++i) {
        ClickInWindow(bar, QPoint(bar->width() / 2, bar->height() - 20));
        Kit::Settle();
    }
    ASSERT_EQ(bar->value(), bar->maximum());
    // A maximum above zero proves the list really scrolled; a bar with no range would meet the
    // previous check trivially.
    ASSERT_GT(bar->maximum(), 0);
    ClickInWindow(picker->btnCancel);
    ASSERT_FALSE(picker->isVisible());

    ClickInWindow(p->Pane()->btnDownload);
    ASSERT_TRUE(picker->isVisible());
    Kit::Settle();
    // The reopened picker starts at the top, so the clicks below hit the first tiles and not ones
    // left from the old scroll.
    EXPECT_EQ(bar->value(), 0) << "a rebuilt picker opens at its first tile";
    // Tiles 0 and 2 are episodes 1 and 3; after a stale scroll, these points would fall on other
    // tiles.
    for (int row : {0, 2}) {
        const QRect tile = picker->lstBox->visualRect(picker->Model()->index(row));
        ClickInWindow(picker->lstBox->viewport(), tile.center());
        Kit::Settle();
    }
    ClickInWindow(picker->btnOK);
    // The wait ends at two queued downloads; the 100 ms pause lets any extra one arrive before the
    // list is compared exactly.
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return k.f.Store()->GetDownloadCount() >= 2; }, 10000));
    QTest::qWait(100);
    QStringList queued;
    // The store's download list is a JSON array, and the PID of each entry is collected in its
    // order.
    for (const QJsonValue& v : Json::Parse(k.f.Store()->GetDownloadList(QString(), QString()).toUtf8()).toArray())
        queued << Json::Str(v.toObject(), u"PID");
    EXPECT_EQ(queued, (QStringList{"ATVLE01", "ATVLE03"}));
    TItemViewFrame::OpenDownloadPage = nullptr;
}

// A group reply whose items carry group kinds out of range (and of other JSON types): the
// page lists every episode, the picker offers each, and the picked ones are queued; every
// kind reads as a TV series (under the sanitizers: without reading an invalid value).
TEST(TVPage, GroupKindsOutOfRangeListAndQueueAsATVSeries)
{
    ItemViewPageKit k;
    // One kind per episode: negative, just past the 32-bit range, 3, huge, a string, null and a
    // fraction.
    const QJsonValue kinds[] = {-1, 2147483648.0, 3, 1e300, "x", QJsonValue(QJsonValue::Null), 3.5};
    for (int i = 0; i < 7; ++i) {
        fake::ItemSpec s;
        s.pid = QStringLiteral("TVLE%1").arg(i + 1, 2, 10, QChar('0'));
        s.title = QStringLiteral("怪剧 第%1集").arg(i + 1);
        s.fileName = QStringLiteral("D:\\剧集\\怪剧\\EP%1.mp4").arg(i + 1, 2, 10, QChar('0'));
        s.size = 1000 + i;
        s.groupCaption = QStringLiteral("怪剧");
        // Positions 0 to 6 keep the episodes in order whatever their kind.
        s.orderInGroup = i;
        QJsonObject item = fake::MakeItem(s);
        QJsonObject file = item.value("FileData").toObject();
        // All seven share one group id, so they load as one group.
        file["GroupID"] = "G-ODD";
        file["GroupKind"] = kinds[i];
        item["FileData"] = file;
        k.f.companion.library.Add(item);
    }
    ASSERT_TRUE(k.f.Start());
    int opened = 0;
    TItemViewFrame::OpenDownloadPage = [&](TFrameView*) -> TFrameView* {
        ++opened;
        return nullptr;
    };
    auto* p = k.Open<TItemView_TVFrame>("TVLE01");
    ASSERT_TRUE(WaitLoads(p, 1));
    ASSERT_EQ(p->List()->rowCount(), 7);
    EXPECT_EQ(p->txtPlaylistTitle->text(), U("播放列表(7)"));
    ClickInWindow(p->Pane()->btnDownload);
    TVqCheckBoxFrame* picker = VqCheckBoxFrame;
    ASSERT_TRUE(picker && picker->isVisible());
    ASSERT_EQ(picker->Model()->rowCount(), 7);
    // Every row is picked, so any kind the picker dropped would lower the count.
    for (int row = 0; row < 7; ++row) picker->ToggleCheckItem(row);
    ClickInWindow(picker->btnOK);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return p->PicksDone() == 1; }, 10000));
    // All seven are queued in one round, and the page is opened once.
    EXPECT_EQ(k.f.Store()->GetDownloadCount(), 7);
    EXPECT_EQ(opened, 1);
    TItemViewFrame::OpenDownloadPage = nullptr;
}

TEST(TVPage, TheTitlesFollowALanguageSwitch)
{
    ItemViewPageKit k;
    AddTVSeries(k.f.companion.library, 12);
    ASSERT_TRUE(k.f.Start());
    k.f.companion.server.SetApiFault(fake::ApiPath("GetGroupMovieItems"),
                                     {fake::FaultKind::Slow, 0, "", "", 0, 1500, 16384, 1});
    auto* p = k.Open<TItemView_TVFrame>("TVLE01");
    // While the list is on its way.
    SetAppLanguage(alEnglish);
    EXPECT_EQ(p->txtTitle->text(), U("长剧 十二集 (TV Series)"));
    ASSERT_TRUE(WaitLoads(p, 1));
    EXPECT_EQ(p->txtTitle->text(), U("长剧 十二集 (Episodes: 1 / 12)"));
    // Row 2 is pressed, so every title below names episode 3.
    ClickListRow(p->lstPlayList, 2);
    struct Case {
        TAppLanguage lang;
        QString title;
        QString heading;
    };
    // The last case goes back to simplified, so a return to a language already used is checked as
    // well.
    const Case cases[] = {
        {alSimplified, U("长剧 十二集 (剧集: 3 / 12 集)"), U("播放列表(12)")},
        {alEnglish, U("长剧 十二集 (Episodes: 3 / 12)"), U("Playlist (12)")},
        {alTraditional, U("长剧 十二集 (劇集: 3 / 12 集)"), U("播放清單(12)")},
        {alSimplified, U("长剧 十二集 (剧集: 3 / 12 集)"), U("播放列表(12)")},
    };
    for (const Case& c : cases) {
        SetAppLanguage(c.lang);
        EXPECT_EQ(p->txtTitle->text(), c.title);
        EXPECT_EQ(p->Pane()->txtFSMovieTitle->text(), c.title);
        EXPECT_EQ(p->txtPlaylistTitle->text(), c.heading);
    }
}

TEST(TVPage, LabelsShowWithoutDirectionControlsAndWhole)
{
    ItemViewPageKit k;
    // The server's captions of the episodes, and of the group, with direction controls.
    const QStringList labels = {U("\u202Eevil"), "EP00001", U("\u2066第2集\u2069\u200F"), U("\u061C\u200E12"), "7"};
    for (int i = 1; i <= labels.size(); ++i) {
        fake::ItemSpec s;
        s.pid = QStringLiteral("BIDI%1").arg(i);
        s.fileName = QStringLiteral("D:\\剧集\\EP%1.mp4").arg(i);
        // The group caption carries an override too, and the title must show it stripped.
        s.groupCaption = U("长剧\u202E 十二集");
        s.orderInGroup = i - 1;
        s.subCaption = labels[i - 1];
        k.f.companion.library.Add(fake::MakeItem(s));
    }
    ASSERT_TRUE(k.f.Start());
    auto* p = k.Open<TItemView_TVFrame>("BIDI1");
    ASSERT_TRUE(WaitLoads(p, 1));
    // Only the controls are removed; the visible characters stay as they were.
    const QStringList shown = {"evil", "EP00001", U("第2集"), "12", "7"};
    ASSERT_EQ(p->List()->rowCount(), shown.size());
    for (int i = 0; i < shown.size(); ++i) EXPECT_EQ(p->List()->index(i).data().toString(), shown[i]) << i;
    EXPECT_EQ(p->txtTitle->text(), U("长剧 十二集 (剧集: 1 / 5 集)"));

    // On its button, whole (at the design size or smaller), never wider than the button.
    const int room = p->Delegate()->LabelRoom();
    for (int i = 0; i < shown.size(); ++i) {
        const TEpisodeDelegate::TLabelLook look = TEpisodeDelegate::LabelLook(shown[i], room);
        EXPECT_LE(QFontMetrics(look.Font).horizontalAdvance(look.Text), room) << i;
        EXPECT_EQ(look.Text, shown[i]);
    }
    // A one-character label keeps the full design pixel size; it is not shrunk.
    EXPECT_EQ(TEpisodeDelegate::LabelLook("7", room).Font.pixelSize(), 14);
}

// The server's captions of a group's episodes ("EP01"…, "S01E02"…) tell its buttons apart:
// short ones whole, on buttons as wide as they need; a long one keeps its start and its
// end; over each button its whole caption is the tool tip.
TEST(TVPage, EveryEpisodeButtonCanBeToldApartAndTipsItsWholeCaption)
{
    struct Case {
        const char* name;
        QStringList labels;
        bool whole; // every label shows whole
    };
    QStringList ep, se, long40;
    for (int i = 1; i <= 12; ++i) {
        ep << QStringLiteral("EP%1").arg(i, 2, 10, QChar('0'));
        se << QStringLiteral("S01E%1").arg(i, 2, 10, QChar('0'));
        long40 << QStringLiteral("The.Very.Long.Show.Name.S01.Episodes.%1").arg(i, 3, 10, QChar('0'));
    }
    // The long captions are 40 characters each, far beyond one button, so they must be shortened.
    ASSERT_EQ(long40[0].size(), 40);
    const Case cases[] = {
        {"EP01 to EP12", ep, true},
        {"S01E01 to S01E12", se, true},
        {"40 characters", long40, false},
    };
    QSet<int> watched;
    // Every episode is marked watched, so no corner mark draws, and only the labels can make two
    // buttons look different.
    for (int i = 1; i <= 12; ++i) watched << i; // no corner marks: the labels alone differ
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemViewPageKit k;
        AddTVSeries(k.f.companion.library, 12, watched, c.labels);
        ASSERT_TRUE(k.f.Start());
        auto* p = k.Open<TItemView_TVFrame>("TVLE01");
        ASSERT_TRUE(WaitLoads(p, 1));
        QListView* list = p->lstPlayList;
        QWidget* vp = list->viewport();
        TEpisodeDelegate* d = p->Delegate();
        // The pointer is parked over no button, so no hover look or tool tip alters the captured
        // image.
        QCursor::setPos(p->window()->mapToGlobal(QPoint(2, 2))); // the pointer over no button
        Kit::Settle();

        const QImage shot = vp->grab().toImage();
        QSet<QString> texts;
        QSet<QByteArray> drawn;
        for (int i = 0; i < 12; ++i) {
            const QString label = c.labels[i];
            const QRect cell = list->visualRect(p->List()->index(i));
            const QRect button = d->ButtonRect(cell);
            EXPECT_TRUE(cell.contains(button)) << i;
            EXPECT_LE(cell.right(), vp->width()) << "no button reaches out of the list";
            const TEpisodeDelegate::TLabelLook look = TEpisodeDelegate::LabelLook(label, d->LabelRoom());
            EXPECT_LE(QFontMetrics(look.Font).horizontalAdvance(look.Text), d->LabelRoom()) << i;
            // Shrinking stops at MinLabelPixels; past that point the text is shortened instead.
            EXPECT_GE(look.Font.pixelSize(), TEpisodeDelegate::MinLabelPixels) << i;
            if (c.whole) {
                EXPECT_EQ(look.Text, label);
            } else {
                // A long label keeps its first character and its last two. "...Episodes.012" ends
                // in "12", and those end digits tell the twelve buttons apart.
                EXPECT_TRUE(look.Text.contains(U("…"))) << look.Text.toStdString();
                EXPECT_EQ(look.Text.front(), label.front()) << look.Text.toStdString();
                EXPECT_TRUE(look.Text.endsWith(label.right(2))) << look.Text.toStdString();
            }
            texts << look.Text;
            // As painted (the first button is pressed and drawn in other colours).
            if (i > 0) {
                const QImage face = shot.copy(button);
                // The raw bytes of each button's face go into a set, so two identical faces would
                // collapse into one entry.
                drawn << QByteArray(reinterpret_cast<const char*>(face.constBits()), face.sizeInBytes());
            }
        }
        EXPECT_EQ(texts.size(), 12) << "twelve labels, twelve different texts";
        // Eleven different faces means no two unpressed buttons look alike once painted.
        EXPECT_EQ(drawn.size(), 11) << "the eleven buttons not pressed, painted: each looks different";

        // The pointer rests on the seventh button: its whole caption comes up.
        const QRect seventh = d->ButtonRect(list->visualRect(p->List()->index(6)));
        QWindow* win = p->window()->windowHandle();
        const QPoint at = vp->mapTo(p->window(), seventh.center());
        QToolTip::hideText();
        QCursor::setPos(p->window()->mapToGlobal(at));
        // Moving from one pixel to the left onto the centre gives the window a real move event at
        // that spot, which is what raises the tool tip.
        QTest::mouseMove(win, at - QPoint(1, 0));
        QTest::mouseMove(win, at);
        EXPECT_TRUE(TestEnv::WaitUntil([] { return QToolTip::isVisible(); }, 5000));
        // The tip shows the whole caption, even where the button shows it shortened.
        EXPECT_EQ(QToolTip::text(), c.labels[6]);
        QToolTip::hideText();
    }
}
