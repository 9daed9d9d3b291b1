#pragma once
// The detail page of one movie, and the base of the TV series and series pages: the
// player pane on top (its controls in TPlayerPane), the movie's details below, the
// download and delete actions, and the playback requests (TPlayRequest).
//
// Threads and lifetime: the page owns its player, its two side panels and every task it
// starts (the caption lookup, the play requests and the opens). Each playback request
// carries a generation; a newer request, the lock signal and the page's closing raise it,
// and a task's main-thread step for an older generation (or a closing page) does
// nothing, so an old reply never plays anything. Every request and download of a task
// can be cancelled: as the page is finished (hidden) it cancels them all at once, so
// the tasks end within moments even when the server hangs. When the page goes, it closes
// the player first (which also aborts an open), cancels and waits for its tasks (serving
// main-thread steps meanwhile), then frees the player. The player is touched on the main
// thread only, except the blocking open itself, which runs in the open task.
#include "frmItemViewDesign.h"
#include "frmSubBase.h"
#include "uItemDetails.h"
#include "uPlayRequest.h"
#include "uPlayerPane.h"
#include "uProType.h"
#include "uTaskPool.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TAVPlayer;
class TCustomPlayerFrame;
class TPlayerSettingsFrame;

// What a page plays when its play action runs: the id sent to the server and looked up
// in the store, the library file and its storage site.
struct TPlayTarget {
    QString ID;
    QString SrcFileName;
    QString SrcStoreSite;
};

class TItemViewFrame : public TSubBaseFrame, public TItemViewDesign, protected IPlayerPaneHost {
    Q_OBJECT
public:
    explicit TItemViewFrame(QWidget* parent = nullptr);
    ~TItemViewFrame() override;

    // Called once by the page's opener with the clicked item.
    virtual void SetData(const TMovieListBoxItemDataRec& AData);
    // Fills the page with an item (the series page calls it for every selection).
    virtual void DoSetData(const TMovieListBoxItemDataRec& AData);

    // Pauses, resumes or starts a new request of AID.
    void PlayMovie(const QString& AID, const QString& SrcFileName, const QString& SrcStoreSite, bool APause);
    void ShowLoading(bool AShow);
    // Logs the text at error level and shows it as a toast.
    void ReportError(const QString& AText);
    // Shows shown as a toast and logs logged (with the technical description) instead.
    void ReportError(const QString& shown, const QString& logged);
    // A download could not be queued: "离线下载出错：" with the reason in the user's
    // language as a toast, with the error itself in the log.
    void ReportDownloadError(const QString& error);
    static void WidenLabelBoxes(QWidget* AControl);
    // The caption boxes at the design's width, widened for English.
    void MeasureLabelBoxes();

    // The page's key handler (the main window passes every key to it).
    void FrameKeyDown(int& Key, QChar& KeyChar, Qt::KeyboardModifiers Shift);
    void OnLockSignal(QObject* Sender, bool Lock);
    // The player's video filter (the burnt-in subtitle) did not build.
    void avplyr1FilterError(const QString& error);
    // The side panels' events.
    void SubtitleChanged(QObject* Sender, TSubtitleType SubtitleType, int SubtitleIndex,
                         const QString& SubtitleFileName);
    void PlayerChanged(QObject* Sender);

    // Design handlers.
    void btnCloseClick();
    void rctnglBgClick();
    virtual void btnDownloadClick();
    void txtDeleteDownloadFilesClick();
    void rctnglClientResized();

    const TMovieListBoxItemDataRec& Data() const { return FData; }
    QString FocusPID() const { return FFocusPID; }
    TPlayerPane* Pane() const { return rtView; }
    TAVPlayer* Player() const { return avplyr1; }
    TPlayerSettingsFrame* SettingsPanel() const { return FSettingsPanel; }
    TCustomPlayerFrame* CustomPanel() const { return FCustomPanel; }
    QString UrlFileName() const { return FUrlFileName; }
    QString SubtitleFileName() const { return FSubtitleFileName; }
    // The generation of the latest request.
    quint64 Generation() const { return FState->Generation.load(); }
    // Requests whose outcome step has run (tests wait on them), and opens that ended.
    int RequestsDone() const { return FRequestsDone; }
    int OpensDone() const { return FOpensDone; }
    // Tasks of the page still running.
    int TasksRunning() const;

