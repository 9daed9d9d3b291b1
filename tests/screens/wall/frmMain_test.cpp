// The poster wall's loading and paging against the fake companion server.
#include "WallTestFixture.h"

#include "DiskFullTestUtil.h"

#include "PaintCounter.h"
#include "PointerKit.h"
#include "ScreensTestUtil.h"
#include "frmNAVBar.h"
#include "uControls.h"
#include "uBase64Lib.h"
#include "uMainThread.h"
#include "uMultiLang.h"
#include "uLoadingSpinner.h"
#include "uPosterGeometry.h"
#include "uProLib.h"
#include "uTextCut.h"
#include "uUIHooks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QBuffer>
#include <QHelpEvent>
#include <QToolTip>
#include <QElapsedTimer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QVariantAnimation>


namespace {

QJsonObject WithPoster(QJsonObject item, const QString& url)
{
    item["PosterURL"] = url;
    return item;
}

bool WritePoster(const QString& file, QColor colour)
{
    QImage img(200, 240, QImage::Format_RGB32);
    img.fill(colour);
    return img.save(file, "JPG", 95);
}

// A connected wall of count movies named prefix and a three-digit number, the server
// answering pageSize of them a page, once its first load has ended (nullptr when not).
TMainFrame* ShowNumberedWall(WallFixture& fx, const char* prefix, int count, int pageSize)
{
    std::vector<QJsonObject> items;
    for (int i = 1; i <= count; ++i)
        items.push_back(Movie(QString::fromLatin1(prefix) + QString("%1").arg(i, 3, 10, QChar('0'))));
    fx.SetItems(items);
    fx.companion.api.SetPageSize(pageSize);
    if (!fx.StartServer() || !fx.Connect()) return nullptr;
    TMainFrame* wall = fx.ShowWall();
    return fx.WaitRefreshes(1) ? wall : nullptr;
}

} // namespace

// ---------------------------------------------------------------- the list request

TEST(ListRequest, ExactTextForATableOfStates)
{
    const QString longSearch = QString(QStringLiteral("星")).repeated(60); // 180 bytes: more than one line of Base64
    TNavFilterRow genre{0, "类型", 2, "动作"};
    TNavFilterRow score{4, "评分", 3, "3"};
    struct Case {
        const char* name;
        TListRequestState state;
        QString expected;
    } cases[] = {
        {"all empty", {}, R"({"Kind":1,"ClassBy":0,"OrderBy":0,"ReverseSort":false,"SearchKey":"","PrivatePwd":"","Filter":"W10="})"},
        {"class, order, reversed", {3, 6, true, "", "", false, {}},
         R"({"Kind":1,"ClassBy":3,"OrderBy":6,"ReverseSort":true,"SearchKey":"","PrivatePwd":"","Filter":"W10="})"},
        {"search and passcode trimmed", {0, 0, false, "  ab ", " pw ", false, {}},
         R"({"Kind":1,"ClassBy":0,"OrderBy":0,"ReverseSort":false,"SearchKey":"YWI=","PrivatePwd":"cHc=","Filter":"W10="})"},
        {"offline: no filter", {1, 2, false, "ab", "", true, {genre}},
         R"({"Kind":1,"ClassBy":1,"OrderBy":2,"ReverseSort":false,"SearchKey":"YWI=","PrivatePwd":""})"},
        {"navigation rows", {0, 0, false, "", "", false, {genre, score}},
         QStringLiteral(R"({"Kind":1,"ClassBy":0,"OrderBy":0,"ReverseSort":false,"SearchKey":"","PrivatePwd":"","Filter":"%1"})")
             .arg(Base64EncodeText(QStringLiteral(
                      R"([{"Kind":0,"Title":"类型","FocusIndex":2,"FocusText":"动作"},{"Kind":4,"Title":"评分","FocusIndex":3,"FocusText":"3"}])"))
                      .replace("\r\n", "\\r\\n"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildListRequestJson(c.state), c.expected);
    }
    // A long search text: its Base64 breaks lines, which the JSON text keeps escaped.
    TListRequestState st;
    st.SearchText = longSearch;
    const QString json = BuildListRequestJson(st);
    EXPECT_TRUE(json.contains(QStringLiteral("\\r\\n")));
    EXPECT_EQ(Base64DecodeText(Json::Str(Json::ParseObject(json), u"SearchKey")), longSearch);
    // Texts with quotes stay valid JSON.
    EXPECT_EQ(BuildGroupRequestJson(QStringLiteral("a\"b\\c")), QStringLiteral(R"({"GroupID":"a\"b\\c"})"));
    EXPECT_EQ(BuildNextPageJson(30), QStringLiteral(R"({"ItemIndex":30})"));
}

TEST(ListRequest, FilterComesFromTheBarAndKeepsTheServersCaptions)
{
    WallFixture fx;
    TMainFrame* wall = fx.ShowWall(); // no server: nothing loads
    const QString nav = QStringLiteral(
        R"([{"Kind":0,"Caption":"类型","Items":[{"Caption":"全部"},{"Caption":"动作"}]},)"
        R"({"Kind":4,"Caption":"评分","Items":[{"Caption":"全部"},{"Caption":"5"},{"Caption":"4"},{"Caption":"3"}]},)"
        R"({"Kind":5,"Caption":"存储","Items":[{"Caption":"全部"},{"Caption":"D:","CustomCaption":"NAS"}]},)"
        R"({"Kind":2,"Caption":"年份","Items":[{"Caption":"全部"}]}])");
    wall->NAVBar->RefreshData(nav);
    const QList<QWidget*> rows = wall->NAVBar->Rows();
    ASSERT_EQ(rows.size(), 4);
    TNAVBarFrame::RowButtons(rows[0])[1]->click();
    TNAVBarFrame::RowButtons(rows[1])[3]->click(); // "★★★"
    TNAVBarFrame::RowButtons(rows[2])[1]->click(); // "NAS"
    for (QToolButton* b : TNAVBarFrame::RowButtons(rows[3])) b->setChecked(false); // none pressed
    wall->edtSearch->setText(QStringLiteral(" 星际 "));

    // The screen in English: the captions on the buttons change, the request does not.
    SetAppLanguage(alEnglish);
    TranslateControlTree(wall);
    EXPECT_NE(TNAVBarFrame::RowButtons(rows[0])[0]->text(), QStringLiteral("全部"));
    const TListRequestState st = wall->ListRequestState();
    SetAppLanguage(alSimplified);
    ASSERT_EQ(st.Filter.size(), 4u);
    const struct {
        int kind;
        const char* title;
        int index;
        const char* text;
    } expected[] = {{0, "类型", 1, "动作"}, {4, "评分", 3, "3"}, {5, "存储", 1, "D:"}, {2, "年份", 0, "全部"}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(st.Filter[size_t(i)].Kind, expected[i].kind);
        EXPECT_EQ(st.Filter[size_t(i)].Title, QString::fromUtf8(expected[i].title));
        EXPECT_EQ(st.Filter[size_t(i)].FocusIndex, expected[i].index);
        EXPECT_EQ(st.Filter[size_t(i)].FocusText, QString::fromUtf8(expected[i].text));
    }
    EXPECT_EQ(st.SearchText.trimmed(), QStringLiteral("星际"));
}

// ---------------------------------------------------------------- loading

TEST(WallLoading, APageOf25ArrivesInBatchesOf10And10And5)
{
    WallFixture fx;
    std::vector<QJsonObject> items;
    for (int i = 1; i <= 25; ++i) items.push_back(Movie(QString("M%1").arg(i, 2, 10, QChar('0'))));
    fx.SetItems(items);
    ASSERT_TRUE(fx.StartServer());
    ASSERT_TRUE(fx.Connect());
    std::vector<int> batches;
    TMainFrame* wall = fx.ShowWall(1199, 900, [&](TMainFrame* f) {
        QObject::connect(f->PosterModel(), &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex&, int first, int last) { batches.push_back(last - first + 1); });
    });
    ASSERT_TRUE(fx.WaitRefreshes(1));
    EXPECT_EQ(batches, (std::vector<int>{10, 10, 5}));
    ASSERT_EQ(fx.Rows(), 25);
    EXPECT_EQ(wall->PosterModel()->Row(0)->PID, "M01");
    EXPECT_EQ(wall->PosterModel()->Row(24)->PID, "M25");
    EXPECT_EQ(wall->Columns(), 6);
    EXPECT_EQ(wall->ItemHeight(), 322);
    // The navigation bar came with the reset; the request carried its rows.
    EXPECT_EQ(wall->NAVBar->Rows().size(), 5);
    const QJsonObject sent = Json::ParseObject(QString::fromStdString(fx.companion.api.LastParams("GetMovieFileList")));
    EXPECT_FALSE(Json::Str(sent, u"Filter").isEmpty());
    // Every poster gets filled: the title, the year and the red dot of what was not played.
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return wall->PosterModel()->Row(0)->Filled; }, 10000));
    EXPECT_EQ(wall->PosterModel()->Row(0)->Title, "影片 M01");
    EXPECT_EQ(wall->PosterModel()->Row(0)->YearText, "2020");
    EXPECT_TRUE(wall->PosterModel()->Row(0)->ShowClickedDot);
    EXPECT_FALSE(wall->PosterModel()->Row(0)->PosterFile.isEmpty());
}

