// The offline store on a real database file copied from the template that the build makes.
#include "uSQLiteManager.h"

#include "uMainThread.h"
#include "uUIHooks.h"

#include "DiskFullTestUtil.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Readable test failures for texts and lists of texts.
namespace {

// The template store that the build puts in the runtime folder; each test copies it rather than
// opening it.
QString TemplatePath() { return QStringLiteral(TARVEX_RUNTIME_DIR "/WorkOffline.db"); }

// A record with the fields an insert needs: an AddTime in ISO form (an empty one makes the insert
// fail, as a later test shows), a FileModifyTime with a space separator, a title and a file name
// derived from the PID.
TMovieRecord MakeRecord(const QString& pid, const QString& title = QString())
{
    TMovieRecord r;
    r.PID = pid;
    r.AID = QStringLiteral("A-") + pid;
    r.WebData.title = title.isEmpty() ? QStringLiteral("Title ") + pid : title;
    r.FileData.FileName = QStringLiteral("/lib/") + pid + QStringLiteral(".mkv");
    r.FileData.AddTime = QStringLiteral("2024-03-01T08:09:10");
    r.FileData.FileModifyTime = QStringLiteral("2024-02-01 07:00:00");
    return r;
}

// Records a failure when the text is not a JSON array, and still returns, giving an empty array in
// that case.
QJsonArray ParseList(const QString& text)
{
    bool ok = false;
    const QJsonValue v = Json::Parse(text.toUtf8(), &ok);
    EXPECT_TRUE(ok && v.isArray()) << text.toStdString();
    return v.toArray();
}

// The PIDs of the listed rows in the order the list gives them, which is how the ordering tests
// compare.
QStringList PIDsOf(const QString& listText)
{
    QStringList pids;
    for (const QJsonValue& v : ParseList(listText)) pids << Json::Str(v.toObject(), u"PID");
    return pids;
}

class StoreTest : public ::testing::Test {
protected:
    // Each test starts from a fresh copy of the template at the store's own path.
    void SetUp() override
    {
        InitAppPaths();
        ASSERT_TRUE(QFileInfo::exists(TemplatePath())) << "template store missing: " << TemplatePath().toStdString();
        QFile::remove(WorkOfflineDB);
        ASSERT_TRUE(QFile::copy(TemplatePath(), WorkOfflineDB));
        // Group and others get read access on purpose, so the permission check in the first test
        // shows that the store narrows it itself.
        QFile::setPermissions(WorkOfflineDB, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadGroup | QFileDevice::ReadOther);
        store = std::make_unique<TSQLiteDBManager>(WorkOfflineDB);
    }
    // The store is destroyed before the next SetUp removes its file.
    void TearDown() override { store.reset(); }

    // A file that exists on disk, standing for a downloaded video.
    QString MakeFile(const QString& name)
    {
        const QString path = TestEnv::MakeTempDir(QStringLiteral("dl")) + QLatin1Char('/') + name;
        EXPECT_TRUE(TestEnv::WriteFile(path, "video"));
        return path;
    }

    // Writes only the download facts through UpdateMovieRecord_Downloaded: size 5, a subtitle path
    // built from the PID, and done=false for a paused or queued download.
    void MarkDone(const QString& pid, const QString& fileName, bool done = true)
    {
        TMovieRecord r;
        r.PID = pid;
        r.DownloadedData.FileName = fileName;
        r.DownloadedData.FileSize = 5;
        r.DownloadedData.Done = done;
        r.DownloadedData.Sub = QStringLiteral("/subs/") + pid + QStringLiteral(".srt");
        store->UpdateMovieRecord_Downloaded(r);
    }

    std::unique_ptr<TSQLiteDBManager> store;
};

// ---------------------------------------------------------------- template

// The template keeps the plain journal (it may lie in a read-only folder); the store
// turns its own copy to the write-ahead log.
TEST_F(StoreTest, TemplateDeclaresTheColumnsTheStoreReadsAndTheStoreOpensItsCopyInWalMode)
{
    // Reads the journal mode through a read-only connection of its own, so the check cannot change
    // the mode it reads.
    auto journalMode = [](const QString& file) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
        const QString mode = sqlite3_step(st) == SQLITE_ROW
                                 ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))
                                 : QString();
        sqlite3_finalize(st);
        sqlite3_close(db);
        return mode;
    };
    EXPECT_EQ(journalMode(TemplatePath()), "delete");
    // The first operation opens the store's connection; only after it is the copy expected in WAL
    // mode, while the template stays "delete".
    EXPECT_EQ(store->GetDownloadCount(), 0);
    EXPECT_EQ(journalMode(WorkOfflineDB), "wal");

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(WorkOfflineDB).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "select name from pragma_table_info('Movies')", -1, &st, nullptr), SQLITE_OK);
    QStringList columns;
    while (sqlite3_step(st) == SQLITE_ROW) columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);

    // The columns in table order, as the template declares them.
    EXPECT_EQ(columns.join(','),
              "PID,AID,VideoFormat,AudioFormat,title,original_title,genres,directors,casts,countries,year,"
              "rating_douban,summary,FileName,Size,Duration,StoreSite,AddTime,FileModifyTime,PosterKind,PosterURL,"
              "Quality,SHA1,Clicked,FileExists,Love,Skip,MemoText,GroupCaption,Labels,PrivatePwd,GroupID,GroupKind,"
              "OrderIndexByGroup,SubCaptionByGroup,ext,FileData_AID,DownloadedFileSize,DownloadedFileName,"
              "DownloadedDone,DownloadedSub,DownloadedFlag");
    // The store keeps passcodes: its file is readable by its owner only.
    EXPECT_EQ(QFileInfo(WorkOfflineDB).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(store->ConnectionDefName().startsWith("SQLitePool_"));
    // The name is "SQLitePool_" (11 characters) followed by 14 more.
    EXPECT_EQ(store->ConnectionDefName().size(), 11 + 14);
}

// ---------------------------------------------------------------- reading and writing

TEST_F(StoreTest, EmptyTableGivesNothing)
{
    // An empty table is listed as "[]", not as an empty string.
    EXPECT_EQ(store->GetDownloadList(QString(), QString()), "[]");
    EXPECT_EQ(store->GetDownloadCount(), 0);
    EXPECT_FALSE(store->ExistsMovieRecord("p1"));
    EXPECT_FALSE(store->DownloadedMovie("p1"));
    TMovieRecord r;
    r.PID = "junk";
    // A failed look-up clears the out record: the "junk" PID does not survive.
    EXPECT_FALSE(store->GetMovieRecord("p1", r));
    EXPECT_TRUE(r.PID.isEmpty());
}

