#pragma once
// The detail pages against the fake companion server: the server with a real short movie
// behind its sample video paths, the data module and its store, the folders of this
// test's HOME, and records as the wall hands them to a page.
#include "FakeServerApi.h"
#include "FakeServerLibrary.h"
#include "TestEnv.h"
#include "TestMedia.h"
#include "dbRESTAPI.h"
#include "uJsonHelper.h"
#include "uLockAppLib.h"
#include "uMultiLang.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uSQLiteManager.h"
#include "uTaskPool.h"
#include "uUIHooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

// This run's download record of a movie (empty when there is none).
inline TMovieRecord TaskRecord(const QString& pid)
{
    TMovieRecord r;
    DownloadTasks.TryGetValue(pid, r);
    return r;
}

class ItemViewFixture {
public:
    // seconds: length of the movie behind the server's video paths.
    explicit ItemViewFixture(int seconds = 4, bool grey = false)
        : media(TestEnv::MakeTempDir("media")), companion(media.toStdString())
    {
        ProTypeStartup();
        LockAppStartup();
        TRESTAPITiming::Reset();
        AppPath = QStringLiteral(TARVEX_RUNTIME_DIR "/"); // template store and sub.cfg
        SubCfgFile = AppPath + QStringLiteral("sub.cfg");
        AppImagesDir = TestEnv::MakeTempDir("appimages");
        QFile::copy(QStringLiteral(TARVEX_SOURCE_DIR "/resources/images/mi_default_logo.jpg"),
                    AppImagesDir + "/mi_default_logo.jpg");
        movie = grey ? TestMedia::GreyMovie(seconds) : TestMedia::Movie(seconds);
        for (const std::string& p : companion.library.VideoPaths()) LinkMovie(QString::fromStdString(p));
        UIHooks::SetConfirmHandler([this](const QString& m) {
            questions << m;
            return answer;
        });
    }
    ~ItemViewFixture()
    {
        dm.reset();
        TaskPool::WaitIdle(5000);
        companion.Stop();
        UIHooks::SetConfirmHandler({});
        LockAppShutdown();
        OfflineMode = false;
        AppLocked = false;
    }

    // Puts the test movie at a server path of the media folder.
    void LinkMovie(const QString& serverPath)
    {
        const QString target = media + serverPath;
        QDir().mkpath(target.left(target.lastIndexOf('/')));
        QFile::remove(target);
        QFile::link(movie, target);
    }

    bool Start()
    {
        if (!companion.Start()) return false;
        ProSettings()->HLS()->SetServer(QStringLiteral("127.0.0.1"));
        ProSettings()->HLS()->SetPort_API(QString::number(companion.server.ApiPort()));
        ProSettings()->HLS()->SetPort_HLS(QString::number(companion.server.MediaPort()));
        dm = std::make_unique<TRESTAPIDataModule>();
        return dm->TestConnectServer(ProSettings()->HLS()->Server(), ProSettings()->HLS()->Port_API(), false);
    }
    // A data module without a server (offline tests).
    void StartOffline()
    {
        OfflineMode = true;
        dm = std::make_unique<TRESTAPIDataModule>();
    }

    QString MediaBase() const { return QString::fromStdString(companion.server.MediaBase()); }
    TSQLiteDBManager* Store() const { return dm->SQLiteDBManager(); }

    // The record the wall hands a page for a library item.
    TMovieListBoxItemDataRec Record(const QString& pid) const
    {
        const QJsonObject item = companion.library.Find(pid).value_or(QJsonObject());
        return RecordOf(item, MediaBase());
    }
    static TMovieListBoxItemDataRec RecordOf(const QJsonObject& item, const QString& mediaBase)
    {
        TMovieListBoxItemDataRec r;
        const QJsonObject web = item.value("WebData").toObject();
        const QJsonObject file = item.value("FileData").toObject();
        r.PID = item.value("PID").toString();
        r.AID = item.value("AID").toString();
        r.PosterURL = mediaBase + item.value("PosterURL").toString();
        r.Title = web.value("title").toString();
        r.WebJsonData = Json::Compact(web);
        r.FileJsonData = Json::Compact(file);
        r.Labels = item.value("Labels").toString();
        r.VideoFormat = item.value("VideoFormat").toString();
        r.AudioFormat = item.value("AudioFormat").toString();
        r.Quality = QualityFromOrdinal(item.value("Quality").toInt());
        r.Year = web.value("year").toString();
        r.Clicked = file.value("Clicked").toBool();
        r.GroupKind = GroupKindFromOrdinal(Json::Int(file, u"GroupKind")); // as the wall reads it
        r.GroupCaption = item.value("GroupCaption").toString();
        r.SourceJson = Json::Compact(item);
        return r;
    }

    // Stores a finished download of a library item whose video lies at `file` (which is
    // made, a copy of the test movie, unless it is empty or already there).
    void StoreDownload(const QString& pid, const QString& file, const QString& sub = QString())
    {
        const QJsonObject item = companion.library.Find(pid).value_or(QJsonObject());
        TMovieRecord rec = TMovieRecord::FromJSON(Json::Compact(item));
        rec.DownloadedData.FileName = file;
        rec.DownloadedData.Sub = sub;
        rec.DownloadedData.Done = true;
        rec.DownloadedData.FileSize = QFileInfo(movie).size();
        if (!file.isEmpty() && !QFile::exists(file)) {
            QDir().mkpath(file.left(file.lastIndexOf('/')));
            QFile::copy(movie, file);
        }
        Store()->InsertMovieRecord(rec);
        Store()->UpdateMovieRecord_Downloaded(rec);
    }

    int Answered(const char* command) const { return companion.api.Answered(command); }

    // Adds a library item whose video file, s.size bytes of a pattern of seed, lies on the
    // media server as /video/<pid>.mkv (the path its download asks for); that path.
    QString AddWithVideo(const fake::ItemSpec& s, quint32 seed)
    {
        const QString video = QStringLiteral("/video/") + s.pid + QStringLiteral(".mkv");
        QDir().mkpath(media + QStringLiteral("/video"));
        EXPECT_TRUE(TestEnv::WriteFile(media + video, TestEnv::PatternBytes(s.size, seed)));
        companion.library.Add(fake::MakeItem(s), video);
        return video;
    }

    QString media;
    fake::FakeCompanion companion;
    std::unique_ptr<TRESTAPIDataModule> dm;
    QString movie;
    QStringList questions;
    int answer = 6;
};