TEST(WallLoading, HugeTextsAndPathsOfAnEntryAreBoundedOnTheWall)
{
    ScreensTest::StartLog();
    WallFixture fx;
    // Titles and years far longer than any real one, and a poster path of 1 MB.
    const QString huge(256 * 1024, 'x');
    QJsonObject movie = Movie("H1", huge, huge);
    movie["PosterURL"] = "/posters/" + QString(1024 * 1024, 'p') + ".jpg";
    QJsonObject tv = Member("H2", huge, 0, 1);
    fx.SetItems({movie, tv, Movie("M1")});
    ASSERT_TRUE(fx.StartServer());
    ASSERT_TRUE(fx.Connect());
    TMainFrame* wall = fx.ShowWall();
    ASSERT_TRUE(fx.WaitRefreshes(1));
    ASSERT_EQ(wall->PosterModel()->PIDs(), (QStringList{"H1", "H2", "M1"}));
    ASSERT_TRUE(TestEnv::WaitUntil([&] {
        for (int i = 0; i < fx.Rows(); ++i)
            if (!wall->PosterModel()->Row(i)->Filled) return false;
        return true;
    }, 10000));
    for (int i = 0; i < 2; ++i) {
        const TPosterRow* row = wall->PosterModel()->Row(i);
        EXPECT_EQ(row->Title.size(), kMaxShownChars + 1) << i;
        EXPECT_LE(row->YearText.size(), kMaxShownChars + 1) << i;
    }
    // The poster path is refused: the poster is the default picture, nothing was fetched.
    TMovieListBoxItemDataRec rec;
    ASSERT_TRUE(wall->Loader()->GetRecord("H1", rec));
    EXPECT_TRUE(rec.PosterURL.isEmpty());
    EXPECT_EQ(QFileInfo(wall->PosterModel()->Row(0)->PosterFile).fileName(), "mi_default_logo.jpg");
    for (const auto& r : fx.companion.server.Requests("media", ""))
        EXPECT_LT(r.path.size(), size_t(kMaxServerPathChars + 100));
}

// The posters of the list shown first do not come (their fetches hang, holding every
// poster worker of the wall); the user refreshes: the new list's posters fill at once,
// without waiting for the old list's fetches to give up (the client's read time-out, 30 s).
TEST(WallLoading, ARefreshedListFillsItsPostersWhileTheOldListsPosterFetchesHang)
{
    WallFixture fx;
    std::vector<QJsonObject> items;
    for (int i = 1; i <= 8; ++i) items.push_back(Movie(QString("P%1").arg(i)));
    fx.SetItems(items);
    fake::Fault hang;
    hang.kind = fake::FaultKind::Hang;
    hang.times = 1; // asked for again, the poster comes
    const std::vector<std::string> hung{"/posters/P1.jpg", "/posters/P2.jpg", "/posters/P3.jpg", "/posters/P4.jpg"};
    for (const std::string& path : hung) fx.companion.server.SetMediaFault(path, hang);
    ASSERT_TRUE(fx.StartServer());
    ASSERT_TRUE(fx.Connect());
    TMainFrame* wall = fx.ShowWall();
    const auto fetched = [&](const std::string& path) { return fx.companion.server.Requests("media", path).size(); };
    ASSERT_TRUE(TestEnv::WaitUntil(
        [&] {
            MainThread::ServeQueued();
            return wall->Loader()->RefreshesDone() >= 1 &&
                   std::all_of(hung.begin(), hung.end(), [&](const std::string& p) { return fetched(p) == 1; });
        },
        10000));
    ASSERT_EQ(fx.Rows(), 8);
    EXPECT_FALSE(wall->PosterModel()->Row(0)->Filled);

    ScreensTest::ClickAtCentre(wall->btnRefresh);
    ASSERT_TRUE(TestEnv::WaitUntil(
        [&] {
            MainThread::ServeQueued();
            if (wall->Loader()->RefreshesDone() < 2 || fx.Rows() != 8) return false;
            for (int i = 0; i < fx.Rows(); ++i)
                if (!wall->PosterModel()->Row(i)->Filled) return false;
            return true;
        },
        15000));
    for (int i = 0; i < fx.Rows(); ++i) {
        const TPosterRow* row = wall->PosterModel()->Row(i);
        EXPECT_EQ(QFileInfo(row->PosterFile).fileName(), row->PID + ".jpg") << i;
    }
    for (const std::string& path : hung) EXPECT_EQ(fetched(path), 2u) << path;
    EXPECT_TRUE(fx.WaitIdle());
}

