#pragma once
// The download engine of the client.
//
// TDownloadTask fetches one file in a thread of its own: its constructor asks the media
// server for the size (HEAD), its body resumes from the bytes already on disk when the
// server allows byte ranges, streams the reply into the file and reports start,
// progress, completion, failure and every change of its state through the events of its
// owning TDownloadManager, always on the main thread (progress queued, the others
// synchronous).
//
// TDownloadManager owns every task: it hands out ids, keeps the limit of simultaneous
// downloads, starts waiting tasks when a slot frees up, stops and removes tasks.
// Its event slots are set and cleared on the main thread; they are only called there.
#include "uHttpClient.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

// The ordinal is what TMovieRecord.Status stores.
enum TDownloadStatus {
    dsCreate,      // built and size known, not started
    dsWaiting,     // started by the user, no slot free
    dsDownloading, // its thread runs the transfer; counts as active
    dsPaused,      // stopped by the user; removed right after
    dsCompleted,   // the file is complete
    dsError,       // the transfer failed; the task stays in the list
    dsRemoved,     // being taken out of the list
    dsWorking,     // only in the download page's records while it prepares a start
};

class TDownloadTask;
class TDownloadManager;
using TDownloadTaskPtr = std::shared_ptr<TDownloadTask>;

// Sender is the task that raised the event (none for a failed AddDownload).
using TProgressEvent =
    std::function<void(TDownloadTask* Sender, qint32 TaskID, double Speed, qint64 Downloaded, qint64 TotalSize)>;
using TTaskEvent = std::function<void(TDownloadTask* Sender, qint32 TaskID)>;
using TErrorEvent = std::function<void(TDownloadTask* Sender, qint32 TaskID, const QString& ErrorMsg)>;

// A failure of a download; its message is shown to the user.
class EDownloadError : public std::runtime_error {
public:
    explicit EDownloadError(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message)
    {
    }
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

// Time limits of the transfers in milliseconds. Tests shorten them.
struct TDownloadTimeouts {
    std::atomic<int> ConnectMs{3000}; // connecting to the server
    std::atomic<int> ProbeMs{15000};  // whole HEAD request (size and resume probes)
    std::atomic<int> StallMs{60000};  // a transfer that receives nothing this long fails
};
TDownloadTimeouts& DownloadTimeouts();

// The folder every download must be saved in (the setting WorkOffline.SavePath).
QString DownloadFolder();

class TDownloadTask : public std::enable_shared_from_this<TDownloadTask> {
    struct Key {};

public:
    // Built by the manager only (AddDownload), which runs its size probe.
    TDownloadTask(Key, TDownloadManager* Manager, qint32 TaskID, const QString& URL, const QString& SavePath);
    // Cancels the transfer, ends the thread and waits for it.
    virtual ~TDownloadTask();
    TDownloadTask(const TDownloadTask&) = delete;
    TDownloadTask& operator=(const TDownloadTask&) = delete;

    // Starts the thread; at most once, and never after Terminate.
    void Start();
    // Asks the thread to end: the transfer is aborted at once and nothing more is reported.
    void Terminate();
    // Waits until the thread has ended (at once when it never started). On the main
    // thread the wait keeps serving the steps that threads hand to it.
    void WaitFor();
    bool Terminated() const { return FTerminated.load(); }
    bool Started() const { return FStarted.load(); }
    bool Finished() const { return FFinished.load(); }

    TDownloadStatus Status() const { return FStatus.load(); }
    // Stores a new state and raises OnStatusChanged when it differs from the old one.
    void SetStatus(TDownloadStatus Value);
    double MaxSpeed() const;
    void SetMaxSpeed(double Value);

    qint32 TaskID() const { return FTaskID; }
    QString URL() const { return FURL; }
    QString SavePath() const { return FSavePath; }
    double Speed() const { return FSpeed.load(); }
    // Size of the remote file from the size probe; -1 when the server named none.
    qint64 OrgFileSize() const { return FOrgFileSize; }
    // Bytes received by the current request (the resume offset not included).
    qint64 Downloaded() const { return FDownloaded.load(); }
    // Size of the local file at the last progress step; after completion the size of
    // the finished file.
    qint64 DownloadedFileSize() const { return FDownloadedFileSize.load(); }
    bool SupportsResume() const { return FSupportsResume.load(); }
    // Size of the local file when the thread closed it (also after a stop or a failure);
    // -1 while the thread runs or when it never opened the file.
    qint64 FileSizeAtEnd() const { return FFileSizeAtEnd.load(); }

protected:
    virtual void Execute();
    // Raises the owner's OnStatusChanged on the main thread and waits for it.
    virtual void DoStatusChanged();

private:
    friend class TDownloadManager;

    // On the calling thread: raises EDownloadError with the message for the user when the
    // save path or the probe fails.
    void SizeProbe();
    bool ResumeProbe();
    void Transfer(int fd, qint64 localSize);
    void OnReceive(qint64 received);
    void UpdateProgress();
    void DoStart();
    void DoComplete();
    void DoError();
    // Runs a step on the main thread and waits for it; raise: a failure of the step is
    // raised again on this thread.
    void OnMain(const std::function<void()>& step, bool raise);
    THttpRequest NewRequest(const QByteArray& method) const;
    // Writes the state without an event; returns the old one (the manager's bookkeeping).
    TDownloadStatus ExchangeStatus(TDownloadStatus Value) { return FStatus.exchange(Value); }
    void ThreadBody();

