// A group's item array as the TV series and series pages read it, the texts of their
// headings and titles, the records a download of picked entries stores, and the play
// list's rows.
#include "TestEnv.h"

#include "uGroupItems.h"
#include "uGroupListModel.h"
#include "uJsonHelper.h"
#include "uMultiLang.h"
#include "uVqCheckBoxModel.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSignalSpy>

namespace {

// Builds one array element for index i: Clicked is true for even i, Love only for i == 3, and Size
// exceeds 2^53, so a value passed through a double would not compare equal later.
QJsonObject Element(int i, const QString& sub = QString(), const QString& year = QStringLiteral("2001"))
{
    const QString pid = QStringLiteral("E%1").arg(i);
    QJsonObject file{{"AID", "A" + pid},     {"FileName", "D:\\TV\\" + pid + ".mkv"},
                     {"StoreSite", "D:"},    {"Clicked", i % 2 == 0},
                     {"GroupID", "G-1"},     {"GroupKind", 1},
                     {"SubCaptionByGroup", sub}, {"Love", i == 3},
                     {"Size", 9007199254740993LL}};
    QJsonObject web{{"title", U("第%1部").arg(i)}, {"year", year}, {"original_title", ""}};
    return QJsonObject{{"PID", pid},          {"AID", "A" + pid},        {"PosterURL", "/posters/" + pid + ".jpg"},
                       {"GroupCaption", U("组 \"一\"")}, {"Quality", 3},  {"VideoFormat", "H264 " + pid},
                       {"AudioFormat", "AAC"}, {"Labels", U("标签") + pid}, {"WebData", web},
                       {"FileData", file}};
}

// Serialises the elements as compact JSON text, the form Parse takes.
QString Array(const QList<QJsonObject>& items)
{
    QJsonArray a;
    for (const QJsonObject& o : items) a.append(o);
    return Json::Compact(QJsonValue(a));
}

QJsonObject Obj(const QString& text)
{
    return Json::ParseObject(text);
}

} // namespace

TEST(GroupItems, EpisodesAreLabelledByTheirCaptionOrTheirPosition)
{
    QList<QJsonObject> items;
    // Element 4 alone carries the caption "SP".
    for (int i = 0; i < 12; ++i) items << Element(i, i == 4 ? QStringLiteral("SP") : QString());
    const auto entries = TGroupItems::Parse(Array(items), "http://h:1", false);
    ASSERT_EQ(entries.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(entries[size_t(i)].Index, i);
        // The label is the caption when set, else the position plus one: entry 0 gives "1", entry
        // 4 "SP", entry 11 "12".
        EXPECT_EQ(entries[size_t(i)].Label, i == 4 ? QString("SP") : QString::number(i + 1));
        EXPECT_EQ(entries[size_t(i)].AID, QStringLiteral("AE%1").arg(i));
        EXPECT_EQ(entries[size_t(i)].Clicked, i % 2 == 0);
    }
    EXPECT_EQ(entries[3].FileName, "D:\\TV\\E3.mkv");
    EXPECT_EQ(entries[3].StoreSite, "D:");
    // FileJson holds the element's FileData object as text.
    EXPECT_EQ(Obj(entries[3].FileJson), items[3].value("FileData").toObject());
}

TEST(GroupItems, TextsThatAreNoArrayGiveNoEntriesAndOtherElementsAreLeftOut)
{
    // Only a JSON array yields entries; an object, broken text or an empty array all give none.
    for (const char* text : {"", "{}", "not json", "[1,2", "{\"Data\":[]}", "[]"})
        EXPECT_TRUE(TGroupItems::Parse(QString::fromUtf8(text), "", false).empty()) << text;
    // Three non-object elements precede the object, so it keeps array position 3 while its Index,
    // counted over kept entries, is 0 and its label "1".
    const QString mixed = "[1, \"x\", null, " + Json::Compact(Element(7)) + "]";
    const auto entries = TGroupItems::Parse(mixed, "", false);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Index, 0);
    EXPECT_EQ(entries[0].Position, 3) << "its place in the array";
    EXPECT_EQ(entries[0].Label, "1");
    // The episode picker's tile of it, as the picker reads the array itself.
    const std::vector<TVqElement> tiles = TVqCheckBoxModel::Elements(mixed);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].Tag, entries[0].Position);
    EXPECT_EQ(tiles[0].AID, entries[0].AID);
    EXPECT_EQ(tiles[0].Json, entries[0].ItemJson);
}

