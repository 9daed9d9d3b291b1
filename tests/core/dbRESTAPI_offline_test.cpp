// The offline-mode queries over a real store made from the template, the buffer readers,
// and the deletion of a downloaded movie's folder.
#include "ApiTestSupport.h"

#include "uAtomicFile.h"
#include "uBase64Lib.h"
#include "uDownloadedFolder.h"
#include "uJsonHelper.h"
#include "uSQLiteManager.h"
#include "uUIHooks.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

using namespace apitest;

namespace {

struct Spec {
    QString pid = {};
    QString title = {};
    QString group = {};
    int kind = 0;
    QString sub = {};
    QString pwd = {};
    bool done = true;
    QString fileName = {};
};

TMovieRecord Record(const Spec& s)
{
    TMovieRecord r;
    r.PID = s.pid;
    r.AID = "A" + s.pid;
    r.WebData.title = s.title;
    r.GroupCaption = s.group;
    r.FileData.GroupID = s.group;
    r.FileData.GroupKind = s.kind;
    r.FileData.SubCaptionByGroup = s.sub;
    r.FileData.PrivatePwd = s.pwd;
    r.FileData.FileName = s.fileName.isEmpty() ? s.pid + ".mkv" : s.fileName;
    r.FileData.Size = 5000000000LL;
    r.FileData.AddTime = "2024-03-01 08:09:10";
    r.FileData.FileModifyTime = "2024-03-01 08:09:10";
    r.DownloadedData.FileName = gWorkOfflineDataPath + s.pid + "/" + r.FileData.FileName;
    r.DownloadedData.FileSize = 5000000000LL;
    r.DownloadedData.Done = s.done;
    r.DownloadedData.Sub = gWorkOfflineDataPath + s.pid + "/a.srt";
    return r;
}

QString ListRequest(int classBy, const QString& search = QString(), const QString& pwd = QString())
{
    return Json::JsonOut::Object()
        .Add("Kind", 1)
        .Add("ClassBy", classBy)
        .Add("OrderBy", 0)
        .Add("ReverseSort", false)
        .Add("SearchKey", search.isEmpty() ? QString() : Base64EncodeText(search))
        .Add("PrivatePwd", pwd.isEmpty() ? QString() : Base64EncodeText(pwd))
        .ToString();
}

QStringList PIDs(const QByteArray& arrayText)
{
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(arrayText).array()) out << v.toObject().value("PID").toString();
    return out;
}

} // namespace

class Offline : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetupClient();
        m = std::make_unique<TRESTAPIDataModule>(); // no server: no traffic at all
        store = m->SQLiteDBManager();
        ASSERT_NE(store, nullptr);
        OfflineMode = true;
    }
    void TearDown() override { m.reset(); }

    void Add(const Spec& s)
    {
        const TMovieRecord r = Record(s);
        store->InsertMovieRecord(r);
        store->UpdateMovieRecord_Downloaded(r);
    }
    void AddLibrary()
    {
        Add({"S1", "流浪地球 \"引号\" it's"});
        Add({"S2", "100% 纯爱_片"});
        Add({"S3", "Plain movie"});
        Add({"Q1", "queued, not done", "", 0, "", "", false});
        Add({"P1", "private one", "", 0, "", "p'q%"});
        Add({"P2", "private two", "", 0, "", "other"});
        Add({"T2", "Episode two", "三体", 0, "EP02"});
        Add({"T1", "Episode one", "三体", 0, "EP01"});
        Add({"R1", "Part one", "Lotr", 1, "1"});
        Add({"R2", "Part two", "lotr", 1, "2"});
    }

    std::unique_ptr<TRESTAPIDataModule> m;
    TSQLiteDBManager* store = nullptr;
};