// The list buffer cannot be written (a full disk): the refresh asked for with the refresh
// button says in the user's language that the data folder is full.
TEST(WallLoading, AFullDataDiskSaysTheDataFolderIsFull)
{
    WallFixture fx;
    TMainFrame* wall = ShowNumberedWall(fx, "F", 100, 100);
    ASSERT_TRUE(wall);
    ASSERT_EQ(fx.Rows(), 72);
    QScrollBar* sb = wall->lstMovieList->verticalScrollBar();
    const qint64 buffer = QFileInfo(BufferFile).size();
    int refreshes = 1;
    for (TAppLanguage lang : {alSimplified, alEnglish}) {
        SCOPED_TRACE(int(lang));
        SetAppLanguage(lang);
        ScreensTest::ToastCatcher toasts;
        // At the end of the list, where the load-more bar is offered.
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return sb->maximum() > 0 || fx.Rows() == 0; }, 5000));
        sb->setValue(sb->maximum());
        disktest::FreshLog();
        {
            disktest::TFileSizeLimit full(rlim_t(buffer / 2));
            ScreensTest::ClickAtCentre(wall->btnRefresh);
            ASSERT_TRUE(fx.WaitRefreshes(++refreshes));
        }
        ASSERT_EQ(toasts.Texts().size(), 1) << toasts.Texts().join('|').toStdString();
        EXPECT_EQ(toasts.Texts()[0], TranslateText(U("获取影片列表信息出错: ")) + TranslateText(U("本机的数据文件夹已满，请清理磁盘空间后重试。")));
        if (lang == alEnglish) {
            EXPECT_EQ(toasts.Texts()[0],
                      "Failed to get movie list: The data folder on this device is full; free some disk space and try again.");
        }
        const QStringList logged = ScreensTest::LogLinesWith(U("获取影片列表信息出错: "));
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].contains("File too large")) << logged[0].toStdString();
        EXPECT_EQ(QFileInfo(BufferFile).size(), buffer) << "the buffer stays as it was";
        // The list stops there: the load-more bar is not offered (its click would do nothing).
        TestEnv::WaitUntil([&] { return wall->rtLoadMore->isVisible(); }, 600);
        EXPECT_TRUE(wall->rtLoadMore->isHidden());
    }
    SetAppLanguage(alSimplified);
}

TEST(WallLoading, GroupsCollapseToOnePosterAndBadEntriesArePassedOver)
{
    ScreensTest::StartLog();
    WallFixture fx;
    QJsonObject noWeb = Movie("NW");
    noWeb.remove("WebData");
    QJsonObject badFile = Movie("BF");
    badFile["FileData"] = "x";
    fx.SetItems({Movie("S1", "单片"), Member("G1", "系列甲", 1, 1), noWeb, Member("G2", "系列甲", 1, 2),
                 Member("T1", "剧集乙", 0, 1), Member("G3", "系列甲", 1, 3), badFile, Member("T2", "剧集乙", 0, 2),
                 Member("G4", "系列甲", 1, 4), Member("T3", " 剧集乙 ", 0, 3), Movie("S2", "另一部")});
    ASSERT_TRUE(fx.StartServer());
    ASSERT_TRUE(fx.Connect());
    TMainFrame* wall = fx.ShowWall();
    ASSERT_TRUE(fx.WaitRefreshes(1));
    // One poster per group (its first entry), single movies as they come; the rows are
    // read below.
    ASSERT_EQ(wall->PosterModel()->PIDs(), (QStringList{"S1", "G1", "T1", "S2"}));
    EXPECT_EQ(wall->MovieListRecNo(), 10); // the whole buffer was walked
    ASSERT_TRUE(TestEnv::WaitUntil([&] {
        for (int i = 0; i < fx.Rows(); ++i)
            if (!wall->PosterModel()->Row(i)->Filled) return false;
        return true;
    }, 10000));
    const TPosterRow* series = wall->PosterModel()->Row(1);
    EXPECT_EQ(series->Title, "系列甲");
    EXPECT_EQ(series->YearText, "共 4 部");
    const TPosterRow* tv = wall->PosterModel()->Row(2);
    EXPECT_EQ(tv->Title, "剧集乙");
    EXPECT_EQ(tv->YearText, "2020");
    EXPECT_TRUE(wall->Loader()->IsSeries("G1"));
    EXPECT_FALSE(wall->Loader()->IsSeries("T1"));
    EXPECT_EQ(fx.companion.api.Answered("GetGroupMovieItems"), 1);
    EXPECT_TRUE(ScreensTest::LogLinesWith("TMainForm.LoadData").isEmpty());

    // The count is kept until the next reset.
    wall->RefreshList(false);
    ASSERT_TRUE(fx.WaitRefreshes(2));
    EXPECT_EQ(fx.companion.api.Answered("GetGroupMovieItems"), 1);
    wall->RefreshList(true);
    ASSERT_TRUE(fx.WaitRefreshes(3));
    EXPECT_EQ(fx.companion.api.Answered("GetGroupMovieItems"), 2);

    // A group whose count cannot be had is logged and passed over; the rest still loads.
    fake::Fault fail;
    fail.kind = fake::FaultKind::Status;
    fail.status = 500;
    fx.companion.server.SetApiFault(fake::ApiPath("GetGroupMovieItems"), fail);
    wall->RefreshList(true);
    ASSERT_TRUE(fx.WaitRefreshes(4));
    EXPECT_EQ(wall->PosterModel()->PIDs(), (QStringList{"S1", "T1", "S2"}));
    const QStringList errors = ScreensTest::LogLinesWith("TMainForm.LoadData(");
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors[0].contains("[ERROR]"));
    EXPECT_TRUE(errors[0].contains("TMainForm.LoadData(1): "));
}