TEST_F(StoreTest, InsertedRecordIsListedWithEveryStoredFieldAndEmptyDownloadFacts)
{
    TMovieRecord in;
    in.PID = "pid-1";
    in.AID = "aid-1";
    in.VideoFormat = "HEVC";
    in.AudioFormat = "AAC";
    in.MemoText = "备注 \"quoted\" \\ back";
    in.PosterKind = 2;
    in.PosterURL = "/posters/1.jpg";
    in.GroupCaption = "权力的游戏";
    in.Quality = 3;
    in.SHA1 = "da39a3ee";
    in.Labels = "a,b";
    // Some WebData texts (alt, images, ID) have no column, so the row returns them empty.
    in.WebData = {"剧情", "alt-not-stored", "im-not-stored", "导演", "il-not-stored", "Original", "id-not-stored",
                  "简介\n第二行", "标题", "中国", "2024", "8.5", "演员"};
    // The stored AddTime loses the T, the fraction and the Z: it reads back as "2024-03-01
    // 08:09:10".
    in.FileData.AddTime = "2024-03-01T08:09:10.250Z";
    in.FileData.ext = ".mkv";
    in.FileData.AID = "faid";
    in.FileData.FileModifyTime = "2023-12-31 23:59:59";
    in.FileData.GroupID = "g1";
    in.FileData.GroupKind = 1;
    in.FileData.OrderIndexByGroup = 7;
    in.FileData.Duration = 5400;
    in.FileData.Clicked = true;
    in.FileData.FileExists = true;
    in.FileData.Caption = "caption-not-stored";
    in.FileData.PrivatePwd = "p'q";
    in.FileData.StoreSite = "site";
    in.FileData.SubCaptionByGroup = "S01E02";
    in.FileData.Skip = true;
    in.FileData.Size = 5'000'000'000LL;
    in.FileData.Love = true;
    in.FileData.FileName = "/lib/电影 1.mkv";
    // An insert stores none of the download facts; they come back as a fresh TDownloadedDataRec.
    in.DownloadedData = {99, "/not/stored/by/insert", true, "/sub"};
    store->InsertMovieRecord(in);

    TMovieRecord expected = in;
    expected.WebData.alt.clear();
    expected.WebData.images_medium.clear();
    expected.WebData.images_large.clear();
    expected.WebData.ID.clear();
    expected.FileData.Caption.clear();
    expected.FileData.AddTime = "2024-03-01 08:09:10";
    expected.FileData.FileModifyTime = "2023-12-31 23:59:59";
    expected.DownloadedData = TDownloadedDataRec();

    const QString list = store->GetDownloadList(" DownloadedFlag=0 ", QString());
    // Each row is listed in its ToJsonOut form, compact, inside brackets.
    EXPECT_EQ(list, "[" + expected.ToJsonOut().ToString(false) + "]");
    EXPECT_EQ(store->GetDownloadCount(), 1);

    TMovieRecord back;
    ASSERT_TRUE(store->GetMovieRecord("pid-1", back));
    EXPECT_TRUE(back.SameData(expected));

    // Queued but not downloaded: the check removes the row.
    EXPECT_FALSE(store->ExistsMovieRecord("pid-1"));
    EXPECT_FALSE(store->GetMovieRecord("pid-1", back));
    EXPECT_EQ(store->GetDownloadCount(), 0);
}

TEST_F(StoreTest, FailedInsertRaisesItsTextAndLeavesNothingBehind)
{
    store->InsertMovieRecord(MakeRecord("dup"));
    struct Case {
        const char* name;
        TMovieRecord rec;
        QString message;
    };
    TMovieRecord noAdd = MakeRecord("a");
    noAdd.FileData.AddTime.clear();
    TMovieRecord badDate = MakeRecord("b");
    badDate.FileData.FileModifyTime = "2024-3-1T08:09:10";
    TMovieRecord badTime = MakeRecord("c");
    badTime.FileData.AddTime = "2024-03-01T8:09:10";
    TMovieRecord impossible = MakeRecord("d");
    impossible.FileData.AddTime = "2024-02-30T08:09:10";
    // Each message is the insert prefix, the cause and an error code of eight hex digits. The date
    // and time failures carry code zero, and a second row with the same PID trips the UNIQUE
    // constraint on Movies.PID.
    const std::vector<Case> cases = {
        {"empty add time", noAdd, "插入失败: Invalid ISO 8601 format (错误代码: 00000000)"},
        {"short date", badDate, "插入失败: Date format error (错误代码: 00000000)"},
        {"short time", badTime, "插入失败: Time format error (错误代码: 00000000)"},
        {"impossible date", impossible, "插入失败: Invalid argument to date encode (错误代码: 00000000)"},
        {"same PID twice", MakeRecord("dup"), "插入失败: UNIQUE constraint failed: Movies.PID (错误代码: 00000813)"},
    };
    for (const Case& c : cases) {
        try {
            store->InsertMovieRecord(c.rec);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ESQLiteDBError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.name;
            // what() returns the same text as Message(), in UTF-8.
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message) << c.name;
        }
    }
    // Only the first "dup" row is there: every failed insert left nothing, and every connection
    // went back to the pool.
    EXPECT_EQ(PIDsOf(store->GetDownloadList(QString(), QString())), QStringList{"dup"});
    EXPECT_EQ(store->ConnectionsInUse(), 0);

    // Nothing was left locked: a writer on a second connection gets in at once.
    TSQLiteConnection* a = store->GetConnection();
    TSQLiteConnection* b = store->GetConnection();
    sqlite3_busy_timeout(b->Handle(), 0);
    EXPECT_EQ(sqlite3_exec(b->Handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    store->ReleaseConnection(b);
    store->ReleaseConnection(a);
}

TEST_F(StoreTest, DownloadedAndExistsFollowTheDoneFlagAndTheFile)
{
    const QString file = MakeFile("movie.mkv");
    store->InsertMovieRecord(MakeRecord("m1"));
    MarkDone("m1", file);
    // DownloadedMovie needs the done flag and a file that exists; ExistsMovieRecord answers the
    // same for a finished row.
    EXPECT_TRUE(store->DownloadedMovie("m1"));
    EXPECT_TRUE(store->ExistsMovieRecord("m1"));

    TMovieRecord r;
    ASSERT_TRUE(store->GetMovieRecord("m1", r));
    EXPECT_EQ(r.DownloadedData.FileName, file);
    EXPECT_EQ(r.DownloadedData.FileSize, 5);
    EXPECT_TRUE(r.DownloadedData.Done);
    EXPECT_EQ(r.DownloadedData.Sub, "/subs/m1.srt");

    ASSERT_TRUE(QFile::remove(file));
    EXPECT_FALSE(store->DownloadedMovie("m1"));
    // DownloadedMovie only reads: after the file is removed it returns false, but the row is still
    // there.
    EXPECT_TRUE(store->GetMovieRecord("m1", r)) << "DownloadedMovie deletes nothing";
    EXPECT_FALSE(store->ExistsMovieRecord("m1"));
    EXPECT_FALSE(store->GetMovieRecord("m1", r)) << "ExistsMovieRecord removes the stale row";

    // A done row without a file name counts as present; a paused one does not.
    store->InsertMovieRecord(MakeRecord("m2"));
    // An empty file name skips the file check, so a done row counts as downloaded.
    MarkDone("m2", QString());
    EXPECT_TRUE(store->DownloadedMovie("m2"));
    EXPECT_TRUE(store->ExistsMovieRecord("m2"));

    store->InsertMovieRecord(MakeRecord("m3"));
    // A row that is not done counts as absent even when its file exists, and ExistsMovieRecord
    // deletes it.
    MarkDone("m3", MakeFile("part.mkv"), false);
    EXPECT_FALSE(store->DownloadedMovie("m3"));
    EXPECT_FALSE(store->ExistsMovieRecord("m3"));
    EXPECT_FALSE(store->GetMovieRecord("m3", r));

    // An update for an id without a row changes nothing and raises nothing.
    MarkDone("nobody", file);
    // m1 and m3 were deleted by ExistsMovieRecord; m2 is the only row left.
    EXPECT_EQ(PIDsOf(store->GetDownloadList(QString(), QString())), QStringList{"m2"});
}

// Picks added in one go: a row that is queued or stopped stays as it is (a hidden one is
// listed again), a finished download with its file changes nothing, one whose file is
// gone starts afresh, and a stop or a failure midway leaves the store as it was.
TEST_F(StoreTest, AddDownloadRecordsKeepsQueuedRowsAndReplacesOnlyAVanishedDownload)
{
    using O = TSQLiteDBManager::TAddOutcome;
    // Four rows set up in the four states the batch meets: QUEUED not done, HIDDEN taken off the
    // download page, DONE finished with its file, GONE finished with a file that does not exist.
    for (const char* pid : {"QUEUED", "HIDDEN", "DONE", "GONE"}) store->InsertMovieRecord(MakeRecord(pid));
    MarkDone("QUEUED", "/dl/QUEUED.mkv", false);
    store->DeleteMovieRecord_Downloaded("HIDDEN", false);
    MarkDone("DONE", MakeFile("DONE.mkv"));
    MarkDone("GONE", "/dl/no-such-file.mkv");

    struct Case {
        const char* pid;
        O outcome;
        const char* fileAfter; // the row's downloaded file afterwards
    };
    // One row per outcome. The kept rows keep their download facts. GONE is deleted and inserted
    // afresh with an empty file, and a null fileAfter skips the file check for DONE.
    const Case cases[] = {
        {"NEW", O::Added, ""},
        {"QUEUED", O::Kept, "/dl/QUEUED.mkv"},
        {"HIDDEN", O::Kept, ""},
        {"DONE", O::Downloaded, nullptr},
        {"GONE", O::Added, ""},
    };
    std::vector<TMovieRecord> records;
    for (const Case& c : cases) records.push_back(MakeRecord(c.pid, QStringLiteral("picked ") + c.pid));
    std::vector<O> outcomes;
    ASSERT_TRUE(store->AddDownloadRecords(records, outcomes));
    ASSERT_EQ(outcomes.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.pid);
        EXPECT_EQ(outcomes[i], c.outcome);
        TMovieRecord row;
        ASSERT_TRUE(store->GetMovieRecord(c.pid, row));
        if (c.fileAfter) {
            EXPECT_EQ(row.DownloadedData.FileName, QString::fromUtf8(c.fileAfter));
        }
        // Only new rows take the picked record's texts.
        EXPECT_EQ(row.WebData.title.startsWith("picked"), c.outcome == O::Added);
    }
    // GONE was deleted and inserted again, so its ROWID now comes after NEW and it is listed last;
    // HIDDEN is back on the page.
    EXPECT_EQ(PIDsOf(store->GetDownloadList(QString(), QString())),
              (QStringList{"QUEUED", "HIDDEN", "DONE", "NEW", "GONE"}));

    // Stopped before the third record, or failing on it: nothing of the batch stays.
    std::vector<TMovieRecord> batch{MakeRecord("B1"), MakeRecord("B2"), MakeRecord("B3")};
    int asked = 0;
    // The callback is asked before each record and stops the batch on its third call:
    // AddDownloadRecords returns false and rolls back B1 and B2.
    EXPECT_FALSE(store->AddDownloadRecords(batch, outcomes, [&] { return ++asked == 3; }));
    // The third record now fails to insert, so the batch throws and is rolled back in the same
    // way.
    batch[2].FileData.AddTime.clear();
    EXPECT_THROW(store->AddDownloadRecords(batch, outcomes), ESQLiteDBError);
    for (const char* pid : {"B1", "B2", "B3"}) {
        TMovieRecord row;
        EXPECT_FALSE(store->GetMovieRecord(pid, row)) << pid;
    }
    EXPECT_EQ(store->ConnectionsInUse(), 0);
}