TEST_F(Offline, ListQueries)
{
    AddLibrary();
    struct Row {
        const char* name;
        QString json;
        QStringList pids;
        int total;
    };
    const std::vector<Row> rows = {
        {"empty request", "", {"S1", "S2", "S3", "T2", "T1", "R1", "R2"}, 5},
        {"ClassBy 0", ListRequest(0), {"S1", "S2", "S3", "T2", "T1", "R1", "R2"}, 5},
        {"ClassBy 4 adds nothing", ListRequest(4), {"S1", "S2", "S3", "T2", "T1", "R1", "R2"}, 5},
        {"single movies", ListRequest(1), {"S1", "S2", "S3"}, 3},
        {"TV series", ListRequest(2), {"T2", "T1"}, 1},
        {"series of movies", ListRequest(3), {"R1", "R2"}, 1}, // "Lotr" and "lotr" are one group
        {"passcode with quote and %", ListRequest(0, "", "p'q%"), {"P1"}, 1},
        {"passcode of nobody", ListRequest(0, "", "none"), {}, 0},
        {"search with a quote", ListRequest(0, "\"引号\" it's"), {"S1"}, 1},
        {"search, any case", ListRequest(0, "PLAIN"), {"S3"}, 1},
        {"search by file name", ListRequest(0, "S2.mkv"), {"S2"}, 1},
        {"% in the search is a wildcard", ListRequest(0, "100%片"), {"S2"}, 1},
        {"_ in the search is a wildcard", ListRequest(0, "Part_one"), {"R1"}, 1},
        {"nothing matches", ListRequest(0, "no such movie"), {}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m->Offline_GetList(r.json);
        const QByteArray buffer = TestEnv::ReadFile(OfflineBufferFile);
        EXPECT_EQ(PIDs(buffer), r.pids);
        EXPECT_EQ(m->MovieFileCount(), r.pids.size());
        EXPECT_EQ(m->Total(), r.total);
        if (r.pids.isEmpty()) {
            EXPECT_EQ(buffer, "[]");
        }
        // The readers serve the offline buffer.
        const auto items = m->GetMovieListItems();
        ASSERT_TRUE(items.has_value());
        EXPECT_EQ(items->size(), r.pids.size());
        EXPECT_EQ(PIDs(m->JsonData_GetMovieFileListItems().toUtf8()), r.pids);
    }
    // A request that is not JSON reaches the caller; the buffer stays.
    const QByteArray kept = TestEnv::ReadFile(OfflineBufferFile);
    EXPECT_THROW(m->Offline_GetList("{\"ClassBy\":"), ERESTError);
    EXPECT_EQ(TestEnv::ReadFile(OfflineBufferFile), kept);
    // Records keep their large sizes and their download facts.
    m->Offline_GetList("");
    const QJsonObject first = QJsonDocument::fromJson(TestEnv::ReadFile(OfflineBufferFile)).array()[0].toObject();
    EXPECT_EQ(first.value("FileData").toObject().value("Size").toInteger(), 5000000000LL);
    EXPECT_TRUE(first.value("DownloadedData").toObject().value("Done").toBool());
}

// A group kind the server sent out of range was stored as it came; the offline lists
// read it as the wall does: a TV series, never neither kind.
TEST_F(Offline, AnOutOfRangeGroupKindListsAsATVSeries)
{
    Add({"T1", "Episode", "三体", 0, "EP01"});
    Add({"X1", "odd kind", "怪剧", 3, "1"});
    Add({"X2", "negative kind", "负剧", -1, "1"});
    Add({"R1", "Part one", "Lotr", 1, "1"});
    m->Offline_GetList(ListRequest(2));
    EXPECT_EQ(PIDs(TestEnv::ReadFile(OfflineBufferFile)), (QStringList{"T1", "X1", "X2"}));
    m->Offline_GetList(ListRequest(3));
    EXPECT_EQ(PIDs(TestEnv::ReadFile(OfflineBufferFile)), (QStringList{"R1"}));
}

TEST_F(Offline, GroupItemsTotalsAndPlay)
{
    AddLibrary();
    m->Offline_GetItemsInGroup("三体");
    EXPECT_EQ(PIDs(TestEnv::ReadFile(OfflineBufferGroupsFile)), (QStringList{"T1", "T2"})) << "ordered by episode";
    EXPECT_EQ(m->GroupMovieItemsCount(), 2);
    EXPECT_EQ(PIDs(m->JsonData_GetGroupMovieItems().toUtf8()), (QStringList{"T1", "T2"}));
    // A group page's load from the store, in one call.
    QString items;
    EXPECT_EQ(m->LoadGroupItems("三体", true, items), 2);
    EXPECT_EQ(PIDs(items.toUtf8()), (QStringList{"T1", "T2"}));
    EXPECT_EQ(m->LoadGroupItems("none", true, items), 0);
    EXPECT_EQ(items, "[]");
    m->Offline_GetItemsInGroup("三体' or '1'='1");
    EXPECT_EQ(m->GroupMovieItemsCount(), 0);
    EXPECT_EQ(TestEnv::ReadFile(OfflineBufferGroupsFile), "[]");

    EXPECT_EQ(m->Offline_GetTotal(R"([{"GroupCaption":"Abc"},{"GroupCaption":"abc"},{"GroupCaption":""},{}])"), 3);
    EXPECT_EQ(m->Offline_GetTotal("[]"), 0);

    const QJsonObject play = QJsonDocument::fromJson(m->Offline_PlayMovie("S1").toUtf8()).object();
    EXPECT_EQ(play.keys(), (QStringList{"Subtitles", "URLFileName"}));
    EXPECT_EQ(play.value("URLFileName").toString(), gWorkOfflineDataPath + "S1/S1.mkv");
    EXPECT_EQ(play.value("Subtitles").toString(), gWorkOfflineDataPath + "S1/a.srt");
    EXPECT_TRUE(m->Offline_PlayMovie("S1").startsWith("{\"URLFileName\":")) << "members in this order";
    EXPECT_TRUE(m->Offline_PlayMovie("nope").isEmpty());
    EXPECT_TRUE(m->Offline_PlayMovie("S1' or '1'='1").isEmpty());
}

TEST_F(Offline, AGroupsEpisodesComeInTheOrderOfTheirNumbers)
{
    // Whole series queued in their order (as a download of every episode queues them) and
    // in a shuffled order: numbers by value, never as text ("10" before "2", "101" before
    // "99").
    for (const int n : {12, 150}) {
        for (const bool shuffled : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 episodes%2").arg(n).arg(shuffled ? ", shuffled" : "").toStdString());
            const QString group = QStringLiteral("长剧%1%2").arg(n).arg(shuffled);
            std::vector<int> order(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) order[size_t(i)] = shuffled ? (i * 37 + 5) % n + 1 : i + 1;
            for (const int e : order) {
                ASSERT_TRUE(std::count(order.begin(), order.end(), e) == 1);
                Add({group + "-" + QString::number(e), "", group, 0, QString::number(e)});
            }
            QStringList expected;
            for (int e = 1; e <= n; ++e) expected << group + "-" + QString::number(e);
            QString items;
            EXPECT_EQ(m->LoadGroupItems(group, true, items), n);
            EXPECT_EQ(PIDs(items.toUtf8()), expected);
            EXPECT_EQ(PIDs(TestEnv::ReadFile(OfflineBufferGroupsFile)), expected);
        }
    }

    // Captions that are not plain numbers: numbers (blanks around them, leading zeros, a
    // fraction) by value, then the other texts by their text; equal ones in the order
    // they were queued.
    struct Row {
        QString sub;
        QString pid;
    };
    const std::vector<Row> queued = {
        {"第2部", "X1"}, {"10", "X2"}, {"第1部", "X3"}, {" 2 ", "X4"}, {"1.5", "X5"}, {"", "X6"},
        {"EP03", "X7"}, {"002", "X8"}, {"1", "X9"}, {"第1部", "X10"}, {"1.", "X11"}, {"1.50", "X12"},
    };
    for (const Row& r : queued) Add({r.pid, "", "混合", 0, r.sub});
    QString items;
    m->LoadGroupItems("混合", true, items);
    EXPECT_EQ(PIDs(items.toUtf8()), (QStringList{"X9", "X5", "X12", "X4", "X8", "X2", // 1, 1.5, 1.50, " 2 ", 002, 10
                                                  "X6", "X11", "X7", "X3", "X10", "X1"}))
        << items.toStdString();
}

TEST_F(Offline, ReadersWithoutBuffersAndOnline)
{
    EXPECT_FALSE(m->GetMovieListItems().has_value());
    EXPECT_EQ(m->JsonData_GetMovieFileListItems(), "{}");
    EXPECT_EQ(m->JsonData_GetGroupMovieItems(), "{}");
    OfflineMode = false;
    EXPECT_FALSE(m->GetMovieListItems().has_value());
    EXPECT_EQ(m->JsonData_GetMovieFileListItems(), "{}");
    // The online reader takes the "Data" array of the list buffer; offline and online
    // buffers never mix.
    TestEnv::WriteFile(BufferFile, R"({"code":0,"Total":1,"data":[{"PID":"X1"}]})");
    EXPECT_EQ(m->JsonData_GetMovieFileListItems(), R"([{"PID":"X1"}])");
    OfflineMode = true;
    EXPECT_EQ(m->JsonData_GetMovieFileListItems(), "{}");
    // A broken buffer is logged and read as nothing.
    TestEnv::WriteFile(OfflineBufferFile, "[{\"PID\":");
    EXPECT_FALSE(m->GetMovieListItems().has_value());
    EXPECT_TRUE(m->JsonData_GetMovieFileListItems().isEmpty());
    EXPECT_EQ(LogLinesWith("TRESTAPIDataModule.GetMovieListItems: ").size(), 1);
    EXPECT_EQ(LogLinesWith("TRESTAPIDataModule.GetJsonData_GetMovieFileListItems: ").size(), 1);
}

// Readers never see a half-written buffer while the queries rewrite it.
TEST_F(Offline, ReadersNeverSeeHalfABuffer)
{
    for (int i = 0; i < 60; ++i) Add({QString("F%1").arg(i), QString("Filler %1 ").arg(i).repeated(20)});
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    std::thread writer([&] {
        QElapsedTimer t;
        t.start();
        for (int i = 0; (i < 40 || reads < 20) && t.elapsed() < 20000; ++i)
            m->Offline_GetList(i % 2 ? ListRequest(0, "Filler 1") : QString());
        stop = true;
    });
    std::thread reader([&] {
        while (!stop) {
            // The buffer is only ever replaced, never removed: once it is there, every
            // read must find all of it.
            const bool there = QFileInfo::exists(OfflineBufferFile);
            const auto items = m->GetMovieListItems();
            if (items && !items->isEmpty()) ++reads;
            else if (there) ++bad;
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GE(reads.load(), 20);
    EXPECT_TRUE(LogLinesWith("GetMovieListItems").isEmpty());
}

namespace {

void MakeFile(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    TestEnv::WriteFile(path, bytes);
}

// A downloaded movie whose video lies at file; with a group id, a member of that group.
TMovieRecord Downloaded(const QString& pid, const QString& file, const QString& group = QString())
{
    TMovieRecord r;
    r.PID = pid;
    r.FileData.GroupID = group;
    r.GroupCaption = group;
    r.PosterURL = "/posters/" + pid + ".jpg";
    r.DownloadedData.FileName = file;
    return r;
}

} // namespace

TEST_F(Offline, DeleteDownloadedFolders)
{
    const QString root = gWorkOfflineDataPath;

    // A single movie: its folder goes with its video, subtitles and poster.
    MakeFile(root + "M1/movie.mkv");
    MakeFile(root + "M1/zh.srt");
    MakeFile(root + "M1/en.ass");
    MakeFile(root + "M1/M1.jpg");
    EXPECT_TRUE(m->Offline_DeleteDownloadFile(Downloaded("M1", root + "M1/movie.mkv")));
    EXPECT_FALSE(QFileInfo::exists(root + "M1"));

    // Two episodes of a group: the group folder goes with the last one.
    MakeFile(root + "G1/E1/e1.mkv");
    MakeFile(root + "G1/E2/e2.mkv");
    m->Offline_DeleteDownloadFile(Downloaded("E1", root + "G1/E1/e1.mkv", "G1"));
    EXPECT_FALSE(QFileInfo::exists(root + "G1/E1"));
    EXPECT_TRUE(QFileInfo::exists(root + "G1"));
    m->Offline_DeleteDownloadFile(Downloaded("E2", root + "G1/E2/e2.mkv", "G1"));
    EXPECT_FALSE(QFileInfo::exists(root + "G1"));

    // A movie never started has nothing on disk; one whose folder is gone neither.
    EXPECT_TRUE(m->Offline_DeleteDownloadFile(Downloaded("M9", "")));
    EXPECT_TRUE(m->Offline_DeleteDownloadFile(Downloaded("M8", root + "M8/movie.mkv")));

    // No folder that is not the movie's own, nor the download folder itself, nor odd paths.
    const QString outside = TestEnv::MakeTempDir("outside");
    MakeFile(outside + "/keep/file.mkv");
    MakeFile(root + "keep.mkv");
    QDir().mkpath(root + "link-parent");
    QFile::link(outside + "/keep", root + "link-parent/keep");
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(outside);
    for (const TMovieRecord& r :
         {Downloaded("", ""), Downloaded("keep", "keep/file.mkv"), Downloaded("M3", outside + "/keep/file.mkv"),
          Downloaded("", root + "keep.mkv"), Downloaded("x", root + "../x/file.mkv"),
          Downloaded("keep", root + "M9/../../" + QFileInfo(outside).fileName() + "/keep/file.mkv"),
          Downloaded("keep", root + "link-parent/keep/file.mkv"),
          // A single movie with a caption: its group folder would be the root.
          Downloaded("M2", root + "M2/file.mkv", QFileInfo(root).dir().dirName())}) {
        SCOPED_TRACE(r.DownloadedData.FileName.toStdString());
        m->Offline_DeleteDownloadFile(r);
        EXPECT_TRUE(QFileInfo::exists(outside + "/keep/file.mkv"));
        EXPECT_TRUE(QFileInfo::exists(root + "keep.mkv"));
        EXPECT_TRUE(QFileInfo::exists(root));
    }
    QDir::setCurrent(cwd);
}

// A group's folder that no movie uses any more goes with its poster when its last movie
// is deleted; one that something else still uses stays as it is, and so does everything
// outside it, the download folder first.
TEST_F(Offline, AGroupFolderGoesWithTheLastMovieThatUsesIt)
{
    const QString root = gWorkOfflineDataPath;
    const QString neighbour = QFileInfo(QDir::cleanPath(root)).absolutePath() + "/neighbour.txt";
    MakeFile(neighbour, "keep");
    struct Case {
        const char* name;
        QStringList files; // under the download folder
        TMovieRecord rec;
        bool groupGoes;
        QString group; // the folder the case is about
    } cases[] = {
        // First, while the download folder holds nothing else: a record naming it as its
        // group's folder.
        {"the download folder itself", {"E1/e1.mkv", "poster.jpg"},
         Downloaded("E1", root + "E1/e1.mkv", QFileInfo(QDir::cleanPath(root)).fileName()), false, root},
        {"its poster only", {"G1/E1/e1.mkv", "G1/poster.jpg"}, Downloaded("E1", root + "G1/E1/e1.mkv", "G1"), true,
         root + "G1"},
        {"its poster and one being written", {"G2/E1/e1.mkv", "G2/poster.jpg", "G2/.poster.jpg.Ab12Cd"},
         Downloaded("E1", root + "G2/E1/e1.mkv", "G2"), true, root + "G2"},
        {"the movie's folder was gone already", {"G3/poster.jpg"}, Downloaded("E1", root + "G3/E1/e1.mkv", "G3"), true,
         root + "G3"},
        {"another episode downloaded", {"G4/E1/e1.mkv", "G4/E2/e2.mkv", "G4/poster.jpg"},
         Downloaded("E1", root + "G4/E1/e1.mkv", "G4"), false, root + "G4"},
        {"a file of the user's", {"G5/E1/e1.mkv", "G5/poster.jpg", "G5/notes.txt"},
         Downloaded("E1", root + "G5/E1/e1.mkv", "G5"), false, root + "G5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& f : c.files) MakeFile(root + f);
        EXPECT_TRUE(m->Offline_DeleteDownloadFile(c.rec));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(c.rec.DownloadedData.FileName).absolutePath()));
        EXPECT_EQ(QFileInfo::exists(c.group), !c.groupGoes);
        if (!c.groupGoes) {
            EXPECT_TRUE(QFileInfo::exists(c.group + "/poster.jpg"));
        }
        EXPECT_EQ(TestEnv::ReadFile(neighbour), "keep");
    }
}

namespace {

// The file names in a folder, as they are on disk.
std::set<std::string> RawNames(const QString& folder)
{
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(QFile::encodeName(folder).toStdString()))
        out.insert(e.path().filename().string());
    return out;
}

// The temporary file that the writer leaves beside target when the program stops while
// it writes: named by the writer itself, then left in place. Its name as on disk.
QByteArray LeftTemporary(const QString& target)
{
    const QString folder = QFileInfo(target).absolutePath();
    const std::set<std::string> before = RawNames(folder);
    std::string name;
    {
        TAtomicFileWriter out(target, false);
        EXPECT_TRUE(out.Open()) << out.ErrorString().toStdString();
        for (const std::string& n : RawNames(folder))
            if (!before.count(n)) name = n;
    }
    EXPECT_FALSE(name.empty());
    std::ofstream(QFile::encodeName(folder).toStdString() + "/" + name) << "partial";
    return QByteArray::fromStdString(name);
}

} // namespace

// A movie whose files have names longer than the writer keeps in its temporary names: the
// temporary files a crash left of them are the movie's own, and the folder goes whole.
TEST_F(Offline, TemporaryFilesOfLongNamesAreTheMoviesOwn)
{
    const QString root = gWorkOfflineDataPath;
    // 80 characters of three bytes each: the writer's cut splits one of them.
    const QString stem = QString(80, QChar(0x957F));
    ASSERT_GT(QFile::encodeName(stem).size(), 200); // the writer keeps 200 bytes of a name
    const QString shorter = stem.left(60) + ".2024"; // within the limit, with its subtitle's ending beyond it
    struct Case {
        const char* name;
        QString video;  // the video's file name
        QString poster; // the poster's server file name
        QString sub;    // the recorded subtitle's file name
        QString target; // the file being written when the program stopped
    } cases[] = {
        {"its poster", "movie.mkv", stem + ".jpg", "", stem + ".jpg"},
        {"a subtitle named after the video", stem + ".mkv", "", "", stem + ".chs.srt"},
        {"a subtitle named after a shorter video", shorter + ".mkv", "", "", shorter + ".chs.forced.commentary.ass"},
        {"the recorded subtitle", "movie.mkv", "", stem + ".zh.srt", stem + ".zh.srt"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pid = QStringLiteral("L%1").arg(++i);
        const QString folder = root + pid;
        TMovieRecord rec = Downloaded(pid, folder + "/" + c.video);
        if (!c.poster.isEmpty()) rec.PosterURL = "/posters/" + QString::fromLatin1(QUrl::toPercentEncoding(c.poster));
        if (!c.sub.isEmpty()) rec.DownloadedData.Sub = folder + "/" + c.sub;
        MakeFile(folder + "/" + c.video);
        const QByteArray left = LeftTemporary(folder + "/" + c.target);
        ASSERT_LT(left.size(), QFile::encodeName(c.target).size()) << "the writer shortened the name";
        const TDownloadedFolderCheck check = CheckDownloadedMovieFolder(rec);
        EXPECT_TRUE(check.Ok) << check.Reason.toStdString();
        EXPECT_TRUE(m->Offline_DeleteDownloadFile(rec));
        EXPECT_FALSE(QFileInfo::exists(folder));
    }

    // A shortened temporary name of nothing the movie has is no file of its own.
    const QString folder = root + "L9";
    MakeFile(folder + "/movie.mkv");
    const QByteArray other = LeftTemporary(folder + "/" + QString(80, QChar(0x77ED)) + ".txt");
    const TDownloadedFolderCheck check = CheckDownloadedMovieFolder(Downloaded("L9", folder + "/movie.mkv"));
    EXPECT_FALSE(check.Ok);
    EXPECT_TRUE(check.Reason.contains(QFile::decodeName(other).left(20))) << check.Reason.toStdString();
    EXPECT_TRUE(RawNames(folder).count(other.toStdString()));
}

// The user chose another download folder after movies were downloaded: deleting one of
// them deletes its own folder where it was downloaded, as in the current folder.
TEST_F(Offline, AMovieOfAnEarlierDownloadFolderHasItsOwnFolderDeleted)
{
    const QString oldRoot = TestEnv::MakeTempDir("old-downloads");
    const QString newRoot = TestEnv::MakeTempDir("new-downloads");
    ProSettings()->WorkOffline()->SetSavePath(newRoot);
    QStringList toasts;
    UIHooks::SetToastHandler([&toasts](const QString& text) { toasts << text; });
    MakeFile(oldRoot + "/M1/movie.mkv", QByteArray(300000, 'v'));
    MakeFile(oldRoot + "/M1/zh.utf8.srt");
    MakeFile(oldRoot + "/M1/en.utf16le.srt");
    MakeFile(oldRoot + "/M1/M1.jpg");
    MakeFile(oldRoot + "/M1/.M1.jpg.a1B2c3"); // a poster being written when the program stopped
    MakeFile(oldRoot + "/G3/E3/e3.mkv");
    MakeFile(oldRoot + "/G3/E3/poster.jpg");
    MakeFile(oldRoot + "/G3/poster.jpg");
    MakeFile(newRoot + "/M2/movie.mkv");

    TMovieRecord m1 = Downloaded("M1", oldRoot + "/M1/movie.mkv");
    m1.DownloadedData.Sub = oldRoot + "/M1/zh.utf8.srt";
    const TDownloadedFolderCheck check = CheckDownloadedMovieFolder(m1);
    EXPECT_TRUE(check.Ok) << check.Reason.toStdString();
    EXPECT_EQ(check.Folder, oldRoot + "/M1");
    EXPECT_TRUE(m->Offline_DeleteDownloadFile(m1));
    EXPECT_FALSE(QFileInfo::exists(oldRoot + "/M1"));
    EXPECT_TRUE(m->Offline_DeleteDownloadFile(Downloaded("E3", oldRoot + "/G3/E3/e3.mkv", "G3")));
    EXPECT_FALSE(QFileInfo::exists(oldRoot + "/G3/E3"));
    EXPECT_TRUE(m->Offline_DeleteDownloadFile(Downloaded("M2", newRoot + "/M2/movie.mkv")));
    EXPECT_FALSE(QFileInfo::exists(newRoot + "/M2"));
    EXPECT_TRUE(QFileInfo(oldRoot).isDir());
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(" | ").toStdString();
    UIHooks::SetToastHandler(nullptr);
}

// Only the movie's own folder goes: a folder of another name, a link, a folder holding
// anything its download did not put there, or a path with ".." is refused with the
// reason, and nothing of it is deleted.
TEST_F(Offline, FoldersThatAreNotTheMoviesOwnAreRefused)
{
    const QString root = TestEnv::MakeTempDir("old-downloads");
    const QString outside = TestEnv::MakeTempDir("outside");
    MakeFile(outside + "/P5/movie.mkv");
    MakeFile(outside + "/G7/P6/movie.mkv");
    QStringList toasts;
    UIHooks::SetToastHandler([&toasts](const QString& text) { toasts << text; });
    struct Case {
        const char* name;
        std::function<void()> make;
        TMovieRecord rec;
        const char* reason; // a piece of the reason
        QString kept;       // what must still be there
    } cases[] = {
        {"a folder named for another id", [&] { MakeFile(root + "/Other/movie.mkv"); },
         Downloaded("P1", root + "/Other/movie.mkv"), "不是这部影片自己的文件夹", root + "/Other/movie.mkv"},
        {"a group folder of another id", [&] { MakeFile(root + "/G9/P2/movie.mkv"); },
         Downloaded("P2", root + "/G9/P2/movie.mkv", "G1"), "不是这部影片自己的文件夹", root + "/G9/P2/movie.mkv"},
        {"another file beside the video",
         [&] {
             MakeFile(root + "/P3/movie.mkv");
             MakeFile(root + "/P3/notes.txt");
         },
         Downloaded("P3", root + "/P3/movie.mkv"), "notes.txt", root + "/P3/movie.mkv"},
        {"a folder inside",
         [&] {
             MakeFile(root + "/P4/movie.mkv");
             MakeFile(root + "/P4/Extras/making-of.mkv");
         },
         Downloaded("P4", root + "/P4/movie.mkv"), "Extras", root + "/P4/Extras/making-of.mkv"},
        {"the movie folder is a link", [&] { QFile::link(outside + "/P5", root + "/P5"); },
         Downloaded("P5", root + "/P5/movie.mkv"), "不是这部影片自己的文件夹", outside + "/P5/movie.mkv"},
        {"the group folder is a link", [&] { QFile::link(outside + "/G7", root + "/G7"); },
         Downloaded("P6", root + "/G7/P6/movie.mkv", "G7"), "不是这部影片自己的文件夹", outside + "/G7/P6/movie.mkv"},
        {"a link beside the video",
         [&] {
             MakeFile(root + "/P7/movie.mkv");
             QFile::link(outside + "/P5/movie.mkv", root + "/P7/sub.srt");
         },
         Downloaded("P7", root + "/P7/movie.mkv"), "sub.srt", outside + "/P5/movie.mkv"},
        {"a path that climbs", [&] { MakeFile(root + "/P8/movie.mkv"); },
         Downloaded("P8", root + "/X/../P8/movie.mkv"), "不是这部影片自己的文件夹", root + "/P8/movie.mkv"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const TDownloadedFolderCheck check = CheckDownloadedMovieFolder(c.rec);
        EXPECT_FALSE(check.Ok);
        EXPECT_TRUE(check.Reason.contains(U(c.reason))) << check.Reason.toStdString();
        toasts.clear();
        EXPECT_FALSE(m->Offline_DeleteDownloadFile(c.rec));
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_TRUE(toasts[0].contains(check.Reason)) << toasts[0].toStdString();
        EXPECT_TRUE(QFileInfo::exists(c.kept)) << c.kept.toStdString();
    }
    UIHooks::SetToastHandler(nullptr);
}

// A download started again elsewhere removes its earlier copy, but never the copy it goes
// on with: the same folder under another name (a link to it) keeps everything.
TEST_F(Offline, AnEarlierDownloadIsRemovedOnlyFromAnotherFolder)
{
    const QString oldRoot = TestEnv::MakeTempDir("old-downloads");
    const QString newRoot = TestEnv::MakeTempDir("new-downloads");
    MakeFile(oldRoot + "/P1/P1.mkv", "partial");
    MakeFile(oldRoot + "/P1/P1.jpg");
    const TMovieRecord p1 = Downloaded("P1", oldRoot + "/P1/P1.mkv");

    // The same folder, also through a link to the old download folder.
    RemoveEarlierDownload(p1, oldRoot + "/P1");
    ASSERT_TRUE(QFile::link(oldRoot, newRoot + "/via-link"));
    RemoveEarlierDownload(p1, newRoot + "/via-link/P1");
    EXPECT_EQ(TestEnv::ReadFile(oldRoot + "/P1/P1.mkv"), "partial");

    // Another folder: the old one goes; with something else in it, only the video does.
    QDir().mkpath(newRoot + "/P1");
    RemoveEarlierDownload(p1, newRoot + "/P1");
    EXPECT_FALSE(QFileInfo::exists(oldRoot + "/P1"));
    MakeFile(oldRoot + "/P2/P2.mkv", "partial");
    MakeFile(oldRoot + "/P2/notes.txt", "mine");
    RemoveEarlierDownload(Downloaded("P2", oldRoot + "/P2/P2.mkv"), newRoot + "/P2");
    EXPECT_FALSE(QFileInfo::exists(oldRoot + "/P2/P2.mkv"));
    EXPECT_EQ(TestEnv::ReadFile(oldRoot + "/P2/notes.txt"), "mine");
    // Not the movie's own folder: nothing goes.
    MakeFile(oldRoot + "/Other/P3.mkv", "partial");
    RemoveEarlierDownload(Downloaded("P3", oldRoot + "/Other/P3.mkv"), newRoot + "/P3");
    EXPECT_EQ(TestEnv::ReadFile(oldRoot + "/Other/P3.mkv"), "partial");
}

// A damaged store found at start-up is kept aside and made again: the data module's
// store works at once.
TEST(OfflineStoreAtStartUp, ADamagedStoreIsMadeAgain)
{
    SetupClient();
    ASSERT_TRUE(TestEnv::WriteFile(WorkOfflineDB, "not a database at all"));
    const QString movie = gWorkOfflineDataPath + "M1/movie.mkv";
    QDir().mkpath(gWorkOfflineDataPath + "M1");
    ASSERT_TRUE(TestEnv::WriteFile(movie, "downloaded"));
    TRESTAPIDataModule m; // no server: no traffic
    EXPECT_EQ(TestEnv::ReadFile(WorkOfflineDB + ".bad"), "not a database at all");
    EXPECT_EQ(TestEnv::ReadFile(movie), "downloaded") << "only the list is reset, never the files";
    ASSERT_NE(m.SQLiteDBManager(), nullptr);
    EXPECT_EQ(m.SQLiteDBManager()->GetDownloadCount(), 0);
    EXPECT_EQ(LogLinesWith("it is kept as " + WorkOfflineDB + ".bad").size(), 1);
}
