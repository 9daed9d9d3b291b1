#include "frmDownloadList.h"

#include "dbRESTAPI.h"
#include "frmItemView.h"
#include "uBackgroundDownload.h"
#include "uControls.h"
#include "uDownloadLayout.h"
#include "uDownloadedFolder.h"
#include "uFormatText.h"
#include "uDownloadListDelegate.h"
#include "uDownloadListModel.h"
#include "uDownloadListView.h"
#include "uFailureReason.h"
#include "uJsonHelper.h"
#include "uMainThread.h"
#include "uMultiLang.h"
#include "uOpenFolder.h"
#include "uProLib.h"
#include "uProSettings.h"
#include "uQLog.h"
#include "uSQLiteManager.h"
#include "uTextCut.h"
#include "uToast.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>
#include <exception>

QPointer<TDownloadListFrame> DownloadListFrame;

QString TDownloadListFrame::AskFolder(QWidget* parent, const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, title, start);
}

std::function<QString(QWidget*, const QString&, const QString&)> TDownloadListFrame::FolderChooser =
    &TDownloadListFrame::AskFolder;

std::function<void(QWidget*, const QString&)> TDownloadListFrame::WarningBox = [](QWidget* parent,
                                                                                   const QString& text) {
    QMessageBox::warning(parent, QString(), text, QMessageBox::Ok);
};

namespace {

const char* const kDeleteOne = "是否要将已下载到本地的文件一起删除？";
const char* const kDeleteAll = "清除全部下载记录，是否要将已下载到本地的文件一起删除？";
const char* const kLimitRange = "最大同时下载数必须是 1 到 10 之间的整数！";
const char* const kNewFolder = "已下载的影片仍留在原来的位置；新的下载将保存到：%1";
// Of a longer folder the toast shows its root and its last folders (the log has it whole).
constexpr qsizetype kToastPathChars = 60;
const char* const kFilesKept = "这部影片的文件没有删除，下载记录已保留。%1";
const char* const kManyFilesKept = "%1 部影片的文件没有删除，下载记录已保留。%2";
const char* const kFolderNotOpened = "无法打开文件夹：%1";

TSQLiteDBManager* Store()
{
    return RESTAPIDataModule ? RESTAPIDataModule->SQLiteDBManager() : nullptr;
}

QString Format(const char* key, int n)
{
    return QString::asprintf(TranslateText(QString::fromUtf8(key)).toUtf8().constData(), n);
}

} // namespace

TDownloadListFrame* OpenDownloadList(TFrameView* current)
{
    if (DownloadListFrame && !DownloadListFrame->IsClosing()) {
        DownloadListFrame->Show(TFrameAniType::BottomMoveInOut);
        DownloadListFrame->raise();
        return DownloadListFrame;
    }
    if (!current) return nullptr;
    DownloadListFrame = TFrameView::StartFrame<TDownloadListFrame>(current, TFrameAniType::BottomMoveInOut);
    return DownloadListFrame;
}

void InstallDownloadPage()
{
    // The detail pages' download button and, through the installed wall pages, the main
    // menu's "管理下载任务".
    TItemViewFrame::OpenDownloadPage = [](TFrameView* from) -> TFrameView* { return OpenDownloadList(from); };
}

// ================================================================ creation and lifetime

TDownloadListFrame::TDownloadListFrame(QWidget* parent) : TSubBaseFrame(parent)
{
    CreateDesign();
    for (QToolButton* b : FilterButtons())
        connect(b, &QToolButton::clicked, this, [this, b] { btnAllClick(b); });
    connect(actStartAll, &QAction::triggered, this, [this] { actStartAllExecute(); });
    connect(actStopAll, &QAction::triggered, this, [this] { actStopAllExecute(); });
    connect(actClear, &QAction::triggered, this, [this] { actClearExecute(); });
    connect(actOptions, &QAction::triggered, this, [this] { actOptionsExecute(); });
    connect(btnApplyMDT, &QToolButton::clicked, this, [this] { btnApplyMDTClick(); });
    connect(edtMaxDownloadingTask, &QLineEdit::returnPressed, this, [this] { btnApplyMDTClick(); });
    connect(btnSelectSavePath, &QToolButton::clicked, this, [this] { btnSelectSavePathClick(); });
    connect(btnSelectSavePath1, &QToolButton::clicked, this, [this] { btnSelectSavePath1Click(); });
    connect(lstDownload, &TDownloadListView::ButtonClicked, this,
            [this](const QString& pid, int tag) { TaskItemButtonClick(pid, tag); });
    connect(lstDownload, &TDownloadListView::ListClicked, this, [this] { lstDownloadClick(); });
    connect(faRightBar, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { SetOptionsWidth(v.toInt()); });
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(FModel, signal, this, [this] { actStartAllUpdate(); });
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] { actStartAllUpdate(); });
    // Texts built in code follow a language switch.
    AddLangChangedEvent(this, [this] {
        UpdateFilterCounts();
        RefreshAllItems();
    });
    actStartAllUpdate();
}

