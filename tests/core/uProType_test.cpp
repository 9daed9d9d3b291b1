// Shared records, their JSON form, the folders and the download-task map.
#include "uProType.h"

#include "TestEnv.h"
#include "uQLog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

// The exact text ToJSON writes for a default record: two-space indent, keys in the order the
// writer emits them rather than sorted, three nested objects, and every default written out as an
// empty string, 0 or false. Comparing the whole text pins key order, spacing and nesting at once,
// so any reordering in the writer fails both tests that use it.
const char* const kEmptyJson = R"({
  "VideoFormat": "",
  "AudioFormat": "",
  "PID": "",
  "AID": "",
  "MemoText": "",
  "PosterKind": 0,
  "PosterURL": "",
  "GroupCaption": "",
  "Quality": 0,
  "SHA1": "",
  "Labels": "",
  "WebData": {
    "genres": "",
    "alt": "",
    "images_medium": "",
    "directors": "",
    "images_large": "",
    "original_title": "",
    "ID": "",
    "summary": "",
    "title": "",
    "countries": "",
    "year": "",
    "casts": "",
    "rating_douban": ""
  },
  "FileData": {
    "AddTime": "",
    "ext": "",
    "AID": "",
    "FileModifyTime": "",
    "GroupID": "",
    "GroupKind": 0,
    "OrderIndexByGroup": 0,
    "Duration": 0,
    "Clicked": false,
    "FileExists": false,
    "Caption": "",
    "PrivatePwd": "",
    "StoreSite": "",
    "SubCaptionByGroup": "",
    "Skip": false,
    "Size": 0,
    "Love": false,
    "FileName": ""
  },
  "DownloadedData": {
    "FileName": "",
    "FileSize": 0,
    "Done": false,
    "Sub": ""
  }
})";

// Every field that reaches JSON gets a value that differs from its default. The texts carry
// characters JSON must escape (quote, backslash, CR/LF, tab) and non-ASCII text. The two sizes lie
// above 32 bits (5000000000, and 4294967297 = 2^32 + 1), so a reader or writer that narrows them
// to 32 bits would give a different number.
TMovieRecord FullRecord()
{
    TMovieRecord r;
    r.VideoFormat = "H.264 \"High\"";
    r.AudioFormat = "AAC\\5.1";
    r.PID = "pid-1";
    r.AID = "aid-1";
    r.MemoText = "备注\r\n第二行";
    r.PosterKind = 2;
    r.PosterURL = "posters/电影.jpg";
    r.GroupCaption = "三部曲";
    // Written as its ordinal: the expected text below shows "Quality": 3.
    r.Quality = qt1080;
    r.SHA1 = "da39a3ee";
    r.Labels = "动作,科幻";
    r.WebData.genres = "剧情";
    r.WebData.alt = "http://example.invalid/subject/1";
    r.WebData.images_medium = "m.jpg";
    r.WebData.directors = "某导演";
    r.WebData.images_large = "l.jpg";
    r.WebData.original_title = "Original \"Title\"";
    r.WebData.ID = "1";
    r.WebData.summary = "a \\ b \" c / 中文\ttab";
    r.WebData.title = "标题";
    r.WebData.countries = "中国";
    r.WebData.year = "2001";
    r.WebData.casts = "甲 乙";
    r.WebData.rating_douban = "8.5";
    r.FileData.AddTime = "2024-01-02T03:04:05";
    r.FileData.ext = ".mkv";
    r.FileData.AID = "f-aid";
    r.FileData.FileModifyTime = "2024-01-02 03:04:05";
    r.FileData.GroupID = "g1";
    // Written as its ordinal: the expected text below shows "GroupKind": 1.
    r.FileData.GroupKind = gkSeries;
    r.FileData.OrderIndexByGroup = 3;
    r.FileData.Duration = 7200;
    r.FileData.Clicked = true;
    r.FileData.FileExists = true;
    r.FileData.Caption = "cap";
    r.FileData.PrivatePwd = "1234";
    r.FileData.StoreSite = "site";
    r.FileData.SubCaptionByGroup = "第3部";
    r.FileData.Skip = true;
    r.FileData.Size = 5000000000LL;
    r.FileData.Love = true;
    r.FileData.FileName = "电影.mkv";
    r.DownloadedData.FileName = "/tmp/x/电影.mkv";
    r.DownloadedData.FileSize = 4294967297LL;
    r.DownloadedData.Done = true;
    r.DownloadedData.Sub = "/tmp/x/a.srt";
    return r;
}

} // namespace

