// Pictures of the TV series and series pages, for looking at them on a real display:
// each of the whole screen with ImageMagick's "import", saved when TARVEX_SHOTS_DIR names
// a folder (under Xvfb with the xcb platform); the checks run always.
#include "GroupPageKit.h"
#include "StoreHolder.h"

#include "frmItemView_Series.h"
#include "frmItemView_TV.h"
#include "frmVqCheckBox.h"
#include "uGroupItems.h"
#include "uMultiLang.h"
#include "uProSettings.h"

#include <gtest/gtest.h>

#include <optional>

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QProcess>
#include <QToolButton>

using ScreensTest::Shot;

TEST(GroupPageShots, TheTVAndSeriesPagesAndThePickerInBothLanguages)
{
    const QString dir = ScreensTest::ShotsDir();
    InBothLanguages([&](const QString& l) {
        {
            ShotsPageKit k;
            GroupKit::AddTVSeries(k.f.companion.library, 24, {2, 5, 6});
            ASSERT_TRUE(k.f.Start());
            auto* p = k.Open<TItemView_TVFrame>("TVLE01");
            ASSERT_TRUE(GroupKit::WaitLoads(p, 1));
            Shot(dir, "tv-" + l + "-1-list");
            GroupKit::ClickRow(p, 2);
            ASSERT_TRUE(k.WaitPlaying());
            ASSERT_TRUE(GroupKit::WaitClickReports(p, 1));
            QCursor::setPos(p->Pane()->mapToGlobal(QPoint(300, 120)));
            Shot(dir, "tv-" + l + "-2-third-playing", 1500);
            p->Pane()->actPlayBtn->trigger();
            // (The store outlives the first language's round.)
            if (!k.f.Store()->ExistsMovieRecord("ATVLE04"))
                GroupKit::StoreEpisode(k.f, "TVLE04", gWorkOfflineDataPath + "G-TV-L/ATVLE04/EP04.mp4");
            p->Pane()->btnDownload->click();
            ASSERT_TRUE(VqCheckBoxFrame);
            VqCheckBoxFrame->ToggleCheckItem(1);
            VqCheckBoxFrame->ToggleCheckItem(7);
            Shot(dir, "tv-" + l + "-3-picker");
        }
        {
            ShotsPageKit k;
            GroupKit::AddSeries(k.f.companion.library, {"2001", "2003", "2007", "2011"});
            ASSERT_TRUE(k.f.Start());
            auto* p = k.Open<TItemView_SeriesFrame>("SRM1");
            ASSERT_TRUE(GroupKit::WaitLoads(p, 1));
            TestEnv::WaitUntil([&] { return p->PostersDone() >= 4; }, 10000);
            Shot(dir, "series-" + l + "-1-list");
            p->SelectSeriesItem(1);
            Shot(dir, "series-" + l + "-2-second-selected");
        }
    });
}

