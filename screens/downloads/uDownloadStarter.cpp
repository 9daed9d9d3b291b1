#include "uDownloadStarter.h"

#include "dbRESTAPI.h"
#include "uAtomicFile.h"
#include "uDownloadedFolder.h"
#include "uDownloadLayout.h"
#include "uJsonHelper.h"
#include "uMultiLang.h"
#include "uProLib.h"
#include "uQLog.h"
#include "uSQLiteManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <exception>

namespace {

const char* const kNoVideoURL = "下载失败, 无法获取此影片源文件信息！";

bool Exists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Puts a fetched picture in place of target in one step: two downloads of one group
// that replace the group's poster at once both succeed, and the poster is never missing
// in between. A picture that cannot be moved does not stay under the server's name.
void MoveReplacing(const QString& from, const QString& target)
{
    QString error;
    if (AtomicFile::Replace(from, target, &error)) return;
    PostLogFmt(llWarning, "无法移动海报图片：%s", qUtf8Printable(error));
    QFile::remove(from);
}

// The posters of the layout. A poster that cannot be fetched is only logged: the download
// goes on without it. A cancel (the page gave the start up) stops the fetch in flight.
void FetchPosters(const TMovieRecord& rec, const TDownloadPlace& place, const QString& base,
                  const THttpCancelPtr& cancel)
{
    const QString poster = rec.PosterURL.trimmed();
    const bool grouped = !rec.FileData.GroupID.isEmpty();
    QString last; // the file of the last fetch
    try {
        if (!grouped) {
            if (!poster.isEmpty()) last = DownloadURLFile(MediaURL(base, rec.PosterURL), place.MovieFolder, kPosterSizeCap, cancel);
        } else if (!poster.isEmpty()) {
            if (GroupKindFromOrdinal(rec.FileData.GroupKind) == gkSeries) {
                // The series' poster straight into the group folder (it is named
                // "poster.jpg" on the server), then the movie's own one beside its video.
                const QString series = SeriesPosterPath(rec.PosterURL, rec.FileData.GroupID);
                const QString groupPoster = DownloadURLFile(MediaURL(base, series), place.GroupFolder, kPosterSizeCap, cancel);
                if (Exists(groupPoster)) MoveReplacing(groupPoster, place.GroupFolder + QStringLiteral("poster.jpg"));
                last = DownloadURLFile(MediaURL(base, rec.PosterURL), place.MovieFolder, kPosterSizeCap, cancel);
                if (Exists(last)) MoveReplacing(last, place.MovieFolder + QStringLiteral("/poster.jpg"));
            } else {
                last = DownloadURLFile(MediaURL(base, rec.PosterURL), place.MovieFolder, kPosterSizeCap, cancel);
                if (Exists(last)) MoveReplacing(last, place.GroupFolder + QStringLiteral("poster.jpg"));
            }
        }
    } catch (const std::exception& e) {
        PostLog(llWarning, QString::fromUtf8(e.what()));
        last.clear();
    }
    if (grouped && !Exists(last)) {
        last = AppImagesDir + QStringLiteral("/mi_default_logo.jpg");
        if (!Exists(last)) PostLogFmt(llWarning, "没有找到默认图片：%s", qUtf8Printable(last));
    }
    if (!Exists(last)) PostLog(llWarning, QStringLiteral("无法下载海报图片！"));
}

class TStart {
public:
    explicit TStart(const TDownloadStartJob& job) : J(job), PID(job.Record.PID) {}

    TDownloadStartResult Run()
    {
        // However the start ends, its turn is over then.
        struct TurnOver {
            const TDownloadStartJob& J;
            ~TurnOver()
            {
                if (J.Turns) J.Turns->Done(J.Turn);
            }
        } turnOver{J};
        PostLog(llMessage, QStringLiteral("尝试创建下载任务：") + ExtractNameFromPath(J.Record.FileData.FileName));
        try {
            return Body();
        } catch (const std::exception& e) {
            return Fail(QString::fromUtf8(e.what()));
        } catch (...) {
            return Fail(QStringLiteral("unknown failure"));
        }
    }

private:
    bool Deleted() const { return J.Token && J.Token->load(); }
    // The page went away, or the program is closing: nothing more is started.
    bool Abandoned() const { return (J.Abandon && J.Abandon->Cancelled()) || (J.Manager && J.Manager->Closing()); }

    // Writes fields of the record while it is still the one this start began with.
    bool Write(const TDownloadTaskChange& change) { return DownloadTasks.Update(PID, change, nullptr, J.Token); }

