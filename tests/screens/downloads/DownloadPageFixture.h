#pragma once
// The download page against the fake companion server: a library whose movies have video
// files in the media folder (served with byte ranges), a connected data module with its
// offline store, the process-wide download manager and bridge, and a stand-in poster wall
// in a window to open the page from.
#include "FakeServerApi.h"
#include "FakeServerLibrary.h"
#include "PointerKit.h"
#include "ScreensTestUtil.h"
#include "TestEnv.h"
#include "dbRESTAPI.h"
#include "frmDownloadList.h"
#include "uBackgroundDownload.h"
#include "uControls.h"
#include "uDownloadListModel.h"
#include "uDownloadListView.h"
#include "uDownloadTaskLib.h"
#include "uMainThread.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uSQLiteManager.h"
#include "uTaskPool.h"
#include "uUIHooks.h"
#include "uToast.h"
#include "uUrlOpen.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QToolButton>
#include <QWidget>

#include <iostream>
#include <memory>
#include <vector>

namespace dlpage {

// Writes a whole file, making its folder first.
inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return TestEnv::WriteFile(path, bytes);
}

class DownloadPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProTypeStartup();
        AppPath = QStringLiteral(TARVEX_RUNTIME_DIR "/");
        AppImagesDir = AppPath + QStringLiteral("Images");
        QFile::remove(WorkOfflineDB);
        ScreensTest::StartLog();
        media = TestEnv::MakeTempDir(QStringLiteral("media"));
        companion = std::make_unique<fake::FakeCompanion>(media.toStdString());
        companion->library.Clear();
        ASSERT_TRUE(companion->Start());
        ProSettings()->HLS()->SetServer(QStringLiteral("127.0.0.1"));
        ProSettings()->HLS()->SetPort_API(QString::number(companion->server.ApiPort()));
        ProSettings()->HLS()->SetPort_HLS(QString::number(companion->server.MediaPort()));
        DownloadTaskLibStartup();
        BackgroundDownloadStartup();
        dm = std::make_unique<TRESTAPIDataModule>();
        TestEnv::WaitUntil([] { return !TestingConnection.load(); }, 10000);
        ASSERT_TRUE(dm->TestConnectServer(ProSettings()->HLS()->Server(), ProSettings()->HLS()->Port_API(), false));
        UIHooks::SetConfirmHandler([this](const QString& m) {
            confirmations << m;
            return answer;
        });
        TDownloadListFrame::FolderChooser = [this](QWidget*, const QString&, const QString&) { return chosenFolder; };
        TDownloadListFrame::WarningBox = [this](QWidget*, const QString& text) { warnings << text; };
        opened = TestEnv::MakeTempDir(QStringLiteral("opened")) + "/args";
        const QString opener = TestEnv::MakeTempDir(QStringLiteral("bin")) + "/opener";
        TestEnv::WriteFile(opener, QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(opened).toUtf8());
        QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SystemOpener::SetProgram(opener);
    }

    void TearDown() override
    {
        if (HasFailure()) // the client's log tells what happened
            for (const QString& l : ScreensTest::LogLines()) std::cerr << l.toStdString() << "\n";
        ClosePage();
        delete host;
        host = nullptr;
        BackgroundDownloadShutdown();
        DownloadTaskLibShutdown();
        dm.reset(); // ends the heartbeat
        TaskPool::WaitIdle(10000);
        companion->Stop();
        UIHooks::SetConfirmHandler(nullptr);
        SystemOpener::SetProgram(QString());
        DownloadTasks.Clear();
        FreeProSettings();
    }

    // A movie in the library with a video file of that size (and the item's JSON); with a
    // group, a member of it (group caption and id alike).
    QJsonObject AddMovie(const QString& pid, qint64 size, const QString& title = QString(),
                         const QString& group = QString(), int kind = 0, const QString& subtitles = QString())
    {
        const QString path = QStringLiteral("/video/") + pid + QStringLiteral(".mkv");
        data[pid] = TestEnv::PatternBytes(size, quint32(qHash(pid)));
        QDir().mkpath(media + QStringLiteral("/video"));
        EXPECT_TRUE(TestEnv::WriteFile(media + path, data[pid]));
        fake::ItemSpec s;
        s.pid = pid;
        s.title = title.isEmpty() ? QStringLiteral("影片 ") + pid : title;
        s.fileName = QStringLiteral("D:\\Movies\\") + pid + QStringLiteral(".mkv");
        s.size = size;
        s.groupCaption = group;
        s.groupKind = kind;
        s.videoUrl = path;
        s.subtitles = subtitles;
        QJsonObject item = fake::MakeItem(s);
        if (!group.isEmpty()) {
            QJsonObject file = item.value("FileData").toObject();
            file["GroupID"] = group;
            item["FileData"] = file;
        }
        companion->library.Add(item, path, subtitles);
        return item;
    }

    // Puts the item into the offline store, as a detail page does before it opens the page.
    TMovieRecord Queue(const QJsonObject& item)
    {
        TMovieRecord r = TMovieRecord::FromJsonObject(item);
        if (r.PID.isEmpty()) r.PID = item.value("PID").toString();
        dm->SQLiteDBManager()->InsertMovieRecord(r);
        return r;
    }

    // Slows the body of a movie's video to about bytesPerSecond.
    void Throttle(const QString& pid, int chunk = 16384, int delayMs = 40)
    {
        fake::Fault f;
        f.kind = fake::FaultKind::Throttle;
        f.chunk = size_t(chunk);
        f.delayMs = delayMs;
        companion->server.SetMediaFault("/video/" + pid.toStdString() + ".mkv", f);
    }

    // The server announces a movie's whole video and closes the connection after bytes.
    void CutAfter(const QString& pid, qint64 bytes)
    {
        fake::Fault f;
        f.kind = fake::FaultKind::CutBody;
        f.cutAfter = bytes;
        companion->server.SetMediaFault("/video/" + pid.toStdString() + ".mkv", f);
    }

    QString Root() const
    {
        QString r = ProSettings()->WorkOffline()->SavePath();
        if (!r.endsWith('/')) r += '/';
        return r;
    }
    QString VideoFile(const QString& pid, const QString& group = QString()) const
    {
        return Root() + (group.isEmpty() ? QString() : group + "/") + pid + "/" + pid + ".mkv";
    }

    TFrameView* ShowWall()
    {
        if (!host) {
            host = new QWidget;
            host->resize(1096, 701);
            host->show();
            wall = TFrameView::ShowFrame([](QWidget* p) { return new TFrameView(p); }, host, QString(),
                                         TFrameAniType::None);
        }
        return wall;
    }

    TDownloadListFrame* OpenPage()
    {
        ShowWall();
        page = OpenDownloadList(wall);
        // The store's rows are listed.
        TestEnv::WaitUntil([&] { return !page || page->TasksLoaded(); }, 10000);
        TestEnv::WaitUntil([] { return false; }, 50);
        return page;
    }

    // Queues a movie and opens the page with its start held up: the server answers its
    // "GetMovieFilesURL" after delayMs. True once the page prepares that start and the
    // server has the request.
    bool OpenWithSlowStart(const QString& pid, int delayMs)
    {
        Queue(AddMovie(pid, 5000));
        fake::Fault slow;
        slow.kind = fake::FaultKind::Slow;
        slow.delayMs = delayMs;
        companion->server.SetApiFault(fake::ApiPath("GetMovieFilesURL"), slow);
        OpenPage();
        return WaitStatus(pid, dsWorking) &&
               TestEnv::WaitUntil(
                   [&] { return !companion->server.Requests("api", fake::ApiPath("GetMovieFilesURL")).empty(); }, 10000);
    }

    // Goes back with the page's own button and waits until it is gone.
    void ClosePage()
    {
        if (!page) return;
        QPointer<TDownloadListFrame> p = page.data();
        p->btnGoBackClick();
        TestEnv::WaitUntil([&] { return p.isNull(); }, 30000);
        page = nullptr;
    }

    TMovieRecord Rec(const QString& pid) const
    {
        TMovieRecord r;
        DownloadTasks.TryGetValue(pid, r);
        return r;
    }
    int StatusOf(const QString& pid) const { return Rec(pid).Status; }
    // For dsCompleted: until the completion was handled too (the state comes first).
    bool WaitStatus(const QString& pid, int status, int ms = 20000)
    {
        return TestEnv::WaitUntil(
            [&] { return StatusOf(pid) == status && (status != dsCompleted || Rec(pid).DownloadedData.Done); }, ms);
    }
    bool WaitStartsDone(int ms = 20000)
    {
        return TestEnv::WaitUntil([&] { return !page || page->PendingStarts() == 0; }, ms);
    }
    TMovieRecord StoreRow(const QString& pid) const
    {
        TMovieRecord r;
        dm->SQLiteDBManager()->GetMovieRecord(pid, r);
        return r;
    }
    bool InStore(const QString& pid) const
    {
        TMovieRecord r;
        return dm->SQLiteDBManager()->GetMovieRecord(pid, r);
    }
    QStringList Listed() const
    {
        return QString::fromUtf8(TestEnv::ReadFile(opened)).split('\n', Qt::SkipEmptyParts);
    }
    static QByteArray Sha(const QByteArray& d) { return QCryptographicHash::hash(d, QCryptographicHash::Sha256); }

    QString media;
    std::unique_ptr<fake::FakeCompanion> companion;
    std::unique_ptr<TRESTAPIDataModule> dm;
    std::map<QString, QByteArray> data;
    QWidget* host = nullptr;
    TFrameView* wall = nullptr;
    QPointer<TDownloadListFrame> page;
    int answer = 2;
    QStringList confirmations;
    QString chosenFolder;
    QStringList warnings;
    QString opened;
};