    // Opens the download page from this page (the download page fills it in).
    static std::function<TFrameView*(TFrameView* from)> OpenDownloadPage;
    // The open's limit in seconds (the player's time-out).
    static constexpr int OpenTimeoutSeconds = 15;

    TPlayerPane* rtView = nullptr;
    TAVPlayer* avplyr1 = nullptr;

protected:
    void DoShow() override;
    void DoFinish() override;
    void DoFree() override;
    void DialogKey(int& Key, Qt::KeyboardModifiers Shift) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // What the play action and a change of player play (the item; the TV page: the
    // episode pressed in its list).
    virtual TPlayTarget PlayTarget() const;
    // Full screen: the page puts the pane over itself or back; the group pages hide and
    // show their play list.
    virtual void PlacePlayList(bool fullScreen) {}
    // Where the pane lies inside rtMain (the group pages keep their play list beside it).
    virtual QRect PaneRect() const;
    void Toast(const QString& text);
    // Shows the offline mark and the delete link.
    void ShowOfflineMark(bool show);
    // Whether the offline mark belongs to an item: offline, its downloaded file exists;
    // online, the store holds a finished download of the id.
    bool HasLocalCopy(const QString& pid, const QString& downloadedFileName) const;
    // Opens the download page from this page (after records were queued).
    void ShowDownloadPage();
    // Runs work in a task the page owns (an empty handle once the page is closing).
    TTask StartTask(std::function<void()> work);
    // A main-thread step of a task: runs only while the page is not closing.
    static void OnPage(const QPointer<TItemViewFrame>& page, const std::function<void(TItemViewFrame*)>& step,
                       bool wait = true);
    bool Closing() const { return FState->Closing.load(); }
    // The player's width and the page's view width for the group pages.
    int FPlayerAreaHeight = PlayerHeight;

    TMovieListBoxItemDataRec FData;
    TItemDetails FDetails;
    QString FFocusPID;
    QString FSrcFileName;
    QString FSrcStoreSite;

private:
    struct TState {
        std::atomic<quint64> Generation{0};
        std::atomic<bool> Closing{false};
        std::mutex OpenLock; // one open at a time
    };

    // IPlayerPaneHost
    void PanePlayAction(bool pause) override;
    void PanePlace(bool fullScreen) override;
    void PaneDownloadClicked() override;
    void PaneReportError(const QString& text) override;

    void CreatePlayer();
    void StartCaptionLookup();
    void ApplyOutcome(const TPlayOutcome& o);
    void StartOpen(const TPlayOutcome& o);
    // openedPaused: the open was asked to leave the movie paused.
    void OpenEnded(quint64 generation, bool ok, const QString& error, bool openedPaused);
    // Reading stopped before the end of the movie (the player's connection error).
    void PlaybackFailed(const QString& error);
    // Makes every request of the page stale (a newer one, the lock, the closing).
    quint64 NewGeneration();
    // Stale steps and requests end: nothing of the page's tasks acts any more, and their
    // requests and downloads in flight are cancelled (no wait).
    void StopTasks();
    void ShutdownPage();
    void DimAroundClient();

    std::shared_ptr<TState> FState = std::make_shared<TState>();
    std::shared_ptr<TPlayRequest> FRequest;
    std::mutex FTasksLock;
    std::vector<TTask> FTasks;
    TTask FCaptionTask;
    // The request of the play action that has not opened yet (empty when none), and
    // whether the movie is to open paused: a pause pressed while it loads is kept.
    QString FLoadingID;
    bool FOpenPaused = false;
    // The movie opened paused and has not been resumed since (it may still be on its way
    // to its first picture, when the player reads as not paused).
    bool FFirstPictureStep = false;
    QString FSubtitleFileName;
    QString FUrlFileName;
    TPlayerSettingsFrame* FSettingsPanel = nullptr;
    TCustomPlayerFrame* FCustomPanel = nullptr;
    int FRequestsDone = 0;
    int FOpensDone = 0;
    bool FShutDown = false;
    bool FBgPressed = false;
};