// A failed list load tells the user why in the user's language; the technical reason
// (English, from the HTTP layer) goes to the log only.
TEST(WallLoading, AFailedListLoadSaysWhyInTheUsersLanguageAndLogsTheTechnicalReason)
{
    struct Case {
        const char* name;
        TAppLanguage lang;
        std::function<void(WallFixture&)> breakServer; // none: the server is down from the start
        QString toast;
        QString logged; // part of the log line
    };
    const auto fault = [](fake::FaultKind kind, int status = 500, std::string body = {}) {
        return [=](WallFixture& fx) {
            fake::Fault f;
            f.kind = kind;
            f.status = status;
            f.body = body;
            fx.companion.server.SetApiFault(fake::ApiPath("GetMovieFileList"), f);
        };
    };
    const Case cases[] = {
        {"server down", alSimplified, nullptr,
         U("获取影片列表信息出错: 无法连接到指定的点播服务器,请检查IP和端口设置是否正确。"), "connection test"},
        {"status 500", alEnglish, fault(fake::FaultKind::Status, 500, "oops"), "Failed to get movie list: HTTP error: 500",
         "HTTP 500"},
        {"not JSON", alEnglish, fault(fake::FaultKind::Body, 200, "<html>busy</html>"),
         "Failed to get movie list: The server returned an invalid format", U("获取影片列表信息出错: ")},
        {"connection closed", alEnglish, fault(fake::FaultKind::Refuse),
         "Failed to get movie list: Could not connect to the server. Please check your network or the server status.",
         U("获取影片列表信息出错: ")},
        {"no answer", alEnglish,
         [&](WallFixture& fx) {
             TRESTAPITiming::TimeoutScale = 0.02; // the list request gives up after 1.2 s
             fault(fake::FaultKind::Hang)(fx);
         },
         "Failed to get movie list: Connection timed out. Please check your network and make sure the server is "
         "running.",
         "imeout"},
        {"server's code 3", alTraditional,
         [](WallFixture& fx) { fx.companion.api.SetReplyEdit("GetMovieFileList", "\"code\":0", "\"code\":3"); },
         U("取得影片列表資訊出錯: API請求失敗,錯誤代碼: 3"), "code 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreensTest::StartLog();
        SetAppLanguage(c.lang);
        ScreensTest::ToastCatcher toasts;
        WallFixture fx;
        ASSERT_TRUE(fx.StartServer());
        if (!c.breakServer) {
            const int api = fx.companion.server.ApiPort(), media = fx.companion.server.MediaPort();
            fx.companion.Stop(); // nothing listens on its ports any more
            fx.UsePorts(api, media);
            EXPECT_FALSE(fx.Connect());
        } else {
            ASSERT_TRUE(fx.Connect());
        }
        TMainFrame* wall = fx.ShowWall();
        int refreshes = 0;
        if (c.breakServer) {
            ASSERT_TRUE(fx.WaitRefreshes(1));
            refreshes = 1;
            c.breakServer(fx);
        }
        wall->RefreshList(false);
        ASSERT_TRUE(fx.WaitRefreshes(refreshes + 1));
        ASSERT_EQ(toasts.Texts().size(), 1);
        EXPECT_EQ(toasts.Texts()[0], c.toast);
        const QStringList errors = ScreensTest::LogLinesWith(U("获取影片列表信息出错: "));
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains("[ERROR]"));
        EXPECT_TRUE(errors[0].contains(c.logged)) << errors[0].toStdString();
        EXPECT_FALSE(wall->AllowLoadMore());
        EXPECT_TRUE(wall->rtLoadMore->isHidden());
        EXPECT_EQ(fx.Rows(), 0);
        EXPECT_FALSE(wall->rctnglLoading->isVisible()); // the loading animation is gone again
        TRESTAPITiming::Reset();
        fx.companion.server.ClearFaults();
        SetAppLanguage(alSimplified);
    }
}

// A list that cannot be read from this device's offline data says so in the user's
// language; the technical reason goes to the log only.
TEST(WallLoading, AnOfflineListThatCannotBeReadSaysSoInTheUsersLanguage)
{
    struct Case {
        TAppLanguage lang;
        QString toast;
    };
    const Case cases[] = {
        {alSimplified, U("获取影片列表信息出错: 无法读取本机的离线影片数据，详情已写入日志。")},
        {alEnglish, "Failed to get movie list: The offline movie data on this device could not be read; the details "
                    "are in the log."},
        {alTraditional, U("取得影片列表資訊出錯: 無法讀取本機的離線影片資料，詳情已寫入記錄檔。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.lang));
        ScreensTest::StartLog();
        SetAppLanguage(c.lang);
        WallFixture fx;
        ASSERT_TRUE(fx.StartServer());
        ASSERT_TRUE(fx.Connect());
        TMainFrame* wall = fx.ShowWall();
        ASSERT_TRUE(fx.WaitRefreshes(1));
        // A folder stands where the offline store's database file goes.
        QFile::remove(WorkOfflineDB);
        ASSERT_TRUE(QDir().mkpath(WorkOfflineDB + "/inside"));
        ScreensTest::ToastCatcher toasts;
        OfflineMode = true;
        wall->SwitchOfflineMode(true);
        ASSERT_TRUE(fx.WaitRefreshes(2));
        QStringList failures;
        for (const QString& t : toasts.Texts())
            if (t.startsWith(c.toast.left(8))) failures << t;
        ASSERT_EQ(failures.size(), 1) << toasts.Texts().join(" | ").toStdString();
        EXPECT_EQ(failures[0], c.toast);
        const QStringList errors = ScreensTest::LogLinesWith(U("获取影片列表信息出错: "));
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains("GetDownloadList")) << errors[0].toStdString();
        OfflineMode = false;
        QDir(WorkOfflineDB).removeRecursively();
        SetAppLanguage(alSimplified);
    }
}

// A changed setting that cannot be written tells the user in the user's language, with
// the settings file; the technical reason goes to the log only.
TEST(WallSettings, ASettingThatCannotBeSavedSaysSoInTheUsersLanguage)
{
    struct Case {
        TAppLanguage lang;
        QString text; // with the settings file for %1
    };
    const Case cases[] = {
        {alSimplified, U("设置未能保存，本次更改只在程序运行期间有效：%1")},
        {alEnglish, "The settings could not be saved; this change lasts only until the program ends: %1"},
        {alTraditional, U("設定未能儲存，本次變更只在程式執行期間有效：%1")},
    };
    const std::pair<const char*, std::function<void(TMainFrame*)>> changes[] = {
        {"class", [](TMainFrame* w) { w->btnMovieClass->click(); }},
        {"filter bar", [](TMainFrame* w) { w->actShowFilterExecute(); }},
    };
    for (const Case& c : cases) {
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(std::to_string(int(c.lang)) + " " + name);
            ScreensTest::StartLog();
            SetAppLanguage(c.lang);
            WallFixture fx;
            ASSERT_TRUE(fx.StartServer());
            ASSERT_TRUE(fx.Connect());
            // The wall starts on all classes with its bar expanded (the settings live on
            // from the case before).
            ProSettings()->View()->SetClassByIndex(0);
            ProSettings()->View()->SetNAVBarCollapse(false);
            TMainFrame* wall = fx.ShowWall();
            ASSERT_TRUE(fx.WaitRefreshes(1));
            // A folder with a file in it stands where the settings file goes.
            const QString file = ProSettings()->FileName();
            ASSERT_TRUE(QFile::remove(file));
            ASSERT_TRUE(QDir().mkpath(file));
            ASSERT_TRUE(TestEnv::WriteFile(file + "/inside", "x"));
            ScreensTest::ToastCatcher toasts;
            const int saves = ProSettings()->SaveCount();
            change(wall);
            ASSERT_TRUE(fx.WaitIdle());
            EXPECT_EQ(ProSettings()->SaveCount(), saves);
            ASSERT_EQ(toasts.Texts().size(), 1) << toasts.Texts().join(" | ").toStdString();
            EXPECT_EQ(toasts.Texts()[0], c.text.arg(QDir::toNativeSeparators(file)));
            const QStringList errors = ScreensTest::LogLinesWith("Save Options.xml failed: ");
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors[0].contains("[ERROR]"));
            QDir(file).removeRecursively();
            SetAppLanguage(alSimplified);
        }
    }
}