// Picked episodes being stored (the page's loading layer, while another writer holds the
// store for a few seconds), then the toast that counts the new and the restarted ones.
TEST(GroupPageShots, PicksBeingStoredAndTheToastThatCountsThem)
{
    const QString dir = ScreensTest::ShotsDir();
    InBothLanguages([&](const QString& l) {
        ShotsPageKit k;
        GroupKit::AddTVSeries(k.f.companion.library, 24);
        ASSERT_TRUE(k.f.Start());
        TItemViewFrame::OpenDownloadPage = nullptr; // the toast shows over the page
        auto* p = k.Open<TItemView_TVFrame>("TVLE01");
        ASSERT_TRUE(GroupKit::WaitLoads(p, 1));
        // Two were picked before and stopped.
        for (int j : {1, 2}) {
            const QString pid = QStringLiteral("TVLE%1").arg(j + 1, 2, 10, QChar('0'));
            const QJsonObject item = k.f.companion.library.Find(pid).value_or(QJsonObject());
            const TMovieRecord rec = TGroupItems::EpisodeRecord(p->Data().SourceJson, Json::Compact(item), j);
            TMovieRecord there;
            if (!k.f.Store()->GetMovieRecord(rec.PID, there)) k.f.Store()->InsertMovieRecord(rec);
        }
        GroupKit::ClickInWindow(p->Pane()->btnDownload);
        ASSERT_TRUE(VqCheckBoxFrame);
        GroupKit::ClickInWindow(VqCheckBoxFrame->btnSelectAll);
        std::optional<TStoreHolder> holder(std::in_place, WorkOfflineDB, 4000);
        const int done = p->PicksDone();
        GroupKit::ClickInWindow(VqCheckBoxFrame->btnOK);
        Shot(dir, "tv-" + l + "-4-storing-picks", 300);
        holder.reset();
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return p->PicksDone() > done; }, 20000));
        Shot(dir, "tv-" + l + "-5-picks-toast", 300);
        for (int j = 0; j < 24; ++j)
            k.f.Store()->DeleteMovieRecord_Downloaded(QStringLiteral("ATVLE%1").arg(j + 1, 2, 10, QChar('0')), true);
        // Three new ones alone: the toast names no restarted ones.
        QTest::qWait(6000); // the last toast has gone
        GroupKit::ClickInWindow(p->Pane()->btnDownload);
        for (int j : {0, 1, 2}) GroupKit::ClickListRow(VqCheckBoxFrame->lstBox, j);
        GroupKit::ClickInWindow(VqCheckBoxFrame->btnOK);
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return p->PicksDone() > done + 1; }, 20000));
        Shot(dir, "tv-" + l + "-6-picks-toast-added-only", 300);
        for (int j = 0; j < 3; ++j)
            k.f.Store()->DeleteMovieRecord_Downloaded(QStringLiteral("ATVLE%1").arg(j + 1, 2, 10, QChar('0')), true);
    });
}

// Long and direction-controlled episode labels, a language switch on an open page, the
// picker of 150 episodes reopened after it was scrolled to its end, and the offline list
// of twelve downloaded episodes.
TEST(GroupPageShots, LabelsALanguageSwitchTheReopenedPickerAndTheOfflineOrder)
{
    const QString dir = ScreensTest::ShotsDir();
    InBothLanguages([&](const QString& l) {
        ShotsPageKit k;
        QStringList labels = {U("\u202Eevil"), "EP00001", U("第100集"), U("\u2066第2集\u2069"), "S01E12", "150"};
        for (int i = labels.size() + 1; i <= 150; ++i) labels << QString::number(i);
        GroupKit::AddTVSeries(k.f.companion.library, 150, {2, 5}, labels);
        ASSERT_TRUE(k.f.Start());
        auto* p = k.Open<TItemView_TVFrame>("TVLE01");
        ASSERT_TRUE(GroupKit::WaitLoads(p, 1));
        GroupKit::ClickListRow(p->lstPlayList, 2);
        Shot(dir, "tv-" + l + "-4-labels");
        // A switch while the page is open (the window's texts are translated with it, as
        // the program's windows are).
        SetFormsProvider([&] { return QList<QObject*>{&k.host}; });
        SetAppLanguage(l == "en" ? alSimplified : alEnglish);
        Shot(dir, "tv-" + l + "-5-switched");
        SetAppLanguage(l == "en" ? alEnglish : alSimplified);
        SetFormsProvider({});

        GroupKit::ClickInWindow(p->Pane()->btnDownload);
        ASSERT_TRUE(VqCheckBoxFrame);
        VqCheckBoxFrame->lstBox->scrollToBottom();
        Shot(dir, "tv-" + l + "-6-picker-end");
        GroupKit::ClickInWindow(VqCheckBoxFrame->btnCancel);
        GroupKit::ClickInWindow(p->Pane()->btnDownload);
        Shot(dir, "tv-" + l + "-7-picker-reopened");
        GroupKit::ClickInWindow(VqCheckBoxFrame->btnCancel);
        k.page->Finish(TFrameAniType::None);
        ASSERT_TRUE(Kit::WaitFor([&] { return k.page.isNull(); }, 10000));

        for (int i = 1; i <= 12; ++i) {
            const QString pid = QStringLiteral("TVLE%1").arg(i, 2, 10, QChar('0'));
            if (!k.f.Store()->ExistsMovieRecord("A" + pid))
                GroupKit::StoreEpisode(k.f, pid, gWorkOfflineDataPath + "G-TV-L/A" + pid + "/ep.mp4", QString::number(i));
        }
        OfflineMode = true;
        TMovieListBoxItemDataRec group = k.f.Record("TVLE01");
        group.GroupCaption = "G-TV-L";
        auto* offline = k.Open<TItemView_TVFrame>(group);
        ASSERT_TRUE(GroupKit::WaitLoads(offline, 1));
        GroupKit::ClickListRow(offline->lstPlayList, 1);
        Shot(dir, "tv-" + l + "-8-offline-second", 1500);
    });
}