    // Keeps why this start failed for the next run (an empty reason forgets it). The
    // failure is shown all the same when the store cannot keep it.
    void KeepFailure(const QString& reason)
    {
        TSQLiteDBManager* store = J.DataModule ? J.DataModule->SQLiteDBManager() : nullptr;
        if (!store || Deleted()) return;
        try {
            store->SetDownloadFailure(PID, reason);
        } catch (const std::exception& e) {
            PostLog(llError, QString::fromUtf8(e.what()));
        }
    }

    // The record failed to start, for this reason (as it was met).
    TDownloadStartResult Failed(TStartOutcome outcome, const QString& reason, const QString& message)
    {
        Write([reason](TMovieRecord& x) {
            x.TaskID = 0;
            x.Status = dsError;
            x.ErrorMsg = reason;
            x.SpeedText = x.TimeRemainingText = QStringLiteral("-");
        });
        KeepFailure(reason);
        TDownloadStartResult r;
        r.Outcome = outcome;
        r.Message = message;
        return r;
    }

    // Ends a start that is no longer wanted; a task built for it is taken back.
    TDownloadStartResult GiveUp(qint32 builtTask = 0)
    {
        if (builtTask > 0) J.Manager->RemoveDownload(builtTask);
        TDownloadStartResult r;
        if (Deleted()) {
            r.Outcome = TStartOutcome::Deleted;
            return r;
        }
        const qint32 previous = J.PreviousStatus;
        Write([previous](TMovieRecord& x) { x.Status = previous; });
        r.Outcome = TStartOutcome::Abandoned;
        return r;
    }

    TDownloadStartResult Fail(const QString& message)
    {
        Write([message](TMovieRecord& x) {
            x.Status = dsError;
            x.ErrorMsg = message;
            x.SpeedText = x.TimeRemainingText = QStringLiteral("-");
        });
        KeepFailure(message);
        TDownloadStartResult r;
        r.Outcome = TStartOutcome::Failed;
        r.Message = message;
        return r;
    }

