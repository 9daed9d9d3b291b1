// The poster wall's loader without any widget: a recording stand-in for the screen
// against the fake companion server.
#include "FakeServerApi.h"
#include "TestEnv.h"
#include "dbRESTAPI.h"
#include "uMainThread.h"
#include "uPosterWorkers.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uTaskPool.h"
#include "uWallLoader.h"
#include "uWallRequests.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>

namespace {

// Records what the loader asks of the screen, as "name" or "name:detail".
class RecordingView : public IWallLoaderView {
public:
    QStringList calls;
    QStringList pids; // posters on the "list", in order
    TWallLoadRequest request{QStringLiteral(R"({"Kind":1})"), false, 30, 6, QString()};
    int fills = 0;
    QStringList filled; // PIDs of the fills, in order
    std::function<void()> onPaged; // the user's move the moment the load-more bar is back
    std::function<void()> onAdded;  // called after each batch joined the list

    TWallLoadRequest LoadRequest() override
    {
        calls << "request";
        return request;
    }
    void ShowLoading(bool show) override { calls << (show ? "loading" : "loaded"); }
    void ClearPosters() override
    {
        calls << "clear";
        pids.clear();
    }
    void NavigationRebuilt() override { calls << "nav"; }
    void AddPosters(const std::vector<TMovieListBoxItemDataRec>& batch) override
    {
        calls << QString("add:%1").arg(batch.size());
        for (const auto& r : batch) pids << r.PID;
        if (onAdded) onAdded();
    }
    void PageLoadStarted() override { calls << "page"; }
    void PageLoadEnded() override
    {
        calls << "paged";
        if (onPaged) onPaged();
    }
    void HideLoadMore() override { calls << "nomore"; }
    void ShowItemsCount(int total) override { calls << QString("count:%1").arg(total); }
    void ShowListFailed(const QString& message, const QString&) override { calls << "failed:" + message; }
    void ShowPasswordResult(int n) override { calls << QString("pwd:%1").arg(n); }
    void FillPoster(const TMovieListBoxItemDataRec& rec, const QImage&, bool, quint32, int) override
    {
        ++fills;
        filled << rec.PID;
    }
    void PosterChanged(const QString& pid) override { calls << "changed:" + pid; }
};

QJsonObject Movie(const QString& pid)
{
    fake::ItemSpec s;
    s.pid = pid;
    s.title = "影片 " + pid;
    s.year = "2020";
    s.fileName = "D:\\Movies\\" + pid + ".mp4";
    s.size = 1000;
    return fake::MakeItem(s);
}

struct LoaderFixture {
    LoaderFixture() : companion(TestEnv::MakeTempDir("media").toStdString())
    {
        ProTypeStartup();
        AppImagesDir = TestEnv::MakeTempDir("appimages");
    }
    ~LoaderFixture()
    {
        loader.reset();
        dm.reset();
        TaskPool::WaitIdle(5000);
        companion.Stop();
    }
    bool Start(int items)
    {
        companion.library.Clear();
        for (int i = 1; i <= items; ++i) companion.library.Add(Movie(QString("M%1").arg(i, 3, 10, QChar('0'))));
        if (!companion.Start()) return false;
        ProSettings()->HLS()->SetServer(QStringLiteral("127.0.0.1"));
        ProSettings()->HLS()->SetPort_API(QString::number(companion.server.ApiPort()));
        ProSettings()->HLS()->SetPort_HLS(QString::number(companion.server.MediaPort()));
        dm = std::make_unique<TRESTAPIDataModule>();
        if (!dm->TestConnectServer(ProSettings()->HLS()->Server(), ProSettings()->HLS()->Port_API(), false))
            return false;
        loader = std::make_unique<TWallLoader>();
        loader->Attach(&view);
        loader->SetNavigationRebuilder([this](const QString& text) { navTexts << text; });
        return true;
    }
    bool WaitRefreshes(int n, int timeoutMs = 20000)
    {
        return TestEnv::WaitUntil(
            [&] {
                MainThread::ServeQueued();
                return loader->RefreshesDone() >= n && loader->Idle();
            },
            timeoutMs);
    }

    fake::FakeCompanion companion;
    std::unique_ptr<TRESTAPIDataModule> dm;
    std::unique_ptr<TWallLoader> loader;
    RecordingView view;
    QStringList navTexts;
};

} // namespace

TEST(WallLoader, ARefreshReportsItsStepsInOrderAndAddsPostersInBatches)
{
    LoaderFixture f;
    ASSERT_TRUE(f.Start(25));
    f.loader->RefreshList(true);
    ASSERT_TRUE(f.WaitRefreshes(1));
    // The navigation text came from the server and went to the bar's rebuilder.
    ASSERT_EQ(f.navTexts.size(), 1);
    EXPECT_TRUE(f.navTexts[0].startsWith('['));
    const QStringList expected{"loading", "clear", "nav", "request", "clear", "page",
                               "add:10",  "add:10", "nomore", "add:5", "count:25", "loaded", "paged"};
    EXPECT_EQ(f.view.calls, expected) << f.view.calls.join(' ').toStdString();
    EXPECT_EQ(f.view.pids.size(), 25);
    EXPECT_EQ(f.view.pids.first(), "M001");
    TMovieListBoxItemDataRec rec;
    ASSERT_TRUE(f.loader->GetRecord("M025", rec));
    EXPECT_EQ(rec.Title, "影片 M025");
    EXPECT_FALSE(f.loader->GetRecord("M026", rec));
}

