#pragma once
// The poster wall, the client's home screen: a list of posters for the movies, TV series
// and series of the library, filtered by the class, sort and search controls, the
// passcode of private movies and the rows of the navigation bar.
//
// Loading: RefreshList starts one pool task that (on a reset) rebuilds the navigation
// bar, sends the list request and adds the first page of posters; "load more" adds the
// next part of the reply buffer and fetches the next server page. Posters are added in
// batches on the main thread; each poster's picture is fetched and decoded by a few
// workers into a bounded cache.
//
// Threads: worker tasks never read a widget. What a load needs from the screen (the
// request text, the page size, the column count) is read on the main thread when the load
// starts. State the tasks share lives in TMainFrameShared, which outlives the frame; a
// step a task began for an older list generation, or after the frame was freed, does
// nothing.
#include "uFrameView.h"
#include "uMainFrameHook.h"
#include "uPosterWall.h"
#include "uProType.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QAction;
class QGraphicsOpacityEffect;
class QToolButton;
class TDialog;
class TLockedFrame;
class TAppSettingsFrame;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QTimer;
class QVariantAnimation;
class TNAVBarFrame;
struct TNAVShared;

// One row of the navigation filter of the list request.
struct TNavFilterRow {
    int Kind = 0;
    QString Title;
    int FocusIndex = 0;
    QString FocusText;
};

// The wall's choices that make up a list request.
struct TListRequestState {
    int ClassBy = 0;
    int OrderBy = 0;
    bool ReverseSort = false;
    QString SearchText;
    QString PrivatePwd;
    bool Offline = false;
    std::vector<TNavFilterRow> Filter;
};

// The JSON text of a list request (compact, members in the server's order).
QString BuildListRequestJson(const TListRequestState& state);
// The JSON text of a group request.
QString BuildGroupRequestJson(const QString& groupID);
// The JSON text of a next-page request.
QString BuildNextPageJson(int itemIndex);

// State shared between the wall and its worker tasks.
struct TMainFrameShared {
    std::mutex FCS_RefreshList;  // held by the one running list refresh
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
    // List refreshes that have run to their end (tests and benchmarks wait on it).
    std::atomic<int> FRefreshesDone{0};

    std::mutex FItemsDataLock;
    QHash<QString, TMovieListBoxItemDataRec> FItemsData; // by PID
    std::mutex FGroupKeysLock;
    QHash<QString, quint8> FGroupKeys; // trimmed captions of groups on the wall
    std::mutex FSeriesCountLock;
    QHash<QString, int> FSeriesCountCache; // movies of a series group, by caption
    std::mutex FSeriesIDLock;
    QSet<QString> FSeriesID; // PIDs of posters that stand for a series group

    std::shared_ptr<TNAVShared> FNavBar; // the navigation bar, reachable from tasks
    std::mutex FPosterFetchLock;
    QSet<QString> FPosterFetches; // poster files being fetched right now

    // Copies of a record (none: false).
    bool GetRecord(const QString& pid, TMovieListBoxItemDataRec& rec);
    // Writes a record's poster file, unless the list was cleared since gen.
    void SetPosterFileName(const QString& pid, const QString& file, int gen);
    // Raises the list generation and empties the records in one step.
    void ClearItems();
    bool IsSeries(const QString& pid);
};

class TMainFrame;

// The kinds of detail page a poster opens.
enum class TItemViewKind { Movie, TVSeries, Series };

// What the detail pages and the download page give the wall. Those pages are separate
// modules; they fill these in when they are linked in. Until then a poster click and the
// menu's download action open nothing (the rest of the wall works as usual).
struct TWallPages {
    // Starts the page of a kind from the wall (TFrameView::StartFrame) and hands it the
    // record (SetData); returns the page or nullptr.
    std::function<TFrameView*(TMainFrame* wall, TItemViewKind kind, const TMovieListBoxItemDataRec& rec)>
        StartItemView;
    // A single movie's play button: the page starts playback at once (its actPlayBtn).
    std::function<void(TFrameView* page)> PlayNow;
    // The record a page shows (its FData); false for a page that is not a detail page.
    std::function<bool(TFrameView* page, TMovieListBoxItemDataRec& data)> ItemViewData;
    // The page's own key handler.
    std::function<void(TFrameView* page, int& Key, QChar& KeyChar, Qt::KeyboardModifiers Shift)> ItemViewKeyDown;
    // Shows the download page again when it exists, else starts it from the wall.
    std::function<TFrameView*(TMainFrame* wall)> ShowDownloadList;
};
extern TWallPages WallPages;