    TDownloadStartResult Body()
    {
        const TMovieRecord& rec = J.Record;
        // An existing task that failed is replaced; one that waits or downloads is kept.
        if (TDownloadTaskPtr task = J.Manager->FindTaskByID(rec.TaskID)) {
            if (J.PreviousStatus == dsError) {
                J.Manager->RemoveDownload(rec.TaskID);
            } else {
                const qint32 live = qint32(task->Status());
                TDownloadStartResult r;
                r.TaskID = rec.TaskID;
                // The record shows its task's own state again, not "working"; a start
                // by the user then stops that task (on the main thread).
                Write([live](TMovieRecord& x) { x.Status = live; });
                if (J.AutoMode) {
                    r.Outcome = TStartOutcome::AlreadyActive;
                } else {
                    PostLog(llMessage, QStringLiteral("忽略此下载任务"));
                    r.Outcome = TStartOutcome::Ignored;
                }
                return r;
            }
        }
        if (Abandoned() || Deleted()) return GiveUp();

        const TDownloadPlace place = DownloadPlaceOf(rec, J.SavePath);
        if (!place.Ok) {
            PostLog(llError, place.Error);
            return Failed(TStartOutcome::Refused, place.Error, place.Error);
        }
        if (!QDir().mkpath(place.MovieFolder))
            throw std::runtime_error(
                TranslateText(QStringLiteral("无法创建下载文件夹：%1")).arg(place.MovieFolder).toUtf8().toStdString());

        // The file's URL, one start at a time.
        const QString request = Json::JsonOut::Object()
                                    .Add(QStringLiteral("PID"), PID)
                                    .Add(QStringLiteral("FileName"), rec.FileData.FileName)
                                    .Add(QStringLiteral("StoreSite"), rec.FileData.StoreSite)
                                    .ToString();
        QString reply, failure;
        {
            std::lock_guard<std::mutex> lk(*J.URLLock);
            if (Abandoned() || Deleted()) return GiveUp();
            if (J.DataModule) reply = J.DataModule->GetMovieFilesURL(request, &failure);
        }
        if (Abandoned() || Deleted()) return GiveUp();
        if (reply.isEmpty() && !failure.isEmpty()) {
            // The server did not answer (in time): that is what the row says, not that it
            // has no such file; a new start asks again.
            const TDownloadStartResult r = Fail(failure);
            J.Manager->CheckAndStartTasks();
            return r;
        }
        const QString base = GetHLSBaseURL();
        QString videoURL, subtitles;
        if (!reply.isEmpty()) {
            bool ok = false;
            const QJsonObject o = Json::ParseObject(reply, &ok);
            if (!ok) throw std::runtime_error("GetMovieFilesURL: the reply is not a JSON object");
            const QString file = Json::Str(o, u"URLFileName");
            if (!file.isEmpty()) videoURL = MediaURL(base, file);
            subtitles = Json::Str(o, u"Subtitles");
        }
        if (videoURL.isEmpty()) {
            const QString message = TranslateText(QString::fromUtf8(kNoVideoURL));
            PostLog(llError, message);
            const TDownloadStartResult r = Failed(TStartOutcome::NoVideoURL, QString::fromUtf8(kNoVideoURL), message);
            J.Manager->CheckAndStartTasks();
            return r;
        }

        const QString sub = subtitles.isEmpty() ? QString() : DownloadSubtitles(base, subtitles, place.MovieFolder, J.Abandon);
        if (Abandoned() || Deleted()) return GiveUp();
        FetchPosters(rec, place, base, J.Abandon);
        if (Abandoned() || Deleted()) return GiveUp();

        TMovieRecord copy = rec;
        copy.DownloadedData.FileName = place.VideoFile;
        copy.DownloadedData.Sub = sub;
        if (TSQLiteDBManager* store = J.DataModule ? J.DataModule->SQLiteDBManager() : nullptr) store->UpdateMovieRecord_Downloaded(copy);
        // The store knows the new place now: an earlier copy in another download folder
        // (a partial file of a stopped download) would stay there for good. A record
        // deleted meanwhile keeps what its deletion left.
        if (!Deleted()) RemoveEarlierDownload(rec, place.MovieFolder);
        PostLog(llMessage, QStringLiteral("Video_URL=%1   Video_FileName=%2 ").arg(videoURL, place.VideoFile));

        // The hand-over waits for the starts before this one.
        if (J.Turns && !J.Turns->Wait(J.Turn, [this] { return Abandoned() || Deleted(); })) return GiveUp();
        if (Abandoned() || Deleted()) return GiveUp();
        QString notBuilt;
        const qint32 id = J.Manager->AddDownload(videoURL, place.VideoFile, &notBuilt);
        if (Abandoned() || Deleted()) return GiveUp(id);
        if (id <= 0) {
            PostLog(llError, QStringLiteral("创建下载任务失败！"));
            Write([&](TMovieRecord& x) {
                x.DownloadedData.FileName = place.VideoFile;
                x.DownloadedData.Sub = sub;
            });
            // The manager has told the page why (its error event).
            TDownloadStartResult r = Failed(TStartOutcome::NotBuilt, notBuilt, QString());
            r.TaskID = id;
            return r;
        }

        // The task knows the file's real size now; the row shows it beside what the
        // partial file holds (the library's size may be wrong).
        const TDownloadTaskPtr task = J.Manager->FindTaskByID(id);
        const qint64 total = task ? task->OrgFileSize() : 0;
        const QFileInfo partial(place.VideoFile);
        const qint64 onDisk = partial.isFile() ? partial.size() : 0;
        TDownloadStartResult r;
        r.TaskID = id;
        const bool written = Write([&](TMovieRecord& x) {
            x.TaskID = id;
            x.Status = dsWaiting;
            x.ErrorMsg.clear();
            x.SpeedText = x.TimeRemainingText = QStringLiteral("-");
            x.DownloadedData.FileName = place.VideoFile;
            x.DownloadedData.Sub = sub;
            if (total > 0) {
                x.TotalSize = total;
                x.DownloadedSize = onDisk;
                x.DownloadedData.FileSize = onDisk;
                x.ProgressValue = qBound(0.0, double(onDisk) / double(total) * 100.0, 100.0);
            }
        });
        if (!written) return GiveUp(id);
        // A download tried again: the reason of its last failure is over.
        if (J.PreviousStatus == dsError || !rec.ErrorMsg.isEmpty()) KeepFailure(QString());
        PostLogFmt(llMessage, "已添加到下载队列，任务ID=%d", id);
        J.Manager->StartDownload(id);
        r.Outcome = TStartOutcome::Queued;
        return r;
    }

    const TDownloadStartJob& J;
    const QString PID;
};

} // namespace

qint64 TStartTurns::Take()
{
    std::lock_guard<std::mutex> lk(FLock);
    return FNext++;
}

bool TStartTurns::Wait(qint64 turn, const std::function<bool()>& giveUp)
{
    std::unique_lock<std::mutex> lk(FLock);
    while (FFirst < turn) {
        if (giveUp && giveUp()) return false;
        FChanged.wait_for(lk, std::chrono::milliseconds(50));
    }
    return true;
}

void TStartTurns::Done(qint64 turn)
{
    {
        std::lock_guard<std::mutex> lk(FLock);
        if (turn < FFirst) return;
        FDoneLater.insert(turn);
        while (FDoneLater.count(FFirst)) FDoneLater.erase(FFirst++);
    }
    FChanged.notify_all();
}

TDownloadStartResult RunDownloadStart(const TDownloadStartJob& job)
{
    return TStart(job).Run();
}