TEST_F(StoreTest, HiddenRowLeavesTheDownloadPageButStaysForOfflineMode)
{
    const QString file = MakeFile("h.mkv");
    for (const char* pid : {"h1", "h2"}) store->InsertMovieRecord(MakeRecord(pid));
    MarkDone("h1", file);
    // Passing false keeps the row and only takes it off the download page.
    store->DeleteMovieRecord_Downloaded("h1", false);

    EXPECT_EQ(PIDsOf(store->GetDownloadList(" DownloadedFlag=0 ", QString())), QStringList{"h2"});
    EXPECT_EQ(store->GetDownloadCount(), 1);
    TMovieRecord r;
    EXPECT_TRUE(store->GetMovieRecord("h1", r));
    EXPECT_TRUE(store->DownloadedMovie("h1"));
    // Offline-style conditions ignore that flag, so the hidden row is still found among finished
    // downloads.
    EXPECT_EQ(PIDsOf(store->GetDownloadList(" (DownloadedDone=1) and (PrivatePwd='')", QString())),
              QStringList{"h1"});

    // Passing true deletes the row itself.
    store->DeleteMovieRecord_Downloaded("h1", true);
    EXPECT_FALSE(store->GetMovieRecord("h1", r));
    EXPECT_EQ(PIDsOf(store->GetDownloadList(" 1=1 ", QString())), QStringList{"h2"});
}

TEST_F(StoreTest, OrderComesFirstAndInsertionOrderBreaksTies)
{
    // With no condition the page filter DownloadedFlag=0 is used, and ROWID asc always comes last,
    // so rows that tie keep the order they were inserted in.
    EXPECT_EQ(TSQLiteDBManager::DownloadListSQL(QString(), QString()),
              "select * from Movies where DownloadedFlag=0 order by ROWID asc");
    EXPECT_TRUE(TSQLiteDBManager::DownloadListSQL(" DownloadedFlag=0 ", "GroupKind desc")
                    .endsWith(" order by GroupKind desc,ROWID asc"));

    const int kinds[] = {0, 1, 0, 1};
    const char* subs[] = {"E02", "B", "E01", "A"};
    for (int i = 0; i < 4; ++i) {
        TMovieRecord r = MakeRecord(QString("o%1").arg(i));
        r.FileData.GroupKind = kinds[i];
        r.FileData.SubCaptionByGroup = subs[i];
        store->InsertMovieRecord(r);
    }
    // GroupKind desc puts kind 1 (o1, o3) before kind 0 (o0, o2); within each kind, ROWID keeps
    // insertion order.
    EXPECT_EQ(PIDsOf(store->GetDownloadList(QString(), "GroupKind desc")), QStringList({"o1", "o3", "o0", "o2"}));
    // Plain text order: "A" (o3) < "B" (o1) < "E01" (o2) < "E02" (o0).
    EXPECT_EQ(PIDsOf(store->GetDownloadList(QString(), "SubCaptionByGroup")), QStringList({"o3", "o1", "o2", "o0"}));
    // Names match in any case, with spaces around commas. Kind 0 gives o0 (E02) then o2 (E01)
    // under desc; kind 1 gives o1 (B) then o3 (A).
    EXPECT_EQ(PIDsOf(store->GetDownloadList(QString(), " groupkind ASC , subcaptionbygroup desc")),
              QStringList({"o0", "o2", "o1", "o3"}));

    // Anything but column names with a direction is refused before it reaches SQL.
    for (const char* bad : {"title; drop table Movies", "1", "GroupKind sideways", "(select 1)", "nosuchcolumn",
                            "GroupKind desc, ", "title collate nocase"}) {
        try {
            store->GetDownloadList(QString(), bad);
            ADD_FAILURE() << bad << ": accepted";
        } catch (const ESQLiteDBError& e) {
            EXPECT_TRUE(e.Message().startsWith("TSQLiteDBManager.GetDownloadList: invalid sort order")) << bad;
        }
    }
    // None of the refused orders ran: all four rows remain.
    EXPECT_EQ(store->GetDownloadCount(), 4);
}

// The picker's marks for a whole group in one query: the same answer as DownloadedMovie
// gives for each id, whatever the ids hold and however many they are.
TEST_F(StoreTest, DownloadedMoviesAnswersForAWholeGroupAsDownloadedMovieDoesForEach)
{
    struct Row {
        QString pid;
        enum { Present, Gone, NoName, NotDone, Hidden } state;
        bool downloaded;
    };
    // PIDs that carry quotes, LIKE wildcards, brackets, commas, spaces and non-ASCII text, plus
    // the empty PID, each marked with whether DownloadedMovie should report it.
    const std::vector<Row> rows = {
        {"present", Row::Present, true},     {"gone", Row::Gone, false},
        {"noname", Row::NoName, true},       {"paused", Row::NotDone, false},
        {"hidden", Row::Hidden, true},       {"a'b", Row::Present, true},
        {"x_y", Row::Present, true},         {"q\"\\\"] ,", Row::Present, true},
        {"剧集 01", Row::Present, true},      {"", Row::Present, true},
    };
    for (const Row& r : rows) {
        store->InsertMovieRecord(MakeRecord(r.pid));
        const QString file = MakeFile("v.mkv");
        MarkDone(r.pid, r.state == Row::NoName ? QString() : file, r.state != Row::NotDone);
        if (r.state == Row::Gone) {
            ASSERT_TRUE(QFile::remove(file));
        }
        if (r.state == Row::Hidden) store->DeleteMovieRecord_Downloaded(r.pid, false);
    }
    // The full list before the query, to show afterwards that the set query deletes nothing.
    const QString before = store->GetDownloadList(" 1=1 ", QString());

    // "xzy" must not match "x_y" through a wildcard and "A'B" must not match "a'b" through case;
    // "present" is asked twice and answered once.
    QStringList asked = {"unknown", "xzy", "A'B", "present", "present"};
    QSet<QString> expected;
    for (const Row& r : rows) {
        asked << r.pid;
        if (r.downloaded) expected.insert(r.pid);
    }
    const QSet<QString> got = store->DownloadedMovies(asked);
    EXPECT_EQ(got, expected);
    for (const QString& pid : asked)
        EXPECT_EQ(got.contains(pid), store->DownloadedMovie(pid)) << pid.toStdString();
    // "x%" is matched literally: no row has that PID.
    EXPECT_EQ(store->DownloadedMovies({"gone", "paused", "x%"}), QSet<QString>());
    EXPECT_EQ(store->DownloadedMovies({}), QSet<QString>());
    EXPECT_EQ(store->GetDownloadList(" 1=1 ", QString()), before) << "nothing is deleted";

    // Far more ids than SQLite takes as separate values.
    QStringList many;
    // 40000 ids that match nothing plus one that does; the answer must still hold only "present".
    for (int i = 0; i < 40000; ++i) many << QStringLiteral("EP%1").arg(i);
    many << "present";
    EXPECT_EQ(store->DownloadedMovies(many), QSet<QString>{"present"});
    EXPECT_EQ(store->ConnectionsInUse(), 0);
}

