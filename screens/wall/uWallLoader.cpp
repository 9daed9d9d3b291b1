#include "uWallLoader.h"

#include "dbRESTAPI.h"
#include "uHttpClient.h"
#include "uJsonHelper.h"
#include "uListFailure.h"
#include "uMainThread.h"
#include "uMultiLang.h"
#include "uPosterCache.h"
#include "uPosterWorkers.h"
#include "uProLib.h"
#include "uProSettings.h"
#include "uQLog.h"
#include "uSafePath.h"
#include "uTaskPool.h"
#include "uWallRequests.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QJsonArray>
#include <QSet>

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

// What a poster's fill was asked with: its picture's aspect ratio and painted size.
struct TFillAsk {
    double aspect = 1;
    QSize paintSize;
};

// State shared between the loader and its tasks; the tasks keep it alive.
struct TWallLoader::TState {
    // The screen; read and written on the main thread only.
    IWallLoaderView* View = nullptr;
    bool ShutDown = false;
    // Rebuilds the navigation bar; set before any task starts, safe from any thread.
    std::function<void(const QString&)> RebuildNav;

    std::mutex FCS_RefreshList;  // held by the one running list refresh
    // The latest refresh asked for: an older one still running gives way to it.
    std::atomic<int> FRefreshGen{0};
    // A reset (navigation bar, series counts) was asked for and not yet done: a refresh
    // that gives way hands it on to the next.
    std::atomic<bool> FResetPending{false};
    std::mutex FCS_LoadPageData; // held by the one running page load
    std::atomic<bool> FStopApp{false};
    std::atomic<bool> FLockReSize{false};
    std::atomic<bool> FLoding{false};
    std::atomic<bool> FAllowLoadMore{false};
    std::atomic<int> FMovieListRecNo{0};
    std::atomic<int> FListGen{0};
    // True once a next-page request came back empty (or there is no paging, offline):
    // the server has nothing more for this list.
    std::atomic<bool> FServerExhausted{false};
    // A next-page request is under way (one at a time).
    std::atomic<bool> FFetchingNext{false};
    std::atomic<int> FRefreshesDone{0};

    mutable std::mutex FItemsDataLock;
    QHash<QString, TMovieListBoxItemDataRec> FItemsData; // by PID
    // Fills of this generation asked for before their record came (by PID, under the
    // records' lock): started when the record comes.
    QHash<QString, TFillAsk> FAwaitingRecord;
    std::mutex FGroupKeysLock;
    QHash<QString, quint8> FGroupKeys; // trimmed captions of groups on the wall
    std::mutex FSeriesCountLock;
    QHash<QString, int> FSeriesCountCache; // movies of a series group, by caption
    mutable std::mutex FSeriesIDLock;
    QSet<QString> FSeriesID; // PIDs of posters that stand for a series group

    std::mutex FPosterFetchLock;
    QSet<QString> FPosterFetches; // poster files being fetched right now
    // Stops the poster fetches of a generation when the list is cleared (under
    // FPosterFetchLock), so that they never hold up the fills of the next list.
    int FPosterCancelGen = 0;
    THttpCancelPtr FPosterCancel = std::make_shared<THttpCancel>();
    std::shared_ptr<TPosterWorkers> FPosterJobs = std::make_shared<TPosterWorkers>(4, 512);

    mutable std::mutex FTasksLock;
    std::vector<TTask> FTasks; // the loader's running tasks

    // Main thread: the screen is still there for this step.
    bool Alive() const { return View && !FStopApp.load(); }
    bool Stopped() const { return FStopApp.load(); }

    void Track(const TTask& t)
    {
        std::lock_guard<std::mutex> lk(FTasksLock);
        std::erase_if(FTasks, [](const TTask& x) { return x.Finished(); });
        FTasks.push_back(t);
    }
    bool TasksDone() const
    {
        std::lock_guard<std::mutex> lk(FTasksLock);
        for (const TTask& t : FTasks)
            if (!t.Finished()) return false;
        return true;
    }

