#pragma once
// The download page "离线下载": the movies chosen for offline use with each download's
// state, sizes, progress ring, speed and time left; start/stop, delete and open-folder
// buttons per row; filters by state with their counts; start all, stop all, clear all;
// an options bar for the number of simultaneous downloads and the download folder.
//
// The page lists what the offline store holds and keeps its rows in step with the
// download records in DownloadTasks, which the download bridge updates (its events are
// bound while the page exists). Starting a download is this page's work, done in pool
// tasks (TDownloadStartJob) that the page owns: when the page is freed it tells them to
// give up and waits for them, serving the main thread meanwhile. Downloads already handed
// to the manager go on after the page is gone; the next page shows them as they stand.
//
// Main thread only.
#include "frmSubBase.h"
#include "uDownloadStarter.h"
#include "uDownloadTaskLib.h"
#include "uProType.h"
#include "uSvgIcons.h"
#include "uTaskPool.h"

#include <QHash>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QToolButton;
class QVariantAnimation;
class TDownloadListDelegate;
class TDownloadListModel;
class TDownloadListView;
class TRoundRect;

class TDownloadListFrame : public TSubBaseFrame {
    Q_OBJECT

public:
    explicit TDownloadListFrame(QWidget* parent = nullptr);
    ~TDownloadListFrame() override;

    // Design sizes.
    static constexpr int RightBarWidth = 304;
    static constexpr int RightBarMs = 200;
    // Start tasks running at once; further starts wait their turn.
    static constexpr int MaxParallelStarts = 4;
    // Rows read from the store that one main-thread step lists.
    static constexpr int ListStepRows = 200;
    // Rows that one main-thread step of start all or stop all takes.
    static constexpr int BulkStepRows = 300;

    // Adds one row for the record (the record of this run from DownloadTasks when there is
    // one) and starts it when it is not finished (or Exec). Always true.
    bool AddTask(const TMovieRecord& MovieData, bool Exec);
    // Starts (or, AutoMode, toggles) one download in a pool task.
    void StartTask(const TMovieRecord& MovieData, bool AutoMode);
    void StopTask(const TMovieRecord& MovieData);
    // False when it was refused: the store refused, or (DeleteFiles) the movie's files
    // cannot be deleted; the record and its row then stay. The user is told why: the
    // reason goes to *refusal when given (a caller that deletes many says it once), else
    // to a toast.
    bool DeleteTask(const TMovieRecord& MovieData, bool DeleteFiles, QString* refusal = nullptr);
    // Lists the store's rows: they are read in a pool task and listed in short main-thread
    // steps once they are there (TasksLoaded once all are).
    void LoadTasks();
    bool TasksLoaded() const { return FTasksLoaded; }

    // Design handlers.
    void btnAllClick(QToolButton* Sender);
    void actStartAllUpdate();
    void actStartAllExecute();
    void actStopAllExecute();
    void actClearExecute();
    void actOptionsExecute();
    void btnApplyMDTClick();
    void btnSelectSavePathClick();
    void lstDownloadClick();
    void btnSelectSavePath1Click();
    void TaskItemButtonClick(const QString& PID, int Tag);

    // Shows the rows of the chosen filter (a walk of all rows: for a new filter or many
    // changed rows), then the counts.
    void ApplyFilter();
    // The filters' captions with the counts of the rows' states.
    void UpdateFilterCounts();
    void SelectFilterButton(QToolButton* Button);
    // Logs LogText (Text when empty) at error level and shows Text as a toast.
    void ToastError(const QString& Text, const QString& LogText = QString());
    // A failure in the words of the store, the system or a library: the toast says what
    // happened in the user's language (UserReason), the words go to the log.
    void ToastFailure(const QString& Failure);
    // A toast of the page (the application's while the page has none).
    void Toast(const QString& Text);
    // Opens the folder part of a path; when the opener fails, a toast of the page (if it
    // is still there) names the folder.
    void OpenFolderOf(const QString& Path);
    // Shows the record's row as the task map holds it now.
    void RefreshItem(const QString& PID);

    int FilterByIndex() const { return FFilterByIndex; }
    TDownloadListModel* Model() const { return FModel; }
    TDownloadListDelegate* Delegate() const { return FDelegate; }
    // Start tasks running or waiting their turn; while the store's rows are still being
    // listed (their starts are yet to come), one more.
    int PendingStarts() const { return FRunningStarts + int(FQueuedStarts.size()) + (FTasksLoaded ? 0 : 1); }
    bool OptionsOpen() const;

    // The folder chooser (title, start folder) → the chosen folder or "" (tests replace it).
    static std::function<QString(QWidget* parent, const QString& title, const QString& start)> FolderChooser;
    // The toolkit's folder chooser (FolderChooser's own).
    static QString AskFolder(QWidget* parent, const QString& title, const QString& start);
    // A modal warning with an OK button (tests replace it).
    static std::function<void(QWidget* parent, const QString& text)> WarningBox;