// A choice made while a load runs cancels that load and the wall ends on the latest
// one: a slow reply, then a server that trickles its reply a byte at a time.
TEST(WallLoading, ANewChoiceWhileALoadRunsCancelsItAndTheWallEndsOnIt)
{
    struct Case {
        const char* name;
        fake::FaultKind kind;
    };
    const Case cases[] = {{"slow reply", fake::FaultKind::Slow}, {"trickling reply", fake::FaultKind::Trickle}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreensTest::ToastCatcher toasts;
        WallFixture fx;
        fx.SetItems({Movie("A"), Member("T1", U("剧集甲"), 0, 1), Movie("B")});
        ASSERT_TRUE(fx.StartServer());
        ASSERT_TRUE(fx.Connect());
        TMainFrame* wall = fx.ShowWall();
        ASSERT_TRUE(fx.WaitRefreshes(1));
        const int done = wall->Loader()->RefreshesDone();

        // The next list reply takes for ever (one use only).
        fake::Fault stall;
        stall.kind = c.kind;
        stall.delayMs = c.kind == fake::FaultKind::Slow ? 20000 : 200;
        stall.chunk = 1;
        stall.body = std::string(100000, ' ') + "{}";
        stall.contentType = "application/json";
        stall.times = 1;
        fx.companion.server.SetApiFault(fake::ApiPath("GetMovieFileList"), stall);
        wall->btnMovieClass->click();
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return fx.companion.api.Answered("GetMovieFileList") >= 1 &&
                                                    !fx.companion.server.Requests("api", fake::ApiPath("GetMovieFileList")).empty() &&
                                                    wall->Refreshing(); }, 5000));
        TestEnv::WaitUntil([] { return false; }, 500);
        QElapsedTimer t;
        t.start();
        wall->btnTVClass->click();
        ASSERT_TRUE(fx.WaitRefreshes(done + 2, 10000));
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_EQ(fx.companion.api.LastParams("GetMovieFileList").find("\"ClassBy\":2") != std::string::npos, true)
            << fx.companion.api.LastParams("GetMovieFileList");
        EXPECT_TRUE(wall->btnTVClass->isChecked());
        EXPECT_EQ(wall->PosterModel()->PIDs(), (QStringList{"T1"}));
        EXPECT_TRUE(toasts.Texts().isEmpty()) << toasts.Texts().join(" | ").toStdString();
        EXPECT_FALSE(wall->rctnglLoading->isVisible());
    }
}

// A reply that trickles in a byte at a time ends at the request's time-outs taken as
// the whole time of the reply: the wall stops loading and says so.
// The window is resized while the navigation bar is rebuilt, when the list's resizes are
// held back: once the rebuild is over the columns fit the list's new width, also when
// nothing else changes the list's size afterwards (here the list reply fails, so no page
// load shows and hides the load-more bar under the list).
TEST(WallLoading, AResizeDuringTheNavigationRebuildIsAppliedAfterIt)
{
    for (const int to : {1000, 1900}) {
        SCOPED_TRACE(to);
        WallFixture fx;
        ASSERT_TRUE(fx.StartServer());
        ASSERT_TRUE(fx.Connect());
        TMainFrame* wall = fx.ShowWall(1400, 900);
        ASSERT_TRUE(fx.WaitRefreshes(1));
        fake::Fault slow;
        slow.kind = fake::FaultKind::Slow;
        slow.delayMs = 800;
        slow.times = 1;
        fx.companion.server.SetApiFault(fake::ApiPath("GetMovieNAVItems"), slow);
        fake::Fault fail;
        fail.kind = fake::FaultKind::Status;
        fail.status = 500;
        fx.companion.server.SetApiFault(fake::ApiPath("GetMovieFileList"), fail);
        wall->RefreshList(true);
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return wall->Loader()->ResizeLocked(); }, 5000));
        fx.host->resize(to, 900);
        TestEnv::WaitUntil([] { return false; }, 100);
        ASSERT_TRUE(wall->Loader()->ResizeLocked()); // the resize came while held back
        ASSERT_TRUE(fx.WaitRefreshes(2));
        const int w = wall->lstMovieList->viewport()->width();
        EXPECT_EQ(wall->Columns(), WallColumns(false, w)) << w;
        const int cell = wall->lstMovieList->gridSize().width();
        EXPECT_LE(cell * wall->Columns(), w);
        EXPECT_GT(cell * (wall->Columns() + 1), w) << "an empty strip beside the columns";
    }
}

TEST(WallLoading, ATricklingReplyEndsAtItsDeadline)
{
    ScreensTest::ToastCatcher toasts;
    WallFixture fx;
    fx.SetItems({Movie("A")});
    ASSERT_TRUE(fx.StartServer());
    ASSERT_TRUE(fx.Connect());
    TMainFrame* wall = fx.ShowWall();
    ASSERT_TRUE(fx.WaitRefreshes(1));
    TRESTAPITiming::TimeoutScale = 0.05; // 1.5 s + 1.5 s for the list request
    fake::Fault trickle;
    trickle.kind = fake::FaultKind::Trickle;
    trickle.delayMs = 100;
    trickle.chunk = 1;
    trickle.body = std::string(100000, ' ') + "{}";
    fx.companion.server.SetApiFault(fake::ApiPath("GetMovieFileList"), trickle);
    QElapsedTimer t;
    t.start();
    wall->RefreshList(false);
    ASSERT_TRUE(fx.WaitRefreshes(2, 20000));
    EXPECT_LT(t.elapsed(), 10000);
    ASSERT_EQ(toasts.Texts().size(), 1);
    EXPECT_TRUE(toasts.Texts()[0].startsWith(U("获取影片列表信息出错: ")));
    EXPECT_FALSE(wall->rctnglLoading->isVisible());
    TRESTAPITiming::Reset();
}

// ---------------------------------------------------------------- paging