TEST(GroupItems, ASeriesEntryRecordIsFilledFromItsElement)
{
    // The lower-case "year" is removed and a blank "Year" added; the caption still comes out
    // empty.
    QJsonObject noYear = Element(2, "", "");
    QJsonObject web = noYear.value("WebData").toObject();
    web.remove("year");
    web.insert("Year", "  ");
    noYear.insert("WebData", web);
    // " 2003 " is passed as the year to show it is trimmed.
    const auto entries = TGroupItems::Parse(Array({Element(3, "", " 2003 "), noYear}), "http://h:1", false);
    ASSERT_EQ(entries.size(), 2u);
    const TMovieListBoxItemDataRec& r = entries[0].Rec;
    EXPECT_EQ(entries[0].Caption, "2003") << "the year, trimmed";
    EXPECT_EQ(entries[1].Caption, "") << "no year: an empty caption";
    EXPECT_EQ(r.PID, "E3");
    EXPECT_EQ(r.AID, "AE3");
    EXPECT_EQ(r.PosterURL, "http://h:1/posters/E3.jpg");
    EXPECT_EQ(r.Title, U("第3部"));
    EXPECT_EQ(r.GroupCaption, U("组 \"一\""));
    EXPECT_EQ(r.Labels, U("标签E3"));
    EXPECT_EQ(r.VideoFormat, "H264 E3");
    EXPECT_EQ(r.AudioFormat, "AAC");
    // Quality 3 in the element maps to qt1080, and GroupKind 1 to gkSeries.
    EXPECT_EQ(r.Quality, qt1080);
    EXPECT_TRUE(r.Love);
    // Element 3 is odd, so Clicked is false, while Love is true only for index 3.
    EXPECT_FALSE(r.Clicked);
    EXPECT_EQ(r.GroupKind, gkSeries);
    EXPECT_EQ(Obj(r.FileJsonData), Element(3).value("FileData").toObject());
    EXPECT_EQ(Obj(r.SourceJson).value("PID").toString(), "E3") << "the whole element";
    EXPECT_TRUE(r.OfflineData.DownloadedFileName.isEmpty());

    // Offline the records carry the download facts.
    QJsonObject stored = Element(5);
    stored.insert("DownloadedData", QJsonObject{{"FileName", "/d/E5/E5.mkv"}, {"FileSize", 12345}, {"Done", true},
                                                {"Sub", "/d/E5/a.srt"}});
    // With the third argument true, the element's DownloadedData fills OfflineData; the online
    // parse above leaves it empty.
    const auto offline = TGroupItems::Parse(Array({stored}), "", true);
    ASSERT_EQ(offline.size(), 1u);
    EXPECT_EQ(offline[0].Rec.OfflineData.DownloadedFileName, "/d/E5/E5.mkv");
    EXPECT_EQ(offline[0].Rec.OfflineData.DownloadedFileSize, 12345);
    EXPECT_TRUE(offline[0].Rec.OfflineData.DownloadedDone);
    EXPECT_EQ(offline[0].Rec.OfflineData.DownloadedSub, "/d/E5/a.srt");
}

TEST(GroupItems, HeadingsAndTitlesInEveryLanguage)
{
    struct Case {
        TAppLanguage lang;
        const char* tvHeading;
        const char* seriesHeading;
        const char* tvTitle;
        const char* tvPosition;
        const char* seriesTitle;
    };
    const Case cases[] = {
        {alSimplified, "播放列表(12)", "播放列表 (3)", "三体(剧集)", "三体 (剧集: 3 / 12 集)", "三体 (系列: 2001)"},
        {alEnglish, "Playlist (12)", "Playlist (3)", "三体 (TV Series)", "三体 (Episodes: 3 / 12)", "三体 (Series: 2001)"},
    };
    for (const Case& c : cases) {
        // The language is global state; it is set back to simplified after the loop so later tests
        // see the default.
        SetAppLanguage(c.lang);
        EXPECT_EQ(TGroupItems::PlaylistTitle(true, 12), U(c.tvHeading));
        EXPECT_EQ(TGroupItems::PlaylistTitle(false, 3), U(c.seriesHeading));
        EXPECT_EQ(TGroupItems::TVTitle(U("三体")), U(c.tvTitle));
        EXPECT_EQ(TGroupItems::TVTitle(U("三体"), 3, 12), U(c.tvPosition));
        EXPECT_EQ(TGroupItems::SeriesTitle(U("三体"), "2001"), U(c.seriesTitle));
    }
    SetAppLanguage(alSimplified);
    // A caption holding "%%" comes out unchanged, so the caption is not treated as a format, and a
    // total of 0 is accepted.
    EXPECT_EQ(TGroupItems::TVTitle(U("100%%"), 1, 0), U("100%% (剧集: 1 / 0 集)")) << "a caption is no format";
}