    // Components, named as in the design.
    QLabel* txtTitle = nullptr;
    QWidget* lytTopBar = nullptr;
    QWidget* lytFilter = nullptr;
    QToolButton* btnAll = nullptr;
    QToolButton* btnDownloading = nullptr;
    QToolButton* btnWaiting = nullptr;
    QToolButton* btnDownloadCompleted = nullptr;
    QWidget* lytControl = nullptr;
    QToolButton* btnStartAll = nullptr;
    QToolButton* btnStopAll = nullptr;
    QToolButton* btnClear = nullptr;
    QToolButton* btnOptions = nullptr;
    QAction* actStartAll = nullptr;
    QAction* actStopAll = nullptr;
    QAction* actClear = nullptr;
    QAction* actOptions = nullptr;
    TDownloadListView* lstDownload = nullptr;
    TRoundRect* lytRightBar = nullptr;
    QLabel* lblMaxDownloadingTask = nullptr;
    QLineEdit* edtMaxDownloadingTask = nullptr;
    QToolButton* btnApplyMDT = nullptr;
    QLabel* lblSavePath = nullptr;
    QToolButton* btnSelectSavePath = nullptr;
    QToolButton* btnSelectSavePath1 = nullptr;
    QLabel* txtSavePath = nullptr;
    QVariantAnimation* faRightBar = nullptr;
    TIconList FIcons; // arrow-left, play, pause, settings, check-circle, download, align-center, clock, trash-2, check

protected:
    void DoCreate() override;
    void DoShow() override;
    void DoFree() override;
    bool DoCanFree() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct TQueuedStart {
        TDownloadStartJob Job;
    };

    void CreateDesign();
    void LayoutDesign();
    void FitBarButtons();
    void BindBridge(bool bind);
    void LaunchStarts();
    // Starts (or stops) the rows of PIDs in that order, a part per main-thread step.
    void RunOverRows(const QStringList& PIDs, bool stop);
    void RunOverRowsStep(quint64 generation);
    void StartFinished(const QString& PID, const THttpCancelPtr& flag,
                       const TDownloadStartResult& result);
    void SetOptionsWidth(int w);
    void RefreshAllItems();
    // The record of the map for a row: the one of this run when there is one, else the
    // store's row made a new record (in the map from then on).
    TMovieRecord SeedRecord(const TMovieRecord& MovieData);
    void StartIfUnfinished(const TMovieRecord& rec, bool Exec);
    // Whether a row shows in the chosen filter.
    void ShowFiltered(int row);
    // After one record's state changed: its row in the filter, and the counts.
    void ShowStatusOf(const QString& PID);
    // The rows the load read from the store (or why it could not).
    void TasksListed(const std::shared_ptr<const std::vector<TMovieRecord>>& listed, const QString& error);
    // Lists the next part of the rows read.
    void ListNextRows();
    // The record of the map if it has a row on this page.
    bool RecordOnPage(const QString& PID, TMovieRecord& rec) const;
    QList<QToolButton*> FilterButtons() const;

    int FFilterByIndex = 0;
    std::shared_ptr<std::mutex> FCS_GetFileURL = std::make_shared<std::mutex>();
    bool FFreeing = false;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0); // steps of finished starts check it
    QHash<QString, THttpCancelPtr> FStartFlags; // "give up" of each start, by PID
    int FRunningStarts = 0;
    std::vector<TTask> FStarts;
    std::shared_ptr<TStartTurns> FTurns = std::make_shared<TStartTurns>(); // starts hand over in launch order
    std::deque<TQueuedStart> FQueuedStarts;
    TDownloadListModel* FModel = nullptr;
    TDownloadListDelegate* FDelegate = nullptr;
    bool FBridgeBound = false;
    TTask FLoad;
    bool FTasksLoaded = false;
    std::shared_ptr<const std::vector<TMovieRecord>> FListed; // rows read, listed up to FListedNext
    size_t FListedNext = 0;
    std::deque<QString> FBulkPIDs; // rows start all or stop all has still to take
    bool FBulkStop = false;
    quint64 FBulkGeneration = 0;   // raised by every start all, stop all and clear all
};

// The open download page (none while it is closed).
extern QPointer<TDownloadListFrame> DownloadListFrame;

// Shows the download page again when it exists, else starts it from current with the
// slide from the bottom. Returns the page.
TDownloadListFrame* OpenDownloadList(TFrameView* current);
// Makes the detail pages' "离线下载" and the poster wall's menu entry "管理下载任务" open
// this page (through OpenDownloadList).
void InstallDownloadPage();