TEST(MovieRecord, EmptyRecordWritesEveryKeyInOrder)
{
    // Default values are written like any other, so no key is left out for being empty, zero or
    // false.
    EXPECT_EQ(TMovieRecord().ToJSON(), QString::fromUtf8(kEmptyJson));
}

TEST(MovieRecord, FullRecordExactText)
{
    // Only the quote, the backslash and control characters are escaped here: "/" stays bare, the
    // tab becomes \t, CR/LF become \r\n, and non-ASCII text stays as raw UTF-8.
    const QString expected = QString::fromUtf8(R"({
  "VideoFormat": "H.264 \"High\"",
  "AudioFormat": "AAC\\5.1",
  "PID": "pid-1",
  "AID": "aid-1",
  "MemoText": "备注\r\n第二行",
  "PosterKind": 2,
  "PosterURL": "posters/电影.jpg",
  "GroupCaption": "三部曲",
  "Quality": 3,
  "SHA1": "da39a3ee",
  "Labels": "动作,科幻",
  "WebData": {
    "genres": "剧情",
    "alt": "http://example.invalid/subject/1",
    "images_medium": "m.jpg",
    "directors": "某导演",
    "images_large": "l.jpg",
    "original_title": "Original \"Title\"",
    "ID": "1",
    "summary": "a \\ b \" c / 中文\ttab",
    "title": "标题",
    "countries": "中国",
    "year": "2001",
    "casts": "甲 乙",
    "rating_douban": "8.5"
  },
  "FileData": {
    "AddTime": "2024-01-02T03:04:05",
    "ext": ".mkv",
    "AID": "f-aid",
    "FileModifyTime": "2024-01-02 03:04:05",
    "GroupID": "g1",
    "GroupKind": 1,
    "OrderIndexByGroup": 3,
    "Duration": 7200,
    "Clicked": true,
    "FileExists": true,
    "Caption": "cap",
    "PrivatePwd": "1234",
    "StoreSite": "site",
    "SubCaptionByGroup": "第3部",
    "Skip": true,
    "Size": 5000000000,
    "Love": true,
    "FileName": "电影.mkv"
  },
  "DownloadedData": {
    "FileName": "/tmp/x/电影.mkv",
    "FileSize": 4294967297,
    "Done": true,
    "Sub": "/tmp/x/a.srt"
  }
})");
    EXPECT_EQ(FullRecord().ToJSON(), expected);
}

TEST(MovieRecord, ProgressFieldsAreNeverWritten)
{
    // The progress and task fields are set on purpose: none of them is a JSON key, so the text
    // must equal the one for an empty record.
    TMovieRecord r;
    r.SpeedText = "1 MB/s";
    r.TimeRemainingText = "00:01:00";
    r.ProgressValue = 50;
    r.TotalSize = 10;
    r.DownloadedSize = 5;
    r.TaskID = 7;
    r.Status = 3;
    r.ErrorMsg = "err";
    EXPECT_EQ(r.ToJSON(), QString::fromUtf8(kEmptyJson));
}