    QString FURL;
    QString FSavePath;
    std::atomic<TDownloadStatus> FStatus{dsCreate};
    std::atomic<double> FSpeed{0};
    TDownloadManager* FManager = nullptr;
    qint32 FTaskID = 0;
    std::atomic<qint64> FDownloaded{0};
    std::atomic<qint64> FDownloadedFileSize{0};
    qint64 FOrgFileSize = 0;
    QString FException; // message of the failure that ended the transfer, until reported
    qint64 FLastBytes = 0;
    qint64 FSpeedLastBytes = 0;
    std::atomic<qint64> FLastUpdateTS{0};
    THttpCancelPtr FCancel;
    std::atomic<bool> FSupportsResume{false};
    double FMaxSpeed = 0;
    qint64 FSpeedSamplingTS = 0;
    qint64 FAccumulatedBytes = 0;
    double FSpeedHistory[5] = {0, 0, 0, 0, 0};
    qint32 FSpeedIndex = 0;

    std::atomic<qint64> FResumeOffset{0};     // where the current request writes its first byte
    std::atomic<bool> FTransferring{false};   // the local file is open for the transfer
    std::atomic<qint64> FFileSizeAtEnd{-1};
    std::atomic<bool> FProgressQueued{false}; // a progress step waits on the main thread
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FFinished{false};
    std::atomic<int> FMainSteps{0};           // steps of this task running on the main thread
    TDownloadTaskPtr FSelf;                   // held by the running thread
    mutable std::mutex FLock;                 // speed-limit fields; start and terminate
    std::mutex FFinishLock;
    std::condition_variable FFinishCv;
    std::thread FThread;
};

class TDownloadManager {
public:
    TDownloadManager();
    // Ends every waiting or downloading task (no event is raised), then frees them all.
    ~TDownloadManager();
    TDownloadManager(const TDownloadManager&) = delete;
    TDownloadManager& operator=(const TDownloadManager&) = delete;

    // Builds a task (running its size probe on this thread) and appends it: the new id,
    // or -1 after OnError(none, -1, message) has run on the main thread (the message also
    // goes to *Error when given).
    qint32 AddDownload(const QString& URL, const QString& SavePath, QString* Error = nullptr);
    void StartDownload(qint32 TaskID);
    void StopDownload(qint32 TaskID);
    // StopDownload of each, with one look for waiting tasks at the end (so none of them is
    // started only to be stopped next): how the download page stops thousands at once.
    void StopDownloads(const std::vector<qint32>& TaskIDs);
    void RemoveDownload(qint32 TaskID);
    void CheckAndStartTasks();
    qint32 GetActiveCount() const;
    // The first task with that id; the task stays valid while the pointer is held.
    TDownloadTaskPtr FindTaskByID(qint32 TaskID) const;
    void SetTaskSpeedLimit(qint32 TaskID, double MaxSpeedKB);
    qint32 MaxConcurrentTasks() const { return FMaxConcurrentTasks.load(); }
    void SetMaxConcurrentTasks(qint32 Value);
    // Every task, in order of creation.
    std::vector<TDownloadTaskPtr> Tasks() const;

    // The program is closing: from now on nothing starts (StartDownload and
    // CheckAndStartTasks start no task, AddDownload builds none and reports nothing), and
    // every task, size probes under way included, is told to stop at once, reporting
    // nothing; their partial files stay for a later start to resume. Returns without
    // waiting (the destructor waits for the threads). Any thread.
    void Close();
    bool Closing() const { return FClosing.load(); }

    TProgressEvent OnProgress() const;
    void SetOnProgress(TProgressEvent Value);
    TTaskEvent OnStart() const;
    void SetOnStart(TTaskEvent Value);
    TTaskEvent OnComplete() const;
    void SetOnComplete(TTaskEvent Value);
    TErrorEvent OnError() const;
    void SetOnError(TErrorEvent Value);
    TTaskEvent OnPaused() const;
    void SetOnPaused(TTaskEvent Value);
    TTaskEvent OnStatusChanged() const;
    void SetOnStatusChanged(TTaskEvent Value);

private:
    qint32 ActiveCountLocked() const;
    TDownloadTaskPtr Take(qint32 TaskID);

    std::vector<TDownloadTaskPtr> FTasks;
    qint32 FNextID = 0;
    TProgressEvent FOnProgress;
    TTaskEvent FOnStart;
    TTaskEvent FOnComplete;
    TErrorEvent FOnError;
    TTaskEvent FOnPaused;
    TTaskEvent FOnStatusChanged;
    std::atomic<qint32> FMaxConcurrentTasks{2};
    std::atomic<bool> FClosing{false};
    std::vector<TDownloadTaskPtr> FProbing; // tasks whose size probe runs (AddDownload)
    mutable std::recursive_mutex FLock;  // the list and the states the manager reads
    mutable std::mutex FEventLock;       // the event slots
};

// The process-wide manager, created by DownloadTaskLibStartup and freed by
// DownloadTaskLibShutdown.
extern TDownloadManager* DownloadManager;
void DownloadTaskLibStartup();
void DownloadTaskLibShutdown();

// "%.2f B/s", "KB/s", "MB/s" or "GB/s" (1024-based) with the locale's decimal separator.
QString FormatSpeed(double Speed);
// Seconds left, or -1 when the total size or the speed is not above 0.
double EstimateRemainingTime(qint64 Downloaded, qint64 TotalSize, double Speed);
// "未知" below 0, else "mm:ss", "hh:mm:ss" above an hour, "d天hh:mm:ss" above a day.
QString FormatTimeRemaining(double Seconds);