    // A new list generation (main thread): the poster fetches of the older one stop.
    void RaiseListGen()
    {
        const int gen = ++FListGen;
        std::lock_guard<std::mutex> lk(FPosterFetchLock);
        FPosterCancel->Cancel();
        FPosterCancel = std::make_shared<THttpCancel>();
        FPosterCancelGen = gen;
    }
    // The cancel of gen's poster fetches (cancelled already when gen is over).
    THttpCancelPtr PosterCancel(int gen)
    {
        std::lock_guard<std::mutex> lk(FPosterFetchLock);
        if (FPosterCancelGen == gen) return FPosterCancel;
        auto over = std::make_shared<THttpCancel>();
        over->Cancel();
        return over;
    }
    void ClearItems()
    {
        std::lock_guard<std::mutex> lk(FItemsDataLock);
        RaiseListGen();
        FItemsData.clear();
        FAwaitingRecord.clear();
    }
    // A fill of gen found no record of pid: it is kept to start when the record comes.
    // False when the record is there now (it came meanwhile) or gen is over.
    bool AwaitRecord(const QString& pid, int gen, const TFillAsk& ask)
    {
        std::lock_guard<std::mutex> lk(FItemsDataLock);
        if (FListGen.load() != gen || FItemsData.contains(pid)) return false;
        FAwaitingRecord.insert(pid, ask);
        return true;
    }
    // Writes a record's poster file, unless the list was cleared since gen.
    void SetPosterFileName(const QString& pid, const QString& file, int gen)
    {
        // Under the records' lock, so a clearing of the list cannot slip in between the
        // test and the write: a record of a newer list never gets an older list's poster.
        std::lock_guard<std::mutex> lk(FItemsDataLock);
        if (FListGen.load() != gen) return;
        auto it = FItemsData.find(pid);
        if (it != FItemsData.end()) it->PosterFileName = file;
    }
    bool GetRecord(const QString& pid, TMovieListBoxItemDataRec& rec) const
    {
        std::lock_guard<std::mutex> lk(FItemsDataLock);
        auto it = FItemsData.constFind(pid);
        if (it == FItemsData.constEnd()) return false;
        rec = it.value();
        return true;
    }
    int PostersListed() const
    {
        std::lock_guard<std::mutex> lk(FItemsDataLock);
        return int(FItemsData.size());
    }
    bool IsSeries(const QString& pid) const
    {
        std::lock_guard<std::mutex> lk(FSeriesIDLock);
        return FSeriesID.contains(pid);
    }
};