TEST(MovieRecord, RoundTripKeepsEveryField)
{
    const TMovieRecord r = FullRecord();
    // The text is kept so that a failure prints what was written.
    const QString text = r.ToJSON();
    const TMovieRecord back = TMovieRecord::FromJSON(text);
    EXPECT_TRUE(back.SameData(r)) << text.toStdString();
    EXPECT_EQ(back.FileData.Size, 5000000000LL);
    EXPECT_EQ(back.DownloadedData.FileSize, 4294967297LL);
    // The compact form reads the same.
    const QString compact = Json::Compact(Json::ParseObject(text));
    EXPECT_FALSE(compact.contains('\n'));
    EXPECT_TRUE(TMovieRecord::FromJSON(compact).SameData(r));
    // And writing it again gives the same text.
    EXPECT_EQ(back.ToJSON(), text);
}

TEST(MovieRecord, FromJsonTable)
{
    // One row per input: whether TryFromJSON reports success, and the three fields read back. A
    // failed parse leaves the record at its defaults, as the "not json" and "array" rows show.
    struct Case {
        const char* name;
        const char* text;
        bool parses;
        QString pid;
        qint32 quality;
        qint64 size;
    } cases[] = {
        {"empty text", "", true, "", 0, 0},
        {"empty object", "{}", true, "", 0, 0},
        {"extra keys", R"({"PID":"p","Extra":{"a":1},"Quality":3,"Other":[1]})", true, "p", 3, 0},
        {"no nested objects", R"({"PID":"p2","FileData":{"Size":3000000000}})", true, "p2", 0, 3000000000LL},
        {"keys in other case", R"({"pid":"p3","quality":2,"filedata":{"size":7}})", true, "p3", 2, 7},
        {"not json", "garbage", false, "", 0, 0},
        {"array", "[1,2]", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        TMovieRecord r;
        // Empty text and "{}" count as successes with all defaults; only text that is not a JSON
        // object ("garbage", an array) returns false.
        EXPECT_EQ(TMovieRecord::TryFromJSON(QString::fromUtf8(c.text), r), c.parses) << c.name;
        EXPECT_EQ(r.PID, c.pid) << c.name;
        EXPECT_EQ(r.Quality, c.quality) << c.name;
        EXPECT_EQ(r.FileData.Size, c.size) << c.name;
        // No input sets DownloadedData, so it stays equal to a fresh TDownloadedDataRec in every
        // row, failed ones included.
        EXPECT_TRUE(r.DownloadedData == TDownloadedDataRec()) << c.name;
        // FromJSON returns the same record that TryFromJSON left in its out parameter, including
        // on failure, when both are all defaults.
        EXPECT_TRUE(TMovieRecord::FromJSON(QString::fromUtf8(c.text)).SameData(r)) << c.name;
    }
}

TEST(MovieRecord, QualityTablesAndOutOfRangeOrdinals)
{
    // Each row gives an ordinal and the caption and colour expected for it. Ordinals outside the
    // enum (7 and -1) fall back to the qtUnknown caption, and qtError, qtUnknown and those
    // ordinals all share one colour.
    struct Case {
        qint64 ordinal;
        const char* caption;
        quint32 color;
    } cases[] = {
        {qtLow, "qtLow", 0xFF63656A}, {qt480, "480P", 0xFF3498DB},       {qt720, "720P", 0xFFE67E22},
        {qt1080, "1080P", 0xFF9B59B6}, {qtHigh, "4K", 0xFFE74C3C},        {qtError, "qtError", 0x0000FF00},
        {qtUnknown, "qtUnknown", 0x0000FF00}, {7, "qtUnknown", 0x0000FF00}, {-1, "qtUnknown", 0x0000FF00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VideoQualityCaption(c.ordinal), QString::fromLatin1(c.caption)) << c.ordinal;
        EXPECT_EQ(VideoQualityColor(c.ordinal), c.color) << c.ordinal;
    }
    // The top byte of qtError's colour is zero, unlike the badges of the five real qualities.
    EXPECT_EQ(VideoQualityColor(qtError) >> 24, 0u); // invisible badge
}

TEST(AppPaths, FreshStartCreatesTheTreeOwnerOnly)
{
    // Every path is built from the documents folder plus "TarvexClient/". DataPath ends in a
    // slash, so the file names are appended directly; the folder variables have no trailing slash,
    // except gWorkOfflineDataPath.
    InitAppPaths();
    const QString docs = TestEnv::DocumentsDir();
    EXPECT_EQ(DataPath, docs + "/TarvexClient/");
    EXPECT_EQ(ImagesDir, DataPath + "Images");
    EXPECT_EQ(TempDir, DataPath + "Temp");
    EXPECT_EQ(gSubtitleDir, DataPath + "Subtitles");
    EXPECT_EQ(gWorkOfflineDataPath, DataPath + "WorkOfflineData/");
    EXPECT_EQ(BufferFile, DataPath + "buffer.json");
    EXPECT_EQ(BufferGroupsFile, DataPath + "buffer_groups.json");
    EXPECT_EQ(OfflineBufferFile, DataPath + "offline_buffer.json");
    EXPECT_EQ(OfflineBufferGroupsFile, DataPath + "offline_buffer_groups.json");
    EXPECT_EQ(WorkOfflineDB, DataPath + "WorkOffline.db");
    // Beside the executable: named, never created.
    EXPECT_TRUE(AppPath.endsWith('/'));
    // The program-side folder is the runtime folder with "/bin" changed to "/tests-bin" and a
    // slash added; InitAppPaths only names AppImagesDir and never creates it.
    EXPECT_EQ(AppPath, QStringLiteral(TARVEX_RUNTIME_DIR).replace("/bin", "/tests-bin") + "/");
    EXPECT_EQ(AppImagesDir, AppPath + "Images");
    EXPECT_EQ(SubCfgFile, AppPath + "sub.cfg");
    EXPECT_FALSE(QFileInfo::exists(AppImagesDir));
    // Each of the five data folders must exist as a directory with no read bit for group or others
    // and no execute bit for others.
    for (const QString& d : {DataPath, ImagesDir, TempDir, gSubtitleDir, gWorkOfflineDataPath}) {
        QFileInfo fi(d);
        EXPECT_TRUE(fi.isDir()) << d.toStdString();
        EXPECT_EQ(fi.permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther), 0) << d.toStdString();
    }
}