class TMainFrame : public TFrameView, public IMainFrameHook {
    Q_OBJECT
public:
    explicit TMainFrame(QWidget* parent = nullptr);
    ~TMainFrame() override;

    // ---- loading and paging
    void RefreshList(bool Reset);
    QString BuildListRequestJson() const;
    TListRequestState ListRequestState() const;
    void LoadMoreData();
    void ShowLoadingGif(bool Show);
    void ShowItemsCount(int Total);
    void ShowListError(const QString& text);

    // The item of a poster: a row of the list's model.
    void AddMovieItems(const std::vector<TMovieListBoxItemDataRec>& records);
    void DoOnItemApplyStyleLookup(const QString& pid);
    void FillMovieItem(const QString& pid, const TMovieListBoxItemDataRec& record, const QImage& picture,
                       quint32 rippleColor, int gen);

    // ---- design handlers of the list and the load-more bar
    void lstMovieListResized();
    void lstMovieListViewportPositionChange();
    void tmrLoadMoreTimer();
    void txtLoadMoreClick();
    void txtLoadMoreMouseEnter();
    void txtLoadMoreMouseLeave();

    // Called by the heartbeat when PosterLandscape changed.
    void ApplyPosterOrientation() override;
    bool IsAlive() const override;
    void OnNAVLabelClick(QObject* Sender);
    // The main window's key handler.
    void FrameKeyDown(int& Key, QChar& KeyChar, Qt::KeyboardModifiers Shift);
    // The top-bar height step.
    void UpdateTopBarHeight();

    // ---- state
    int Columns() const { return FColumns; }
    double ItemHeight() const { return FItemHeight; }
    int MovieListRecNo() const { return S->FMovieListRecNo.load(); }
    int ListGen() const { return S->FListGen.load(); }
    bool AllowLoadMore() const { return S->FAllowLoadMore.load(); }
    bool Loading() const { return S->FLoding.load(); }
    bool Refreshing() const;
    std::shared_ptr<TMainFrameShared> Shared() const { return S; }
    TPosterModel* PosterModel() const { return FModel; }
    TPosterCache* PosterCache() const { return FPosterCache; }
    TPosterWorkers* PosterWorkers() const { return FPosterJobs.get(); }

    // Fields of the list request that the wall's controls set.
    int FOrderByIndex = 0;
    int FClassByIndex = 0;
    bool FReverseSort = false;
    QString FPrivatePwd;
    double FTopBarHeight = 0;
    // Step of the passcode result: queued with the unlocked count after a list load made
    // with a passcode.
    std::function<void(int unlockedCount)> OnPasswordResult;

    // ---- what the user does on the wall
    void imgPosterClick(const QString& PID, bool PlayButton);
    void imgPosterMouseEnter(const QString& PID);
    void imgPosterMouseLeave(const QString& PID);
    void DoPlayButtonEnter(const QString& PID);
    void DoPlayButtonLeave(const QString& PID);
    void btnSortByAddTimeClick(QObject* Sender);
    void btnSortByAddTimeApplyStyleLookup(QObject* Sender);
    void btnMovieClassClick(QObject* Sender);
    void btnMovieClassApplyStyleLookup(QObject* Sender);
    void btnRefreshClick();
    void btnSortAscClick();
    // Enter, Backspace and Delete in the search box; true when the key was used.
    bool edtSearchKeyDown(int Key);
    void edtSearchEnter();
    void actSearchKeyExecute();
    void actShowFilterExecute();
    void btnPwdClassClick();
    void actAppSettingsExecute();
    void actWorkOfflineExecute();
    void actDownloadTasksExecute();
    void btnMainmenuClick();
    void rctnglLogoTopClick();
    void rctnglLogoTopResized();
    void lstMovieListClick();
    void fltnmtn1Process();
    void fltnmtn1Finish();

    void SetFocusSortButton(QToolButton* button);
    void SetFocusClassButton(QToolButton* button);
    void AnimateTopBar(bool Expand);
    void SwitchOfflineMode(bool Offline);
    void ApplyTopBarSettings();
    QPoint GetMousePos() const;

    void OnLockSignal(QObject* Sender, bool Lock);
    void OnMenuOrPasswordAction(QObject* Sender, TPEActionKind Action);
    void DoItemViewFree(TFrameView* Sender);
    void DoLockedFrameFree(TFrameView* Sender);
    void DoSettingsDismiss(TDialog* Sender);
    // The passcode result of a list load made with a passcode (queued by the load).
    void ShowPasswordResult(int unlockedCount);

