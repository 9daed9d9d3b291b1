#include "uBackgroundDownload.h"

#include "dbRESTAPI.h"
#include "uProLib.h"
#include "uProSettings.h"
#include "uQLog.h"
#include "uSQLiteManager.h"

#include <exception>

namespace {

const char* const kNotFound = "没有找到此任务";

// The record of the task, as a copy; false (with the warning when asked) when no record
// of this run has that task id.
bool FindRecord(qint32 TaskID, TMovieRecord& rec, bool warn)
{
    if (FindDownloadTaskByID(TaskID, rec)) return true;
    if (warn) PostLog(llWarning, QString::fromUtf8(kNotFound));
    return false;
}

// Writes the record's download facts into the offline store of the data module. A
// failure is raised to the caller.
void WriteStore(const TMovieRecord& rec)
{
    TSQLiteDBManager* store = RESTAPIDataModule ? RESTAPIDataModule->SQLiteDBManager() : nullptr;
    if (!store) {
        PostLog(llWarning, QStringLiteral("离线数据库未打开，下载记录未保存：") + rec.PID);
        return;
    }
    store->UpdateMovieRecord_Downloaded(rec);
}

// What a stopped or failed task leaves: the bytes really in its file (the last progress
// step may be a few blocks behind) and the file's size as the server named it. A task
// that never ran leaves the record as it was.
void TakeSizesOf(const TDownloadTask* task, TMovieRecord& r)
{
    if (!task) return;
    if (task->OrgFileSize() > 0) r.TotalSize = task->OrgFileSize();
    const qint64 onDisk = task->FileSizeAtEnd();
    if (onDisk >= 0) {
        r.DownloadedSize = onDisk;
        r.DownloadedData.FileSize = onDisk;
    }
    if (r.TotalSize > 0) r.ProgressValue = qBound(0.0, double(r.DownloadedSize) / double(r.TotalSize) * 100.0, 100.0);
}

// Keeps why the download failed for the next run (or forgets it); a store that cannot be
// written is logged, the failure is shown all the same.
void KeepFailure(const QString& PID, const QString& reason)
{
    TSQLiteDBManager* store = RESTAPIDataModule ? RESTAPIDataModule->SQLiteDBManager() : nullptr;
    if (!store) return;
    try {
        store->SetDownloadFailure(PID, reason);
    } catch (const std::exception& e) {
        PostLog(llError, QString::fromUtf8(e.what()));
    }
}

} // namespace

TBackgroundDownload* BackgroundDownload = nullptr;

void BackgroundDownloadStartup()
{
    if (!BackgroundDownload) BackgroundDownload = new TBackgroundDownload(DownloadManager);
}

void BackgroundDownloadShutdown()
{
    delete BackgroundDownload;
    BackgroundDownload = nullptr;
}

TBackgroundDownload::TBackgroundDownload(TDownloadManager* Manager) : FManager(Manager)
{
    if (!FManager) return;
    // The first use of the settings in a run: "Options.xml" is loaded here. A file that
    // cannot be read never stops the start; the limit then stays at its default.
    int limit = 2;
    try {
        limit = ProSettings()->WorkOffline()->MaxDownloadingTask();
    } catch (const std::exception& e) {
        PostLogFmt(llError, "读取设置失败，同时下载数使用默认值 2：%s", e.what());
    }
    FManager->SetMaxConcurrentTasks(limit);

    FManager->SetOnStart([this](TDownloadTask* s, qint32 id) { DownloadStart(s, id); });
    FManager->SetOnProgress([this](TDownloadTask* s, qint32 id, double speed, qint64 d, qint64 t) {
        DownloadProgress(s, id, speed, d, t);
    });
    FManager->SetOnComplete([this](TDownloadTask* s, qint32 id) { DownloadComplete(s, id); });
    FManager->SetOnPaused([this](TDownloadTask* s, qint32 id) { DownloadPaused(s, id); });
    FManager->SetOnError([this](TDownloadTask* s, qint32 id, const QString& msg) { DownloadError(s, id, msg); });
    FManager->SetOnStatusChanged([this](TDownloadTask* s, qint32 id) { DownloadStatusChanged(s, id); });
}

TBackgroundDownload::~TBackgroundDownload()
{
    if (!FManager) return;
    FManager->SetOnStart(nullptr);
    FManager->SetOnProgress(nullptr);
    FManager->SetOnComplete(nullptr);
    FManager->SetOnPaused(nullptr);
    FManager->SetOnError(nullptr);
    FManager->SetOnStatusChanged(nullptr);
}

void TBackgroundDownload::Raise(const TDonwloadTaskEvent& ev, TDownloadTask* Sender, qint32 TaskID,
                                const TMovieRecord& rec)
{
    if (ev) ev(Sender, TaskID, rec);
}

// Every handler changes only the fields its event is about, in the stored record itself
// (under the map's lock), so a field the download page writes at the same time is never
// undone; a record deleted meanwhile is not written back.

void TBackgroundDownload::DownloadStart(TDownloadTask* Sender, qint32 TaskID)
{
    PostLogFmt(llMessage, "开始下载，目标任务ID: %d", TaskID);
    const qint32 status = Sender ? qint32(Sender->Status()) : -1;
    TMovieRecord rec;
    const bool found = DownloadTasks.UpdateByTaskID(
        TaskID,
        [&](TMovieRecord& r) {
            if (status >= 0) r.Status = status;
            r.SpeedText = FormatSpeed(0);
        },
        &rec);
    if (!found) {
        PostLog(llWarning, QString::fromUtf8(kNotFound));
        return;
    }
    Raise(FOnStart, Sender, TaskID, rec);
}