namespace {

using StatePtr = std::shared_ptr<TWallLoader::TState>;

// The data module of the process, read on the main thread when work starts; the screens
// and their tasks are gone before it is freed.
TRESTAPIDataModule* DataModule()
{
    return RESTAPIDataModule;
}

TTask Start(const StatePtr& S, std::function<void()> work)
{
    TTask t = TaskPool::Run(std::move(work));
    S->Track(t);
    return t;
}

// Runs a step on the main thread while the screen is attached.
void QueueToView(const StatePtr& S, std::function<void(IWallLoaderView*)> step)
{
    RunOnMainQueued([S, step = std::move(step)] {
        if (S->Alive()) step(S->View);
    });
}

void QueueLoadingGif(const StatePtr& S, bool show)
{
    QueueToView(S, [show](IWallLoaderView* v) { v->ShowLoading(show); });
}

// ---------------------------------------------------------------- the list

void SubmitFill(const StatePtr& S, const QString& pid, int gen, const TFillAsk& ask);

// Adds records to the wall (main thread): a PID already present keeps its record. Fills
// asked for before their record came start now.
void AddRecords(const StatePtr& S, const std::vector<TMovieListBoxItemDataRec>& records)
{
    std::vector<TMovieListBoxItemDataRec> added;
    added.reserve(records.size());
    std::vector<std::pair<QString, TFillAsk>> asked; // fills that waited for these records
    for (const TMovieListBoxItemDataRec& rec : records) {
        {
            std::lock_guard<std::mutex> lk(S->FItemsDataLock);
            if (S->FItemsData.contains(rec.PID)) continue;
            S->FItemsData.insert(rec.PID, rec);
            auto it = S->FAwaitingRecord.find(rec.PID);
            if (it != S->FAwaitingRecord.end()) {
                asked.emplace_back(rec.PID, it.value());
                S->FAwaitingRecord.erase(it);
            }
        }
        if (!rec.GroupCaption.trimmed().isEmpty() && rec.GroupKind == gkSeries) {
            std::lock_guard<std::mutex> lk(S->FSeriesIDLock);
            S->FSeriesID.insert(rec.PID);
        }
        added.push_back(rec);
    }
    if (!added.empty()) S->View->AddPosters(added);
    const int gen = S->FListGen.load();
    for (const auto& [pid, ask] : asked) SubmitFill(S, pid, gen, ask);
}

// Number of movies of a series group (cached per reset).
int SeriesCount(const StatePtr& S, TRESTAPIDataModule* dm, const QString& caption, bool offline)
{
    {
        std::lock_guard<std::mutex> lk(S->FSeriesCountLock);
        auto it = S->FSeriesCountCache.constFind(caption);
        if (it != S->FSeriesCountCache.constEnd()) return it.value();
    }
    int count = 0;
    if (!offline) {
        count = dm->RequestGroupMovieItems(BuildGroupRequestJson(caption));
    } else {
        dm->Offline_GetItemsInGroup(caption);
        count = dm->GroupMovieItemsCount();
    }
    std::lock_guard<std::mutex> lk(S->FSeriesCountLock);
    S->FSeriesCountCache.insert(caption, count);
    return count;
}

// One entry of the reply buffer: a record for pending, or nothing.
void AddEntry(const StatePtr& S, TRESTAPIDataModule* dm, const Json::Text& entry, const QString& baseURL,
              bool offline, int& added, std::vector<TMovieListBoxItemDataRec>& pending, QSet<QString>& pendingPIDs)
{
    TMovieListBoxItemDataRec rec;
    if (!TMovieListBoxItemDataRec::FromListItem(entry, baseURL, offline, rec)) return;
    const QString caption = rec.GroupCaption.trimmed();
    if (!caption.isEmpty()) {
        std::lock_guard<std::mutex> lk(S->FGroupKeysLock);
        if (S->FGroupKeys.contains(caption)) return;
    }
    const QString pid = rec.PID;
    // A poster already on the wall is never added twice.
    if (pendingPIDs.contains(pid)) return;
    {
        std::lock_guard<std::mutex> lk(S->FItemsDataLock);
        if (S->FItemsData.contains(pid)) return;
    }
    rec.Tag = added;
    if (!caption.isEmpty() && rec.GroupKind == gkSeries) rec.Count = SeriesCount(S, dm, rec.GroupCaption, offline);
    pending.push_back(std::move(rec));
    pendingPIDs.insert(pid);
    ++added;
    if (!caption.isEmpty()) {
        std::lock_guard<std::mutex> lk(S->FGroupKeysLock);
        S->FGroupKeys.insert(caption, 1);
    }
}

// Every poster of the list is on the wall: the reply's "Total" counts them (a group is
// one). Without a "Total" the empty next page tells instead.
bool AllListed(TRESTAPIDataModule* dm, int postersListed)
{
    const int total = dm ? dm->Total() : 0;
    return total > 0 && postersListed >= total;
}

void QueueHideLoadMore(const StatePtr& S)
{
    QueueToView(S, [](IWallLoaderView* v) { v->HideLoadMore(); });
}

// Hands the load-more bar back to the user. Queued last, once the loader takes a click
// again and after the loading animation went: a click the bar gets is never refused.
void QueuePageLoadEnded(const StatePtr& S)
{
    QueueToView(S, [](IWallLoaderView* v) { v->PageLoadEnded(); });
}

// Adds up to Count posters from the reply buffer; a refresh's first page stops when a
// newer refresh is asked for (refreshGen: that refresh's number, -1 for a page load).
// The caller hands the bar back (QueuePageLoadEnded) when its load is over.
void LoadPageData(const StatePtr& S, TRESTAPIDataModule* dm, int Count, int refreshGen = -1)
{
    const auto superseded = [&] { return refreshGen >= 0 && S->FRefreshGen.load() != refreshGen; };
    std::lock_guard<std::mutex> section(S->FCS_LoadPageData);
    const int gen = S->FListGen.load();
    std::vector<TMovieListBoxItemDataRec> pending;
    S->FLoding = true;
    S->FAllowLoadMore = false;
    QueueToView(S, [](IWallLoaderView* v) { v->PageLoadStarted(); });

    auto flush = [&] {
        if (pending.empty()) return;
        std::vector<TMovieListBoxItemDataRec> batch;
        batch.swap(pending);
        RunOnMainSync([&] {
            if (!S->Alive() || S->FListGen.load() != gen) return;
            AddRecords(S, batch);
        });
    };

    try {
        int n = dm ? dm->MovieFileCount() : 0;
        if (n >= 2 && S->FMovieListRecNo.load() >= n - 1) {
            QueueHideLoadMore(S);
        } else if (n != 0) {
            const std::optional<std::vector<Json::Text>> items = dm->GetMovieListItemTexts();
            if (items) {
                n = std::min<int>(n, int(items->size()));
                const QString baseURL = GetHLSBaseURL();
                const bool offline = OfflineMode.load();
                int added = 0;
                QSet<QString> pendingPIDs;
                for (int i = S->FMovieListRecNo.load(); i <= n - 1; i = S->FMovieListRecNo.load()) {
                    if (S->Stopped() || S->FListGen.load() != gen || superseded() || added >= Count) break;
                    try {
                        AddEntry(S, dm, items->at(i), baseURL, offline, added, pending, pendingPIDs);
                        if (pending.size() >= 10) flush();
                    } catch (const std::exception& e) {
                        PostLogFmt(llError, "TMainForm.LoadData(%d): %s", i, e.what());
                    }
                    if (S->FMovieListRecNo.load() >= n - 1) {
                        QueueHideLoadMore(S);
                        break;
                    }
                    ++S->FMovieListRecNo;
                }
            }
        }
        flush();
    } catch (const std::exception& e) {
        PostLogFmt(llError, "TMainForm.LoadData: %s", e.what());
        pending.clear();
    }
    S->FAllowLoadMore = true;
    S->FLoding = false;
}

// Where a refresh tests the connection before it asks for data.
struct TConnectTarget {
    bool testFirst = false;
    QString server;
    QString port;
};

// The data requests are refused until a connection test succeeded: one runs first when
// asked for or when the data module is not connected. False when the server does not answer.
bool EnsureConnected(const StatePtr& S, TRESTAPIDataModule* dm, const TConnectTarget& target)
{
    if (!dm || OfflineMode.load()) return true;
    if (!target.testFirst && dm->ConnectedServer()) return true;
    if (S->Stopped()) return false;
    return dm->TestConnectServer(target.server, target.port, false);
}

// The requests a running refresh (and the page loads of its list) may be waiting on.
void CancelListRequests(TRESTAPIDataModule* dm)
{
    if (!dm) return;
    for (TRESTRequest* r : {dm->RReqGetMovieFileList.get(), dm->RReqGetMovieFileList_Next.get(),
                            dm->RReqGetMovieNAVItems.get()})
        if (r) r->Cancel();
}

// Takes the refresh section from a running older refresh: its requests are cancelled
// until it gives the section up (a request it starts meanwhile is cancelled too). False
// when a newer refresh was asked for meanwhile or the wall stops.
bool TakeRefreshSection(const StatePtr& S, TRESTAPIDataModule* dm, std::unique_lock<std::mutex>& section, int gen)
{
    while (!section.try_lock()) {
        if (S->FRefreshGen.load() != gen || S->Stopped()) return false;
        CancelListRequests(dm);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return S->FRefreshGen.load() == gen && !S->Stopped();
}

// A list load that failed: "load more" is off until the next load; the screen tells why.
void ReportListFailed(const StatePtr& S, const std::exception& e)
{
    // The user's language for the user, the technical description for the log.
    const QString shown = ListFailureText(e, OfflineMode.load());
    const QString logged = ListFailureLogText(e);
    RunOnMainSync([&] {
        S->FAllowLoadMore = false;
        if (S->Alive()) S->View->ShowListFailed(shown, logged);
    });
}

// A refresh was asked for after this one: this one stops quietly.
struct ESuperseded {};

void Refresh(const StatePtr& S, TRESTAPIDataModule* dm, bool Reset, std::optional<TWallLoadRequest> req,
             const TConnectTarget& target, int refreshGen)
{
    std::unique_lock<std::mutex> section(S->FCS_RefreshList, std::defer_lock);
    if (!TakeRefreshSection(S, dm, section, refreshGen)) {
        RunOnMainQueued([S] { ++S->FRefreshesDone; });
        return;
    }
    const auto checkpoint = [&] {
        if (S->FRefreshGen.load() != refreshGen) throw ESuperseded{};
    };
    Reset = Reset || S->FResetPending.load();
    bool pageLoaded = false;
    try {
        PostLog(llMessage, QStringLiteral("正在刷新影片列表..."));
        QueueLoadingGif(S, true);
        RunOnMainQueued([S] {
            S->RaiseListGen();
            if (S->Alive()) S->View->ClearPosters();
        });
        const bool connected = EnsureConnected(S, dm, target);
        checkpoint();
        if (!connected)
            throw ERESTError(QStringLiteral("the connection test to %1:%2 failed").arg(target.server, target.port),
                             TRESTFailure::Unreachable);
        if (Reset) {
            {
                S->FLockReSize = true;
                struct Unlock {
                    const StatePtr& S;
                    ~Unlock() { S->FLockReSize = false; }
                } unlock{S};
                const QString nav = dm ? dm->GetNAVData() : QString();
                checkpoint();
                if (S->RebuildNav && !S->Stopped()) S->RebuildNav(nav);
            }
            // After the lock is gone: the list takes the size it got meanwhile.
            QueueToView(S, [](IWallLoaderView* v) { v->NavigationRebuilt(); });
            S->FResetPending = false;
        }
        if (!req) {
            RunOnMainSync([&] {
                if (S->Alive()) req = S->View->LoadRequest();
            });
            if (!req) return;
        }
        if (!dm) throw std::runtime_error("no data module");
        checkpoint();
        if (!req->offline) {
            dm->RequestMovieFileList(req->requestJson);
        } else {
            dm->Offline_GetList(req->requestJson);
        }
        checkpoint();
        const int unlocked = dm->MovieFileCount();
        S->FMovieListRecNo = 0;
        S->FServerExhausted = req->offline;
        if (!req->privatePwd.isEmpty())
            QueueToView(S, [unlocked](IWallLoaderView* v) { v->ShowPasswordResult(unlocked); });
        RunOnMainSync([&] {
            S->ClearItems();
            {
                std::lock_guard<std::mutex> lk(S->FSeriesIDLock);
                S->FSeriesID.clear();
            }
            {
                std::lock_guard<std::mutex> lk(S->FGroupKeysLock);
                S->FGroupKeys.clear();
            }
            if (Reset) {
                std::lock_guard<std::mutex> lk(S->FSeriesCountLock);
                S->FSeriesCountCache.clear();
            }
            // Nothing may remain of the old list: rows, pictures, queued fills.
            S->FPosterJobs->Clear();
            if (S->Alive()) S->View->ClearPosters();
        });
        pageLoaded = true;
        LoadPageData(S, dm, req->pageSize, refreshGen);
        checkpoint();
        const int total = dm->Total();
        QueueToView(S, [total](IWallLoaderView* v) { v->ShowItemsCount(total); });
    } catch (const ESuperseded&) {
        PostLog(llMessage, QStringLiteral("正在刷新影片列表... (已被新的刷新取代)"));
    } catch (const std::exception& e) {
        // A request cancelled for a newer refresh: that one reports.
        if (S->FRefreshGen.load() == refreshGen) ReportListFailed(S, e);
    }
    QueueLoadingGif(S, false);
    if (pageLoaded) QueuePageLoadEnded(S);
    // Counted after the steps queued above have run.
    RunOnMainQueued([S] { ++S->FRefreshesDone; });
}
void DownloadNextPageItems(const StatePtr& S, TRESTAPIDataModule* dm, bool waitForRunning)
{
    if (S->FFetchingNext.exchange(true)) {
        // One next-page request at a time; a load that needs its entries waits for it.
        while (waitForRunning && S->FFetchingNext.load() && !S->Stopped())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    struct Done {
        const StatePtr& S;
        ~Done() { S->FFetchingNext = false; }
    } done{S};
    try {
        if (!dm) throw std::runtime_error("no data module");
        if (OfflineMode.load()) {
            dm->Offline_NextPageItems();
            S->FServerExhausted = true;
            return;
        }
        const int before = dm->MovieFileCount();
        dm->RequestMovieFileListNext(BuildNextPageJson(before));
        if (dm->MovieFileCount() <= before) S->FServerExhausted = true;
    } catch (const std::exception& e) {
        PostLogFmt(llError, "TMainFrame.DownloadNextPageItems: %s", e.what());
        // A page that came but could not be kept: the user is told why the list stops.
        auto* r = dynamic_cast<const ERESTError*>(&e);
        if (r && r->Kind() == TRESTFailure::DataFolderFull) {
            const QString shown = ListFailureText(e, false), logged = ListFailureLogText(e);
            QueueToView(S, [shown, logged](IWallLoaderView* v) { v->ShowListFailed(shown, logged); });
        }
    }
}

void PageLoad(const StatePtr& S, TRESTAPIDataModule* dm, int Count)
{
    QueueLoadingGif(S, true);
    PostLog(llMessage, QStringLiteral("正在加载更多影片条目，请稍后..."));
    LoadPageData(S, dm, Count);
    QueueLoadingGif(S, false);
    QueuePageLoadEnded(S);
}

// ---------------------------------------------------------------- posters

// Keeps a downloaded poster only when it is a picture.
QString KeepIfPicture(const QString& file)
{
    if (file.isEmpty() || !QFileInfo(file).isFile()) return {};
    QImageReader reader(file);
    if (reader.canRead() && !reader.read().isNull()) return file;
    PostLogFmt(llWarning, "海报文件不是图片，已删除：%s", qUtf8Printable(file));
    QFile::remove(file);
    return {};
}

// One fetch of a poster file at a time: a second fetcher of the same file waits for the
// first and then finds the file.
QString FetchPoster(const StatePtr& S, const QString& url, const QString& folder, const THttpCancelPtr& cancel)
{
    const QString key = folder + QLatin1Char('/') + ExtractURLFileName(url, QStringLiteral("/"));
    for (;;) {
        {
            std::lock_guard<std::mutex> lk(S->FPosterFetchLock);
            if (!S->FPosterFetches.contains(key)) {
                S->FPosterFetches.insert(key);
                break;
            }
        }
        if (S->Stopped() || AppClosing.load() || cancel->Cancelled()) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    struct Release {
        const StatePtr& S;
        QString key;
        ~Release()
        {
            std::lock_guard<std::mutex> lk(S->FPosterFetchLock);
            S->FPosterFetches.remove(key);
        }
    } release{S, key};
    return KeepIfPicture(DownloadURLFile(url, folder, kPosterSizeCap, cancel));
}

QString LoadPosterImage(const StatePtr& S, const QString& pid, int gen)
{
    TMovieListBoxItemDataRec rec;
    if (!S->GetRecord(pid, rec)) return {};
    const bool isSeries = S->IsSeries(pid);
    const THttpCancelPtr cancel = S->PosterCancel(gen);
    QString result;
    try {
        if (rec.PosterURL.trimmed().isEmpty()) {
            result.clear();
        } else if (OfflineMode.load() && !rec.OfflineData.DownloadedFileName.isEmpty()) {
            const QString movieDir = QFileInfo(rec.OfflineData.DownloadedFileName).absolutePath();
            if (!rec.GroupCaption.trimmed().isEmpty()) {
                result = ExtractFolderPath(movieDir) + QStringLiteral("poster.jpg");
            } else {
                // The download keeps a single movie's poster under its server file name.
                const QString name = ExtractURLFileName(rec.PosterURL, QStringLiteral("/"));
                const QString byName = SafePath::JoinSegment(movieDir, name);
                result = (!byName.isEmpty() && QFileInfo(byName).isFile())
                             ? byName
                             : movieDir + QLatin1Char('/') + pid + QStringLiteral(".jpg");
            }
        } else if (!OfflineMode.load() && isSeries) {
            const QString folder = SafePath::JoinSegment(ImagesDir, pid);
            if (!folder.isEmpty()) {
                QDir().mkpath(folder);
                result = FetchPoster(S, rec.PosterURL, folder, cancel);
                if (!result.isEmpty() && QFileInfo(result).isFile()) {
                    const QString copy = SafePath::JoinSegment(ImagesDir, rec.GroupCaption + QStringLiteral(".jpg"));
                    if (!copy.isEmpty()) {
                        QFile::remove(copy);
                        QFile::copy(result, copy);
                    }
                }
            }
        } else if (!OfflineMode.load()) {
            result = FetchPoster(S, rec.PosterURL, ImagesDir, cancel);
        }
    } catch (...) {
        result.clear();
    }
    if (result.isEmpty() || !QFileInfo(result).isFile()) result = AppImagesDir + QStringLiteral("/mi_default_logo.jpg");
    S->SetPosterFileName(pid, result, gen);
    if (!QFileInfo(result).isFile()) PostLogFmt(llWarning, "没有找到默认图片：%s", qUtf8Printable(result));
    return result;
}

// The item's style was applied: fill it from its record (fetching its poster first).
// False when the item was not filled and is still to be: its record had not come (the
// fill starts again when it comes).
bool ApplyStyleJob(const StatePtr& S, const QString& pid, int gen, const TFillAsk& ask)
{
    // A job of a cleared list has nothing to do.
    const auto over = [&] { return AppClosing.load() || S->Stopped() || S->FListGen.load() != gen; };
    try {
        if (over()) return true;
        TMovieListBoxItemDataRec rec;
        while (!S->GetRecord(pid, rec)) {
            if (over()) return true;
            if (S->AwaitRecord(pid, gen, ask)) return false;
        }
        if (rec.PosterFileName.isEmpty() || !QFileInfo(rec.PosterFileName).isFile()) LoadPosterImage(S, pid, gen);
        if (over() || !S->GetRecord(pid, rec)) return true;
        QImage picture;
        bool full = true;
        quint32 ripple = 0xFFEBE2DD;
        if (!rec.PosterFileName.isEmpty() && QFileInfo(rec.PosterFileName).isFile()) {
            picture = DecodePosterImage(rec.PosterFileName, ask.aspect, ask.paintSize, &full);
            if (!picture.isNull()) ripple = GetBitmapAverageColor(picture, 56);
        }
        if (over()) return true;
        RunOnMainSync([&] {
            if (S->Alive()) S->View->FillPoster(rec, picture, full, ripple, gen);
        });
    } catch (...) {
        // A fill that fails leaves the item as it is.
    }
    return true;
}

// One job per poster of a list generation; a job already queued or running for it fills
// the item (or, when it could not, the poster is filled once more after it).
void SubmitFill(const StatePtr& S, const QString& pid, int gen, const TFillAsk& ask)
{
    S->FPosterJobs->SubmitUntilDone(QString::number(gen) + QLatin1Char(':') + pid,
                                    [S, pid, gen, ask] { return ApplyStyleJob(S, pid, gen, ask); });
}

} // namespace

// ---------------------------------------------------------------- the loader

TWallLoader::TWallLoader() : S(std::make_shared<TState>()) {}

TWallLoader::~TWallLoader()
{
    Shutdown();
}

void TWallLoader::Attach(IWallLoaderView* view)
{
    S->View = view;
}

void TWallLoader::SetNavigationRebuilder(std::function<void(const QString&)> rebuild)
{
    S->RebuildNav = std::move(rebuild);
}

void TWallLoader::Shutdown()
{
    if (S->ShutDown) return;
    S->ShutDown = true;
    S->View = nullptr;
    S->FStopApp = true;
    S->ClearItems();
    {
        std::lock_guard<std::mutex> lk(S->FTasksLock);
        for (TTask& t : S->FTasks) t.Cancel();
    }
    // What the tasks may be waiting for: the requests the wall sends.
    if (TRESTAPIDataModule* dm = DataModule()) {
        for (TRESTRequest* r : {dm->RReqGetMovieFileList.get(), dm->RReqGetMovieFileList_Next.get(),
                                dm->RReqGetGroupMovieItems.get(), dm->RReqGetMovieNAVItems.get(),
                                dm->RReqMovieClicked.get()})
            if (r && !S->TasksDone()) r->Cancel();
    }
    S->FPosterJobs->Stop(-1);
    const StatePtr s = S;
    if (MainThread::IsMainThread()) {
        WaitOnMain([s] { return s->TasksDone(); }, -1);
    } else {
        while (!s->TasksDone()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void TWallLoader::RefreshList(bool Reset, bool TestFirst)
{
    if (S->ShutDown || !S->View) return;
    if (ProSettings()->HLS()->Server().trimmed().isEmpty()) return;
    std::optional<TWallLoadRequest> req;
    if (!Reset) req = S->View->LoadRequest();
    const StatePtr s = S;
    TRESTAPIDataModule* dm = DataModule();
    const TConnectTarget target{TestFirst, ProSettings()->HLS()->Server().trimmed(), ProSettings()->HLS()->Port_API()};
    // A refresh that runs gives way to this one (the wall ends on the latest choice).
    const int gen = ++S->FRefreshGen;
    if (Reset) S->FResetPending = true;
    Start(S, [s, dm, Reset, req, target, gen] { Refresh(s, dm, Reset, req, target, gen); });
}

TWallLoader::TLoadMore TWallLoader::LoadMore(int count)
{
    if (S->ShutDown || S->FLockReSize.load() || S->FLoding.load() || !S->FAllowLoadMore.load()) return TLoadMore::Busy;
    TRESTAPIDataModule* dm = DataModule();
    const int n = dm ? dm->MovieFileCount() : 0;
    const bool bufferUsedUp = S->FMovieListRecNo.load() >= n - 1;
    if ((bufferUsedUp && S->FServerExhausted.load()) || AllListed(dm, S->PostersListed())) {
        S->FAllowLoadMore = false;
        return TLoadMore::NothingMore;
    }
    const bool fetchNext = !S->FServerExhausted.load();
    const StatePtr s = S;
    if (!bufferUsedUp) {
        // Entries remain in the buffer: show them while the next page comes in.
        if (fetchNext) Start(S, [s, dm] { DownloadNextPageItems(s, dm, false); });
        Start(S, [s, dm, count] { PageLoad(s, dm, count); });
    } else {
        // The buffer is used up: the next page first, then the posters from it.
        S->FLoding = true;
        Start(S, [s, dm, count, fetchNext] {
            QueueLoadingGif(s, true);
            if (fetchNext) DownloadNextPageItems(s, dm, true);
            s->FLoding = false;
            PageLoad(s, dm, count);
        });
    }
    return TLoadMore::Started;
}

bool TWallLoader::MoreToShow(int rowsListed) const
{
    // After a failed list load nothing is offered until the next load.
    if (!S->FAllowLoadMore.load() && !S->FLoding.load()) return false;
    TRESTAPIDataModule* dm = DataModule();
    if (AllListed(dm, rowsListed)) return false;
    const int count = dm ? dm->MovieFileCount() : 0;
    const bool bufferLeft = count >= 2 && S->FMovieListRecNo.load() < count - 1;
    // The buffer used up is not the end of the list while the server may have more.
    const bool serverLeft = !S->FServerExhausted.load() && count > 0 && rowsListed > 0;
    return bufferLeft || serverLeft;
}

void TWallLoader::ApplyStyle(const QString& pid, double aspect, const QSize& paintSize)
{
    if (S->ShutDown) return;
    SubmitFill(S, pid, S->FListGen.load(), TFillAsk{aspect, paintSize});
}

void TWallLoader::ReportClicked(const QString& pid, const QString& aid)
{
    if (S->ShutDown) return;
    // The report goes out from a task (its time-outs must not hold the window); the red
    // dot goes when the server took it and the poster is still on the same list.
    const StatePtr s = S;
    TRESTAPIDataModule* dm = DataModule();
    const int gen = S->FListGen.load();
    Start(S, [s, dm, pid, aid, gen] {
        const bool ok = dm && dm->MovieClicked(aid);
        if (!ok) return;
        RunOnMainQueued([s, pid, gen] {
            if (!s->Alive() || s->FListGen.load() != gen) return;
            {
                std::lock_guard<std::mutex> lk(s->FItemsDataLock);
                auto it = s->FItemsData.find(pid);
                if (it == s->FItemsData.end()) return;
                it->Clicked = true;
            }
            s->View->PosterChanged(pid);
        });
    });
}

void TWallLoader::TestConnection(const QString& server, const QString& port, std::function<void(bool)> done)
{
    if (S->ShutDown) return;
    const StatePtr s = S;
    TRESTAPIDataModule* dm = DataModule();
    Start(S, [s, dm, server, port, done] {
        bool ok = false;
        try {
            ok = dm && !s->Stopped() && dm->TestConnectServer(server, port, false);
        } catch (...) {
            ok = false;
        }
        RunOnMainQueued([s, ok, done] {
            if (s->Alive() && done) done(ok);
        });
    });
}

bool TWallLoader::GetRecord(const QString& pid, TMovieListBoxItemDataRec& rec) const
{
    return S->GetRecord(pid, rec);
}

bool TWallLoader::IsSeries(const QString& pid) const
{
    return S->IsSeries(pid);
}

bool TWallLoader::ReplaceRecord(TMovieListBoxItemDataRec rec)
{
    // Only a record still on the wall is replaced; a list refreshed meanwhile gets no
    // record back from an older one.
    std::lock_guard<std::mutex> lk(S->FItemsDataLock);
    auto it = S->FItemsData.find(rec.PID);
    if (it == S->FItemsData.end()) return false;
    rec.UIObj = it->UIObj;
    *it = rec;
    return true;
}

int TWallLoader::ListGen() const { return S->FListGen.load(); }
int TWallLoader::MovieListRecNo() const { return S->FMovieListRecNo.load(); }
void TWallLoader::ResetMovieListRecNo() { S->FMovieListRecNo = 0; }
bool TWallLoader::Loading() const { return S->FLoding.load(); }
bool TWallLoader::AllowLoadMore() const { return S->FAllowLoadMore.load(); }
bool TWallLoader::FetchingNext() const { return S->FFetchingNext.load(); }
bool TWallLoader::ServerExhausted() const { return S->FServerExhausted.load(); }
int TWallLoader::RefreshesDone() const { return S->FRefreshesDone.load(); }
bool TWallLoader::ResizeLocked() const { return S->FLockReSize.load(); }
void TWallLoader::SetResizeLocked(bool locked) { S->FLockReSize = locked; }
TPosterWorkers* TWallLoader::PosterWorkers() const { return S->FPosterJobs.get(); }

bool TWallLoader::Refreshing() const
{
    if (S->FCS_RefreshList.try_lock()) {
        S->FCS_RefreshList.unlock();
        return false;
    }
    return true;
}

bool TWallLoader::Idle() const
{
    return S->TasksDone() && S->FPosterJobs->Pending() == 0;
}
