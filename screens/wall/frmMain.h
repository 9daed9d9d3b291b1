#pragma once
// The poster wall, the client's home screen: a list of posters for the movies, TV series
// and series of the library, filtered by the class, sort and search controls, the
// passcode of private movies and the rows of the navigation bar.
//
// The frame is the screen side: its design (frmMainDesign.cpp), what the user does on it
// (frmMain.cpp) and how loaded posters are shown and paged (frmMainPaging.cpp). The
// loading itself, its tasks and the records of the posters are TWallLoader's
// (uWallLoader), which the frame owns: freeing the frame cancels and waits for every task
// it started.
//
// The pages that are separate modules (the detail pages, the download page) are reached
// through the installed IWallPages (uWallPages.h).
#include "uFrameView.h"
#include "uMainFrameHook.h"
#include "uPosterWall.h"
#include "uProType.h"
#include "uSvgIcons.h"
#include "uWallLoader.h"
#include "uWallLoaderView.h"
#include "uWallPages.h"
#include "uWallRequests.h"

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
class TClickLabel;

class TMainFrame;


class TMainFrame : public TFrameView, public IMainFrameHook, private IWallLoaderView {
    Q_OBJECT
public:
    explicit TMainFrame(QWidget* parent = nullptr);
    ~TMainFrame() override;

    // ---- loading and paging
    // TestFirst: the connection is tested before the load (refresh, going online).
    void RefreshList(bool Reset, bool TestFirst = false);
    QString BuildListRequestJson() const;
    TListRequestState ListRequestState() const;
    void LoadMoreData();
    void ShowLoadingGif(bool Show);
    void ShowItemsCount(int Total) override;
    // Logged at the error level (logText when given, else text) and shown as a toast.
    void ShowListError(const QString& text, const QString& logText = QString());

    // The item of a poster: a row of the list's model.
    void AddMovieItems(const std::vector<TMovieListBoxItemDataRec>& records);
    void DoOnItemApplyStyleLookup(const QString& pid);
    void FillMovieItem(const TMovieListBoxItemDataRec& record, const QImage& picture, bool full, quint32 rippleColor,
                       int gen);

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
    // The smallest window the wall is laid out for: every control of the top bar keeps
    // its place in each language down to this size.
    static QSize MinimumWindowSize() { return QSize(1000, 640); }

    // ---- state
    int Columns() const { return FColumns; }
    double ItemHeight() const { return FItemHeight; }
    int MovieListRecNo() const { return FLoader->MovieListRecNo(); }
    int ListGen() const { return FLoader->ListGen(); }
    bool AllowLoadMore() const { return FLoader->AllowLoadMore(); }
    bool Loading() const { return FLoader->Loading(); }
    bool Refreshing() const { return FLoader->Refreshing(); }
    TWallLoader* Loader() const { return FLoader.get(); }
    TPosterModel* PosterModel() const { return FModel; }
    TPosterCache* PosterCache() const { return FPosterCache; }
    TPosterWorkers* PosterWorkers() const { return FLoader->PosterWorkers(); }

    // Fields of the list request that the wall's controls set.
    int FOrderByIndex = 0;
    int FClassByIndex = 0;
    bool FReverseSort = false;
    QString FPrivatePwd;
    double FTopBarHeight = 0;
    bool FTopBarExpanding = false; // the bar's last animation expands it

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
    void ShowPasswordResult(int unlockedCount) override;
    // The first show's connection test answered.
    void FirstShowConnected(bool ok);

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
    TIconList ImageList; // the wall's icons (WallIconList)
    QToolButton* btnMainmenu = nullptr;
    QLabel* imgLogo = nullptr;
    QLabel* txtLogo = nullptr;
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
    TClickLabel* txtLoadMore = nullptr;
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
    // What the empty wall says when the first connection test failed, with the way to the
    // settings page.
    QWidget* lytConnectFailed = nullptr;
    QLabel* txtConnectFailed = nullptr;
    QLabel* txtConnectFailedHint = nullptr;
    QToolButton* btnConnectSettings = nullptr;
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
    // ---- what the loader asks of the screen (IWallLoaderView)
    TWallLoadRequest LoadRequest() override;
    void ShowLoading(bool show) override { ShowLoadingGif(show); }
    void ClearPosters() override;
    void NavigationRebuilt() override
    {
        UpdateTopBarHeight();
        lstMovieListResized();
    }
    void AddPosters(const std::vector<TMovieListBoxItemDataRec>& batch) override { AddMovieItems(batch); }
    void PageLoadStarted() override;
    void PageLoadEnded() override;
    void HideLoadMore() override;
    void ShowListFailed(const QString& message, const QString& logText) override;
    void FillPoster(const TMovieListBoxItemDataRec& record, const QImage& picture, bool full, quint32 rippleColor,
                    int gen) override
    {
        FillMovieItem(record, picture, full, rippleColor, gen);
    }
    void PosterChanged(const QString& pid) override;

    // The design: components with their names and geometry (frmMainDesign.cpp).
    void BuildDesign();
    void BuildTopBar();
    void BuildListArea();
    void BuildOverlays();
    void BuildConnectFailed();
    void BuildPopupHosts();
    QToolButton* MakeBarButton(QWidget* parent, const char* name, const QString& text, const char* style);
    static TIconList WallIconList();
    // The top bar's bands at their full heights (the bar clips them), the logo strip's
    // pieces and the sort bar's buttons, each giving up room (texts beside icons, the
    // logo's name, the class icons) only when the width asks for it.
    void LayoutTopBar();
    void LayoutSortBar();
    void SetStripCompaction(int stage);
    void SetChosenIcon(QToolButton* button, bool chosen);
    bool FLayingOutStrip = false;
    // The behaviour bound to the design.
    void ConnectDesign();

    void SetSortAscIcon(bool reversed);
    void SetShowFilterIcon(bool expanded);
    void PlaceOverlays();
    // Shows or hides what the wall says when the server could not be reached.
    void ShowConnectFailed(bool show);
    int BannerTop() const;
    void SetLoadMoreText(const QString& text, quint32 color);

    std::unique_ptr<TWallLoader> FLoader;
    TPosterModel* FModel = nullptr;
    TPosterDelegate* FDelegate = nullptr;
    TPosterCache* FPosterCache = nullptr;
    int FColumns = 4;
    double FItemHeight = 322;
    bool FViewportHandlerAttached = true;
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
