#include "uDownloadTaskLib.h"

#include "uMainThread.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uSafePath.h"

#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kUserAgent = "Mozilla/5.0 (compatible; StreamDownload/3.0)";
constexpr qint64 kTicksPerSecond = 1000000000; // steady clock in nanoseconds
constexpr qsizetype kWriteBlock = 512 * 1024;    // body bytes gathered before one write

qint64 NowTicks()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 MsSince(qint64 stamp)
{
    return (NowTicks() - stamp) / (kTicksPerSecond / 1000);
}

QString ErrnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool IsCertificateFailure(const THttpResponse& resp)
{
    return resp.errorText.contains(QLatin1String("certificate"), Qt::CaseInsensitive);
}

QString StatusText(int status, const QByteArray& reason)
{
    return QStringLiteral("%1 %2").arg(status).arg(QString::fromUtf8(reason)).trimmed();
}

// "bytes a-b/total" → a; -1 when it does not parse.
qint64 ContentRangeStart(const QByteArray& value)
{
    QByteArray v = value.trimmed();
    if (!v.startsWith("bytes")) return -1;
    v = v.mid(5).trimmed();
    const int dash = v.indexOf('-');
    if (dash <= 0) return -1;
    bool ok = false;
    const qint64 start = v.left(dash).trimmed().toLongLong(&ok);
    return ok ? start : -1;
}

qint64 FileSizeOf(int fd)
{
    struct stat sb {};
    if (::fstat(fd, &sb) != 0) throw EDownloadError(ErrnoText(errno));
    return qint64(sb.st_size);
}