TDownloadListFrame::~TDownloadListFrame() = default;

void TDownloadListFrame::DoCreate()
{
    TSubBaseFrame::DoCreate();
    FFilterByIndex = 0;
}

void TDownloadListFrame::DoShow()
{
    TSubBaseFrame::DoShow();
    LayoutDesign(); // the bars' captions in the language of this show
    if (FInitDone) return; // later shows reload nothing: the bridge keeps the rows current
    SetOptionsWidth(0);
    SelectFilterButton(btnAll);
    edtMaxDownloadingTask->setText(QString::number(ProSettings()->WorkOffline()->MaxDownloadingTask()));
    txtSavePath->setText(ProSettings()->WorkOffline()->SavePath());
    LoadTasks();
    BindBridge(true);
    FInitDone = true;
}

bool TDownloadListFrame::DoCanFree()
{
    return false;
}

void TDownloadListFrame::DoFree()
{
    // Starts still waiting their turn give up at once; running ones at their next step
    // (a URL request in flight is interrupted). The page waits for them, serving the
    // main thread, so none of them outlives it.
    FFreeing = true;
    for (const auto& flag : FStartFlags) flag->Cancel();
    for (const TQueuedStart& q : FQueuedStarts) {
        const qint32 previous = q.Job.PreviousStatus;
        DownloadTasks.Update(q.Job.Record.PID, [previous](TMovieRecord& r) { r.Status = previous; }, nullptr,
                             q.Job.Token);
    }
    FQueuedStarts.clear();
    if (!FStarts.empty() && RESTAPIDataModule) RESTAPIDataModule->RReqGetMovieFilesURL->Cancel();
    FLoad.Wait(-1);
    for (const TTask& t : FStarts) t.Wait(-1);
    FStarts.clear();
    MainThread::ServeQueued(); // their last steps
    FAlive.reset();

    BindBridge(false);
    for (const auto& p : DownloadTasks.Pairs())
        DownloadTasks.Update(p.first, [](TMovieRecord& r) { r.UIObj = nullptr; });
    if (DownloadListFrame == this) DownloadListFrame = nullptr;
    TSubBaseFrame::DoFree();
}

void TDownloadListFrame::resizeEvent(QResizeEvent* e)
{
    TSubBaseFrame::resizeEvent(e);
    LayoutDesign();
}

QList<QToolButton*> TDownloadListFrame::FilterButtons() const
{
    return {btnAll, btnDownloading, btnWaiting, btnDownloadCompleted};
}