void TBackgroundDownload::DownloadProgress(TDownloadTask* Sender, qint32 TaskID, double Speed, qint64 Downloaded,
                                           qint64 TotalSize)
{
    const qint32 status = Sender ? qint32(Sender->Status()) : -1;
    const QString speed = FormatSpeed(Speed);
    const QString left = FormatTimeRemaining(EstimateRemainingTime(Downloaded, TotalSize, Speed));
    TMovieRecord rec;
    const bool found = DownloadTasks.UpdateByTaskID(
        TaskID,
        [&](TMovieRecord& r) {
            if (status >= 0) r.Status = status;
            r.SpeedText = speed;
            r.DownloadedSize = Downloaded;
            r.TotalSize = TotalSize;
            r.ProgressValue = TotalSize != 0 ? double(Downloaded) / double(TotalSize) * 100.0 : 0.0;
            r.TimeRemainingText = left;
            r.DownloadedData.Done = false;
            r.DownloadedData.FileSize = Downloaded;
        },
        &rec);
    if (found) Raise(FOnProgress, Sender, TaskID, rec);
}

void TBackgroundDownload::DownloadComplete(TDownloadTask* Sender, qint32 TaskID)
{
    PostLogFmt(llMessage, "下载完成，目标任务ID: %d", TaskID);
    TMovieRecord rec;
    if (!FindRecord(TaskID, rec, true)) return;
    const qint32 status = Sender ? qint32(Sender->Status()) : -1;
    // The size of the file the task actually wrote; without a task, the last reported
    // total or the library's size.
    qint64 size = rec.TotalSize > 0 ? rec.TotalSize : rec.FileData.Size;
    if (Sender) size = Sender->DownloadedFileSize();
    const TDownloadTaskChange change = [status, size](TMovieRecord& r) {
        if (status >= 0) r.Status = status;
        r.DownloadedSize = size;
        r.ProgressValue = 100;
        r.SpeedText = QStringLiteral("-");
        r.TimeRemainingText = QStringLiteral("-");
        r.DownloadedData.FileSize = size;
        r.DownloadedData.Done = true;
    };
    change(rec);
    // The store first: when it fails, the failure reaches the task (which reports it as
    // its error) and the record is not marked finished.
    WriteStore(rec);
    DownloadTasks.UpdateByTaskID(TaskID, change, &rec);
    Raise(FOnComplete, Sender, TaskID, rec);
}

void TBackgroundDownload::DownloadPaused(TDownloadTask* Sender, qint32 TaskID)
{
    PostLogFmt(llMessage, "停止下载，目标任务ID: %d", TaskID);
    const qint32 status = Sender ? qint32(Sender->Status()) : -1;
    TMovieRecord rec;
    const bool found = DownloadTasks.UpdateByTaskID(
        TaskID,
        [&](TMovieRecord& r) {
            if (status >= 0) r.Status = status;
            r.SpeedText = QStringLiteral("-");
            r.TimeRemainingText = QStringLiteral("-");
            TakeSizesOf(Sender, r);
        },
        &rec);
    if (!found) {
        PostLog(llWarning, QString::fromUtf8(kNotFound));
        return;
    }
    // A stop always goes through: a store that cannot be written is logged. A task that
    // never ran changed nothing the store keeps (its start wrote the row), so thousands of
    // waiting downloads stopped at once cost no write each.
    if (Sender && !Sender->Started()) {
        Raise(FOnPaused, Sender, TaskID, rec);
        return;
    }
    try {
        WriteStore(rec);
    } catch (const std::exception& e) {
        PostLog(llError, QString::fromUtf8(e.what()));
    }
    Raise(FOnPaused, Sender, TaskID, rec);
}

void TBackgroundDownload::DownloadError(TDownloadTask* Sender, qint32 TaskID, const QString& ErrorMsg)
{
    if (TaskID < 0) {
        // A task that could not be built: no record, no task.
        TMovieRecord rec;
        rec.ErrorMsg = ErrorMsg;
        Raise(FOnError, Sender, TaskID, rec);
        return;
    }
    const qint32 status = Sender ? qint32(Sender->Status()) : -1;
    TMovieRecord rec;
    const bool found = DownloadTasks.UpdateByTaskID(
        TaskID,
        [&](TMovieRecord& r) {
            r.ErrorMsg = ErrorMsg;
            if (status >= 0) r.Status = status;
            r.SpeedText = QStringLiteral("-");
            r.TimeRemainingText = QStringLiteral("-");
            TakeSizesOf(Sender, r);
        },
        &rec);
    if (!found) {
        PostLog(llWarning, QString::fromUtf8(kNotFound));
        return;
    }
    KeepFailure(rec.PID, ErrorMsg);
    Raise(FOnError, Sender, TaskID, rec);
}

void TBackgroundDownload::DownloadStatusChanged(TDownloadTask* Sender, qint32 TaskID)
{
    const qint32 status = Sender ? qint32(Sender->Status()) : -1;
    TMovieRecord rec;
    if (!DownloadTasks.UpdateByTaskID(
            TaskID, [&](TMovieRecord& r) { if (status >= 0) r.Status = status; }, &rec))
        return;
    Raise(FOnStatusChanged, Sender, TaskID, rec);
}