// Runs a step on the main thread and waits for it; a failure of the step is raised
// again on the calling thread.
void SyncOnMain(const std::function<void()>& step)
{
    std::exception_ptr failure;
    RunOnMainSync([&] {
        try {
            step();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

QString MessageOf(const std::exception& e)
{
    if (auto* d = dynamic_cast<const EDownloadError*>(&e)) return d->Message();
    return QString::fromUtf8(e.what());
}

} // namespace

TDownloadTimeouts& DownloadTimeouts()
{
    static TDownloadTimeouts t;
    return t;
}

QString DownloadFolder()
{
    QString folder;
    try {
        folder = ProSettings()->WorkOffline()->SavePath();
    } catch (...) {
        folder.clear();
    }
    return folder.isEmpty() ? gWorkOfflineDataPath : folder;
}

// ---------------------------------------------------------------- TDownloadTask

TDownloadTask::TDownloadTask(Key, TDownloadManager* Manager, qint32 TaskID, const QString& URL,
                             const QString& SavePath)
    : FURL(Http::EncodeUrl(URL)), FSavePath(SavePath), FManager(Manager), FTaskID(TaskID),
      FCancel(std::make_shared<THttpCancel>())
{
}

TDownloadTask::~TDownloadTask()
{
    Terminate();
    WaitFor();
    std::lock_guard<std::mutex> lk(FLock);
    if (FThread.joinable()) FThread.detach(); // only when the thread itself dropped the last reference
}

THttpRequest TDownloadTask::NewRequest(const QByteArray& method) const
{
    THttpRequest r;
    r.method = method;
    r.url = FURL;
    r.headers.emplace_back("User-Agent", kUserAgent);
    r.connectTimeoutMs = DownloadTimeouts().ConnectMs.load();
    r.cancel = FCancel;
    // Redirects are followed only on the media server the task was given (its scheme,
    // address and port).
    r.followRedirects = true;
    r.allowRedirect = Http::SameOriginOnly(FURL);
    if (method == "HEAD") {
        r.readTimeoutMs = DownloadTimeouts().ProbeMs.load();
        r.totalTimeoutMs = DownloadTimeouts().ProbeMs.load();
    } else {
        r.readTimeoutMs = DownloadTimeouts().StallMs.load();
        r.totalTimeoutMs = 0;
    }
    return r;
}

void TDownloadTask::SizeProbe()
{
    const QString root = DownloadFolder();
    if (FSavePath.trimmed().isEmpty() || !SafePath::IsInside(root, FSavePath, true))
        throw EDownloadError(QStringLiteral("保存位置不在下载文件夹内，已拒绝：%1").arg(FSavePath));

    const THttpResponse resp = Http::Perform(NewRequest("HEAD"));
    if (!resp.TransportOk()) {
        if (IsCertificateFailure(resp)) throw EDownloadError(QStringLiteral("证书验证失败"));
        if (resp.error == THttpError::Transfer) throw EDownloadError(QStringLiteral("服务不可用"));
        throw EDownloadError(resp.errorText);
    }
    const int status = resp.status;
    if (status == 200) {
        bool ok = false;
        const qint64 n = resp.Header("Content-Length").trimmed().toLongLong(&ok);
        FOrgFileSize = resp.HasHeader("Content-Length") && ok && n >= 0 ? n : -1;
        return;
    }
    if (status == 403) throw EDownloadError(QStringLiteral("访问被拒绝"));
    if (status == 404) throw EDownloadError(QStringLiteral("资源不存在"));
    if (status >= 500 && status <= 599) throw EDownloadError(QStringLiteral("服务端错误"));
    // Any other answer names no size we could trust: fail rather than "complete" an
    // empty file.
    throw EDownloadError(StatusText(status, resp.reason));
}

bool TDownloadTask::ResumeProbe()
{
    const THttpResponse resp = Http::Perform(NewRequest("HEAD"));
    if (!resp.TransportOk()) throw EDownloadError(resp.errorText);
    return resp.status == 200 && resp.Header("Accept-Ranges") == "bytes";
}

void TDownloadTask::Start()
{
    std::lock_guard<std::mutex> lk(FLock);
    if (FStarted || FTerminated) return;
    FStarted = true;
    FSelf = shared_from_this(); // the running thread keeps its task alive
    FThread = std::thread([this] { ThreadBody(); });
}

void TDownloadTask::Terminate()
{
    std::lock_guard<std::mutex> lk(FLock);
    FTerminated = true;
    FCancel->Cancel();
}

void TDownloadTask::WaitFor()
{
    {
        std::lock_guard<std::mutex> lk(FLock);
        if (!FStarted) return;
        if (FThread.joinable() && FThread.get_id() == std::this_thread::get_id()) return;
    }
    if (MainThread::IsMainThread()) {
        // A step of this task that is running further up this very stack (a handler that
        // stops its own task) cannot end before we return: then the thread is left to
        // finish on its own, reporting nothing.
        WaitOnMain([this] { return FFinished.load() || FMainSteps.load() > 0; }, -1);
        if (!FFinished) return;
    } else {
        std::unique_lock<std::mutex> lk(FFinishLock);
        FFinishCv.wait(lk, [this] { return FFinished.load(); });
    }
    std::lock_guard<std::mutex> lk(FLock);
    if (FThread.joinable()) FThread.join();
}

void TDownloadTask::ThreadBody()
{
    Execute();
    TDownloadTaskPtr self = std::move(FSelf);
    {
        std::lock_guard<std::mutex> lk(FFinishLock);
        FFinished = true;
    }
    FFinishCv.notify_all();
    // When nobody else holds the task any more it is freed here, on its own thread.
}

void TDownloadTask::OnMain(const std::function<void()>& step, bool raise)
{
    auto counted = [this, &step] {
        ++FMainSteps;
        struct Down {
            std::atomic<int>& n;
            ~Down() { --n; }
        } down{FMainSteps};
        step();
    };
    if (raise) SyncOnMain(counted);
    else RunOnMainSync(counted);
}

void TDownloadTask::SetStatus(TDownloadStatus Value)
{
    if (FStatus.exchange(Value) != Value) DoStatusChanged();
}

double TDownloadTask::MaxSpeed() const
{
    std::lock_guard<std::mutex> lk(FLock);
    return FMaxSpeed;
}

void TDownloadTask::SetMaxSpeed(double Value)
{
    // Kept for the user's choice; the transfer does not apply it.
    std::lock_guard<std::mutex> lk(FLock);
    FMaxSpeed = Value;
    FSpeedSamplingTS = NowTicks();
    FAccumulatedBytes = 0;
}

void TDownloadTask::DoStatusChanged()
{
    OnMain(
        [this] {
            if (TTaskEvent ev = FManager->OnStatusChanged()) ev(this, FTaskID);
        },
        false);
}

void TDownloadTask::DoStart()
{
    OnMain(
        [this] {
            if (Terminated()) return;
            if (TTaskEvent ev = FManager->OnStart()) ev(this, FTaskID);
        },
        true);
}

void TDownloadTask::DoComplete()
{
    OnMain(
        [this] {
            if (Terminated()) return;
            if (TTaskEvent ev = FManager->OnComplete()) ev(this, FTaskID);
            if (!Terminated()) FManager->CheckAndStartTasks();
        },
        true);
}

void TDownloadTask::DoError()
{
    OnMain(
        [this] {
            if (Terminated()) return;
            if (TErrorEvent ev = FManager->OnError()) ev(this, FTaskID, FException);
            if (!Terminated()) FManager->CheckAndStartTasks();
        },
        false);
}

void TDownloadTask::Execute()
{
    try {
        if (FOrgFileSize < 0) throw EDownloadError(QStringLiteral("获取目标URL文件大小失败！"));
        SetStatus(dsDownloading);
        DoStart();

        const QByteArray path = FSavePath.toLocal8Bit();
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) throw EDownloadError(QStringLiteral("%1: %2").arg(FSavePath, ErrnoText(errno)));
        FTransferring = true;
        struct Closer {
            int fd;
            std::atomic<bool>& open;
            std::atomic<qint64>& sizeAtEnd;
            ~Closer()
            {
                struct stat sb {};
                if (::fstat(fd, &sb) == 0) sizeAtEnd = qint64(sb.st_size);
                open = false;
                ::close(fd);
            }
        };
        {
            Closer closer{fd, FTransferring, FFileSizeAtEnd};
            const qint64 localSize = FileSizeOf(fd);
            if (localSize == FOrgFileSize) {
                // Already complete: nothing to fetch.
            } else if (FOrgFileSize == 0) {
                // The server names a size of 0 and sends nothing: an existing local copy
                // is left as it is (a size the server cannot back never truncates it).
            } else {
                Transfer(fd, localSize);
            }
            if (!Terminated()) FDownloadedFileSize = FileSizeOf(fd);
        }

        if (!Terminated()) {
            SetStatus(dsCompleted);
            DoComplete();
        }
    } catch (const std::exception& e) {
        if (!Terminated()) {
            FException = MessageOf(e);
            SetStatus(dsError);
            DoError();
        }
        FException.clear();
    }
}

void TDownloadTask::Transfer(int fd, qint64 localSize)
{
    qint64 offset = 0;
    bool sendRange = false;
    if (localSize < FOrgFileSize) {
        FSupportsResume = ResumeProbe();
        if (Terminated()) return;
        if (FSupportsResume) {
            offset = localSize;
            sendRange = true;
        }
    }
    // A larger local file (localSize > FOrgFileSize) is fetched again from the first byte.
    {
        std::lock_guard<std::mutex> lk(FLock);
        FLastUpdateTS = NowTicks();
        FSpeedSamplingTS = FLastUpdateTS;
        FAccumulatedBytes = 0;
    }
    FResumeOffset = offset;
    FDownloaded = 0;
    FLastBytes = 0;

    THttpRequest req = NewRequest("GET");
    if (sendRange) req.headers.emplace_back("Range", QByteArray("bytes=") + QByteArray::number(offset) + "-");

    qint64 writePos = offset;
    QString failure;
    bool badStatus = false;
    bool oversized = false;
    const QString tooLong =
        QStringLiteral("服务器发送的数据超过了文件的大小（%1 字节），下载已中止").arg(FOrgFileSize);
    req.onHeaders = [&](int status, const THttpHeaders& headers) -> bool {
        if (Terminated()) return false;
        // A reply that announces more than the probed size fails before any byte is written.
        bool ok = false;
        const qint64 announced = [&] {
            for (const auto& h : headers)
                if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0) return h.second.trimmed().toLongLong(&ok);
            return qint64(-1);
        }();
        if (ok && (status == 200 || status == 206) && announced > FOrgFileSize - (status == 206 ? offset : 0)) {
            failure = tooLong;
            oversized = true;
            return false;
        }
        if (status == 206) {
            QByteArray range;
            for (const auto& h : headers)
                if (h.first.compare("Content-Range", Qt::CaseInsensitive) == 0) range = h.second;
            if (ContentRangeStart(range) != offset) {
                failure = QStringLiteral("服务器返回的数据范围与请求不符：%1").arg(QString::fromLatin1(range));
                return false;
            }
        } else if (status == 200) {
            // The whole file comes again (a resume answered with 200): write it from byte 0.
            offset = 0;
            writePos = 0;
            FResumeOffset = 0;
        } else {
            badStatus = true; // nothing of an error reply reaches the file
            return false;
        }
        if (writePos == 0 && ::ftruncate(fd, 0) != 0) {
            failure = ErrnoText(errno);
            return false;
        }
        return true;
    };
    // The body is written in large blocks: far fewer system calls than one per received
    // piece. What was received is always written out, also when the transfer stops.
    QByteArray pending;
    pending.reserve(kWriteBlock);
    auto flush = [&]() -> bool {
        qsizetype done = 0;
        while (done < pending.size()) {
            const ssize_t n = ::pwrite(fd, pending.constData() + done, size_t(pending.size() - done), off_t(writePos));
            if (n < 0) {
                if (errno == EINTR) continue;
                if (failure.isEmpty()) failure = QStringLiteral("%1: %2").arg(FSavePath, ErrnoText(errno));
                pending.clear();
                return false;
            }
            done += n;
            writePos += n;
        }
        pending.clear();
        return true;
    };
    req.onData = [&](const char* data, size_t len) -> bool {
        if (Terminated()) return false;
        // Checked while receiving: the first byte past the probed size stops the transfer.
        if (writePos + pending.size() + qint64(len) > FOrgFileSize) {
            failure = tooLong;
            oversized = true;
            pending.clear();
            return false;
        }
        pending.append(data, qsizetype(len));
        return pending.size() < kWriteBlock || flush();
    };
    req.onProgress = [this](qint64 received, qint64) -> bool {
        if (Terminated()) return false;
        OnReceive(received);
        return true;
    };

    const THttpResponse resp = Http::Perform(req);
    flush();
    if (oversized) {
        // Nothing of a reply that is larger than it may be stays: the file goes back to
        // what it held before this request (a resumed part), or goes away.
        if (offset > 0) {
            if (::ftruncate(fd, off_t(offset)) != 0) failure += QStringLiteral(" (%1)").arg(ErrnoText(errno));
        } else {
            ::unlink(FSavePath.toLocal8Bit().constData());
        }
    }
    if (Terminated()) return;
    if (!failure.isEmpty()) throw EDownloadError(failure);
    if (badStatus) throw EDownloadError(StatusText(resp.status, resp.reason));
    if (!resp.TransportOk()) {
        if (resp.error == THttpError::ReadTimeout)
            throw EDownloadError(QStringLiteral("%1 秒内没有收到任何数据，下载已中止")
                                     .arg(DownloadTimeouts().StallMs.load() / 1000.0));
        throw EDownloadError(resp.errorText);
    }
    const qint64 size = FileSizeOf(fd);
    if (size != FOrgFileSize)
        throw EDownloadError(QStringLiteral("下载的文件不完整：收到 %1 字节，应为 %2 字节").arg(size).arg(FOrgFileSize));
}

void TDownloadTask::OnReceive(qint64 received)
{
    FDownloaded = received;
    const double speed = FSpeed.load();
    const qint64 interval = speed < 1024 ? 500 : (speed > 1048576 ? 300 : 400);
    if (MsSince(FLastUpdateTS.load()) <= interval) return;
    // One progress step at a time: the next is queued only after this one has run.
    if (FProgressQueued.exchange(true)) return;
    std::weak_ptr<TDownloadTask> self = weak_from_this();
    RunOnMainQueued([self] {
        if (TDownloadTaskPtr task = self.lock()) task->UpdateProgress();
    });
}

void TDownloadTask::UpdateProgress()
{
    if (Terminated() || !FTransferring) {
        FProgressQueued = false;
        return;
    }
    const double dt = std::max(0.01, double(NowTicks() - FLastUpdateTS.load()) / kTicksPerSecond);
    const qint64 downloaded = FDownloaded.load();
    FSpeedHistory[FSpeedIndex] = double(downloaded - FLastBytes) / dt;
    FSpeedIndex = (FSpeedIndex + 1) % 5;
    double sum = 0;
    for (double s : FSpeedHistory) sum += s;
    FSpeed = sum / 5;
    FDownloadedFileSize = FResumeOffset.load() + downloaded;
    if (TProgressEvent ev = FManager->OnProgress()) ev(this, FTaskID, FSpeed.load(), FDownloadedFileSize.load(), FOrgFileSize);
    FLastBytes = downloaded;
    FLastUpdateTS = NowTicks();
    FProgressQueued = false;
}

// ---------------------------------------------------------------- TDownloadManager

TDownloadManager* DownloadManager = nullptr;

void DownloadTaskLibStartup()
{
    if (!DownloadManager) DownloadManager = new TDownloadManager;
}

void DownloadTaskLibShutdown()
{
    delete DownloadManager;
    DownloadManager = nullptr;
}

TDownloadManager::TDownloadManager() = default;

TDownloadManager::~TDownloadManager()
{
    {
        std::lock_guard<std::mutex> lk(FEventLock);
        FOnProgress = nullptr;
        FOnStart = nullptr;
        FOnComplete = nullptr;
        FOnError = nullptr;
        FOnPaused = nullptr;
        FOnStatusChanged = nullptr;
    }
    // The list lock is not held while the threads end: a task may need it on its way out.
    std::vector<TDownloadTaskPtr> all = Tasks();
    for (const TDownloadTaskPtr& t : all) t->Terminate();
    for (const TDownloadTaskPtr& t : all) t->WaitFor();
    {
        std::lock_guard<std::recursive_mutex> lk(FLock);
        FTasks.clear();
    }
}

qint32 TDownloadManager::AddDownload(const QString& URL, const QString& SavePath, QString* Error)
{
    qint32 id;
    {
        std::lock_guard<std::recursive_mutex> lk(FLock);
        id = ++FNextID;
    }
    QString message;
    try {
        if (FClosing) return -1;
        auto task = std::make_shared<TDownloadTask>(TDownloadTask::Key{}, this, id, URL, SavePath);
        // The probe is known while it runs, so that a close can cut it short.
        {
            std::lock_guard<std::recursive_mutex> lk(FLock);
            FProbing.push_back(task);
        }
        // Its own reference: the task itself moves into the list before this is undone.
        struct Probed {
            TDownloadManager* m;
            const TDownloadTaskPtr t;
            ~Probed()
            {
                std::lock_guard<std::recursive_mutex> lk(m->FLock);
                m->FProbing.erase(std::remove(m->FProbing.begin(), m->FProbing.end(), t), m->FProbing.end());
            }
        } probed{this, task};
        if (!FClosing) task->SizeProbe();
        std::lock_guard<std::recursive_mutex> lk(FLock);
        if (FClosing) return -1;
        FTasks.push_back(std::move(task));
        return id;
    } catch (const std::exception& e) {
        if (FClosing) return -1;
        message = MessageOf(e);
    }
    if (Error) *Error = message;
    RunOnMainSync([this, &message] {
        if (TErrorEvent ev = OnError()) ev(nullptr, -1, message);
    });
    return -1;
}

qint32 TDownloadManager::ActiveCountLocked() const
{
    qint32 n = 0;
    for (const TDownloadTaskPtr& t : FTasks)
        if (t->Status() == dsDownloading) ++n;
    return n;
}

void TDownloadManager::StartDownload(qint32 TaskID)
{
    TDownloadTaskPtr task;
    bool start = false;
    bool changed = false;
    {
        // The slot is taken under the lock, so the limit holds however many threads start
        // tasks at once; the event and the thread start follow outside it.
        std::lock_guard<std::recursive_mutex> lk(FLock);
        for (const TDownloadTaskPtr& t : FTasks)
            if (t->TaskID() == TaskID) {
                task = t;
                break;
            }
        if (!task || FClosing) return;
        const TDownloadStatus s = task->Status();
        if (s != dsCreate && s != dsWaiting && s != dsPaused) return;
        const TDownloadStatus next = ActiveCountLocked() < MaxConcurrentTasks() ? dsDownloading : dsWaiting;
        start = next == dsDownloading;
        changed = task->ExchangeStatus(next) != next;
    }
    if (changed) task->DoStatusChanged();
    if (start) task->Start();
}

void TDownloadManager::CheckAndStartTasks()
{
    std::vector<TDownloadTaskPtr> started;
    {
        std::lock_guard<std::recursive_mutex> lk(FLock);
        if (FClosing) return;
        qint32 active = ActiveCountLocked();
        for (const TDownloadTaskPtr& t : FTasks) {
            if (active >= MaxConcurrentTasks()) break;
            if (t->Status() != dsWaiting) continue;
            t->ExchangeStatus(dsDownloading);
            started.push_back(t);
            ++active;
        }
    }
    for (const TDownloadTaskPtr& t : started) {
        t->DoStatusChanged();
        t->Start();
    }
}

TDownloadTaskPtr TDownloadManager::Take(qint32 TaskID)
{
    std::lock_guard<std::recursive_mutex> lk(FLock);
    for (auto it = FTasks.begin(); it != FTasks.end(); ++it)
        if ((*it)->TaskID() == TaskID) {
            TDownloadTaskPtr t = *it;
            FTasks.erase(it);
            return t;
        }
    return nullptr;
}

void TDownloadManager::StopDownload(qint32 TaskID)
{
    StopDownloads({TaskID});
}

void TDownloadManager::StopDownloads(const std::vector<qint32>& TaskIDs)
{
    std::vector<TDownloadTaskPtr> tasks;
    {
        const std::set<qint32> wanted(TaskIDs.begin(), TaskIDs.end());
        std::lock_guard<std::recursive_mutex> lk(FLock);
        for (const TDownloadTaskPtr& t : FTasks)
            if (wanted.count(t->TaskID())) tasks.push_back(t);
    }
    if (tasks.empty()) return;
    // Terminating first also keeps a start that races with this stop from running the
    // thread. A terminated thread changes no state, so what is left after the wait is
    // what the task reached before the stop.
    for (const TDownloadTaskPtr& task : tasks) task->Terminate();
    for (const TDownloadTaskPtr& task : tasks) task->WaitFor();
    for (const TDownloadTaskPtr& task : tasks) {
        const TDownloadStatus s = task->Status();
        if (s == dsWaiting || s == dsDownloading) {
            task->ExchangeStatus(dsPaused);
            const qint32 id = task->TaskID();
            RunOnMainSync([this, &task, id] {
                if (TTaskEvent ev = OnPaused()) ev(task.get(), id);
            });
        }
        task->ExchangeStatus(dsRemoved);
    }
    {
        const std::set<TDownloadTask*> gone = [&] {
            std::set<TDownloadTask*> out;
            for (const TDownloadTaskPtr& t : tasks) out.insert(t.get());
            return out;
        }();
        std::lock_guard<std::recursive_mutex> lk(FLock);
        FTasks.erase(std::remove_if(FTasks.begin(), FTasks.end(), [&](const TDownloadTaskPtr& t) { return gone.count(t.get()) > 0; }),
                     FTasks.end());
    }
    tasks.clear();
    // One look for waiting tasks once all are out: none of those stopped is started again.
    CheckAndStartTasks();
}

void TDownloadManager::RemoveDownload(qint32 TaskID)
{
    TDownloadTaskPtr task = FindTaskByID(TaskID);
    if (!task) return;
    task->Terminate();
    task->WaitFor();
    std::lock_guard<std::recursive_mutex> lk(FLock);
    FTasks.erase(std::remove(FTasks.begin(), FTasks.end(), task), FTasks.end());
}

qint32 TDownloadManager::GetActiveCount() const
{
    std::lock_guard<std::recursive_mutex> lk(FLock);
    return ActiveCountLocked();
}

TDownloadTaskPtr TDownloadManager::FindTaskByID(qint32 TaskID) const
{
    std::lock_guard<std::recursive_mutex> lk(FLock);
    for (const TDownloadTaskPtr& t : FTasks)
        if (t->TaskID() == TaskID) return t;
    return nullptr;
}

std::vector<TDownloadTaskPtr> TDownloadManager::Tasks() const
{
    std::lock_guard<std::recursive_mutex> lk(FLock);
    return FTasks;
}

void TDownloadManager::Close()
{
    std::vector<TDownloadTaskPtr> all;
    {
        // Under the lock: a start that took a slot before this either has its thread
        // running already or sees the task terminated and never runs it.
        std::lock_guard<std::recursive_mutex> lk(FLock);
        FClosing = true;
        all = FTasks;
        all.insert(all.end(), FProbing.begin(), FProbing.end());
    }
    for (const TDownloadTaskPtr& t : all) t->Terminate();
}

void TDownloadManager::SetTaskSpeedLimit(qint32 TaskID, double MaxSpeedKB)
{
    if (TDownloadTaskPtr t = FindTaskByID(TaskID)) t->SetMaxSpeed(MaxSpeedKB * 1024);
}

void TDownloadManager::SetMaxConcurrentTasks(qint32 Value)
{
    FMaxConcurrentTasks = Value > 0 ? Value : 1;
    CheckAndStartTasks();
}

#define EVENT_PROPERTY(Type, Name)                                                                                     \
    Type TDownloadManager::Name() const                                                                                \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lk(FEventLock);                                                                    \
        return F##Name;                                                                                                \
    }                                                                                                                  \
    void TDownloadManager::Set##Name(Type Value)                                                                       \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lk(FEventLock);                                                                    \
        F##Name = std::move(Value);                                                                                    \
    }