void TDownloadListFrame::BindBridge(bool bind)
{
    if (!BackgroundDownload || bind == FBridgeBound) return;
    FBridgeBound = bind;
    if (!bind) {
        BackgroundDownload->SetOnStart(nullptr);
        BackgroundDownload->SetOnProgress(nullptr);
        BackgroundDownload->SetOnComplete(nullptr);
        BackgroundDownload->SetOnPaused(nullptr);
        BackgroundDownload->SetOnError(nullptr);
        BackgroundDownload->SetOnStatusChanged(nullptr);
        return;
    }
    auto refresh = [this](TDownloadTask*, qint32, const TMovieRecord& rec) { RefreshItem(rec.PID); };
    BackgroundDownload->SetOnStart(refresh);
    BackgroundDownload->SetOnProgress(refresh);
    BackgroundDownload->SetOnComplete(refresh);
    BackgroundDownload->SetOnPaused(refresh);
    BackgroundDownload->SetOnError([this](TDownloadTask*, qint32 id, const TMovieRecord& rec) {
        // The reason in the user's language; the message as the download met it and the
        // task's number (-1: no task could be built) go to the log.
        ToastError(FormatText::Tr(QStringLiteral("下载出错：%s"), {UserReason(rec.ErrorMsg)}),
                   FormatText::Fill(QStringLiteral("下载出错：%s 目标任务ID: %d"), {rec.ErrorMsg, QString::number(id)}));
        if (id >= 0) RefreshItem(rec.PID);
    });
    BackgroundDownload->SetOnStatusChanged([this](TDownloadTask*, qint32, const TMovieRecord& rec) {
        RefreshItem(rec.PID);
        ShowStatusOf(rec.PID);
    });
}

// ================================================================ the list

