#pragma once
// A poster wall against the fake companion server: server, data module, settings and a
// shown wall in a window of its own.
#include "FakeServerApi.h"
#include "TestEnv.h"
#include "dbRESTAPI.h"
#include "frmMain.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uStyleBook.h"
#include "uMainThread.h"
#include "uTaskPool.h"
#include "uWallPages.h"

#include <QFile>
#include <QWidget>

#include <functional>
#include <memory>

class WallFixture {
public:
    explicit WallFixture(const QString& mediaRoot = TestEnv::MakeTempDir("media"))
        : media(mediaRoot), companion(mediaRoot.toStdString())
    {
        ProTypeStartup();
        // The application's images folder with its default poster, in this test's HOME.
        AppImagesDir = TestEnv::MakeTempDir("appimages");
        QFile::copy(QStringLiteral(TARVEX_SOURCE_DIR "/resources/images/mi_default_logo.jpg"),
                    AppImagesDir + "/mi_default_logo.jpg");
    }
    ~WallFixture()
    {
        if (host) {
            host->hide();
            delete host;
        }
        dm.reset(); // stops the heartbeat
        TaskPool::WaitIdle(5000);
        companion.Stop();
    }

    // Replaces the library with the given items.
    void SetItems(const std::vector<QJsonObject>& items)
    {
        companion.library.Clear();
        for (const QJsonObject& i : items) companion.library.Add(i);
    }

    bool StartServer()
    {
        if (!companion.Start()) return false;
        UsePorts(companion.server.ApiPort(), companion.server.MediaPort());
        return true;
    }

    void UsePorts(int api, int mediaPort)
    {
        ProSettings()->HLS()->SetServer(QStringLiteral("127.0.0.1"));
        ProSettings()->HLS()->SetPort_API(QString::number(api));
        ProSettings()->HLS()->SetPort_HLS(QString::number(mediaPort));
    }

    // The data module, connected to the server (when it answers).
    bool Connect()
    {
        dm = std::make_unique<TRESTAPIDataModule>();
        return dm->TestConnectServer(ProSettings()->HLS()->Server(), ProSettings()->HLS()->Port_API(), false);
    }

    // Shows the wall in a window of width x height; onCreate runs on the new frame before
    // it is shown (its first show loads the list when the server answers).
    TMainFrame* ShowWall(int width = 1199, int height = 900, std::function<void(TMainFrame*)> onCreate = {})
    {
        host = new QWidget;
        host->setStyleSheet(StyleBookText()); // as the main window does
        host->resize(width, height);
        host->show();
        wall = static_cast<TMainFrame*>(TFrameView::ShowFrame(
            [onCreate](QWidget* parent) -> TFrameView* {
                auto* f = new TMainFrame(parent);
                if (onCreate) onCreate(f);
                return f;
            },
            host, QStringLiteral("Tarvex - 点播端"), TFrameAniType::None));
        return wall;
    }

    // Waits until n refreshes have ended and nothing of the wall is still running.
    bool WaitRefreshes(int n, int timeoutMs = 20000)
    {
        return TestEnv::WaitUntil([&] { return wall->Loader()->RefreshesDone() >= n && Idle(); }, timeoutMs);
    }

    // Nothing of the wall runs and every step its tasks queued has reached the window (a
    // load's last steps, the loading animation's end among them, come after its state
    // says it is done).
    bool Idle() const
    {
        const bool tasksEnded = wall->Loader()->Idle(); // before serving: their steps are queued
        MainThread::ServeQueued();
        return tasksEnded && !wall->Refreshing() && !wall->Loading() && !wall->Loader()->FetchingNext() &&
               wall->PosterWorkers()->Pending() == 0 && wall->PosterCache()->Workers().Pending() == 0;
    }

    bool WaitIdle(int timeoutMs = 20000)
    {
        return TestEnv::WaitUntil([&] { return Idle(); }, timeoutMs);
    }

    int Rows() const { return wall->PosterModel()->rowCount(); }

    QString media;
    fake::FakeCompanion companion;
    std::unique_ptr<TRESTAPIDataModule> dm;
    QWidget* host = nullptr;
    TMainFrame* wall = nullptr;
};

// A single movie of the sample form.
inline QJsonObject Movie(const QString& pid, const QString& title = QString(), const QString& year = "2020")
{
    fake::ItemSpec s;
    s.pid = pid;
    s.title = title.isEmpty() ? "影片 " + pid : title;
    s.year = year;
    s.fileName = "D:\\Movies\\" + pid + ".mp4";
    s.size = 1000;
    return fake::MakeItem(s);
}

// A member of a group (gkTV 0, gkSeries 1).
inline QJsonObject Member(const QString& pid, const QString& caption, int kind, int order)
{
    fake::ItemSpec s;
    s.pid = pid;
    s.title = "成员 " + pid;
    s.groupCaption = caption;
    s.groupKind = kind;
    s.orderInGroup = order;
    s.fileName = "D:\\Groups\\" + pid + ".mp4";
    s.size = 1000;
    return fake::MakeItem(s);
}

// Stand-in pages for the wall's tests: each call goes to the function of its name (none
// set: nothing opens). Installed while it exists.
class TStandInPages : public IWallPages {
public:
    TStandInPages() { SetWallPages(this); }
    ~TStandInPages() override
    {
        if (WallPages() == this) SetWallPages(nullptr);
    }
    std::function<TFrameView*(TMainFrame*, TItemViewKind, const TMovieListBoxItemDataRec&)> StartItemViewFn;
    std::function<void(TFrameView*)> PlayNowFn;
    std::function<bool(TFrameView*, TMovieListBoxItemDataRec&)> ItemViewDataFn;
    std::function<TFrameView*(TMainFrame*)> ShowDownloadListFn;

    TFrameView* StartItemView(TMainFrame* w, TItemViewKind k, const TMovieListBoxItemDataRec& r) override
    {
        return StartItemViewFn ? StartItemViewFn(w, k, r) : nullptr;
    }
    void PlayNow(TFrameView* page) override
    {
        if (PlayNowFn) PlayNowFn(page);
    }
    bool ItemViewData(TFrameView* page, TMovieListBoxItemDataRec& d) override
    {
        return ItemViewDataFn && ItemViewDataFn(page, d);
    }
    void ItemViewKeyDown(TFrameView*, int&, QChar&, Qt::KeyboardModifiers) override {}
    TFrameView* ShowDownloadList(TMainFrame* w) override { return ShowDownloadListFn ? ShowDownloadListFn(w) : nullptr; }
};