TEST(AppPaths, SecondStartCreatesAndLogsNothing)
{
    const QString log = TestEnv::MakeTempDir("log") + "/t.log";
    SetupLogFile(log);
    InitAppPaths();
    // The second call meets folders that already exist, and that must not count as a failure: the
    // log gets no warning.
    InitAppPaths();
    EXPECT_FALSE(TestEnv::ReadFile(log).contains("[WARN]"));
}

TEST(AppPaths, AFileInTheWayOfAFolderWarnsOnceAndStartGoesOn)
{
    const QString data = TestEnv::DocumentsDir() + "/TarvexClient";
    // The data folder is made beforehand so that the file below can sit where the Subtitles folder
    // belongs.
    QDir().mkpath(data);
    ASSERT_TRUE(TestEnv::WriteFile(data + "/Subtitles", "x"));
    const QString log = TestEnv::MakeTempDir("log") + "/t.log";
    SetupLogFile(log);
    InitAppPaths();
    const QByteArray text = TestEnv::ReadFile(log);
    // Exactly one warning names the folder that could not be made; the folders after it are still
    // created, and the variable keeps its path.
    EXPECT_EQ(text.count("[WARN]:ForceDirectories gSubtitleDir Failure"), 1);
    EXPECT_FALSE(text.contains("gWorkOfflineDataPath"));
    EXPECT_EQ(gSubtitleDir, DataPath + "Subtitles");
    EXPECT_TRUE(QFileInfo(gWorkOfflineDataPath).isDir());
}