// A list reply without "Total" (here edited to 0): the empty next page ends the list.
TEST(WallPaging, LoadMoreFetchesTheNextServerPageUntilItComesBackEmpty)
{
    WallFixture fx;
    std::vector<QJsonObject> items;
    for (int i = 1; i <= 100; ++i) items.push_back(Movie(QString("P%1").arg(i, 3, 10, QChar('0'))));
    fx.SetItems(items);
    fx.companion.api.SetPageSize(30);
    fx.companion.api.SetReplyEdit("GetMovieFileList", "\"Total\":100", "\"Total\":0");
    ASSERT_TRUE(fx.StartServer());
    ASSERT_TRUE(fx.Connect());
    TMainFrame* wall = fx.ShowWall();
    ASSERT_TRUE(fx.WaitRefreshes(1));
    // The first page used the whole buffer (30 entries for a page of 72).
    ASSERT_EQ(fx.Rows(), 30);
    EXPECT_TRUE(wall->AllowLoadMore());

    // At the end of the list the bar is still offered.
    QScrollBar* sb = wall->lstMovieList->verticalScrollBar();
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return sb->maximum() > 0; }, 5000));
    sb->setValue(sb->maximum());
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return wall->rtLoadMore->isVisible(); }, 5000));

    const int expectedRows[] = {60, 90, 100};
    int index = 30;
    for (int rows : expectedRows) {
        SCOPED_TRACE(rows);
        wall->txtLoadMoreClick();
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return fx.Rows() == rows && fx.Idle(); }, 20000)) << fx.Rows();
        EXPECT_EQ(fx.companion.api.LastParams("GetMovieFileList_NextPage"),
                  QStringLiteral(R"({"ItemIndex":%1})").arg(index).toStdString());
        index = std::min(index + 30, 100);
    }
    // The next page after the last one is empty: then nothing more is offered.
    wall->txtLoadMoreClick();
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return wall->Loader()->ServerExhausted() && fx.Idle(); }, 20000));
    EXPECT_EQ(fx.companion.api.LastParams("GetMovieFileList_NextPage"), std::string(R"({"ItemIndex":100})"));
    const int asked = fx.companion.api.Answered("GetMovieFileList_NextPage");
    EXPECT_EQ(asked, 4);
    wall->txtLoadMoreClick();
    TestEnv::WaitUntil([] { return false; }, 300);
    EXPECT_EQ(fx.companion.api.Answered("GetMovieFileList_NextPage"), asked);
    EXPECT_TRUE(wall->rtLoadMore->isHidden());

    // Every poster once, in the server's order.
    const QStringList pids = wall->PosterModel()->PIDs();
    ASSERT_EQ(pids.size(), 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(pids[i], QString("P%1").arg(i + 1, 3, 10, QChar('0')));
}

// The buffer is used up, so a click on the bar first fetches the next page: the bar reads
// the loading text in grey from the click on, not only once posters of that page come.
TEST(WallPaging, TheBarReadsTheLoadingTextFromTheClickOnWhileTheNextPageIsFetched)
{
    WallFixture fx;
    TMainFrame* wall = ShowNumberedWall(fx, "P", 100, 30);
    ASSERT_TRUE(wall);
    ASSERT_EQ(fx.Rows(), 30);
    fake::Fault slow;
    slow.kind = fake::FaultKind::Slow;
    slow.delayMs = 1500;
    fx.companion.server.SetApiFault(fake::ApiPath("GetMovieFileList_NextPage"), slow);
    QScrollBar* sb = wall->lstMovieList->verticalScrollBar();
    int rows = 30;
    for (TAppLanguage lang : {alSimplified, alEnglish}) {
        SCOPED_TRACE(int(lang));
        SetAppLanguage(lang);
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return sb->maximum() > 0; }, 5000));
        sb->setValue(sb->maximum());
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return wall->rtLoadMore->isVisible(); }, 5000));
        const int asked = fx.companion.api.Answered("GetMovieFileList_NextPage");
        ScreensTest::ClickAtCentre(wall->txtLoadMore);
        // The next page is still on its way.
        ASSERT_TRUE(TestEnv::WaitUntil(
            [&] { return fx.companion.server.Requests("api", fake::ApiPath("GetMovieFileList_NextPage")).size() > size_t(asked); },
            5000));
        EXPECT_EQ(fx.companion.api.Answered("GetMovieFileList_NextPage"), asked);
        EXPECT_EQ(fx.Rows(), rows);
        EXPECT_TRUE(wall->rtLoadMore->isVisible());
        EXPECT_EQ(wall->txtLoadMore->text(), TranslateText(U("正在加载更多影片条目，请稍后...")));
        EXPECT_EQ(TextColorOf(wall->txtLoadMore), 0xFF999999u);
        rows += 30;
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return fx.Rows() == rows && fx.Idle(); }, 20000)) << fx.Rows();
        EXPECT_EQ(wall->txtLoadMore->text(), TranslateText(U("点击这里加载更多影片条目...")));
        EXPECT_EQ(TextColorOf(wall->txtLoadMore), 0xFF000000u);
    }
    SetAppLanguage(alSimplified);
}

// The reply's "Total" tells when every poster is listed: "load more" is no longer
// offered and no empty page is asked for (short lists and the end of a long one).
TEST(WallPaging, NoLoadMoreOnceTheTotalIsListed)
{
    struct Case {
        int items;
        int pageSize;
        int series; // members of one series group among the items (one poster)
    };
    const Case cases[] = {{1, 100, 0}, {5, 100, 0}, {7, 100, 3}, {100, 30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        WallFixture fx;
        std::vector<QJsonObject> items;
        for (int i = 1; i <= c.items; ++i)
            items.push_back(i <= c.series ? Member(QString("S%1").arg(i), U("系列乙"), 1, i)
                                          : Movie(QString("T%1").arg(i, 3, 10, QChar('0'))));
        fx.SetItems(items);
        fx.companion.api.SetPageSize(c.pageSize);
        ASSERT_TRUE(fx.StartServer());
        ASSERT_TRUE(fx.Connect());
        TMainFrame* wall = fx.ShowWall();
        ASSERT_TRUE(fx.WaitRefreshes(1));
        const int posters = c.items - std::max(0, c.series - 1);
        while (fx.Rows() < posters) {
            const int before = fx.Rows();
            wall->txtLoadMoreClick();
            ASSERT_TRUE(TestEnv::WaitUntil([&] { return fx.Rows() > before && fx.Idle(); }, 20000)) << before;
        }
        ASSERT_EQ(fx.Rows(), posters);
        const int pagesAsked = fx.companion.api.Answered("GetMovieFileList_NextPage");
        EXPECT_EQ(pagesAsked, (c.items - 1) / c.pageSize);

        // At the end of the list, whatever its length: the bar stays away.
        QScrollBar* sb = wall->lstMovieList->verticalScrollBar();
        sb->setValue(sb->maximum());
        wall->lstMovieListViewportPositionChange();
        TestEnv::WaitUntil([&] { return wall->rtLoadMore->isVisible(); }, 600);
        EXPECT_TRUE(wall->rtLoadMore->isHidden());
        wall->txtLoadMoreClick();
        TestEnv::WaitUntil([] { return false; }, 300);
        ASSERT_TRUE(fx.WaitIdle());
        EXPECT_EQ(fx.companion.api.Answered("GetMovieFileList_NextPage"), pagesAsked);
        EXPECT_EQ(fx.Rows(), posters);
    }
}

TEST(WallPaging, EntriesLeftInTheBufferAreShownWhileTheNextPageComesIn)
{
    WallFixture fx;
    std::vector<QJsonObject> items;
    for (int i = 1; i <= 150; ++i) items.push_back(Movie(QString("Q%1").arg(i, 3, 10, QChar('0'))));
    fx.SetItems(items);
    fx.companion.api.SetPageSize(100);
    ASSERT_TRUE(fx.StartServer());
    ASSERT_TRUE(fx.Connect());
    TMainFrame* wall = fx.ShowWall();
    ASSERT_TRUE(fx.WaitRefreshes(1));
    ASSERT_EQ(fx.Rows(), 72); // round(list height / 333 + 10) rows of 6
    wall->txtLoadMoreClick();
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return fx.Rows() > 72 && fx.Idle(); }, 20000));
    EXPECT_EQ(fx.companion.api.LastParams("GetMovieFileList_NextPage"), std::string(R"({"ItemIndex":100})"));
    while (fx.Rows() < 150) {
        const int before = fx.Rows();
        wall->txtLoadMoreClick();
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return fx.Rows() > before && fx.Idle(); }, 20000)) << before;
    }
    const QStringList pids = wall->PosterModel()->PIDs();
    EXPECT_EQ(pids.size(), 150);
    EXPECT_EQ(QSet<QString>(pids.begin(), pids.end()).size(), 150);
}