// ---------------------------------------------------------------- values from outside

TEST_F(StoreTest, IdsWithQuotesAndWildcardsAddressExactlyTheirOwnRow)
{
    // Quotes, LIKE wildcards, a backslash and SQL text as ids: each must reach exactly its own
    // row.
    const QStringList pids = {"a'b", "a%b", "a_b", "ab", "axb", "x' OR '1'='1", "a\\b", "\"a\""};
    const QString file = MakeFile("f.mkv");
    for (const QString& pid : pids) {
        store->InsertMovieRecord(MakeRecord(pid));
        MarkDone(pid, file);
    }
    for (const QString& pid : pids) {
        TMovieRecord r;
        ASSERT_TRUE(store->GetMovieRecord(pid, r)) << pid.toStdString();
        EXPECT_EQ(r.PID, pid);
        EXPECT_EQ(r.WebData.title, "Title " + pid);
        EXPECT_TRUE(store->DownloadedMovie(pid)) << pid.toStdString();
        EXPECT_TRUE(store->ExistsMovieRecord(pid)) << pid.toStdString();
    }
    TMovieRecord r;
    EXPECT_FALSE(store->GetMovieRecord("a", r));
    EXPECT_FALSE(store->DownloadedMovie("' OR 1=1 --"));

    // Only "a%b" is deleted, only the long quoted id is hidden, and only "a_b" becomes not done;
    // ab and axb stay as they were.
    store->DeleteMovieRecord_Downloaded("a%b", true);
    store->DeleteMovieRecord_Downloaded("x' OR '1'='1", false);
    MarkDone("a_b", QString(), false);
    QStringList left = pids;
    left.removeAll("a%b");
    EXPECT_EQ(PIDsOf(store->GetDownloadList(" 1=1 ", QString())), left);
    // The hidden row is still in the " 1=1 " list but not in the page count, hence the minus one.
    EXPECT_EQ(store->GetDownloadCount(), left.size() - 1);
    EXPECT_FALSE(store->DownloadedMovie("a_b"));
    EXPECT_TRUE(store->DownloadedMovie("axb"));
}

TEST_F(StoreTest, OfflineStyleQueriesBindSearchTextPasscodeAndGroupCaption)
{
    struct Row {
        const char* pid;
        const char* title;
        const char* fileName;
        const char* pwd;
        const char* group;
        const char* sub;
    };
    // Titles and file names hold quotes, percent signs, underscores and a backslash; p1 and p2
    // have passcodes that themselves contain a quote and a percent sign.
    const std::vector<Row> rows = {
        {"r1", "It's 100% real", "/v/r1.mkv", "", "", ""},
        {"r2", "Its 1000 real", "/v/r2.mkv", "", "", ""},
        {"r3", "100 percent", "/v/it's 100%.mkv", "", "", ""},
        {"r4", "50%_off", "/v/r4.mkv", "", "", ""},
        {"r5", "50x_off", "/v/r5.mkv", "", "", ""},
        {"r6", "50%xoff", "/v/r6.mkv", "", "", ""},
        {"r7", "back\\slash", "/v/r7.mkv", "", "", ""},
        {"p1", "private one", "/v/p1.mkv", "p'q", "", ""},
        {"p2", "private two", "/v/p2.mkv", "p%", "", ""},
        {"g2", "episode 2", "/v/g2.mkv", "", "Tom's \"Show\" 100%", "E02"},
        {"g1", "episode 1", "/v/g1.mkv", "", "Tom's \"Show\" 100%", "E01"},
        {"g3", "other show", "/v/g3.mkv", "", "Tom's Show", "E01"},
    };
    for (const Row& row : rows) {
        TMovieRecord r = MakeRecord(row.pid, QString::fromUtf8(row.title));
        r.FileData.FileName = row.fileName;
        r.FileData.PrivatePwd = row.pwd;
        r.GroupCaption = row.group;
        r.FileData.SubCaptionByGroup = row.sub;
        store->InsertMovieRecord(r);
        MarkDone(row.pid, QString());
    }

    // The passcode rows are left out of these searches by PrivatePwd=''.
    const QString base = " (DownloadedDone=1) and (PrivatePwd='')";
    const QString search = " and ((title like ? escape '\\') or (FileName like ? escape '\\')) ";
    struct Search {
        QString text;
        QStringList found;
    };
    // Each search text is made literal by LikeContains and bound twice, once for title and once
    // for FileName. "%" finds only rows that really hold a percent sign (r1, r3, r4, r6), "0%_"
    // only "50%_off", and "REAL" matches the lower-case titles because LIKE ignores ASCII case.
    const std::vector<Search> searches = {
        {"'s 100%", {"r1", "r3"}},
        {"100%", {"r1", "r3"}},
        {"%", {"r1", "r3", "r4", "r6"}},
        {"_", {"r4", "r5"}},
        {"0%_", {"r4"}},
        {"\\", {"r7"}},
        {"x' OR '1'='1", {}},
        {"REAL", {"r1", "r2"}},
    };
    for (const Search& s : searches) {
        const QString k = TSQLiteDBManager::LikeContains(s.text);
        EXPECT_EQ(PIDsOf(store->GetDownloadList(base + search, QString(), {k, k})), s.found) << s.text.toStdString();
    }

    const QString withPwd = " (DownloadedDone=1) and (PrivatePwd=?) ";
    // The passcode is bound, so "p'q" and "p%" each find their own row and the quoted condition
    // text finds none.
    EXPECT_EQ(PIDsOf(store->GetDownloadList(withPwd, QString(), {QString("p'q")})), QStringList{"p1"});
    EXPECT_EQ(PIDsOf(store->GetDownloadList(withPwd, QString(), {QString("p%")})), QStringList{"p2"});
    EXPECT_EQ(PIDsOf(store->GetDownloadList(withPwd, QString(), {QString("' or ''='")})), QStringList{});

    const QString group = " GroupCaption=? and DownloadedDone=1 ";
    // The group caption, quotes and percent sign included, is bound as one value;
    // SubCaptionByGroup puts g1 (E01) before g2 (E02).
    EXPECT_EQ(PIDsOf(store->GetDownloadList(group, "SubCaptionByGroup", {QString("Tom's \"Show\" 100%")})),
              QStringList({"g1", "g2"}));
    EXPECT_EQ(PIDsOf(store->GetDownloadList(group, "SubCaptionByGroup", {QString("Tom's Show")})),
              QStringList{"g3"});

    // The values must match the placeholders.
    for (const QVariantList& params : {QVariantList{}, QVariantList{1, 2}}) {
        try {
            store->GetDownloadList(withPwd, QString(), params);
            ADD_FAILURE() << "wrong number of values accepted";
        } catch (const ESQLiteDBError& e) {
            EXPECT_TRUE(e.Message().startsWith("TSQLiteDBManager.GetDownloadList: ")) << e.what();
        }
    }
    // A condition cannot carry a second statement.
    EXPECT_THROW(store->GetDownloadList(" 1=1 order by PID; delete from Movies; select 1 where 1", QString()),
                 ESQLiteDBError);
    // After every search, refused condition and failed call, all twelve rows are still there.
    EXPECT_EQ(store->GetDownloadCount(), int(rows.size()));
}