TEST(GroupItems, APickedEpisodeIsStoredOnTheGroupsRecordWithItsOwnFileAndPosition)
{
    QJsonObject group = Element(0);
    group.insert("PosterURL", "/posters/G-1/poster.jpg");
    // The lower-case "fileData" twin carries a different AID; the expectations show the record's
    // id comes from the episode's FileData instead.
    group.insert("fileData", QJsonObject{{"AID", "stale twin"}}); // a member in another letter case
    const QString groupJson = Json::Compact(group);
    for (int j : {1, 4}) {
        const QJsonObject e = Element(j + 10);
        // The third argument is the episode's position; SubCaptionByGroup becomes position plus
        // one, so j = 4 gives "5".
        const TMovieRecord rec = TGroupItems::EpisodeRecord(groupJson, Json::Compact(e), j);
        // PID is the episode file's AID, e.g. "AE14" for j = 4, and GroupCaption the group's
        // GroupID.
        EXPECT_EQ(rec.PID, QStringLiteral("AE%1").arg(j + 10)) << "the file's id";
        EXPECT_EQ(rec.GroupCaption, "G-1") << "the group's id";
        EXPECT_EQ(rec.FileData.SubCaptionByGroup, QString::number(j + 1));
        EXPECT_EQ(rec.FileData.FileName, e.value("FileData").toObject().value("FileName").toString());
        // The 64-bit size survives the round trip through JSON text.
        EXPECT_EQ(rec.FileData.Size, 9007199254740993LL);
        EXPECT_EQ(rec.WebData.title, U("第%1部").arg(j + 10));
        // The rest is the group record's.
        EXPECT_EQ(rec.PosterURL, "/posters/G-1/poster.jpg");
        EXPECT_EQ(rec.VideoFormat, "H264 E0");
    }
    // A page without a record of its own still stores the episode.
    const TMovieRecord bare = TGroupItems::EpisodeRecord("", Json::Compact(Element(3)), 0);
    EXPECT_EQ(bare.PID, "AE3");
    EXPECT_EQ(bare.FileData.SubCaptionByGroup, "1");
}

TEST(GroupItems, APickedSeriesMovieKeepsItsWholeRecordBeforeAndAfterASelection)
{
    const QJsonObject group = Element(0);
    const QJsonObject selected = Element(1); // the series page after a poster click
    const QJsonObject picked = Element(2);
    // The group element, a selected element and an empty page all give the same record, so these
    // fields come only from the picked element.
    const QString pages[] = {Json::Compact(group), Json::Compact(selected), QString()};
    for (const QString& page : pages) {
        const TMovieRecord rec = TGroupItems::SeriesRecord(page, Json::Compact(picked));
        EXPECT_EQ(rec.PID, "AE2") << page.left(20).toStdString();
        EXPECT_EQ(rec.GroupCaption, "G-1");
        // Unlike Parse, no host is prefixed here; the poster path stays as the server sent it.
        EXPECT_EQ(rec.PosterURL, "/posters/E2.jpg") << "the server's relative poster path";
        EXPECT_EQ(rec.VideoFormat, "H264 E2") << "never a skeleton";
        EXPECT_EQ(rec.Labels, U("标签E2"));
        EXPECT_EQ(rec.Quality, 3);
        EXPECT_EQ(rec.FileData.FileName, "D:\\TV\\E2.mkv");
        EXPECT_EQ(rec.FileData.SubCaptionByGroup, "") << "a series writes no caption within the group";
        EXPECT_EQ(rec.WebData.year, "2001");
    }
}

TEST(GroupListModel, OneRowIsPressedAndMarksChangeRowByRow)
{
    QList<QJsonObject> items;
    for (int i = 0; i < 4; ++i) items << Element(i);
    TGroupListModel m;
    QSignalSpy changed(&m, &TGroupListModel::dataChanged);
    // SetEntries presses row 0, as the next check shows.
    m.SetEntries(TGroupItems::Parse(Array(items), "", false));
    ASSERT_EQ(m.rowCount(), 4);
    EXPECT_EQ(m.Pressed(), 0) << "the first starts pressed";
    m.SetPressed(2);
    EXPECT_EQ(m.Pressed(), 2);
    EXPECT_FALSE(m.index(0).data(TGroupListModel::PressedRole).toBool());
    EXPECT_TRUE(m.index(2).data(TGroupListModel::PressedRole).toBool());
    // A row outside the model is ignored and the pressed row stays 2.
    m.SetPressed(9);
    EXPECT_EQ(m.Pressed(), 2) << "no such row";
    // RowOf looks rows up by the file's AID and returns -1 when none matches.
    EXPECT_EQ(m.RowOf("AE3"), 3);
    EXPECT_EQ(m.RowOf("nope"), -1);

    // The spy is cleared so only signals from SetClicked are counted.
    changed.clear();
    // One dataChanged is emitted for that row alone, and the entry's record is updated as well;
    // setting the same value again emits nothing.
    m.SetClicked(1, true);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_TRUE(m.index(1).data(TGroupListModel::ClickedRole).toBool());
    EXPECT_TRUE(m.Entry(1)->Rec.Clicked);
    m.SetClicked(1, true);
    EXPECT_EQ(changed.size(), 1) << "nothing changed";

    QImage poster(4, 5, QImage::Format_RGB32);
    poster.fill(Qt::red);
    // SetPoster keeps both the image for display and the file name in the entry's record.
    m.SetPoster(3, poster, "/images/AE3/E3.jpg");
    EXPECT_EQ(m.Poster(3).pixel(0, 0), QColor(Qt::red).rgb());
    EXPECT_EQ(m.Entry(3)->Rec.PosterFileName, "/images/AE3/E3.jpg");
    // Clear empties the rows and resets the pressed row to -1.
    m.Clear();
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.Pressed(), -1);
}