TEST(WallPaging, PostersShownStayPaintedWhileAPageLoadWaitsForTheServer)
{
    WallFixture fx;
    std::vector<QJsonObject> items;
    for (int i = 1; i <= 150; ++i)
        items.push_back(i == 81 ? Member("S81", U("系列甲"), 1, 1) : Movie(QString("R%1").arg(i, 3, 10, QChar('0'))));
    fx.SetItems(items);
    fx.companion.api.SetPageSize(100);
    ASSERT_TRUE(fx.StartServer());
    ASSERT_TRUE(fx.Connect());
    TMainFrame* wall = fx.ShowWall();
    ASSERT_TRUE(fx.WaitRefreshes(1));
    ASSERT_EQ(fx.Rows(), 72);

    // The next page load meets a series whose count the server is slow to give.
    fake::Fault slow;
    slow.kind = fake::FaultKind::Slow;
    slow.delayMs = 1500;
    fx.companion.server.SetApiFault(fake::ApiPath("GetGroupMovieItems"), slow);
    wall->txtLoadMoreClick();
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !fx.companion.server.Requests("api", fake::ApiPath("GetGroupMovieItems")).empty(); }, 5000));
    ASSERT_TRUE(wall->Loading());

    // Meanwhile the list paints: the posters already shown stay on screen.
    PaintCounter counter;
    QWidget* viewport = wall->lstMovieList->viewport();
    viewport->installEventFilter(&counter);
    viewport->update();
    TestEnv::WaitUntil([&] { return counter.paints > 0; }, 500);
    EXPECT_TRUE(wall->Loading());
    EXPECT_GT(counter.paints, 0);
    const QImage shot = viewport->grab().toImage();
    int cardPixels = 0;
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            if (shot.pixelColor(x, y) == QColor(Qt::white)) ++cardPixels;
    EXPECT_GT(cardPixels, 100) << "the wall is blank during the load";
    viewport->removeEventFilter(&counter);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return fx.Rows() > 72 && fx.Idle(); }, 20000));
}

// ---------------------------------------------------------------- posters

TEST(WallPosters, ARefreshWhilePostersLoadLeavesNoStalePicture)
{
    WallFixture fx;
    ASSERT_TRUE(WritePoster(fx.media + "/red.jpg", QColor(220, 20, 20)));
    ASSERT_TRUE(WritePoster(fx.media + "/blue.jpg", QColor(20, 40, 220)));
    fx.SetItems({WithPoster(Movie("P1"), "/red.jpg")});
    fake::Fault slow;
    slow.kind = fake::FaultKind::Slow;
    slow.delayMs = 800;
    fx.companion.server.SetMediaFault("/red.jpg", slow);
    ASSERT_TRUE(fx.StartServer());
    ASSERT_TRUE(fx.Connect());
    TMainFrame* wall = fx.ShowWall();
    // The first list's poster is on its way ...
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !fx.companion.server.Requests("media", "/red.jpg").empty(); }, 10000));
    // ... when the same movie comes back with another poster.
    fx.SetItems({WithPoster(Movie("P1"), "/blue.jpg")});
    wall->RefreshList(false);
    ASSERT_TRUE(fx.WaitRefreshes(2));
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return fx.Rows() == 1 && wall->PosterModel()->Row(0)->Filled && fx.Idle(); }, 10000));
    // Let the slow reply of the old list land, then look again.
    TestEnv::WaitUntil([] { return false; }, 1200);
    ASSERT_TRUE(fx.WaitIdle());
    const TPosterRow* row = wall->PosterModel()->Row(0);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->PosterFile.endsWith("/blue.jpg")) << row->PosterFile.toStdString();
    TMovieListBoxItemDataRec rec;
    ASSERT_TRUE(wall->Loader()->GetRecord("P1", rec));
    EXPECT_TRUE(rec.PosterFileName.endsWith("/blue.jpg")) << rec.PosterFileName.toStdString();
    const QPixmap* pic = wall->PosterCache()->Find(row->PosterFile);
    ASSERT_NE(pic, nullptr);
    const QColor c = pic->toImage().pixelColor(pic->width() / 2, pic->height() / 2);
    EXPECT_LT(c.red(), 80);
    EXPECT_GT(c.blue(), 160);
}

TEST(WallPosters, PosterPathsStayOnTheMediaServer)
{
    WallFixture fx;
    fx.SetItems({WithPoster(Movie("P1"), "@127.0.0.2:1/x.png"), WithPoster(Movie("P2"), "/a b.jpg")});
    ASSERT_TRUE(fx.StartServer());
    ASSERT_TRUE(fx.Connect());
    TMainFrame* wall = fx.ShowWall();
    ASSERT_TRUE(fx.WaitRefreshes(1));
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(fx.companion.server.MediaPort());
    TMovieListBoxItemDataRec rec;
    ASSERT_TRUE(wall->Loader()->GetRecord("P1", rec));
    EXPECT_TRUE(rec.PosterURL.startsWith(base)) << rec.PosterURL.toStdString();
    ASSERT_TRUE(wall->Loader()->GetRecord("P2", rec));
    EXPECT_EQ(rec.PosterURL, base + "a%20b.jpg");
    fx.WaitIdle();
}