void TDownloadListFrame::LoadTasks()
{
    // The store's rows are read and turned into records in a pool task (a list of
    // thousands takes longer than a frame); the rows are listed in short main-thread steps (ListNextRows).
    TSQLiteDBManager* store = Store();
    if (!store || FFreeing) {
        FTasksLoaded = true;
        return;
    }
    FTasksLoaded = false;
    const std::weak_ptr<int> alive = FAlive;
    TDownloadListFrame* page = this;
    FLoad = TaskPool::Run([store, alive, page] {
        auto records = std::make_shared<std::vector<TMovieRecord>>();
        QString error;
        try {
            const QString list = store->GetDownloadList(QString(), QString());
            bool ok = false;
            const QJsonValue v = list.isEmpty() ? QJsonValue() : Json::Parse(list.toUtf8(), &ok);
            const QJsonArray items = ok && v.isArray() ? v.toArray() : QJsonArray();
            // Why downloads failed in an earlier run: those rows are listed failed, with
            // their reason, until the user starts them again.
            const QHash<QString, QString> failures = store->DownloadFailures();
            records->reserve(size_t(items.size()));
            for (const QJsonValue& item : items) {
                records->push_back(TMovieRecord::FromJsonObject(item.toObject()));
                records->back().ErrorMsg = failures.value(records->back().PID);
            }
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        RunOnMainQueued([alive, page, records, error] {
            if (alive.lock()) page->TasksListed(records, error);
        });
    });
}

void TDownloadListFrame::TasksListed(const std::shared_ptr<const std::vector<TMovieRecord>>& listed,
                                     const QString& error)
{
    if (FFreeing) return;
    if (!error.isEmpty()) {
        FTasksLoaded = true;
        ToastFailure(error);
        return;
    }
    FModel->Clear();
    FListed = listed;
    FListedNext = 0;
    ListNextRows();
}

void TDownloadListFrame::ListNextRows()
{
    if (FFreeing || !FListed) return;
    // Thousands of rows are listed a part at a time, each part a short main-thread step,
    // so the window keeps answering meanwhile. Each part goes in as one insertion; then
    // its unfinished records are started, in the order of the list.
    const std::vector<TMovieRecord>& listed = *FListed;
    const size_t end = std::min(listed.size(), FListedNext + size_t(ListStepRows));
    std::vector<TMovieRecord> records;
    std::vector<TDownloadRowView> rows;
    records.reserve(end - FListedNext);
    rows.reserve(end - FListedNext);
    for (; FListedNext < end; ++FListedNext) {
        records.push_back(SeedRecord(listed[FListedNext]));
        rows.push_back(MakeDownloadRowView(records.back()));
    }
    const int first = FModel->rowCount();
    FModel->Append(rows);
    for (const TMovieRecord& rec : records) StartIfUnfinished(rec, false);
    for (int row = first; row < FModel->rowCount(); ++row) ShowFiltered(row);
    UpdateFilterCounts();
    if (FListedNext < listed.size()) {
        QTimer::singleShot(0, this, [this] { ListNextRows(); });
        return;
    }
    FListed.reset();
    FTasksLoaded = true;
}

bool TDownloadListFrame::AddTask(const TMovieRecord& MovieData, bool Exec)
{
    const TMovieRecord rec = SeedRecord(MovieData);
    const TDownloadRowView view = MakeDownloadRowView(rec);
    if (!FModel->Refresh(view)) FModel->Append({view});
    StartIfUnfinished(rec, Exec);
    return true;
}

TMovieRecord TDownloadListFrame::SeedRecord(const TMovieRecord& MovieData)
{
    TMovieRecord rec;
    const QString pid = MovieData.PID;
    if (!DownloadTasks.Update(pid, [this](TMovieRecord& r) { r.UIObj = FModel; }, &rec)) {
        // A record this run has not seen yet: seeded from the store's row.
        rec = MovieData;
        rec.UIObj = FModel;
        rec.SpeedText = rec.TimeRemainingText = QStringLiteral("-");
        rec.ProgressValue = 0;
        rec.TotalSize = 0;
        rec.Status = dsCreate;
        rec.TaskID = 0;
        // An unfinished download resumes from the partial file where it puts the video:
        // its row shows what that file holds (the store's figure may be older, or none).
        if (!rec.DownloadedData.Done) {
            const TDownloadPlace place = DownloadPlaceOf(rec, ProSettings()->WorkOffline()->SavePath());
            const QFileInfo partial(place.VideoFile);
            if (place.Ok && partial.isFile()) rec.DownloadedData.FileSize = partial.size();
        }
        if (rec.DownloadedData.FileSize > 0) {
            rec.DownloadedSize = rec.DownloadedData.FileSize;
            // The library's size until the server names the file's real one; a finished
            // file is its own size, and a partial file larger than the library's figure
            // shows that the figure is wrong: the file is at least as large.
            rec.TotalSize = rec.DownloadedData.Done ? rec.DownloadedSize : qMax(rec.FileData.Size, rec.DownloadedSize);
            if (rec.TotalSize > 0) rec.ProgressValue = double(rec.DownloadedSize) / double(rec.TotalSize) * 100.0;
            if (rec.DownloadedData.Done) {
                rec.ProgressValue = 100;
                rec.Status = dsCompleted;
            }
        } else {
            rec.DownloadedSize = 0;
        }
        // A download whose last attempt failed stays failed, with its reason, until the
        // user starts it again.
        if (rec.Status != dsCompleted && !rec.ErrorMsg.isEmpty()) rec.Status = dsError;
        DownloadTasks.AddOrSet(pid, rec);
    }
    return rec;
}

void TDownloadListFrame::StartIfUnfinished(const TMovieRecord& rec, bool Exec)
{
    // A record whose task already waits or downloads keeps it (an automatic start would
    // leave it as it is anyway).
    const bool active = rec.Status == dsWaiting || rec.Status == dsDownloading;
    // A failed one waits for the user (its row tells why it failed).
    const bool failed = rec.Status == dsError;
    if (!active && (Exec || (!failed && rec.Status != dsCompleted) || (rec.DownloadedSize == 0 && rec.DownloadedData.Done)))
        StartTask(rec, false);
}

void TDownloadListFrame::RefreshItem(const QString& PID)
{
    TMovieRecord rec;
    if (!DownloadTasks.TryGetValue(PID, rec)) return;
    FModel->Refresh(MakeDownloadRowView(rec));
}

void TDownloadListFrame::RefreshAllItems()
{
    for (const QString& pid : FModel->PIDs()) RefreshItem(pid);
}

bool TDownloadListFrame::RecordOnPage(const QString& PID, TMovieRecord& rec) const
{
    return FModel->RowOf(PID) >= 0 && DownloadTasks.TryGetValue(PID, rec);
}

// ================================================================ starting and stopping

void TDownloadListFrame::StartTask(const TMovieRecord& MovieData, bool AutoMode)
{
    if (FFreeing) return;
    TMovieRecord rec;
    if (!RecordOnPage(MovieData.PID, rec)) return;
    if (rec.Status == dsWorking || rec.Status == dsCompleted) return;
    const qint32 previous = rec.Status;
    DownloadTasks.Update(rec.PID, [](TMovieRecord& r) { r.Status = dsWorking; }, &rec);
    FModel->Refresh(MakeDownloadRowView(rec));

    TQueuedStart q;
    q.Job.Record = rec;
    q.Job.PreviousStatus = previous;
    q.Job.AutoMode = AutoMode;
    q.Job.SavePath = ProSettings()->WorkOffline()->SavePath();
    q.Job.Token = DownloadTasks.Token(rec.PID);
    q.Job.DataModule = RESTAPIDataModule;
    q.Job.Manager = DownloadManager;
    q.Job.URLLock = FCS_GetFileURL;
    q.Job.Abandon = std::make_shared<THttpCancel>();
    FStartFlags.insert(rec.PID, q.Job.Abandon);
    FQueuedStarts.push_back(std::move(q));
    LaunchStarts();
}

void TDownloadListFrame::LaunchStarts()
{
    FStarts.erase(std::remove_if(FStarts.begin(), FStarts.end(), [](const TTask& t) { return t.Finished(); }),
                  FStarts.end());
    while (!FQueuedStarts.empty() && FRunningStarts < MaxParallelStarts && !FFreeing) {
        TDownloadStartJob job = std::move(FQueuedStarts.front().Job);
        FQueuedStarts.pop_front();
        job.Turns = FTurns;
        job.Turn = FTurns->Take();
        ++FRunningStarts;
        const std::weak_ptr<int> alive = FAlive;
        TDownloadListFrame* page = this;
        // The task gets values only; its result comes back in a main-thread step that
        // does nothing once the page is gone.
        FStarts.push_back(TaskPool::Run([job, alive, page] {
            const TDownloadStartResult result = RunDownloadStart(job);
            const QString pid = job.Record.PID;
            const auto flag = job.Abandon;
            RunOnMainQueued([alive, page, pid, flag, result] {
                if (alive.lock()) page->StartFinished(pid, flag, result);
            });
        }));
    }
}

void TDownloadListFrame::StartFinished(const QString& PID, const THttpCancelPtr& flag,
                                       const TDownloadStartResult& result)
{
    --FRunningStarts;
    if (FStartFlags.value(PID) == flag) FStartFlags.remove(PID);
    if (FFreeing) return;
    RefreshItem(PID);
    // A start that failed on its way (the store, the folder, the server) carries the
    // failure's own words; the other outcomes carry a text of the client's own.
    if (result.Outcome == TStartOutcome::Failed)
        ToastFailure(result.Message);
    else if (!result.Message.isEmpty())
        ToastError(result.Message);
    if (result.Outcome == TStartOutcome::AlreadyActive) {
        // The start button of a waiting or running download stops it.
        TMovieRecord rec;
        if (DownloadTasks.TryGetValue(PID, rec)) StopTask(rec);
    }
    ShowStatusOf(PID);
    LaunchStarts();
}

void TDownloadListFrame::StopTask(const TMovieRecord& MovieData)
{
    TMovieRecord rec;
    if (!DownloadTasks.TryGetValue(MovieData.PID, rec) || rec.Status == dsCompleted) return;
    PostLogFmt(llMessage, "停止下载任务：%d", rec.TaskID);
    if (FModel->RowOf(rec.PID) < 0) return;
    if (rec.Status == dsWorking) {
        // A start still being prepared: it gives up and the record returns to its state.
        if (auto flag = FStartFlags.value(rec.PID)) flag->Cancel();
        return;
    }
    if (DownloadManager) DownloadManager->StopDownload(rec.TaskID);
    RefreshItem(rec.PID);
}

bool TDownloadListFrame::DeleteTask(const TMovieRecord& MovieData, bool DeleteFiles, QString* refusal)
{
    TMovieRecord rec;
    if (!DownloadTasks.TryGetValue(MovieData.PID, rec)) return false;
    if (rec.Status == dsWaiting || rec.Status == dsDownloading) return false;
    PostLogFmt(llMessage, "删除下载任务：%d", rec.TaskID);
    if (FModel->RowOf(rec.PID) < 0) return false;
    if (DeleteFiles) {
        // Never a row whose files stay: files that are not in the movie's own folder, or
        // that cannot be deleted, keep the row, and the user hears why.
        const TDownloadedFolderCheck check = CheckDownloadedMovieFolder(rec);
        if (!check.Ok) {
            PostLog(llWarning, QStringLiteral("删除下载任务：%1: %2").arg(rec.PID, check.Reason));
            if (refusal)
                *refusal = check.Reason;
            else
                Toast(TranslateText(QString::fromUtf8(kFilesKept)).arg(check.Reason));
            return false;
        }
    }
    // The store first: when it refuses, the record, its task and its row all stay.
    try {
        if (TSQLiteDBManager* store = Store()) store->DeleteMovieRecord_Downloaded(rec.PID, DeleteFiles);
    } catch (const std::exception& e) {
        ToastFailure(QString::fromUtf8(e.what()));
        return false;
    }
    if (auto flag = FStartFlags.value(rec.PID)) flag->Cancel();
    if (DownloadManager && rec.TaskID > 0) DownloadManager->RemoveDownload(rec.TaskID);
    DownloadTasks.Remove(rec.PID); // a start still under way sees the record's cancel flag
    if (DeleteFiles && RESTAPIDataModule) RESTAPIDataModule->Offline_DeleteDownloadFile(rec);
    FModel->Remove(rec.PID);
    return true;
}

// ================================================================ row buttons

void TDownloadListFrame::TaskItemButtonClick(const QString& PID, int Tag)
{
    TMovieRecord rec;
    if (!RecordOnPage(PID, rec) || rec.Status == dsWorking) return;
    switch (Tag) {
    case rbStart: StartTask(rec, true); break;
    case rbDelete: {
        const int answer = ConfirmDialog(TranslateText(QString::fromUtf8(kDeleteOne)));
        if (answer != 6 && answer != 7) return;
        DeleteTask(rec, answer == 6);
        ApplyFilter();
        break;
    }
    case rbOpenDir:
        if (QFileInfo::exists(rec.DownloadedData.FileName))
            OpenFolderOf(rec.DownloadedData.FileName);
        else if (WarningBox)
            WarningBox(this, TranslateText(QStringLiteral("文件不存在，无法打开！")));
        break;
    default: break;
    }
}

// ================================================================ filters

void TDownloadListFrame::btnAllClick(QToolButton* Sender)
{
    SelectFilterButton(Sender);
    ApplyFilter();
}

void TDownloadListFrame::SelectFilterButton(QToolButton* Button)
{
    for (QToolButton* b : FilterButtons()) {
        const bool chosen = b == Button;
        b->setChecked(chosen);
        QFont f = b->font();
        f.setBold(chosen);
        b->setFont(f);
        // The chosen filter takes no clicks (and no hover) until another is chosen.
        SetTakesClicks(b, !chosen);
        b->setProperty("hotTrigger", !chosen);
    }
    if (Button) FFilterByIndex = Button->property("Tag").toInt();
}

void TDownloadListFrame::ApplyFilter()
{
    for (int row = 0; row < FModel->rowCount(); ++row) ShowFiltered(row);
    UpdateFilterCounts();
}

void TDownloadListFrame::ShowFiltered(int row)
{
    const TDownloadRowView* v = FModel->View(row);
    if (!v) return;
    // The list lays out and repaints all its rows on every change of a row's visibility,
    // so only a real change is passed on.
    const bool hide = !FilterShows(FFilterByIndex, v->Status);
    if (lstDownload->isRowHidden(row) != hide) lstDownload->setRowHidden(row, hide);
}

void TDownloadListFrame::ShowStatusOf(const QString& PID)
{
    ShowFiltered(FModel->RowOf(PID));
    UpdateFilterCounts();
}

void TDownloadListFrame::UpdateFilterCounts()
{
    const TDownloadFilterCounts& c = FModel->Counts();
    bool changed = false;
    const auto show = [&changed](QToolButton* b, const QString& text) {
        if (b->text() == text) return;
        b->setText(text);
        changed = true;
    };
    show(btnAll, Format("全部任务(%d)", c.All));
    show(btnDownloading, Format("下载中(%d)", c.Downloading));
    show(btnWaiting, Format("等待中(%d)", c.Waiting));
    show(btnDownloadCompleted, Format("已完成(%d)", c.Completed));
    if (changed) LayoutDesign(); // the captions' widths
}

// ================================================================ control bar

void TDownloadListFrame::actStartAllUpdate()
{
    const bool any = FModel->rowCount() > 0;
    for (QAction* a : {actStartAll, actStopAll, actClear}) a->setEnabled(any);
}

void TDownloadListFrame::actStartAllExecute()
{
    RunOverRows(FModel->PIDs(), false);
}

void TDownloadListFrame::actStopAllExecute()
{
    // From the last row to the first: the downloads that wait behind the running ones go
    // first, so no slot frees up for a download that is about to be stopped too.
    QStringList pids = FModel->PIDs();
    std::reverse(pids.begin(), pids.end());
    RunOverRows(pids, true);
}

void TDownloadListFrame::RunOverRows(const QStringList& PIDs, bool stop)
{
    // Thousands of rows are started or stopped a part at a time, each part a short
    // main-thread step (the first one at once), so the window keeps answering meanwhile.
    // A later start all or stop all takes the place of one still under way.
    FBulkPIDs.assign(PIDs.begin(), PIDs.end());
    FBulkStop = stop;
    ++FBulkGeneration;
    RunOverRowsStep(FBulkGeneration);
}

void TDownloadListFrame::RunOverRowsStep(quint64 generation)
{
    if (FFreeing || generation != FBulkGeneration) return;
    std::vector<qint32> stops;
    for (int n = 0; n < BulkStepRows && !FBulkPIDs.empty(); ++n) {
        const QString pid = FBulkPIDs.front();
        FBulkPIDs.pop_front();
        TMovieRecord rec;
        if (!DownloadTasks.TryGetValue(pid, rec)) continue;
        if (!FBulkStop) {
            StartTask(rec, false);
            continue;
        }
        if (rec.Status == dsCompleted || FModel->RowOf(pid) < 0) continue;
        PostLogFmt(llMessage, "停止下载任务：%d", rec.TaskID);
        if (rec.Status == dsWorking) {
            // A start still being prepared: it gives up and the record returns to its state.
            if (auto flag = FStartFlags.value(pid)) flag->Cancel();
        } else {
            stops.push_back(rec.TaskID);
        }
    }
    // One stop for the part (its pause events refresh the rows).
    if (!stops.empty() && DownloadManager) DownloadManager->StopDownloads(stops);
    if (!FBulkPIDs.empty()) {
        QTimer::singleShot(0, this, [this, generation] { RunOverRowsStep(generation); });
        return;
    }
    ApplyFilter();
}

void TDownloadListFrame::actClearExecute()
{
    // Every download stops before the question (its rows can be deleted then).
    std::vector<qint32> stops;
    for (const QString& pid : FModel->PIDs()) {
        TMovieRecord rec;
        if (!DownloadTasks.TryGetValue(pid, rec) || rec.Status == dsCompleted) continue;
        if (rec.Status == dsWorking) {
            if (auto flag = FStartFlags.value(pid)) flag->Cancel();
        } else {
            stops.push_back(rec.TaskID);
        }
    }
    FBulkPIDs.clear();
    ++FBulkGeneration;
    if (!stops.empty() && DownloadManager) DownloadManager->StopDownloads(stops);
    ApplyFilter();
    const int answer = ConfirmDialog(TranslateText(QString::fromUtf8(kDeleteAll)));
    if (answer != 6 && answer != 7) return; // Cancel: the downloads stay stopped
    lstDownload->setUpdatesEnabled(false);
    const auto records = DownloadTasks.Pairs(); // as the stop left them
    QStringList refusals;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        QString refusal;
        if (!DeleteTask(it->second, answer == 6, &refusal) && !refusal.isEmpty()) refusals << refusal;
    }
    lstDownload->setUpdatesEnabled(true);
    ApplyFilter();
    // The movies whose files stay keep their rows; the page says so once.
    if (refusals.size() == 1)
        Toast(TranslateText(QString::fromUtf8(kFilesKept)).arg(refusals.first()));
    else if (refusals.size() > 1)
        Toast(TranslateText(QString::fromUtf8(kManyFilesKept)).arg(refusals.size()).arg(refusals.first()));
}