// What the page's row of a record shows (nullptr when it has none).
inline const TDownloadRowView* RowOf(TDownloadListFrame* p, const QString& pid)
{
    return p->Model()->View(p->Model()->RowOf(pid));
}

// The texts of the toasts a frame shows.
inline QStringList ToastTexts(TFrameView* f)
{
    QStringList out;
    if (f && f->ToastManager())
        for (TToastLabel* t : f->ToastManager()->Toasts()) out << t->Text();
    return out;
}

// Waits until the page has slid in: a press lands where the page shows its controls.
inline void WaitInPlace(TDownloadListFrame* p)
{
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return p->mapTo(p->window(), QPoint(0, 0)) == QPoint(0, 0); }, 5000));
}

// A press at the centre of a row's button, sent to the top-level window as a user's
// click arrives.
inline void ClickInWindow(TDownloadListFrame* p, const QString& pid, TRowButton b)
{
    const int row = p->Model()->RowOf(pid);
    ASSERT_GE(row, 0) << pid.toStdString();
    p->lstDownload->scrollTo(p->Model()->index(row));
    WaitInPlace(p);
    ScreensTest::ClickInWindow(p, p->lstDownload->viewport()->mapTo(p->window(), p->lstDownload->ButtonRect(row, b).center()));
    TestEnv::WaitUntil([] { return false; }, 20);
}

// A press at a widget's centre, sent to its top-level window.
inline void ClickInWindow(QWidget* w)
{
    QWidget* page = w;
    while (page && !qobject_cast<TDownloadListFrame*>(page)) page = page->parentWidget();
    if (page) WaitInPlace(static_cast<TDownloadListFrame*>(page));
    ScreensTest::ClickAtCentre(w);
    TestEnv::WaitUntil([] { return false; }, 20);
}

// A new download folder chosen as the user chooses it: the options button opens the bar,
// its button asks for the folder, the options button closes the bar again.
inline void ChooseFolderInTheOptionsBar(TDownloadListFrame* p)
{
    ClickInWindow(p->btnOptions);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return p->lytRightBar->width() == TDownloadListFrame::RightBarWidth; }, 3000));
    ClickInWindow(p->btnSelectSavePath);
    ClickInWindow(p->btnOptions);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return p->lytRightBar->width() == 0; }, 3000));
}

} // namespace dlpage