// The load-more bar is handed back last, when the loading animation has gone and the
// loader takes a click again: a click the moment the bar returns loads the next page.
TEST(WallLoader, AClickTheMomentTheLoadMoreBarReturnsLoadsTheNextPage)
{
    LoaderFixture f;
    f.companion.api.SetPageSize(30);
    int started = 0;
    int refused = 0;
    f.view.onPaged = [&] {
        const qsizetype shown = f.view.calls.lastIndexOf("loading");
        EXPECT_GT(f.view.calls.lastIndexOf("loaded"), shown) << f.view.calls.join(' ').toStdString();
        if (f.view.pids.size() >= 100) return;
        if (f.loader->LoadMore(30) == TWallLoader::TLoadMore::Started) {
            ++started;
        } else {
            ++refused;
        }
    };
    ASSERT_TRUE(f.Start(100));
    f.loader->RefreshList(true);
    ASSERT_TRUE(TestEnv::WaitUntil(
        [&] {
            const bool ended = f.loader->Idle(); // the steps it queued are served next
            MainThread::ServeQueued();
            return ended && f.view.pids.size() == 100;
        },
        20000))
        << f.view.pids.size();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(started, 3); // 30 + 30 + 30 + 10
    EXPECT_EQ(f.view.calls.count("paged"), 4);
}

TEST(WallLoader, AFillFetchesThePosterAndReportsTheRecord)
{
    LoaderFixture f;
    ASSERT_TRUE(f.Start(2));
    f.loader->RefreshList(false);
    ASSERT_TRUE(f.WaitRefreshes(1));
    f.loader->ApplyStyle("M001", 0.8333333, QSize(180, 216));
    f.loader->ApplyStyle("M001", 0.8333333, QSize(180, 216)); // asked again while under way: one fill
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return f.view.fills >= 1 && f.loader->Idle(); }, 10000));
    EXPECT_EQ(f.view.fills, 1);
    TMovieListBoxItemDataRec rec;
    ASSERT_TRUE(f.loader->GetRecord("M001", rec));
    EXPECT_FALSE(rec.PosterFileName.isEmpty());
}

// A poster's fill asked for while its record has not come yet (a later batch of the same
// page): the fill waits for the record and fills the poster once it comes, without being
// asked again. A fill whose record never comes leaves the loader at rest.
TEST(WallLoader, AFillAskedForBeforeItsRecordCameFillsThePosterWhenItComes)
{
    LoaderFixture f;
    bool asked = false;
    f.view.onAdded = [&] {
        if (asked) return;
        asked = true;
        // The load waits for this step: the first batch only is on the list.
        ASSERT_EQ(f.view.pids.size(), 10);
        for (const char* pid : {"M025", "M099"}) f.loader->ApplyStyle(pid, 0.8333333, QSize(180, 216));
        // The fills ran and found no record.
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return f.loader->PosterWorkers()->Pending() == 0; }, 10000));
        EXPECT_TRUE(f.view.filled.isEmpty());
    };
    ASSERT_TRUE(f.Start(25));
    f.loader->RefreshList(false);
    ASSERT_TRUE(f.WaitRefreshes(1));
    ASSERT_TRUE(asked);
    EXPECT_EQ(f.view.pids.size(), 25);
    ASSERT_TRUE(TestEnv::WaitUntil(
        [&] {
            MainThread::ServeQueued();
            return f.view.filled.contains("M025") && f.loader->Idle();
        },
        10000))
        << f.view.filled.join(' ').toStdString();
    EXPECT_EQ(f.view.filled, QStringList{"M025"});
    TMovieListBoxItemDataRec rec;
    ASSERT_TRUE(f.loader->GetRecord("M025", rec));
    EXPECT_EQ(QFileInfo(rec.PosterFileName).fileName(), "M025.jpg");
}

TEST(WallLoader, ShutdownDuringASlowReplyReturnsAtOnceAndReportsNothingMore)
{
    LoaderFixture f;
    ASSERT_TRUE(f.Start(5));
    fake::Fault slow;
    slow.kind = fake::FaultKind::Slow;
    slow.delayMs = 8000;
    f.companion.server.SetApiFault(fake::ApiPath("GetMovieFileList"), slow);
    f.loader->RefreshList(false);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return f.loader->Refreshing(); }, 5000));
    TestEnv::WaitUntil([] { return false; }, 200); // the request is on its way
    const int before = int(f.view.calls.size());
    QElapsedTimer t;
    t.start();
    f.loader->Shutdown();
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_TRUE(f.loader->Idle());
    TestEnv::WaitUntil([] { return false; }, 300);
    MainThread::ServeQueued();
    EXPECT_EQ(int(f.view.calls.size()), before) << f.view.calls.join(' ').toStdString();
    // Nothing starts after the shutdown.
    f.loader->RefreshList(false);
    EXPECT_TRUE(f.loader->Idle());
}