TEST(WallPosters, BrokenPostersFallBackToTheDefaultPictureAndAreNotKept)
{
    WallFixture fx;
    TestEnv::WriteFile(fx.media + "/page.jpg", "<html>not a picture</html>");
    fx.SetItems({WithPoster(Movie("N1"), "/missing.jpg"), WithPoster(Movie("N2"), "/page.jpg"),
                 WithPoster(Movie("N3"), "/../../etc/passwd")});
    ASSERT_TRUE(fx.StartServer());
    ASSERT_TRUE(fx.Connect());
    TMainFrame* wall = fx.ShowWall();
    ASSERT_TRUE(fx.WaitRefreshes(1));
    ASSERT_TRUE(TestEnv::WaitUntil([&] {
        for (int i = 0; i < fx.Rows(); ++i)
            if (!wall->PosterModel()->Row(i)->Filled) return false;
        return fx.Rows() == 3 && fx.Idle();
    }, 10000));
    const QString fallback = AppImagesDir + "/mi_default_logo.jpg";
    for (const QString& pid : {QString("N1"), QString("N2"), QString("N3")}) {
        SCOPED_TRACE(pid.toStdString());
        TMovieListBoxItemDataRec rec;
        ASSERT_TRUE(wall->Loader()->GetRecord(pid, rec));
        EXPECT_EQ(rec.PosterFileName, fallback);
        EXPECT_EQ(wall->PosterModel()->Row(wall->PosterModel()->RowOf(pid))->PosterFile, fallback);
    }
    EXPECT_TRUE(QDir(ImagesDir).entryList(QDir::Files).isEmpty()) << QDir(ImagesDir).entryList().join(",").toStdString();
}

// ---------------------------------------------------------------- at rest

TEST(WallAtRest, AfterLoadingThePosterViewIsNotPaintedWhileNothingChanges)
{
    WallFixture fx;
    // Posters smaller than the cells they are painted in, and one that is no picture:
    // neither may be asked for again and again.
    std::vector<QJsonObject> items;
    for (int i = 1; i <= 14; ++i) {
        const QString name = QString("/small%1.jpg").arg(i);
        QImage img(60, 80, QImage::Format_RGB32);
        img.fill(QColor(20 * i, 100, 200 - 10 * i));
        ASSERT_TRUE(img.save(fx.media + name, "JPG"));
        items.push_back(WithPoster(Movie(QString("R%1").arg(i, 2, 10, QChar('0'))), name));
    }
    TestEnv::WriteFile(fx.media + "/notpic.jpg", "<html>not a picture</html>");
    items.push_back(WithPoster(Movie("BAD"), "/notpic.jpg"));
    fx.SetItems(items);
    ASSERT_TRUE(fx.StartServer());
    ASSERT_TRUE(fx.Connect());
    TMainFrame* wall = fx.ShowWall();
    ASSERT_TRUE(fx.WaitRefreshes(1));
    // The posters in view are filled (those further down only when they come into view).
    ASSERT_TRUE(TestEnv::WaitUntil([&] {
        return fx.Rows() == 15 && wall->PosterModel()->Row(0)->Filled && fx.Idle() && wall->lytLoadingDone->isHidden();
    }, 15000));
    TestEnv::WaitUntil([] { return false; }, 300); // the last fills are painted

    PaintCounter counter;
    wall->lstMovieList->viewport()->installEventFilter(&counter);
    TestEnv::WaitUntil([] { return false; }, 2000);
    wall->lstMovieList->viewport()->removeEventFilter(&counter);
    EXPECT_EQ(counter.paints, 0);
    EXPECT_TRUE(fx.Idle());
    EXPECT_EQ(wall->lstMovieList->RunningItemAnimations(), 0);
    EXPECT_FALSE(wall->tmrLoadMore->isActive());
    EXPECT_FALSE(static_cast<TLoadingSpinner*>(wall->SkAnimatedImage1)->Turning());
    EXPECT_NE(wall->faShowLoadingDone->state(), QAbstractAnimation::Running);
    EXPECT_NE(wall->faHideLoadingDone_Height->state(), QAbstractAnimation::Running);
    EXPECT_NE(wall->fltnmtn1->state(), QAbstractAnimation::Running);
}

// The title's tool tip comes only over the caption and lies under it, never over the
// poster's play button.
TEST(WallPosters, TitleTipOnlyOverTheCaptionAndClearOfThePlayButton)
{
    WallFixture fx;
    fx.SetItems({Movie("A", U("一个标题很长很长很长很长很长很长很长很长的影片"))});
    ASSERT_TRUE(fx.StartServer());
    ASSERT_TRUE(fx.Connect());
    TMainFrame* wall = fx.ShowWall();
    ASSERT_TRUE(fx.WaitRefreshes(1));
    QWidget* vp = wall->lstMovieList->viewport();
    const QModelIndex idx = wall->PosterModel()->index(0, 0);
    const TPosterItemRects r = PosterItemRects(QRectF(wall->lstMovieList->visualRect(idx)), PosterLandscape.load());
    auto tipAt = [&](QPointF p) {
        QToolTip::hideText();
        const QPoint pos = p.toPoint();
        QHelpEvent e(QEvent::ToolTip, pos, vp->mapToGlobal(pos));
        QApplication::sendEvent(vp, &e);
        QWidget* tip = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
        return tip;
    };
    EXPECT_EQ(tipAt(r.PlayCircle.center()), nullptr);
    EXPECT_EQ(tipAt(r.Poster.center() + QPointF(0, r.Poster.height() / 4)), nullptr);
    QWidget* tip = tipAt(r.BottomCaption.center());
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(QToolTip::text(), U("一个标题很长很长很长很长很长很长很长很长的影片"));
    const QRect play(vp->mapToGlobal(r.PlayCircle.topLeft().toPoint()), r.PlayCircle.size().toSize());
    const QRect poster(vp->mapToGlobal(r.Poster.topLeft().toPoint()), r.Poster.size().toSize());
    EXPECT_FALSE(tip->geometry().intersects(play));
    EXPECT_FALSE(tip->geometry().intersects(poster));
    QToolTip::hideText();
}

// The list's scroll bar keeps its room but shows no handle while nothing scrolls.
TEST(WallPosters, ScrollBarShowsOnlyWhenTheListScrolls)
{
    struct Case {
        const char* name;
        int movies;
        bool handle;
    };
    const Case cases[] = {{"empty wall", 0, false}, {"two posters", 2, false}, {"sixty posters", 60, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WallFixture fx;
        std::vector<QJsonObject> items;
        for (int i = 0; i < c.movies; ++i) items.push_back(Movie(QString("M%1").arg(i)));
        fx.SetItems(items);
        ASSERT_TRUE(fx.StartServer());
        ASSERT_TRUE(fx.Connect());
        TMainFrame* wall = fx.ShowWall();
        ASSERT_TRUE(fx.WaitRefreshes(1));
        TestEnv::WaitUntil([] { return false; }, 100);
        QScrollBar* bar = wall->lstMovieList->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible()); // its room stays, so the cells keep their width
        const QImage img = bar->grab().toImage();
        bool handle = false;
        for (int y = 0; y < img.height() && !handle; ++y)
            for (int x = 0; x < img.width() && !handle; ++x) handle = img.pixelColor(x, y) == QColor(0xC4, 0xC8, 0xCF);
        EXPECT_EQ(handle, c.handle);
    }
}