// ---------------------------------------------------------------- errors

TEST_F(StoreTest, EveryOperationRaisesItsOwnTextWhenTheTableIsMissing)
{
    const QString empty = TestEnv::MakeTempDir("db") + "/Empty.db";
    // An empty file opens as a database with no tables, so every operation fails on the missing
    // Movies table.
    ASSERT_TRUE(TestEnv::WriteFile(empty, QByteArray()));
    TSQLiteDBManager bad(empty);
    const QString cause = "no such table: Movies (错误代码: 00000001)";
    struct Case {
        QString prefix;
        std::function<void()> call;
    };
    TMovieRecord rec = MakeRecord("x");
    const std::vector<Case> cases = {
        {"插入失败: ", [&] { bad.InsertMovieRecord(rec); }},
        {"更新失败(UpdateMovieRecord_Downloaded): ", [&] { bad.UpdateMovieRecord_Downloaded(rec); }},
        {"删除失败(DeleteMovieRecord_Downloaded): ", [&] { bad.DeleteMovieRecord_Downloaded("x", true); }},
        {"删除失败(DeleteMovieRecord_Downloaded): ", [&] { bad.DeleteMovieRecord_Downloaded("x", false); }},
        {"TSQLiteDBManager.ExistsMovieRecord: ", [&] { bad.ExistsMovieRecord("x"); }},
        {"TSQLiteDBManager.DownloadedMovie: ", [&] { bad.DownloadedMovie("x"); }},
        {"TSQLiteDBManager.DownloadedMovies: ", [&] { bad.DownloadedMovies({"x"}); }},
        {"TSQLiteDBManager.GetDownloadCount: ", [&] { bad.GetDownloadCount(); }},
        {"TSQLiteDBManager.GetDownloadList: ", [&] { bad.GetDownloadList(QString(), QString()); }},
        // GetMovieRecord has no text of its own: the list's passes through.
        {"TSQLiteDBManager.GetDownloadList: ", [&] { bad.GetMovieRecord("x", rec); }},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.prefix.toStdString() << ": no error";
        } catch (const ESQLiteDBError& e) {
            // Each message is the operation's own prefix plus the same cause, and the code is
            // SQLITE_ERROR.
            EXPECT_EQ(e.Message(), c.prefix + cause);
            EXPECT_EQ(e.Code(), SQLITE_ERROR);
        }
    }
    // Every failing call handed its connection back.
    EXPECT_EQ(bad.ConnectionsInUse(), 0);

    // A store whose file is gone cannot open a connection.
    TSQLiteDBManager missing(TestEnv::MakeTempDir("db") + "/Missing.db");
    try {
        missing.GetDownloadCount();
        ADD_FAILURE() << "no error";
    } catch (const ESQLiteDBError& e) {
        // The store does not create the file when it opens it, so a missing file fails at open
        // time.
        EXPECT_EQ(e.Message(), "TSQLiteDBManager.GetDownloadCount: unable to open database file (错误代码: 0000000e)");
    }
    EXPECT_FALSE(QFileInfo::exists(missing.DBPath())) << "the store never creates its file";
}

TEST(ISO8601ToDateTime, ReadsBothSeparatorsAndTheFractionAndRefusesBadTexts)
{
    struct Good {
        const char* text;
        const char* value;
    };
    // Either T or a space separates date and time. The fraction is rounded to milliseconds but
    // held at 999 (".9999" gives .999, not the next second), ".2496" gives .250, a lone dot gives
    // zero, and a zone suffix is dropped without moving the time.
    for (const Good& g : std::vector<Good>{
             {"2024-03-01T08:09:10", "2024-03-01 08:09:10.000"},
             {"2024-03-01 08:09:10", "2024-03-01 08:09:10.000"},
             {"2024-03-01T08:09:10.250", "2024-03-01 08:09:10.250"},
             {"2024-03-01T08:09:10.25", "2024-03-01 08:09:10.250"},
             {"2024-03-01T08:09:10.2496", "2024-03-01 08:09:10.250"},
             {"2024-03-01T08:09:10.9999", "2024-03-01 08:09:10.999"},
             {"2024-03-01T08:09:10.", "2024-03-01 08:09:10.000"},
             {"2024-03-01T08:09:10+08:00", "2024-03-01 08:09:10.000"},
             {"2024-03-01T08:09:10.5Z", "2024-03-01 08:09:10.500"},
             {"2024-02-29T23:59:59", "2024-02-29 23:59:59.000"},
         }) {
        try {
            EXPECT_EQ(ISO8601ToDateTime(g.text).toString("yyyy-MM-dd HH:mm:ss.zzz"), g.value) << g.text;
        } catch (const std::exception& e) {
            ADD_FAILURE() << g.text << ": " << e.what();
        }
    }
    struct Bad {
        const char* text;
        const char* message;
    };
    // Each bad text raises EDateTimeConvertError with its own message: 2023 is not a leap year, so
    // February 29 is refused, while 2024's is accepted above.
    for (const Bad& b : std::vector<Bad>{
             {"", "Invalid ISO 8601 format"},
             {"20240301", "Invalid ISO 8601 format"},
             {"2024-3-1T08:09:10", "Date format error"},
             {"2024-03-01T8:09:10", "Time format error"},
             {"2024-03-01T", "Time format error"},
             {"2024-0a-01T08:09:10", "'0a' is not a valid integer value"},
             {"2023-02-29T08:09:10", "Invalid argument to date encode"},
             {"2024-03-01T24:00:00", "Invalid argument to time encode"},
         }) {
        try {
            ISO8601ToDateTime(b.text);
            ADD_FAILURE() << b.text << ": accepted";
        } catch (const EDateTimeConvertError& e) {
            EXPECT_STREQ(e.what(), b.message) << b.text;
        }
    }
}

// ---------------------------------------------------------------- pool and threads