bool TDownloadListFrame::OptionsOpen() const
{
    return lytRightBar->width() > 0 || faRightBar->state() == QAbstractAnimation::Running;
}

void TDownloadListFrame::actOptionsExecute()
{
    const bool open = lytRightBar->width() > 0 && !(faRightBar->state() == QAbstractAnimation::Running &&
                                                    faRightBar->endValue().toInt() == 0);
    faRightBar->stop();
    faRightBar->setStartValue(lytRightBar->width());
    faRightBar->setEndValue(open ? 0 : RightBarWidth);
    faRightBar->setEasingCurve(open ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    faRightBar->start();
}

void TDownloadListFrame::lstDownloadClick()
{
    if (OptionsOpen()) actOptionsExecute();
    lstDownload->setFocus();
}

// ================================================================ options bar

void TDownloadListFrame::btnApplyMDTClick()
{
    bool ok = false;
    const int n = edtMaxDownloadingTask->text().trimmed().toInt(&ok);
    if (!ok || n < 1 || n > 10) {
        // Nothing changes: limit, setting and downloads stay.
        const QString text = TranslateText(QString::fromUtf8(kLimitRange));
        PostLog(llWarning, text);
        Toast(text);
        // The field shows the limit in force again.
        edtMaxDownloadingTask->setText(QString::number(DownloadManager ? DownloadManager->MaxConcurrentTasks()
                                                                       : ProSettings()->WorkOffline()->MaxDownloadingTask()));
        return;
    }
    if (!DownloadManager) return;
    DownloadManager->SetMaxConcurrentTasks(n);
    ProSettings()->WorkOffline()->SetMaxDownloadingTask(DownloadManager->MaxConcurrentTasks());
    edtMaxDownloadingTask->setText(QString::number(DownloadManager->MaxConcurrentTasks()));
    // Downloads above the new limit go back into the queue, the last ones first.
    int excess = DownloadManager->GetActiveCount() - DownloadManager->MaxConcurrentTasks();
    const auto records = DownloadTasks.Pairs();
    for (auto it = records.rbegin(); it != records.rend() && excess > 0; ++it) {
        TMovieRecord rec;
        if (!DownloadTasks.TryGetValue(it->first, rec) || rec.Status != dsDownloading) continue;
        StopTask(rec);
        StartTask(rec, true);
        --excess;
    }
    if (OptionsOpen()) actOptionsExecute();
}

void TDownloadListFrame::btnSelectSavePathClick()
{
    if (!FolderChooser) return;
    const QString chosen =
        FolderChooser(this, TranslateText(QStringLiteral("离线数据保存位置")), ProSettings()->WorkOffline()->SavePath());
    if (chosen.isEmpty()) return;
    ProSettings()->WorkOffline()->SetSavePath(chosen);
    txtSavePath->setText(chosen);
    // Downloads made so far stay where they are; the page says where new ones go.
    const QString text = TranslateText(QString::fromUtf8(kNewFolder));
    PostLog(llMessage, text.arg(chosen));
    Toast(text.arg(TextMiddle(chosen, kToastPathChars)));
}

void TDownloadListFrame::btnSelectSavePath1Click()
{
    // The folder itself (a chosen folder has no trailing "/").
    OpenFolderOf(DownloadRootOf(txtSavePath->text()));
}

void TDownloadListFrame::OpenFolderOf(const QString& Path)
{
    const QString folder = ExtractFolderPath(Path);
    const std::weak_ptr<int> alive = FAlive;
    TDownloadListFrame* page = this;
    OpenFolder(Path, [alive, page, folder] {
        RunOnMainQueued([alive, page, folder] {
            if (alive.lock() && !page->FFreeing)
                page->ToastError(TranslateText(QString::fromUtf8(kFolderNotOpened)).arg(folder));
        });
    });
}

void TDownloadListFrame::Toast(const QString& Text)
{
    if (ToastManager())
        ToastManager()->Toast(Text);
    else
        ShowToast(Text);
}

void TDownloadListFrame::ToastError(const QString& Text, const QString& LogText)
{
    PostLog(llError, LogText.isEmpty() ? Text : LogText);
    Toast(Text);
}

void TDownloadListFrame::ToastFailure(const QString& Failure)
{
    ToastError(UserReason(Failure), Failure);
}