// The picker of a TV series of 10,000 episodes with a few downloaded, at its first tiles
// and at its end.
TEST(GroupPageShots, ThePickerOfTenThousandEpisodes)
{
    const QString dir = ScreensTest::ShotsDir();
    InBothLanguages([&](const QString& l) {
        ShotsPageKit k;
        GroupKit::AddTVSeries(k.f.companion.library, 10000);
        ASSERT_TRUE(k.f.Start());
        for (const char* pid : {"TVLE03", "TVLE09", "TVLE9998"})
            if (!k.f.Store()->DownloadedMovie(QStringLiteral("A") + pid))
                GroupKit::StoreEpisode(k.f, pid, gWorkOfflineDataPath + "G-TV-L/A" + pid + "/ep.mp4");
        auto* p = k.Open<TItemView_TVFrame>("TVLE01");
        ASSERT_TRUE(GroupKit::WaitLoads(p, 1, 60000));
        GroupKit::ClickInWindow(p->Pane()->btnDownload);
        ASSERT_TRUE(VqCheckBoxFrame);
        GroupKit::ClickListRow(VqCheckBoxFrame->lstBox, 1);
        Shot(dir, "tv-" + l + "-9-picker-10000");
        GroupKit::ClickListRow(VqCheckBoxFrame->lstBox, 9996);
        Shot(dir, "tv-" + l + "-10-picker-10000-end");
        GroupKit::ClickInWindow(VqCheckBoxFrame->btnCancel);
    });
}

// A series movie chosen while its poster is still on its way, once the poster came.
TEST(GroupPageShots, ASeriesMovieChosenBeforeItsPosterCame)
{
    const QString dir = ScreensTest::ShotsDir();
    InBothLanguages([&](const QString& l) {
        ShotsPageKit k;
        GroupKit::AddSeries(k.f.companion.library, {"2001", "2003", "2007", "2011"});
        ASSERT_TRUE(k.f.Start());
        k.f.companion.server.SetMediaFault("/posters/SRM3/poster.jpg", {fake::FaultKind::Slow, 0, "", "", 0, 1500});
        auto* p = k.Open<TItemView_SeriesFrame>("SRM1");
        ASSERT_TRUE(GroupKit::WaitLoads(p, 1));
        TestEnv::WaitUntil([&] { return p->PostersDone() >= 2; }, 10000);
        const QRect cell = p->lstPlayList->visualRect(p->List()->index(2));
        GroupKit::ClickInWindow(p->lstPlayList->viewport(), cell.topLeft() + QPoint(30, 30));
        Shot(dir, "series-" + l + "-3-chosen-before-poster", 100);
        TestEnv::WaitUntil([&] { return p->PostersDone() >= 4; }, 10000);
        Shot(dir, "series-" + l + "-4-poster-came");
    });
}

// The TV page and its picker when the server names the episodes "EP01" … "EP12".
TEST(GroupPageShots, EpisodeCaptionsOfTheServerOnTheTVPageAndThePicker)
{
    const QString dir = ScreensTest::ShotsDir();
    QStringList labels;
    for (int i = 1; i <= 12; ++i) labels << QStringLiteral("EP%1").arg(i, 2, 10, QChar('0'));
    InBothLanguages([&](const QString& l) {
        ShotsPageKit k;
        GroupKit::AddTVSeries(k.f.companion.library, 12, {2, 5}, labels);
        ASSERT_TRUE(k.f.Start());
        auto* p = k.Open<TItemView_TVFrame>("TVLE01");
        ASSERT_TRUE(GroupKit::WaitLoads(p, 1));
        Shot(dir, "tv-ep-" + l + "-1-list");
        p->Pane()->btnDownload->click();
        ASSERT_TRUE(VqCheckBoxFrame);
        VqCheckBoxFrame->ToggleCheckItem(3);
        Shot(dir, "tv-ep-" + l + "-2-picker");
    });
}
