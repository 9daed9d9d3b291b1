#pragma once
// The download bridge between the download manager and the download page.
//
// It handles the manager's six events (all on the main thread), keeps the download
// records of this run in DownloadTasks in step with the tasks, writes finished and
// stopped downloads into the offline store, logs the main steps and hands every event on
// with the updated record. Downloads therefore go on, and the records and the store stay
// current, while the download page is closed.
#include "uDownloadTaskLib.h"
#include "uProType.h"

#include <functional>

// MovieData is valid for the call only.
using TDonwloadTaskEvent = std::function<void(TDownloadTask* Sender, qint32 TaskID, const TMovieRecord& MovieData)>;

class TBackgroundDownload {
public:
    // Sets the manager's limit from the setting WorkOffline.MaxDownloadingTask, then binds
    // the six handlers to the manager's events.
    explicit TBackgroundDownload(TDownloadManager* Manager = DownloadManager);
    // Clears the manager's six event slots.
    ~TBackgroundDownload();
    TBackgroundDownload(const TBackgroundDownload&) = delete;
    TBackgroundDownload& operator=(const TBackgroundDownload&) = delete;

    // Set and cleared by the download page, on the main thread.
    TDonwloadTaskEvent OnStart() const { return FOnStart; }
    void SetOnStart(TDonwloadTaskEvent Value) { FOnStart = std::move(Value); }
    TDonwloadTaskEvent OnStatusChanged() const { return FOnStatusChanged; }
    void SetOnStatusChanged(TDonwloadTaskEvent Value) { FOnStatusChanged = std::move(Value); }
    TDonwloadTaskEvent OnComplete() const { return FOnComplete; }
    void SetOnComplete(TDonwloadTaskEvent Value) { FOnComplete = std::move(Value); }
    TDonwloadTaskEvent OnPaused() const { return FOnPaused; }
    void SetOnPaused(TDonwloadTaskEvent Value) { FOnPaused = std::move(Value); }
    TDonwloadTaskEvent OnProgress() const { return FOnProgress; }
    void SetOnProgress(TDonwloadTaskEvent Value) { FOnProgress = std::move(Value); }
    TDonwloadTaskEvent OnError() const { return FOnError; }
    void SetOnError(TDonwloadTaskEvent Value) { FOnError = std::move(Value); }

    // The manager's event handlers.
    void DownloadStart(TDownloadTask* Sender, qint32 TaskID);
    void DownloadProgress(TDownloadTask* Sender, qint32 TaskID, double Speed, qint64 Downloaded, qint64 TotalSize);
    void DownloadComplete(TDownloadTask* Sender, qint32 TaskID);
    void DownloadPaused(TDownloadTask* Sender, qint32 TaskID);
    void DownloadError(TDownloadTask* Sender, qint32 TaskID, const QString& ErrorMsg);
    void DownloadStatusChanged(TDownloadTask* Sender, qint32 TaskID);

private:
    static void Raise(const TDonwloadTaskEvent& ev, TDownloadTask* Sender, qint32 TaskID, const TMovieRecord& rec);

    TDownloadManager* FManager;
    TDonwloadTaskEvent FOnComplete;
    TDonwloadTaskEvent FOnStatusChanged;
    TDonwloadTaskEvent FOnStart;
    TDonwloadTaskEvent FOnPaused;
    TDonwloadTaskEvent FOnProgress;
    TDonwloadTaskEvent FOnError;
};

// The process-wide bridge, created by BackgroundDownloadStartup (after
// DownloadTaskLibStartup) and freed by BackgroundDownloadShutdown (before
// DownloadTaskLibShutdown).
extern TBackgroundDownload* BackgroundDownload;
void BackgroundDownloadStartup();
void BackgroundDownloadShutdown();