TEST(DownloadTaskMap, KeepsFirstInsertionOrderAndReplacesInPlace)
{
    // The map keeps keys in the order they were first added. AddOrSet on a key that is already
    // present replaces the record where it stands, so "B" stays first with its new TaskID 3.
    TDownloadTaskMap map;
    TMovieRecord b;
    b.PID = "B";
    b.TaskID = 1;
    TMovieRecord a;
    a.PID = "A";
    a.TaskID = 2;
    map.AddOrSet("B", b);
    map.AddOrSet("A", a);
    b.TaskID = 3;
    map.AddOrSet("B", b);
    auto pairs = map.Pairs();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, "B");
    EXPECT_EQ(pairs[0].second.TaskID, 3);
    EXPECT_EQ(pairs[1].first, "A");

    TMovieRecord found;
    EXPECT_TRUE(map.FindFirst([](const TMovieRecord& r) { return r.TaskID == 2; }, found));
    EXPECT_EQ(found.PID, "A");
    // Remove reports whether the key was there, so the second call returns false.
    EXPECT_TRUE(map.Remove("B"));
    EXPECT_FALSE(map.Remove("B"));
    TMovieRecord c;
    c.PID = "C";
    // A key added after a removal goes to the end: the order becomes A, C.
    map.AddOrSet("C", c);
    pairs = map.Pairs();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, "A");
    EXPECT_EQ(pairs[1].first, "C");
    EXPECT_TRUE(map.TryGetValue("C", found));
    EXPECT_FALSE(map.ContainsKey("B"));
    EXPECT_EQ(map.Count(), 2);
}

TEST(DownloadTaskMap, ConcurrentWritersAndWalkers)
{
    TDownloadTaskMap map;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&map, t] {
            for (int i = 0; i < 500; ++i) {
                TMovieRecord r;
                r.PID = QString("%1-%2").arg(t).arg(i % 50);
                r.TaskID = i;
                map.AddOrSet(r.PID, r);
                if (i % 7 == 0) map.Remove(r.PID);
                for (const auto& p : map.Pairs()) ASSERT_EQ(p.first, p.second.PID);
            }
        });
    for (auto& th : threads) th.join();
    // After all threads are joined, each key in the final snapshot must still be found by
    // ContainsKey.
    for (const auto& p : map.Pairs()) EXPECT_TRUE(map.ContainsKey(p.first));
}

// The look-up by task id follows every way a record's id changes: it finds the record by
// its id of now and never by an id it had before, among thousands of records.
TEST(DownloadTaskMap, TaskIdsAreFoundAsTheyAreNow)
{
    TDownloadTaskMap map;
    // Odd i gets TaskID i and even i gets 0, so 2500 records share id 0 and every odd id belongs
    // to exactly one record.
    for (int i = 0; i < 5000; ++i) {
        TMovieRecord r;
        r.PID = QStringLiteral("P%1").arg(i);
        r.TaskID = i % 2 ? i : 0;
        map.AddOrSet(r.PID, r);
    }
    TMovieRecord found;
    auto idOf = [&](qint32 id) { return map.FindByTaskID(id, found) ? found.PID : QStringLiteral("none"); };
    EXPECT_EQ(idOf(4999), "P4999");
    // Among the 2500 records with id 0, the lookup returns the earliest one added, P0.
    EXPECT_EQ(idOf(0), "P0") << "id 0: the first record without a task";

    // Update changes the record in place; the lookup must stop finding P4999 under 4999 and find
    // it under 20001 at once.
    EXPECT_TRUE(map.Update("P4999", [](TMovieRecord& x) { x.TaskID = 20001; }));
    EXPECT_EQ(idOf(4999), "none");
    EXPECT_EQ(idOf(20001), "P4999");
    EXPECT_TRUE(map.UpdateByTaskID(20001, [](TMovieRecord& x) { x.TaskID = 20002; }));
    EXPECT_EQ(idOf(20001), "none");
    EXPECT_EQ(idOf(20002), "P4999");
    TMovieRecord replaced;
    replaced.PID = "P4999";
    replaced.TaskID = 20003;
    // Replacing the whole record through AddOrSet also moves the lookup from 20002 to 20003.
    map.AddOrSet("P4999", replaced);
    EXPECT_EQ(idOf(20002), "none");
    EXPECT_EQ(idOf(20003), "P4999");
    // The optional out pointer receives the record as it stands after the change, here with Status
    // 4.
    EXPECT_TRUE(map.UpdateByTaskID(20003, [](TMovieRecord& x) { x.Status = 4; }, &found));
    EXPECT_EQ(found.Status, 4);

    EXPECT_TRUE(map.Remove("P4999"));
    EXPECT_EQ(idOf(20003), "none");
    // Removing P1 must not disturb the lookups of the records added after it, such as P3.
    EXPECT_TRUE(map.Remove("P1"));
    EXPECT_EQ(idOf(1), "none");
    EXPECT_EQ(idOf(3), "P3") << "the records after a removed one";
    map.Clear();
    EXPECT_EQ(idOf(3), "none");
}