EVENT_PROPERTY(TProgressEvent, OnProgress)
EVENT_PROPERTY(TTaskEvent, OnStart)
EVENT_PROPERTY(TTaskEvent, OnComplete)
EVENT_PROPERTY(TErrorEvent, OnError)
EVENT_PROPERTY(TTaskEvent, OnPaused)
EVENT_PROPERTY(TTaskEvent, OnStatusChanged)

#undef EVENT_PROPERTY

// ---------------------------------------------------------------- formatting

QString FormatSpeed(double Speed)
{
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    auto fmt = [&](double v, const char* unit) { return loc.toString(v, 'f', 2) + QLatin1Char(' ') + QLatin1String(unit); };
    // The unit step is the whole part of log2(v) / 10; every speed below 1024 (0 and
    // fractions included) is shown in bytes.
    if (!(Speed >= 1024.0)) return fmt(Speed, "B/s");
    if (Speed < 1048576.0) return fmt(Speed / 1024.0, "KB/s");
    if (Speed < 1073741824.0) return fmt(Speed / 1048576.0, "MB/s");
    return fmt(Speed / 1073741824.0, "GB/s");
}

double EstimateRemainingTime(qint64 Downloaded, qint64 TotalSize, double Speed)
{
    if (TotalSize <= 0 || !(Speed > 0)) return -1;
    return double(TotalSize - Downloaded) / Speed;
}

QString FormatTimeRemaining(double Seconds)
{
    if (std::isnan(Seconds) || Seconds < 0) return QStringLiteral("未知");
    const qint64 t = Seconds < 9.0e18 ? qint64(Seconds) : std::numeric_limits<qint64>::max();
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (Seconds > 86400)
        return QStringLiteral("%1天%2:%3:%4").arg(t / 86400).arg(two((t / 3600) % 24), two((t / 60) % 60), two(t % 60));
    if (Seconds > 3600) return QStringLiteral("%1:%2:%3").arg(two(t / 3600), two((t / 60) % 60), two(t % 60));
    return QStringLiteral("%1:%2").arg(two(t / 60), two(t % 60));
}