    bool Initing() const { return FIniting; }
    bool InitDone() const { return FInitDone; }
    TFrameView* ItemView() const { return FItemView.data(); }
    TLockedFrame* LockedFrame() const;
    TAppSettingsFrame* SettingsView() const;
    bool HotPosterPlayButton() const { return FHotPoster_PalyBtn; }
    // The class and sort buttons in the order of the design.
    QList<QToolButton*> ClassButtons() const;
    QList<QToolButton*> SortButtons() const;

    // ---- components
    QToolButton* btnMainmenu = nullptr;
    QWidget* lytClassBar = nullptr;
    QToolButton* btnAllClass = nullptr;
    QToolButton* btnMovieClass = nullptr;
    QToolButton* btnTVClass = nullptr;
    QToolButton* btnSeriesClass = nullptr;
    QToolButton* btnPwdClass = nullptr;
    QWidget* lytSearchBar = nullptr;
    QToolButton* btnSearch = nullptr;
    QToolButton* btnRefresh = nullptr;
    QToolButton* btnSettings = nullptr;
    QToolButton* btnShowFilter = nullptr;
    QToolButton* btnSortByAddTime = nullptr;
    QToolButton* btnSortByReleaseDate = nullptr;
    QToolButton* btnSortByRating = nullptr;
    QToolButton* btnSortByLastWatch = nullptr;
    QToolButton* btnSortByFileTime = nullptr;
    QToolButton* btnSortByQuality = nullptr;
    QToolButton* btnSortByRandom = nullptr;
    QToolButton* btnSortAsc = nullptr;
    QAction* actSearchKey = nullptr;
    QAction* actAppSettings = nullptr;
    QAction* actShowFilter = nullptr;
    QAction* actWorkOffline = nullptr;
    QAction* actDownloadTasks = nullptr;
    QWidget* lytPwdEnter = nullptr;
    QWidget* lytMainmenu = nullptr;
    QVariantAnimation* fltnmtn1 = nullptr;
    QWidget* rctnglTop = nullptr;
    QWidget* rctnglLogoTop = nullptr;
    QWidget* lytNAV = nullptr;
    QWidget* lytSortbar = nullptr;
    QWidget* lytMiddle = nullptr;
    QLineEdit* edtSearch = nullptr;
    TPosterListView* lstMovieList = nullptr;
    QWidget* rtLoadMore = nullptr;
    QLabel* txtLoadMore = nullptr;
    QTimer* tmrLoadMore = nullptr;
    QWidget* lytSubClient = nullptr;
    QWidget* lytLoading = nullptr;
    QWidget* rctnglLoading = nullptr;
    QWidget* SkAnimatedImage1 = nullptr;
    QLabel* lbl1 = nullptr;
    QWidget* lytLoadingDone = nullptr;
    QWidget* rt2 = nullptr;
    QLabel* txtItemsCount = nullptr;
    QVariantAnimation* faShowLoadingDone = nullptr;
    QVariantAnimation* faHideLoadingDone_Height = nullptr;
    TNAVBarFrame* NAVBar = nullptr;

protected:
    void DoCreate() override;
    void DoShow() override;
    void DoFree() override;
    // The wall is the home screen: Escape and Back never finish it.
    bool DoCanEscape() override { return false; }
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct TWallTasks;
    void SetSortAscIcon(bool reversed);
    void SetShowFilterIcon(bool expanded);
    void PlaceOverlays();
    void SetLoadMoreText(const QString& text, quint32 color);
    // Starts a page load of Count posters in a pool task; with fetchNext the next server
    // page is fetched first (the buffer is used up).
    void StartPageLoad(int Count, bool fetchNext, bool fetchSideBySide);

    std::shared_ptr<TMainFrameShared> S;
    TPosterModel* FModel = nullptr;
    TPosterDelegate* FDelegate = nullptr;
    TPosterCache* FPosterCache = nullptr;
    std::shared_ptr<TPosterWorkers> FPosterJobs; // fetch-and-fill jobs of the items
    int FColumns = 4;
    double FItemHeight = 322;
    bool FViewportHandlerAttached = true;
    void BuildTopBarControls();
    QToolButton* MakeBarButton(QWidget* parent, const char* name, const QString& text, const char* style);
    void PlacePopupHosts();
    void SetItemHover(const QString& pid, bool hot);
    void ReportClicked(const QString& pid, const QString& aid);
    QPointer<TFrameView> FItemView;
    QPointer<TLockedFrame> FLockedFrame;
    QPointer<TAppSettingsFrame> FSettingsView;
    bool FHotPoster_PalyBtn = false;
    QHash<QString, QPointer<QVariantAnimation>> FPlayCircleAnims;
    bool FInitDone = false;
    bool FIniting = false;
    QString FCountText;
};

// The process-wide poster wall (set by the main window when it shows the wall).
extern QPointer<TMainFrame> MainFrame;