TEST(DownloadTaskMap, UpdatesChangeOnlyTheirFieldsAndStopAtARemovedRecord)
{
    TDownloadTaskMap map;
    TMovieRecord r;
    r.PID = "P";
    // TaskID 7 is the id that UpdateByTaskID addresses below.
    r.TaskID = 7;
    map.AddOrSet("P", r);
    // The token is a shared flag tied to the entry for "P"; it reads false while that entry is in
    // the map.
    const TDownloadTaskToken token = map.Token("P");
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->load());

    // Two writers of different fields, each from its own older copy: both changes stay.
    TMovieRecord after;
    // Update runs the lambda on the stored record itself, so this writer sets SpeedText and the
    // next one sets Status without either undoing the other.
    EXPECT_TRUE(map.Update("P", [](TMovieRecord& x) { x.SpeedText = "1.00 KB/s"; }, &after, token));
    EXPECT_EQ(after.SpeedText, "1.00 KB/s");
    EXPECT_TRUE(map.UpdateByTaskID(7, [](TMovieRecord& x) { x.Status = 2; }, &after));
    EXPECT_EQ(after.SpeedText, "1.00 KB/s");
    ASSERT_TRUE(map.FindByTaskID(7, after));
    EXPECT_EQ(after.Status, 2);
    EXPECT_EQ(after.SpeedText, "1.00 KB/s");
    EXPECT_FALSE(map.FindByTaskID(8, after));
    // An unknown task id or key makes the update return false and run nothing.
    EXPECT_FALSE(map.UpdateByTaskID(8, [](TMovieRecord& x) { x.Status = 5; }));
    EXPECT_FALSE(map.Update("Q", [](TMovieRecord& x) { x.Status = 5; }));

    // Removed: the flag is set and nothing is written back, also once the key is back.
    EXPECT_TRUE(map.Remove("P"));
    // Remove sets the flag of the removed entry; Token then gives nothing for the missing key.
    EXPECT_TRUE(token->load());
    EXPECT_FALSE(map.Token("P"));
    EXPECT_FALSE(map.Update("P", [](TMovieRecord& x) { x.Status = 5; }, nullptr, token));
    map.AddOrSet("P", r);
    // Once the key is back, the old token is still set, so an update that carries it is refused,
    // even though a record "P" exists again.
    EXPECT_FALSE(map.Update("P", [](TMovieRecord& x) { x.Status = 5; }, nullptr, token));
    const TDownloadTaskToken fresh = map.Token("P");
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, token);
    EXPECT_TRUE(map.Update("P", [](TMovieRecord& x) { x.Status = 5; }, &after, fresh));
    EXPECT_EQ(after.Status, 5);
    // Replacing a record keeps its flag; clearing the map sets every flag.
    map.AddOrSet("P", r);
    // AddOrSet on a present key keeps the entry's flag, so the token is the same one.
    EXPECT_EQ(map.Token("P"), fresh);
    map.Clear();
    EXPECT_TRUE(fresh->load());
}