TEST_F(StoreTest, PoolReusesConnectionsAndNeverOpensMoreThanTen)
{
    store->InsertMovieRecord(MakeRecord("c1"));
    // 2000 calls in a row and 50 refused orders all share one connection, and every one of them is
    // handed back.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(store->GetDownloadCount(), 1);
    for (int i = 0; i < 50; ++i) EXPECT_THROW(store->GetDownloadList(QString(), "bad order"), ESQLiteDBError);
    EXPECT_EQ(store->ConnectionCount(), 1);
    EXPECT_EQ(store->ConnectionsInUse(), 0);

    // All ten taken: the next operation waits for one to come back.
    std::vector<TSQLiteConnection*> held;
    for (int i = 0; i < TSQLiteDBManager::MaxConnections; ++i) held.push_back(store->GetConnection());
    std::atomic<int> result{-1};
    // With all ten held, this call blocks; 300 ms later it has not returned and the pool has
    // opened no eleventh connection.
    std::thread waiter([&] { result = store->GetDownloadCount(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(store->ConnectionCount(), TSQLiteDBManager::MaxConnections);
    // Handing one connection back lets the waiting call finish with the count.
    store->ReleaseConnection(held.back());
    held.pop_back();
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    for (TSQLiteConnection* c : held) store->ReleaseConnection(c);
    EXPECT_EQ(store->PeakConnectionCount(), TSQLiteDBManager::MaxConnections);

    // Idle connections are closed once they have been idle long enough; the pool reopens.
    store->CloseIdleConnections(0);
    EXPECT_EQ(store->ConnectionCount(), 0);
    EXPECT_EQ(store->GetDownloadCount(), 1);

    // A transaction left open by a user of a raw connection is committed on release.
    TSQLiteConnection* c = store->GetConnection();
    // The row is inserted inside an open transaction; the raised count shows that releasing the
    // connection committed it.
    ASSERT_EQ(sqlite3_exec(c->Handle(), "BEGIN; insert into Movies (PID) values ('raw')", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_TRUE(c->InTransaction());
    store->ReleaseConnection(c);
    EXPECT_EQ(store->GetDownloadCount(), 2);
    // Releasing a null connection is accepted.
    store->ReleaseConnection(nullptr);
}

TEST_F(StoreTest, EightThreadsWriteAndReadAtOnceWithoutBusyFailures)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 40;
    const QString file = MakeFile("shared.mkv");
    std::mutex errorsMutex;
    QStringList errors;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // All threads spin on go so that they start together and contend for the write lock.
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            try {
                for (int i = 0; i < kPerThread; ++i) {
                    const QString pid = QString("t%1-%2").arg(t).arg(i);
                    TMovieRecord rec = MakeRecord(pid);
                    store->InsertMovieRecord(rec);
                    rec.DownloadedData = {i, file, i % 2 == 0, QString()};
                    store->UpdateMovieRecord_Downloaded(rec);
                    TMovieRecord back;
                    if (!store->GetMovieRecord(pid, back) || back.DownloadedData.FileSize != i)
                        throw std::runtime_error("record not read back: " + pid.toStdString());
                    if (store->DownloadedMovie(pid) != (i % 2 == 0))
                        throw std::runtime_error("wrong downloaded state: " + pid.toStdString());
                    // Odd i is not done, so for i % 4 == 1 ExistsMovieRecord deletes the row; i %
                    // 4 == 3 rows stay, not done.
                    if (i % 4 == 1) store->ExistsMovieRecord(pid);           // not done: removed
                    if (i % 4 == 2) store->DeleteMovieRecord_Downloaded(pid, false);
                    store->GetDownloadCount();
                    if (i % 10 == 0) store->GetDownloadList(QString(), "GroupKind desc");
                }
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lk(errorsMutex);
                // Failures are gathered under the mutex and reported after the join.
                errors << QString::fromUtf8(e.what());
            }
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();

    // Per thread: i%4==1 rows are gone, i%4==2 rows are hidden.
    const int perThreadRemoved = kPerThread / 4;
    const int perThreadHidden = kPerThread / 4;
    EXPECT_EQ(ParseList(store->GetDownloadList(" 1=1 ", QString())).size(),
              kThreads * (kPerThread - perThreadRemoved));
    EXPECT_EQ(store->GetDownloadCount(), kThreads * (kPerThread - perThreadRemoved - perThreadHidden));
    EXPECT_LE(store->PeakConnectionCount(), TSQLiteDBManager::MaxConnections);
    EXPECT_EQ(store->ConnectionsInUse(), 0);
}

// ---------------------------------------------------------------- start-up check

class StoreCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = TestEnv::MakeTempDir("store");
        db = dir + "/WorkOffline.db";
        // Notices to the user are caught here instead of being shown; TearDown removes the
        // handler.
        UIHooks::SetToastHandler([this](const QString& text) { toasts << text; });
    }
    void TearDown() override { UIHooks::SetToastHandler(nullptr); }

    // A store of the template with n records in it.
    QByteArray StoreWithRecords(int n)
    {
        QFile::remove(db);
        // The store is made from the template, and the 200-character titles make it grow past its
        // first pages.
        EXPECT_EQ(PrepareOfflineStore(db, TemplatePath()), TStoreCheck::Created);
        {
            TSQLiteDBManager store(db);
            for (int i = 0; i < n; ++i) {
                TMovieRecord r = MakeRecord(QStringLiteral("P%1").arg(i), QString(200, u'x'));
                store.InsertMovieRecord(r);
            }
        }
        // Everything in the main file: no write-ahead log left beside it.
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(db).constData(), &h);
        // The checkpoint moves everything into the main file and the DELETE journal leaves no -wal
        // beside it, so the bytes returned are the whole store.
        sqlite3_exec(h, "pragma wal_checkpoint(TRUNCATE); pragma journal_mode=DELETE", nullptr, nullptr, nullptr);
        sqlite3_close(h);
        return TestEnv::ReadFile(db);
    }
    QStringList Toasts()
    {
        // Queued main-thread work is run first, so notices posted by the check reach the handler.
        MainThread::ServeQueued(); // the notice is queued until the window is up
        return toasts;
    }
    // After a reset: the new store works, and the user was told once.
    void ExpectAFreshStoreAndTheNotice()
    {
        {
            TSQLiteDBManager store(db);
            store.InsertMovieRecord(MakeRecord("NEW"));
            EXPECT_EQ(store.GetDownloadCount(), 1);
        }
        const QStringList told = Toasts();
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains(QString::fromUtf8("离线下载列表已损坏"))) << told[0].toStdString();
        // The fresh store's WAL files are removed so the next case finds none of them.
        QFile::remove(db + "-wal");
        QFile::remove(db + "-shm");
    }

    QString dir, db;
    QStringList toasts;
};

TEST_F(StoreCheckTest, MissingStoreIsMadeFromTheTemplateAndASoundOneIsLeftAlone)
{
    EXPECT_EQ(PrepareOfflineStore(db, TemplatePath()), TStoreCheck::Created);
    // Created copies the template byte for byte and makes it readable by its owner only.
    EXPECT_EQ(TestEnv::ReadFile(db), TestEnv::ReadFile(TemplatePath()));
    EXPECT_EQ(QFileInfo(db).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    const QByteArray full = StoreWithRecords(50);
    EXPECT_EQ(PrepareOfflineStore(db, TemplatePath()), TStoreCheck::Ready);
    // A sound store is not rewritten: its bytes are unchanged, nothing is put aside and no notice
    // is given.
    EXPECT_EQ(TestEnv::ReadFile(db), full);
    EXPECT_FALSE(QFileInfo::exists(db + ".bad"));
    EXPECT_TRUE(Toasts().isEmpty());

}

// Every table and column (with its declared type) of a database, read through SQLite.
QStringList Schema(const QString& path)
{
    // One line per column as table, name, declared type, notnull and default, followed by the SQL
    // of each index, in a fixed order so two stores compare as lists.
    QStringList out;
    sqlite3* h = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h,
                       "select m.name, p.name, p.type, p.\"notnull\", p.dflt_value from sqlite_master m, "
                       "pragma_table_info(m.name) p where m.type='table' order by m.name, p.cid",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList cols;
        for (int c = 0; c < 5; ++c) cols << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
        out << cols.join(' ');
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(h, "select name, sql from sqlite_master where type='index' order by name", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
}

// Without a template that fits the schema (none, an unreadable file, a stale one), the
// store is made from the schema the program carries: the same tables, columns and index
// as the template, a store that works, and one line in the log.
TEST_F(StoreCheckTest, WithoutAUsableTemplateTheStoreIsMadeFromTheProgramsSchema)
{
    const QString stale = dir + "/stale.db";
    {
        // The stale template is the real one with the SHA1 column dropped.
        ASSERT_TRUE(QFile::copy(TemplatePath(), stale));
        QFile::setPermissions(stale, QFile::ReadOwner | QFile::WriteOwner);
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(stale).constData(), &h);
        ASSERT_EQ(sqlite3_exec(h, "alter table Movies drop column SHA1", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(h);
    }
    const QString unreadable = dir + "/unreadable.db";
    ASSERT_TRUE(TestEnv::WriteFile(unreadable, "not a database at all"));
    const QStringList wanted = Schema(TemplatePath());
    // Guards against comparing two empty lists if the template could not be read.
    ASSERT_GT(wanted.size(), 40);
    // A missing file, a text file, the stale template and a folder are each used as the template.
    for (const QString& templ : {dir + "/no-template.db", unreadable, stale, dir}) {
        SCOPED_TRACE(templ.toStdString());
        QFile::remove(db);
        const QString log = disktest::FreshLog();
        // Each template is refused, but the check still reports Created with the template's
        // schema, owner-only rights and exactly one log line naming the program's own schema.
        EXPECT_EQ(PrepareOfflineStore(db, templ), TStoreCheck::Created);
        EXPECT_EQ(Schema(db), wanted);
        EXPECT_EQ(QFileInfo(db).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        const QStringList lines = QString::fromUtf8(TestEnv::ReadFile(log)).split('\n').filter("program's own schema");
        EXPECT_EQ(lines.size(), 1) << TestEnv::ReadFile(log).toStdString();
        {
            TSQLiteDBManager store(db);
            TMovieRecord r = MakeRecord("M1");
            store.InsertMovieRecord(r);
            r.DownloadedData.FileName = "/dl/M1.mkv";
            r.DownloadedData.Done = true;
            store.UpdateMovieRecord_Downloaded(r);
            TMovieRecord back;
            ASSERT_TRUE(store.GetMovieRecord("M1", back));
            EXPECT_EQ(back.DownloadedData.FileName, "/dl/M1.mkv");
            EXPECT_EQ(store.GetDownloadCount(), 1);
        }
        // Made once: the next start finds it sound.
        EXPECT_EQ(PrepareOfflineStore(db, templ), TStoreCheck::Ready);
        QFile::remove(db + "-wal");
        QFile::remove(db + "-shm");
    }
    // Making the store from the schema is not a reset, so the user is told nothing.
    EXPECT_TRUE(Toasts().isEmpty());
}

// Zero-length, table-less, truncated and garbage stores are kept as .bad (with their
// write-ahead files), a fresh store is made and works, and the user is told.
TEST_F(StoreCheckTest, ADamagedStoreIsKeptAsBadAndMadeAgain)
{
    const QByteArray full = StoreWithRecords(300);
    // 300 records with 200-character titles come to over 60000 bytes, enough for the middle 8192
    // bytes to fall in data pages.
    ASSERT_GT(full.size(), 60000);
    QByteArray corrupt = full;
    for (int i = full.size() / 2; i < full.size() / 2 + 8192; ++i) corrupt[i] = char(0xA5);
    QByteArray otherTables;
    {
        const QString other = dir + "/other.db";
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(other).constData(), &h);
        sqlite3_exec(h, "create table Notes (a text)", nullptr, nullptr, nullptr);
        sqlite3_close(h);
        otherTables = TestEnv::ReadFile(other);
    }
    QByteArray noColumn;
    {
        // Rows without their ids: nothing of them can be kept.
        const QString other = dir + "/nocol.db";
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(other).constData(), &h);
        sqlite3_exec(h, "create table Movies (title text, DownloadedFileName text); insert into Movies values ('a', '/b')",
                     nullptr, nullptr, nullptr);
        sqlite3_close(h);
        noColumn = TestEnv::ReadFile(other);
    }
    struct Case {
        const char* what;
        QByteArray bytes;
        bool wal; // a write-ahead log lies beside it
    };
    // Each case writes these bytes as the store, with a stale -wal file beside it when wal is set.
    const Case cases[] = {
        {"zero length", QByteArray(), false},
        {"no Movies table", otherTables, false},
        {"Movies without its ids", noColumn, false},
        {"truncated", full.left(full.size() * 6 / 10), false},
        {"pages overwritten", corrupt, false},
        {"garbage", QByteArray(5000, 'g'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        toasts.clear();
        ASSERT_TRUE(TestEnv::WriteFile(db, c.bytes));
        if (c.wal) {
            ASSERT_TRUE(TestEnv::WriteFile(db + "-wal", "stale log"));
        }
        // Reset keeps the damaged bytes unchanged as .bad and its -wal as .bad-wal, leaves no -wal
        // at the store's path, and puts a fresh copy of the template in its place.
        EXPECT_EQ(PrepareOfflineStore(db, TemplatePath()), TStoreCheck::Reset);
        EXPECT_EQ(TestEnv::ReadFile(db + ".bad"), c.bytes);
        EXPECT_EQ(QFileInfo::exists(db + ".bad-wal"), c.wal);
        EXPECT_FALSE(QFileInfo::exists(db + "-wal"));
        EXPECT_EQ(TestEnv::ReadFile(db), TestEnv::ReadFile(TemplatePath()));
        ExpectAFreshStoreAndTheNotice();
    }
}

// Runs body while folder cannot be written to, the way an installed program's folder is
// read-only for its user: for a user, the folder's permissions; for root (whom
// permissions do not stop), in a thread of its own, a read-only bind mount of the folder
// in a mount namespace of that thread, or where mounting is not allowed, the folder's
// permissions with the thread's capabilities to pass over them dropped. Returns false
// (running nothing) when the folder could not be made read-only here.
bool WhileReadOnly(const QString& folder, const std::function<void()>& body)
{
    const QByteArray path = QFile::encodeName(folder);
    auto readOnly = [&] {
        const QByteArray probe = path + "/.probe";
        // The probe creates a new file and then removes it. Only EROFS or EACCES count as
        // read-only; any other failure counts as writable.
        const int fd = ::open(probe.constData(), O_CREAT | O_WRONLY | O_EXCL, 0600);
        if (fd < 0) return errno == EROFS || errno == EACCES;
        ::close(fd);
        ::unlink(probe.constData());
        return false;
    };
    auto run = [&] {
        try {
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    };
    // A user other than root is stopped by the mode bits alone; the folder is set back to 0755
    // afterwards.
    if (::geteuid() != 0) {
        ::chmod(path.constData(), 0555);
        const bool ok = readOnly();
        if (ok) run();
        ::chmod(path.constData(), 0755);
        return ok;
    }
    bool ok = false;
    std::thread mounted([&] {
        // A mount namespace of this thread alone; it goes with the thread.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return;
        ok = readOnly();
        if (ok) run();
    });
    mounted.join();
    // Joining the thread makes its write to ok visible here.
    if (ok) return true;
    ::chmod(path.constData(), 0555);
    std::thread held([&] {
        // Capabilities belong to each thread: these go with the thread.
        __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &head, caps) != 0) return;
        // Dropping these three from the thread's effective set lets the 0555 mode stop root in
        // this thread.
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            caps[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
        if (::syscall(SYS_capset, &head, caps) != 0) return;
        ok = readOnly();
        if (ok) run();
    });
    held.join();
    ::chmod(path.constData(), 0755);
    return ok;
}

// The program folder beside the template and the stores a check there meets: a sound one
// and one of an older build that lacks a column the program uses.
class ProgramFolderTest : public StoreCheckTest {
protected:
    void SetUp() override
    {
        // The program folder gets its own copy of the template, and its file listing, hidden files
        // included, is taken before any check.
        StoreCheckTest::SetUp();
        program = TestEnv::MakeTempDir("program");
        shipped = program + "/WorkOffline.db";
        ASSERT_TRUE(QFile::copy(TemplatePath(), shipped));
        besides = QDir(program).entryList(QDir::Files | QDir::Hidden);
        // A sound store with five records, and one from an older build with DownloadedFileName
        // dropped, its journal set to DELETE so its bytes hold the whole store.
        sound = StoreWithRecords(5);
        const QString old = dir + "/old.db";
        ASSERT_TRUE(QFile::copy(TemplatePath(), old));
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(old).constData(), &h);
        ASSERT_EQ(sqlite3_exec(h, "pragma journal_mode=DELETE; alter table Movies drop column DownloadedFileName",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(h);
        lacking = TestEnv::ReadFile(old);
    }

    // A sound store is left alone, one that lacks a column gets it in its place, and the
    // repaired store works.
    void CheckAndRepair()
    {
        // An earlier run's .bad is removed, so the check below shows that this repair put nothing
        // aside.
        QFile::remove(db + ".bad");
        ASSERT_TRUE(TestEnv::WriteFile(db, sound));
        EXPECT_EQ(PrepareOfflineStore(db, shipped), TStoreCheck::Ready);
        EXPECT_EQ(TestEnv::ReadFile(db), sound);

        ASSERT_TRUE(TestEnv::WriteFile(db, lacking));
        EXPECT_EQ(PrepareOfflineStore(db, shipped), TStoreCheck::Repaired) << "a column is missing";
        EXPECT_FALSE(QFileInfo::exists(db + ".bad"));
        EXPECT_EQ(Schema(db).filter("DownloadedFileName").size(), 1);
        TSQLiteDBManager store(db);
        TMovieRecord r = MakeRecord("AFTER");
        store.InsertMovieRecord(r);
        r.DownloadedData.FileName = "/dl/AFTER.mkv";
        store.UpdateMovieRecord_Downloaded(r);
        TMovieRecord back;
        ASSERT_TRUE(store.GetMovieRecord("AFTER", back));
        EXPECT_EQ(back.DownloadedData.FileName, "/dl/AFTER.mkv");
    }

    // The template beside the program is only read: SQLite leaves nothing next to it.
    void ExpectTheTemplateUntouched()
    {
        // Any -journal, -wal or -shm file next to the template would change this listing.
        EXPECT_EQ(QDir(program).entryList(QDir::Files | QDir::Hidden), besides) << "nothing is written beside the template";
        EXPECT_EQ(TestEnv::ReadFile(shipped), TestEnv::ReadFile(TemplatePath()));
    }

    QString program, shipped;
    QStringList besides;
    QByteArray sound, lacking;
};

TEST_F(ProgramFolderTest, AWritableOneChecksAndRepairsTheStoreAndOnlyReadsTheTemplate)
{
    CheckAndRepair();
    ExpectTheTemplateUntouched();
}

// An installed program's folder that cannot be written to checks and repairs the store
// like any other.
TEST_F(ProgramFolderTest, AReadOnlyOneChecksAndRepairsTheStoreLikeAWritableOne)
{
    // Returns false when the folder could not be made read-only, so the test is skipped rather
    // than run on a writable folder.
    if (!WhileReadOnly(program, [this] { CheckAndRepair(); }))
        GTEST_SKIP() << "the program folder cannot be made read-only here";
    ExpectTheTemplateUntouched();
}

// A store of another build whose Movies table lacks one column keeps its records: the
// column is added with its default, and the finished downloads stay listed with their
// files; nothing is put aside and the user is not told of a reset.
TEST_F(StoreCheckTest, AStoreLackingAColumnGetsItAndKeepsItsDownloads)
{
    const QString files = TestEnv::MakeTempDir("downloads");
    // Four finished downloads, each with a file on disk and a size above 32 bits (5000000000 + i).
    auto fill = [&] {
        QFile::remove(db);
        EXPECT_EQ(PrepareOfflineStore(db, TemplatePath()), TStoreCheck::Created);
        TSQLiteDBManager store(db);
        for (int i = 1; i <= 4; ++i) {
            TMovieRecord r = MakeRecord(QStringLiteral("D%1").arg(i));
            r.Quality = 3;
            r.FileData.GroupKind = 1;
            r.DownloadedData.FileName = files + QStringLiteral("/D%1.mkv").arg(i);
            r.DownloadedData.FileSize = 5000000000LL + i;
            r.DownloadedData.Done = true;
            TestEnv::WriteFile(r.DownloadedData.FileName, "video");
            store.InsertMovieRecord(r);
            store.UpdateMovieRecord_Downloaded(r);
        }
    };
    struct Case {
        const char* column;
        std::function<void(const TMovieRecord&)> check; // of a record read back
    };
    // Dropping each column in turn; the check expects the column's default on the rows read back.
    // Dropping DownloadedFlag checks only that the rows stay on the page.
    const Case cases[] = {
        {"SHA1", [](const TMovieRecord& r) { EXPECT_EQ(r.SHA1, ""); }},
        {"Quality", [](const TMovieRecord& r) { EXPECT_EQ(r.Quality, 0); }},
        {"GroupKind", [](const TMovieRecord& r) { EXPECT_EQ(r.FileData.GroupKind, 0); }},
        {"AddTime", [](const TMovieRecord& r) { EXPECT_EQ(r.FileData.AddTime, ""); }},
        {"DownloadedSub", [](const TMovieRecord& r) { EXPECT_EQ(r.DownloadedData.Sub, ""); }},
        {"DownloadedFlag", [](const TMovieRecord&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        toasts.clear();
        fill();
        {
            sqlite3* h = nullptr;
            sqlite3_open(QFile::encodeName(db).constData(), &h);
            const QByteArray sql = QByteArray("alter table Movies drop column ") + c.column;
            ASSERT_EQ(sqlite3_exec(h, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(h);
        }
        EXPECT_EQ(PrepareOfflineStore(db, TemplatePath()), TStoreCheck::Repaired);
        EXPECT_FALSE(QFileInfo::exists(db + ".bad"));
        // Sorted, because the added column goes to the end of the table, while its declaration
        // must match the template's.
        QStringList have = Schema(db), wanted = Schema(TemplatePath());
        have.sort();
        wanted.sort();
        EXPECT_EQ(have, wanted) << "the column declared as the schema declares it";
        EXPECT_TRUE(Toasts().isEmpty());
        // Once repaired, the next start finds the store sound.
        EXPECT_EQ(PrepareOfflineStore(db, TemplatePath()), TStoreCheck::Ready);

        TSQLiteDBManager store(db);
        EXPECT_EQ(PIDsOf(store.GetDownloadList(" DownloadedDone=1 ", QString())), (QStringList{"D1", "D2", "D3", "D4"}));
        EXPECT_EQ(store.GetDownloadCount(), 4);
        for (int i = 1; i <= 4; ++i) {
            const QString pid = QStringLiteral("D%1").arg(i);
            EXPECT_TRUE(store.DownloadedMovie(pid));
            TMovieRecord back;
            ASSERT_TRUE(store.GetMovieRecord(pid, back));
            EXPECT_EQ(back.DownloadedData.FileName, files + "/" + pid + ".mkv");
            EXPECT_EQ(back.DownloadedData.FileSize, 5000000000LL + i);
            c.check(back);
        }
        store.InsertMovieRecord(MakeRecord("NEW"));
        EXPECT_EQ(store.GetDownloadCount(), 5);
    }
}

// A folder where the store should be (with things in it) is a damaged store: it is kept
// aside as .bad, whole, a fresh store is made and works, and the user is told; an older
// copy kept aside gives way.
TEST_F(StoreCheckTest, AFolderInTheStoresPlaceIsKeptAsBadAndTheStoreMadeAgain)
{
    // An older .bad file lies in the way; round one puts an empty .bad folder there instead.
    ASSERT_TRUE(TestEnv::WriteFile(db + ".bad", "an older damaged store"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        toasts.clear();
        ASSERT_TRUE(QDir().mkpath(db + "/inside"));
        ASSERT_TRUE(TestEnv::WriteFile(db + "/inside/note.txt", "kept"));
        if (round == 1) {
            // An empty folder kept aside earlier is in the way: it gives way too.
            QDir(db + ".bad").removeRecursively();
            ASSERT_TRUE(QDir().mkpath(db + ".bad"));
        }
        // The folder, note included, is moved whole to .bad and the store is made again at its own
        // path.
        EXPECT_EQ(PrepareOfflineStore(db, TemplatePath()), TStoreCheck::Reset);
        EXPECT_TRUE(QFileInfo(db).isFile());
        EXPECT_EQ(TestEnv::ReadFile(db), TestEnv::ReadFile(TemplatePath()));
        EXPECT_TRUE(QFileInfo(db + ".bad").isDir());
        EXPECT_EQ(TestEnv::ReadFile(db + ".bad/inside/note.txt"), "kept");
        ExpectAFreshStoreAndTheNotice();
        // The fresh store is removed so the next round can put a folder in its place again.
        QFile::remove(db);
    }
}

// A store that another process holds locked is busy, not damaged: it is never replaced.
TEST_F(StoreCheckTest, ABusyStoreIsNeverReplaced)
{
    const QByteArray full = StoreWithRecords(20);
    sqlite3* holder = nullptr;
    // Another connection holds an exclusive transaction, as another process would.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db).constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
    // The check cannot read the store and reports Unchecked: the file keeps its bytes, nothing is
    // put aside and no notice is given.
    EXPECT_EQ(PrepareOfflineStore(db, TemplatePath()), TStoreCheck::Unchecked);
    sqlite3_exec(holder, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(TestEnv::ReadFile(db), full);
    EXPECT_FALSE(QFileInfo::exists(db + ".bad"));
    EXPECT_TRUE(Toasts().isEmpty());
}

} // namespace
