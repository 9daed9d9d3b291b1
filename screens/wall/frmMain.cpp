// The poster wall: its frame hooks, and what the user does on it (class, sort and search
// controls, the collapsible top bar, the passcode panel, the main menu, the settings
// dialog, poster clicks and hover, the keyboard, the lock screen).
#include "frmMain.h"

#include "dbRESTAPI.h"
#include "frmAppSettings.h"
#include "frmLocked.h"
#include "frmMainmenu.h"
#include "frmNAVBar.h"
#include "frmPasswordEnter.h"
#include "uControls.h"
#include "uDialog.h"
#include "uJsonHelper.h"
#include "uLockAppLib.h"
#include "uMultiLang.h"
#include "uPalette.h"
#include "uProLib.h"
#include "uProSettings.h"
#include "uQLog.h"
#include "uSQLiteManager.h"
#include "uSvgIcons.h"
#include "uTopBarLayout.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>

// The current wall, held in a QPointer so it reads null once the frame is deleted. DoFree and the
// destructor clear it only while it still names this frame, so a newer wall is left in place.
QPointer<TMainFrame> MainFrame;
namespace {

// Tags live in a dynamic "Tag" property. The toggles (rctnglTop, btnPwdClass, btnMainmenu) use 0
// and 1, and the sort and class buttons hold their index there.
void SetTag(QObject* o, int tag) { o->setProperty("Tag", tag); }
// A null object or a missing property reads as 0, so an untagged toggle counts as closed or
// expanded, and an untagged button counts as index 0.
int TagOf(const QObject* o) { return o ? o->property("Tag").toInt() : 0; }

} // namespace

// ---------------------------------------------------------------- creation and freeing

TMainFrame::TMainFrame(QWidget* parent) : TFrameView(parent), FLoader(std::make_unique<TWallLoader>())
{
    // BuildDesign must run first, because lstMovieList and every other widget used below is
    // created by it.
    BuildDesign();
    FModel = new TPosterModel(lstMovieList);
    FPosterCache = new TPosterCache(this);
    // The cache asks the loader for its current list generation through the raw loader pointer,
    // which FLoader owns.
    FPosterCache->CurrentGen = [loader = FLoader.get()] { return loader->ListGen(); };
    FDelegate = new TPosterDelegate(FModel, FPosterCache, lstMovieList);
    // The delegate gets the same function, so the cache and the delegate compare against one
    // generation source.
    FDelegate->CurrentGen = FPosterCache->CurrentGen;
    lstMovieList->setModel(FModel);
    lstMovieList->setItemDelegate(FDelegate);
    // The loader is attached and the signals are wired only after the model, cache and delegate
    // exist, because the lambdas in ConnectDesign use FModel, FPosterCache and FDelegate.
    FLoader->Attach(this);
    ConnectDesign();
}

TMainFrame::~TMainFrame()
{
    // Normally done in DoFree already; a frame deleted outright gets it here.
    if (NAVBar) NAVBar->StopRebuilds();
    // In the normal path DoFree has already run these, so StopRebuilds (skipped, since DoFree
    // nulls NAVBar), Shutdown and Stop are reached a second time here.
    FLoader->Shutdown();
    FPosterCache->Stop();
    if (MainFrame == this) MainFrame = nullptr;
    UnregisterMainFrame(this);
}

// Called once, from the constructor, to link the design's actions, buttons, animations and list
// callbacks to the wall's handlers.
void TMainFrame::ConnectDesign()
{
    connect(actSearchKey, &QAction::triggered, this, [this] { actSearchKeyExecute(); });
    connect(actAppSettings, &QAction::triggered, this, [this] { actAppSettingsExecute(); });
    connect(actShowFilter, &QAction::triggered, this, [this] { actShowFilterExecute(); });
    connect(actWorkOffline, &QAction::triggered, this, [this] { actWorkOfflineExecute(); });
    connect(actDownloadTasks, &QAction::triggered, this, [this] { actDownloadTasksExecute(); });
    connect(btnMainmenu, &QToolButton::clicked, this, [this] { btnMainmenuClick(); });
    // Each class button passes itself as the sender, so one handler serves all four. The seven
    // sort buttons below are wired the same way.
    for (QToolButton* b : ClassButtons()) connect(b, &QToolButton::clicked, this, [this, b] { btnMovieClassClick(b); });
    connect(btnPwdClass, &QToolButton::clicked, this, [this] { btnPwdClassClick(); });
    connect(btnRefresh, &QToolButton::clicked, this, [this] { btnRefreshClick(); });
    // The connection-settings button fires the settings action, so it passes through the same
    // already-open check in actAppSettingsExecute.
    connect(btnConnectSettings, &QToolButton::clicked, this, [this] { actAppSettings->trigger(); });
    for (QToolButton* b : SortButtons()) connect(b, &QToolButton::clicked, this, [this, b] { btnSortByAddTimeClick(b); });
    connect(btnSortAsc, &QToolButton::clicked, this, [this] { btnSortAscClick(); });
    // Starting look: the sort arrow points up (not reversed) and the filter chevron shows the bar
    // as expanded, matching rctnglTop's tag of 0.
    SetSortAscIcon(false);
    SetShowFilterIcon(true);

    // fltnmtn1 drives the top bar's height, rounded to whole pixels at each step. fltnmtn1Process
    // keeps the loader's resize lock held for every frame.
    connect(fltnmtn1, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        rctnglTop->setFixedHeight(int(std::lround(v.toReal())));
        fltnmtn1Process();
    });
    connect(fltnmtn1, &QVariantAnimation::finished, this, [this] { fltnmtn1Finish(); });

    // The list, its pictures and the load-more bar.
    FDelegate->OnApplyStyle = [this](const QString& pid) { DoOnItemApplyStyleLookup(pid); };
    // One picture file can back several rows, so every row that shows the finished file is
    // repainted.
    connect(FPosterCache, &TPosterCache::PictureReady, this, [this](const QString& file) {
        for (int row : FModel->RowsWithFile(file)) FModel->RowChanged(row);
    });
    connect(lstMovieList, &TPosterListView::ViewportResized, this, [this] { lstMovieListResized(); });
    connect(lstMovieList->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { lstMovieListViewportPositionChange(); });
    connect(txtLoadMore, &TClickLabel::clicked, this, [this] { txtLoadMoreClick(); });
    connect(txtLoadMore, &TClickLabel::entered, this, [this] { txtLoadMoreMouseEnter(); });
    connect(txtLoadMore, &TClickLabel::left, this, [this] { txtLoadMoreMouseLeave(); });
    connect(tmrLoadMore, &QTimer::timeout, this, [this] { tmrLoadMoreTimer(); });
    // Posters are addressed by PID, not by row. Each handler looks the row up again through
    // FModel->RowOf when it runs.
    lstMovieList->OnItemClick = [this](const QString& pid, bool play) { imgPosterClick(pid, play); };
    lstMovieList->OnItemEnter = [this](const QString& pid) { imgPosterMouseEnter(pid); };
    lstMovieList->OnItemLeave = [this](const QString& pid) { imgPosterMouseLeave(pid); };
    lstMovieList->OnPlayButtonHover = [this](const QString& pid, bool enter) {
        if (enter)
            DoPlayButtonEnter(pid);
        else
            DoPlayButtonLeave(pid);
    };

    // The count banner: fades in, then shrinks away after a second (faShowLoadingDoneFinish).
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(lytLoadingDone->graphicsEffect());
    // fade is null if the banner has no opacity effect. The check then makes the fade-in a no-op,
    // without a crash.
    connect(faShowLoadingDone, &QVariantAnimation::valueChanged, this, [fade](const QVariant& v) {
        if (fade) fade->setOpacity(v.toReal());
    });
    // The height is clamped at 0, and the banner and rt2 shrink together. At 0 the banner is
    // hidden, which LayoutTopBar checks before moving it.
    connect(faHideLoadingDone_Height, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const int h = std::max(0, int(std::lround(v.toReal())));
        lytLoadingDone->resize(lytLoadingDone->width(), h);
        rt2->resize(rt2->width(), h);
        if (h == 0) lytLoadingDone->hide();
    });
    connect(faShowLoadingDone, &QVariantAnimation::finished, this, [this] {
        // The timer's context is the hide animation, so the shrink is skipped if that object is
        // gone. The start height is read only when the timer fires, one second after the fade
        // ends.
        QTimer::singleShot(1000, faHideLoadingDone_Height, [this] {
            faHideLoadingDone_Height->setStartValue(double(lytLoadingDone->height()));
            faHideLoadingDone_Height->setEndValue(0.0);
            faHideLoadingDone_Height->start();
        });
    });

    // Keys, focus and clicks the wall watches.
    edtSearch->installEventFilter(this);
    // rctnglTop, rctnglLogoTop and lytSortbar are watched for resizes, which rerun their layouts
    // in eventFilter.
    rctnglTop->installEventFilter(this);
    rctnglLogoTop->installEventFilter(this);
    lytSortbar->installEventFilter(this);
    // Longer translations widen the buttons: the top bar is laid out again.
    AddLangChangedEvent(this, [this] {
        // A zero timer defers the relayout until the current language-change handlers have
        // returned. Only then are the icon text and the strip and sort-bar layouts recomputed.
        QTimer::singleShot(0, this, [this] {
            // A tool button shows the action's icon text, which drops a trailing "...".
            actShowFilter->setIconText(actShowFilter->text());
            rctnglLogoTopResized();
            LayoutSortBar();
        });
    });
    // A press on the list viewport, or a release anywhere on the frame itself, closes any open
    // pop-up through eventFilter.
    lstMovieList->viewport()->installEventFilter(this);
    installEventFilter(this);
}

// Puts the wall back to its starting state each time it is created. The overlays are hidden and
// the order, class, record number and reverse flag are reset. The navigation bar is built and the
// lock handler is registered.
void TMainFrame::DoCreate()
{
    TFrameView::DoCreate();
    FIniting = false;
    FInitDone = false;
    rctnglLoading->hide();
    lytLoading->hide();
    lytLoadingDone->hide();
    lytSubClient->hide();
    rtLoadMore->hide();
    // A first guess at the expanded height, with zero navigation rows and navigation shown.
    // UpdateTopBarHeight recomputes it below.
    FTopBarHeight = TTopBarLayout::ExpandedHeight(0, true);
    PosterLandscape = ProSettings()->View()->HoriPoster();
    FItemHeight = PosterItemHeight() + 4;

    NAVBar = new TNAVBarFrame(lytNAV);
    lytNAV->layout()->addWidget(NAVBar);
    NAVBar->SetOnLabelItemClick([this](QObject* sender) { OnNAVLabelClick(sender); });
    // The rebuilder captures the bar's shared handle instead of the frame. The loader can call it
    // without reaching into this wall.
    FLoader->SetNavigationRebuilder(
        [bar = NAVBar->Shared()](const QString& text) { TNAVBarFrame::RefreshDataWith(bar, text); });

    FOrderByIndex = 0;
    FClassByIndex = 0;
    FLoader->ResetMovieListRecNo();
    FReverseSort = false;
    FHotPoster_PalyBtn = false;
    // No cover yet. OnLockSignal, registered next, creates one when the lock signal rises.
    FLockedFrame = nullptr;
    // DoFree removes this handler with an identical Bind(this, &TMainFrame::OnLockSignal).
    AddLockSignalEvent(TLockSignalEvent::Bind(this, &TMainFrame::OnLockSignal));
    UpdateTopBarHeight();
    lstMovieListResized();
    // The chosen buttons of the design, once (their styles are applied only here).
    btnSortByAddTimeApplyStyleLookup(btnSortByAddTime);
    btnMovieClassApplyStyleLookup(btnAllClass);
}

// Every show retranslates and lays out the bars, overlays and pop-up hosts. The first-show loading
// below runs only once: FIniting blocks a second start while the connection test is pending, and
// FInitDone blocks it afterwards.
void TMainFrame::DoShow()
{
    TFrameView::DoShow();
    TranslateControlTree(this);
    actShowFilter->setIconText(actShowFilter->text());
    LayoutTopBar();
    LayoutSortBar();
    PlaceOverlays();
    PlacePopupHosts();
    if (FInitDone || FIniting) return;
    FIniting = true;
    // Example: a server setting of "  " trims to empty. The settings page opens, and
    // initialisation counts as done with no list loaded.
    const QString server = ProSettings()->HLS()->Server().trimmed();
    if (server.isEmpty()) {
        // Nothing to load from: the settings page comes in from the right.
        actAppSettings->trigger();
        FInitDone = true;
        FIniting = false;
        return;
    }
    // This is applied while FIniting is true. A saved collapsed bar therefore fires actShowFilter,
    // which reaches AnimateTopBar(false) and snaps the bar shut without animating.
    ApplyTopBarSettings();
    // The connection test runs in a task and the window keeps painting; the first show
    // goes on when its answer is back (it lasts at most the test's time-outs).
    const QString port = ProSettings()->HLS()->Port_API();
    FLoader->TestConnection(server, port, [this](bool ok) { FirstShowConnected(ok); });
}

// Callback of the first connection test. On success it loads the navigation and the list. On
// failure it offers offline mode when there are downloads, and otherwise shows the connect-failed
// state.
void TMainFrame::FirstShowConnected(bool ok)
{
    // If the window is already closing, nothing happens, and FInitDone and FIniting keep their
    // current values.
    if (IsClosing()) return;
    QPointer<TMainFrame> self(this);
    try {
        if (ok) {
            RefreshList(true);
        } else {
            // A missing data module or database manager counts as zero downloads, so the offline
            // question is not asked.
            TSQLiteDBManager* db = RESTAPIDataModule ? RESTAPIDataModule->SQLiteDBManager() : nullptr;
            int downloads = 0;
            try {
                downloads = db ? db->GetDownloadCount() : 0;
            } catch (const std::exception& e) {
                // A failure reading the count is logged and also leaves downloads at 0.
                PostLogFmt(llError, "TMainFrame.DoShow: %s", e.what());
            }
            // The question runs its own event loop: the wall may be gone when it returns.
            if (downloads > 0 &&
                ConfirmDialog(TranslateText(QStringLiteral("当前无法连接上远程点播服务器，是否要进入离线模式？"))) == 6 &&
                self) {
                // Only a dialog result of 6 enters offline mode, and only if the wall still exists
                // after the dialog's loop.
                OfflineMode = true;
                SwitchOfflineMode(true);
            } else if (self) {
                // The wall stays empty: it says why, with the way to the settings page.
                ShowConnectFailed(true);
            }
        }
    } catch (...) {
    }
    // Exceptions from RefreshList or the dialog are swallowed by the catch above. If the wall
    // survived, the flags below are still set, so a later show will not start the test again.
    if (!self) return;
    FInitDone = true;
    FIniting = false;
}

void TMainFrame::DoFree()
{
    // The lock handler goes first, so a lock signal raised during the steps below no longer
    // reaches this wall.
    RemoveLockSignalEvent(TLockSignalEvent::Bind(this, &TMainFrame::OnLockSignal));
    if (fltnmtn1) fltnmtn1->stop();
    UnregisterMainFrame(this);
    if (MainFrame == this) MainFrame = nullptr;
    // Every task of the wall is cancelled and has ended before anything it reports to goes.
    if (NAVBar) NAVBar->StopRebuilds();
    // The order follows the comment above: the rebuilds, the loader and the cache stop before the
    // cache is cleared and the item animations end.
    FLoader->Shutdown();
    FPosterCache->Stop();
    FPosterCache->Clear();
    lstMovieList->StopItemAnimations();
    if (NAVBar) {
        // The bar is deleted from the event loop. NAVBar is set to null so the destructor skips
        // its second StopRebuilds.
        NAVBar->deleteLater();
        NAVBar = nullptr;
    }
    TFrameView::DoFree();
}

bool TMainFrame::IsAlive() const
{
    return !IsClosing();
}

void TMainFrame::resizeEvent(QResizeEvent* e)
{
    // The overlays and the pop-up hosts follow every change of the frame's size.
    TFrameView::resizeEvent(e);
    PlaceOverlays();
    PlacePopupHosts();
}

void TMainFrame::FrameKeyDown(int& Key, QChar& KeyChar, Qt::KeyboardModifiers Shift)
{
    // Under the lock screen no key reaches a page, and a page covered by another (the
    // download page it opened, a dialog) leaves the keys to the one in front.
    if (FLockedFrame) return;
    // FItemView is the page opened by the last poster click (imgPosterClick). Keys go to it only
    // while it is in front and WallPages exists.
    if (FItemView && FItemView->IsInFront() && WallPages())
        WallPages()->ItemViewKeyDown(FItemView, Key, KeyChar, Shift);
}


void TMainFrame::SetSortAscIcon(bool reversed)
{
    // 28 arrow up, 29 arrow down.
    ImageList.Apply(btnSortAsc, reversed ? 29 : 28, QSize(16, 16));
}

void TMainFrame::SetShowFilterIcon(bool expanded)
{
    // 31 chevron up while expanded, 30 chevron down while collapsed.
    actShowFilter->setIcon(ImageList.Icon(expanded ? 31 : 30, QSize(16, 16)));
    actShowFilter->setProperty("imageIndex", expanded ? 31 : 30);
}

void TMainFrame::SetChosenIcon(QToolButton* button, bool chosen)
{
    // Each button stores its normal icon in "iconIndex", and its chosen icon is the next index.
    // For example, an iconIndex of 12 shows icon 13 while chosen. A missing property gives 0 and
    // 1.
    const int normal = button->property("iconIndex").toInt();
    ImageList.Apply(button, normal + (chosen ? 1 : 0), QSize(16, 16));
}

TLockedFrame* TMainFrame::LockedFrame() const
{
    // The QPointer makes this null once the cover has been deleted.
    return FLockedFrame.data();
}

TAppSettingsFrame* TMainFrame::SettingsView() const
{
    return FSettingsView.data();
}

QList<QToolButton*> TMainFrame::ClassButtons() const
{
    // btnPwdClass is not in this list. It toggles the passcode panel and is handled on its own by
    // SetFocusClassButton.
    return {btnAllClass, btnMovieClass, btnTVClass, btnSeriesClass};
}

QList<QToolButton*> TMainFrame::SortButtons() const
{
    return {btnSortByAddTime, btnSortByReleaseDate, btnSortByRating, btnSortByLastWatch,
            btnSortByFileTime, btnSortByQuality,    btnSortByRandom};
}

// Whatever is handled here, the event still goes on to TFrameView::eventFilter. The one exception
// is a key that edtSearchKeyDown consumes.
bool TMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtSearch) {
        if (event->type() == QEvent::KeyPress) {
            if (edtSearchKeyDown(static_cast<QKeyEvent*>(event)->key())) return true;
        } else if (event->type() == QEvent::FocusIn) {
            edtSearchEnter();
        }
    } else if (watched == rctnglTop) {
        if (event->type() == QEvent::Resize) LayoutTopBar();
    } else if (watched == lytSortbar) {
        if (event->type() == QEvent::Resize) LayoutSortBar();
    } else if (watched == rctnglLogoTop) {
        if (event->type() == QEvent::Resize) rctnglLogoTopResized();
        if (event->type() == QEvent::MouseButtonRelease) rctnglLogoTopClick();
    } else if (watched == this) {
        // A mouse release on the logo strip or on the frame itself closes any open pop-up
        // (rctnglLogoTopClick).
        if (event->type() == QEvent::MouseButtonRelease) rctnglLogoTopClick();
    } else if (lstMovieList && watched == lstMovieList->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) lstMovieListClick();
    }
    return TFrameView::eventFilter(watched, event);
}

// ---------------------------------------------------------------- sort and class buttons

void TMainFrame::SetFocusSortButton(QToolButton* button)
{
    // Only siblings with the same GroupName as the chosen button are reset, so other buttons in
    // the same parent keep their state.
    if (!button || !button->parentWidget()) return;
    for (QToolButton* b : button->parentWidget()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        if (b->property("GroupName").toString() != button->property("GroupName").toString()) continue;
        b->setChecked(false);
        SetTakesClicks(b, true);
        SetChosenIcon(b, false);
    }
    // Choosing a different order drops the reverse flag. Example: rating, reversed, then a click
    // on add time gives add time ascending. Dealing random again while it is chosen keeps the
    // direction.
    if (FOrderByIndex != TagOf(button)) FReverseSort = false;
    FOrderByIndex = TagOf(button);
    button->setChecked(true);
    SetChosenIcon(button, true);
    // The chosen button takes no clicks, except "随便看看", which deals a new order.
    SetTakesClicks(button, button == btnSortByRandom);
    // When the reverse flag survives, the arrow keeps pointing down.
    if (!FReverseSort) SetSortAscIcon(false);
}

void TMainFrame::SetFocusClassButton(QToolButton* button)
{
    if (!button || !button->parentWidget()) return;
    for (QToolButton* b : button->parentWidget()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        if (b == btnPwdClass) {
            // One of the siblings: it gets its normal icon back.
            if (TagOf(btnPwdClass) == 0) SetChosenIcon(b, false);
            continue;
        }
        b->setChecked(false);
        SetTakesClicks(b, true);
        SetChosenIcon(b, false);
        QFont f = b->font();
        f.setBold(false);
        b->setFont(f);
    }
    FClassByIndex = TagOf(button);
    try {
        // The class is saved at once. If saving throws, the error is shown, but the button below
        // still becomes the chosen one.
        ProSettings()->View()->SetClassByIndex(FClassByIndex);
    } catch (const std::exception& e) {
        ShowListError(SettingsNotSavedText(), QStringLiteral("Save Options.xml failed: ") + QString::fromUtf8(e.what()));
    }
    button->setChecked(true);
    SetTakesClicks(button, false);
    SetChosenIcon(button, true);
    QFont f = button->font();
    f.setBold(true);
    button->setFont(f);
    // A bold caption is wider: the strip makes room.
    rctnglLogoTopResized();
}

void TMainFrame::btnSortByAddTimeClick(QObject* Sender)
{
    auto* b = qobject_cast<QToolButton*>(Sender);
    if (!b) return;
    // A click on the chosen button does nothing (the random order deals again).
    if (b != btnSortByRandom && FOrderByIndex == TagOf(b) && b->testAttribute(Qt::WA_TransparentForMouseEvents)) {
        b->setChecked(true);
        return;
    }
    SetFocusSortButton(b);
    RefreshList(false);
}

void TMainFrame::btnSortByAddTimeApplyStyleLookup(QObject*)
{
    // Run once, from DoCreate: add time is the starting order.
    SetFocusSortButton(btnSortByAddTime);
}

void TMainFrame::btnMovieClassClick(QObject* Sender)
{
    auto* b = qobject_cast<QToolButton*>(Sender);
    if (!b) return;
    if (FClassByIndex == TagOf(b) && b->testAttribute(Qt::WA_TransparentForMouseEvents)) {
        b->setChecked(true);
        return;
    }
    SetFocusClassButton(b);
    RefreshList(false);
}

void TMainFrame::btnMovieClassApplyStyleLookup(QObject*)
{
    // Only a saved class of 0 is applied here. Any other saved class is applied by
    // ApplyTopBarSettings on the first show.
    if (ProSettings()->View()->ClassByIndex() == 0) SetFocusClassButton(btnAllClass);
}

void TMainFrame::btnRefreshClick()
{
    // Everything returns to its defaults: all classes, add time, ascending, record number reset
    // and an empty search box.
    FOrderByIndex = 0;
    FClassByIndex = 0;
    FLoader->ResetMovieListRecNo();
    FReverseSort = false;
    edtSearch->clear();
    SetFocusClassButton(btnAllClass);
    SetFocusSortButton(btnSortByAddTime);
    SetSortAscIcon(false);
    // A changed server (the settings page) or one that went away: tested first.
    RefreshList(true, true);
}

void TMainFrame::btnSortAscClick()
{
    FReverseSort = !FReverseSort;
    SetSortAscIcon(FReverseSort);
    RefreshList(false);
}

// ---------------------------------------------------------------- search

bool TMainFrame::edtSearchKeyDown(int Key)
{
    // Enter and Return are the only keys consumed (true). Every other key still reaches the box.
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        actSearchKey->trigger();
        return true;
    }
    if (Key == Qt::Key_Backspace || Key == Qt::Key_Delete) {
        // Read before the key takes effect: only an already empty box reloads.
        if (edtSearch->text().trimmed().isEmpty()) RefreshList(false);
    }
    return false;
}

void TMainFrame::edtSearchEnter()
{
    // Focusing the search box closes an open pop-up. click() on a button tagged 1 toggles it shut.
    if (TagOf(btnPwdClass) == 1) btnPwdClass->click();
    if (TagOf(btnMainmenu) == 1) btnMainmenu->click();
}

void TMainFrame::actSearchKeyExecute()
{
    RefreshList(false);
}

// ---------------------------------------------------------------- top bar

void TMainFrame::actShowFilterExecute()
{
    // Tag 0 means the bar is expanded and tag 1 means collapsed. Each trigger flips the tag, the
    // chevron and the animation.
    if (TagOf(rctnglTop) != 0) {
        SetTag(rctnglTop, 0);
        SetShowFilterIcon(true);
        AnimateTopBar(true);
    } else {
        SetTag(rctnglTop, 1);
        SetShowFilterIcon(false);
        AnimateTopBar(false);
    }
    try {
        // The saved flag is true when the bar is collapsed (tag 1). A failed save is shown, but
        // the bar still changes.
        ProSettings()->View()->SetNAVBarCollapse(TagOf(rctnglTop) == 1);
    } catch (const std::exception& e) {
        ShowListError(SettingsNotSavedText(), QStringLiteral("Save Options.xml failed: ") + QString::fromUtf8(e.what()));
    }
}

void TMainFrame::AnimateTopBar(bool Expand)
{
    // The collapsed height is the logo strip's height minus 2 pixels.
    const double collapsed = TTopBarLayout::LogoStripHeight - 2;
    // During the first show, a collapse snaps at once instead of animating.
    if (FIniting && !Expand) {
        fltnmtn1->stop();
        rctnglTop->setFixedHeight(int(std::lround(collapsed)));
        return;
    }
    fltnmtn1->stop();
    // Remembered so that fltnmtn1Finish knows whether the run was an expansion.
    FTopBarExpanding = Expand;
    // Starting from the bar's current height lets a reversal midway continue from where the bar
    // is.
    const double from = rctnglTop->height();
    fltnmtn1->setStartValue(from);
    fltnmtn1->setEndValue(Expand ? FTopBarHeight : collapsed);
    // The loader's resize lock is held for the whole run and released only in fltnmtn1Finish.
    FLoader->SetResizeLocked(true);
    fltnmtn1->start();
}

void TMainFrame::fltnmtn1Process()
{
    FLoader->SetResizeLocked(true);
}

void TMainFrame::fltnmtn1Finish()
{
    // The rows may have been rebuilt while the bar expanded: it ends at their height.
    if (FTopBarExpanding && TagOf(rctnglTop) == 0) {
        rctnglTop->setFixedHeight(int(std::lround(FTopBarHeight)));
        LayoutTopBar();
    }
    // Once the lock is released, the list is laid out once for the bar's final height, and the
    // pop-up hosts move with it.
    FLoader->SetResizeLocked(false);
    lstMovieListResized();
    PlacePopupHosts();
}

void TMainFrame::LayoutTopBar()
{
    if (!rctnglTop) return;
    const bool navVisible = lytNAV->isVisibleTo(rctnglTop);
    // The navigation band is the expanded height minus the height with no rows and navigation
    // hidden, clamped at 0. Example: 180 and 100 give an 80-pixel band.
    const int navHeight = std::max(0, int(std::lround(FTopBarHeight)) - TTopBarLayout::ExpandedHeight(0, false));
    const TTopBarLayout::TBands b = TTopBarLayout::Bands(rctnglTop->width(), navHeight, navVisible);
    rctnglLogoTop->setGeometry(b.logoStrip);
    if (navVisible) lytNAV->setGeometry(b.navigation);
    lytSortbar->setGeometry(b.sortBar);
    // A visible count banner keeps its x position and follows BannerTop.
    if (lytLoadingDone->isVisible()) lytLoadingDone->move(lytLoadingDone->x(), BannerTop());
}

// The stages are cumulative. Example: stage 2 has an icon-only search button and a hidden logo
// name, while the class buttons keep their icons and the filter button keeps its text.
void TMainFrame::SetStripCompaction(int stage)
{
    // What the strip gives up, in this order: the search button's text, the logo's
    // name, the class buttons' icons, the filter button's text.
    auto style = [](QToolButton* b, Qt::ToolButtonStyle s) {
        // A style is set only when it differs, so the buttons are not restyled on every pass.
        if (b->toolButtonStyle() != s) b->setToolButtonStyle(s);
    };
    style(btnSearch, stage >= 1 ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    if (txtLogo->isVisibleTo(rctnglLogoTop) != (stage < 2)) txtLogo->setVisible(stage < 2);
    QList<QToolButton*> classBar = ClassButtons();
    classBar << btnPwdClass;
    for (QToolButton* b : classBar)
        style(b, stage >= 3 ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    style(btnShowFilter, stage >= 4 ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

void TMainFrame::rctnglLogoTopResized()
{
    // FLayingOutStrip blocks re-entry, from the resize events these geometry changes can send and
    // from SetFocusClassButton.
    if (!rctnglLogoTop || !lytSearchBar || FLayingOutStrip) return;
    FLayingOutStrip = true;
    constexpr int kMargin = 20, kSpacing = 8, kLastStage = 4;
    const int W = rctnglLogoTop->width();
    const int H = rctnglLogoTop->height();
    // The size hint is clamped into the widget's minimum and maximum size.
    auto hint = [](QWidget* w) { return w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize()); };
    // Each stage is tried from least to most compact. The left group is laid out from the left
    // margin and the right buttons from the right margin. The loop stops at the first stage where
    // the search bar fits, or at stage 4 regardless.
    for (int stage = 0; stage <= kLastStage; ++stage) {
        SetStripCompaction(stage);
        int x = kMargin;
        for (QWidget* w : {static_cast<QWidget*>(btnMainmenu), static_cast<QWidget*>(imgLogo),
                           static_cast<QWidget*>(txtLogo), lytClassBar}) {
            // Hidden widgets, such as the logo name from stage 2 on, take no room.
            if (!w->isVisibleTo(rctnglLogoTop)) continue;
            const QSize s = hint(w);
            w->setGeometry(x, (H - s.height()) / 2, s.width(), s.height());
            x += s.width() + kSpacing;
        }
        // right() + 1 is the first pixel after the class bar.
        const int classRight = lytClassBar->geometry().right() + 1;
        int r = W - kMargin;
        for (QWidget* w : {static_cast<QWidget*>(btnShowFilter), static_cast<QWidget*>(btnSettings),
                           static_cast<QWidget*>(btnRefresh)}) {
            const QSize s = hint(w);
            r -= s.width();
            w->setGeometry(r, (H - s.height()) / 2, s.width(), s.height());
            r -= kSpacing;
        }
        // Adding the last spacing back gives the left edge of the leftmost right-hand button.
        const int buttonsLeft = r + kSpacing;
        const int searchButton = hint(btnSearch).width();
        const TTopBarLayout::TSearchPlace p =
            TTopBarLayout::PlaceSearchBar(W, classRight, buttonsLeft, 300 + searchButton, 140 + searchButton);
        if (p.fits || stage == kLastStage) {
            // The search bar is 34 pixels high and centred vertically in the strip.
            lytSearchBar->setGeometry(p.left, (H - 34) / 2, p.width, 34);
            break;
        }
    }
    FLayingOutStrip = false;
    PlacePopupHosts();
}

void TMainFrame::LayoutSortBar()
{
    if (!lytSortbar || !lytSortbar->layout()) return;
    // The sort buttons drop their icons, then "升序/降序" its text, when the bar is narrow.
    for (int stage = 0; stage <= 2; ++stage) {
        for (QToolButton* b : SortButtons()) {
            const auto s = stage >= 1 ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon;
            if (b->toolButtonStyle() != s) b->setToolButtonStyle(s);
        }
        const auto s = stage >= 2 ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon;
        if (btnSortAsc->toolButtonStyle() != s) btnSortAsc->setToolButtonStyle(s);
        lytSortbar->layout()->invalidate();
        // The loop stops at the first stage whose minimum layout width fits. Stage 2 stays even if
        // it does not fit.
        if (lytSortbar->layout()->minimumSize().width() <= lytSortbar->width()) break;
    }
    lytSortbar->layout()->activate();
}

void TMainFrame::ApplyTopBarSettings()
{
    rtLoadMore->hide();
    // The trigger flips tag 0 to 1, so a saved collapsed bar starts collapsed.
    if (ProSettings()->View()->NAVBarCollapse()) actShowFilter->trigger();
    // Saved values other than 1 to 3 fall back to all classes.
    switch (ProSettings()->View()->ClassByIndex()) {
    case 1: SetFocusClassButton(btnMovieClass); break;
    case 2: SetFocusClassButton(btnTVClass); break;
    case 3: SetFocusClassButton(btnSeriesClass); break;
    default: SetFocusClassButton(btnAllClass); break;
    }
}

void TMainFrame::SwitchOfflineMode(bool Offline)
{
    QString title;
    if (Offline) {
        lytNAV->hide();
        lytMiddle->hide();
        UpdateTopBarHeight();
        title = TranslateText(QStringLiteral("Tarvex-点播端 (已进入离线模式)"));
        // Offline, an expanded bar (tag 0) animates down to the strip height and its tag stays 0.
        // Going online animates it back to FTopBarHeight.
        if (TagOf(rctnglTop) == 0) AnimateTopBar(false);
    } else {
        lytNAV->show();
        lytMiddle->show();
        UpdateTopBarHeight();
        title = TranslateText(QStringLiteral("Tarvex-点播端"));
        if (TagOf(rctnglTop) == 0) AnimateTopBar(true);
    }
    // The same title goes to the application name, the frame and the top-level window.
    QApplication::setApplicationName(title);
    SetTitle(title);
    if (QWidget* w = window()) w->setWindowTitle(title);
    // A wall that started offline has no navigation rows yet: going online loads them.
    const bool needNav = !Offline && NAVBar && NAVBar->Rows().isEmpty();
    RefreshList(needNav, !Offline);
}

// ---------------------------------------------------------------- pop-ups

void TMainFrame::PlacePopupHosts()
{
    if (!lytPwdEnter || !lytMainmenu) return;
    // Both pop-ups sit 6 pixels above the bottom edge of the logo strip.
    const int top = rctnglLogoTop->mapTo(this, QPoint(0, rctnglLogoTop->height())).y() - 6;
    const QPoint pwd = btnPwdClass->mapTo(this, QPoint(0, 0));
    // The passcode panel starts 10 pixels left of its button and is kept inside the frame's width.
    // The menu lines up with its button and is clamped only on the left.
    lytPwdEnter->move(qBound(0, pwd.x() - 10, qMax(0, width() - lytPwdEnter->width())), top);
    const QPoint menu = btnMainmenu->mapTo(this, QPoint(0, 0));
    lytMainmenu->move(qMax(0, menu.x()), top);
    if (lytPwdEnter->isVisible()) lytPwdEnter->raise();
    if (lytMainmenu->isVisible()) lytMainmenu->raise();
}

void TMainFrame::btnPwdClassClick()
{
    if (TagOf(btnPwdClass) == 0) {
        SetTag(btnPwdClass, 1);
        btnPwdClass->setChecked(true);
        // The panel is created once, when first needed. If it was moved to another parent, it is
        // brought back and its callback is set again.
        if (!PasswordEnterFrame) {
            PasswordEnterFrame = new TPasswordEnterFrame(lytPwdEnter);
            PasswordEnterFrame->OnPEAction = [this](QObject* s, TPEActionKind a) { OnMenuOrPasswordAction(s, a); };
        } else if (PasswordEnterFrame->parentWidget() != lytPwdEnter) {
            PasswordEnterFrame->setParent(lytPwdEnter);
            PasswordEnterFrame->OnPEAction = [this](QObject* s, TPEActionKind a) { OnMenuOrPasswordAction(s, a); };
        }
        PlacePopupHosts();
        lytPwdEnter->show();
        lytPwdEnter->raise();
        PasswordEnterFrame->move(0, 0);
        PasswordEnterFrame->Show(TFrameAniType::None);
        // The last accepted passcode is filled in again.
        PasswordEnterFrame->edtPassword->setText(FPrivatePwd);
        PasswordEnterFrame->edtPassword->setFocus(Qt::OtherFocusReason);
    } else {
        SetTag(btnPwdClass, 0);
        btnPwdClass->setChecked(false);
        if (PasswordEnterFrame) PasswordEnterFrame->Hide(TFrameAniType::None);
        lytPwdEnter->hide();
    }
}

void TMainFrame::ShowPasswordResult(int unlockedCount)
{
    if (!PasswordEnterFrame) return;
    PasswordEnterFrame->ShowUnlockResult(unlockedCount);
    // A successful unlock closes the panel through the toggle. A count of 0 leaves it open so the
    // result stays visible.
    if (unlockedCount > 0 && lytPwdEnter->isVisible() && TagOf(btnPwdClass) == 1) btnPwdClass->click();
}

void TMainFrame::btnMainmenuClick()
{
    if (TagOf(btnMainmenu) == 0) {
        SetTag(btnMainmenu, 1);
        btnMainmenu->setChecked(true);
        if (!MainmenuFrame) {
            MainmenuFrame = new TMainmenuFrame(lytMainmenu);
            MainmenuFrame->OnPEAction = [this](QObject* s, TPEActionKind a) { OnMenuOrPasswordAction(s, a); };
        } else if (MainmenuFrame->parentWidget() != lytMainmenu) {
            MainmenuFrame->setParent(lytMainmenu);
            MainmenuFrame->OnPEAction = [this](QObject* s, TPEActionKind a) { OnMenuOrPasswordAction(s, a); };
        }
        PlacePopupHosts();
        lytMainmenu->show();
        lytMainmenu->raise();
        MainmenuFrame->move(0, 0);
        MainmenuFrame->Show(TFrameAniType::None);
        // The offline button shows the current flag each time the menu opens.
        MainmenuFrame->UpdateWorkOfflineButton(OfflineMode.load());
        setFocus(Qt::OtherFocusReason);
    } else {
        SetTag(btnMainmenu, 0);
        btnMainmenu->setChecked(false);
        if (MainmenuFrame) MainmenuFrame->Hide(TFrameAniType::None);
        lytMainmenu->hide();
    }
}

void TMainFrame::OnMenuOrPasswordAction(QObject* Sender, TPEActionKind Action)
{
    // The sender tells the two pop-ups apart. The passcode panel's "done" keeps it open, and
    // ShowPasswordResult may close it later.
    if (PasswordEnterFrame && Sender == PasswordEnterFrame.data()) {
        switch (Action) {
        case peakClose:
            btnPwdClass->click();
            break;
        case peakClear:
            FPrivatePwd.clear();
            RefreshList(false);
            btnPwdClass->click();
            break;
        case peakDone:
            FPrivatePwd = PasswordEnterFrame->edtPassword->text();
            RefreshList(false);
            break;
        default:
            break;
        }
        return;
    }
    if (MainmenuFrame && Sender == MainmenuFrame.data()) {
        switch (Action) {
        case peakClose: {
            // Quit closes the main window the normal way, so its closing steps run
            // (AppClosing, the goodbye to the server). It runs once this handler is done.
            QPointer<QWidget> win(window());
            QMetaObject::invokeMethod(
                qApp, [win] { if (win) win->close(); }, Qt::QueuedConnection);
            break;
        }
        case peakSettings:
            actAppSettings->trigger();
            break;
        case peakWorkOffine:
            actWorkOffline->trigger();
            // actWorkOffline flips the flag first, and SwitchOfflineMode then applies the new
            // value.
            SwitchOfflineMode(OfflineMode.load());
            break;
        case peakDownloadTasks:
            actDownloadTasks->trigger();
            break;
        default:
            break;
        }
        // After every menu action the menu is closed, if it is still open.
        if (TagOf(btnMainmenu) == 1) btnMainmenu->click();
    }
}

void TMainFrame::actWorkOfflineExecute()
{
    // Only the flag flips here. The bars and the list follow in SwitchOfflineMode.
    OfflineMode = !OfflineMode.load();
}

void TMainFrame::actDownloadTasksExecute()
{
    if (WallPages()) WallPages()->ShowDownloadList(this);
}

void TMainFrame::actAppSettingsExecute()
{
    if (FSettingsView) return; // already open
    TAppSettingsFrame* v = TDialog::ShowView<TAppSettingsFrame>(this, nullptr, 0, 0, TDialogViewPosition::RightFill,
                                                                 true, TFrameAniType::RightSlideMenu, true, false);
    // FSettingsView is a QPointer, so it becomes null when the view goes away, which allows the
    // next open.
    FSettingsView = v;
    if (TDialog* d = v ? TDialog::GetDialog(v) : nullptr) {
        QPointer<TMainFrame> self(this);
        // The listener holds a QPointer, so a dismissal after the wall is gone does nothing.
        d->OnDismissListener = [self](TDialog* sender) {
            if (self) self->DoSettingsDismiss(sender);
        };
    }
}

void TMainFrame::DoSettingsDismiss(TDialog*)
{
    // Only changed HLS settings reload. They go through btnRefresh's full reset and connection
    // test.
    if (ProSettings()->HLS()->Changed()) btnRefresh->click();
}

void TMainFrame::rctnglLogoTopClick()
{
    if (TagOf(btnPwdClass) == 1) btnPwdClass->click();
    if (TagOf(btnMainmenu) == 1) btnMainmenu->click();
}

void TMainFrame::lstMovieListClick()
{
    rctnglLogoTopClick();
}

// ---------------------------------------------------------------- posters

void TMainFrame::imgPosterClick(const QString& PID, bool PlayButton)
{
    TMovieListBoxItemDataRec rec;
    // An unknown PID or file JSON that does not parse opens nothing.
    if (!FLoader->GetRecord(PID, rec)) return;
    bool ok = false;
    const QJsonObject file = Json::ParseObject(rec.FileJsonData, &ok);
    if (!ok) return;
    // Cleared first, so FItemView stays null if no page opens.
    FItemView = nullptr;
    const QString groupID = Json::Str(file, u"GroupID").trimmed();
    TFrameView* page = nullptr;
    if (!groupID.isEmpty()) {
        // A group's page; its play button only opens it.
        const TItemViewKind kind = rec.GroupKind == gkSeries ? TItemViewKind::Series : TItemViewKind::TVSeries;
        if (WallPages()) page = WallPages()->StartItemView(this, kind, rec);
    } else {
        if (WallPages()) page = WallPages()->StartItemView(this, TItemViewKind::Movie, rec);
        if (page && PlayButton) {
            WallPages()->PlayNow(page);
            // The click is reported only for a movie started from the play button, along with the
            // file's AID.
            ReportClicked(PID, Json::Str(file, u"AID"));
        }
    }
    if (!page) return;
    FItemView = page;
    lytSubClient->show();
    lytSubClient->raise();
    QPointer<TMainFrame> self(this);
    // The page's OnFree holds a QPointer to the wall, so it reports back only while the wall
    // exists.
    page->OnFree = [self](TFrameView* sender) {
        if (self) self->DoItemViewFree(sender);
    };
}

void TMainFrame::ReportClicked(const QString& pid, const QString& aid)
{
    FLoader->ReportClicked(pid, aid);
}

void TMainFrame::DoItemViewFree(TFrameView* Sender)
{
    TMovieListBoxItemDataRec data;
    // A record is replaced, and its row restyled, only when the page gives back data marked
    // Clicked.
    if (Sender && WallPages() && WallPages()->ItemViewData(Sender, data) && data.Clicked) {
        if (FLoader->ReplaceRecord(data)) FModel->ReapplyStyle(data.PID);
    }
    if (FItemView == Sender) FItemView = nullptr;
}

void TMainFrame::imgPosterMouseEnter(const QString& PID)
{
    // While the pointer is on the play button, entering the poster does not hover it again.
    if (FHotPoster_PalyBtn) return;
    SetItemHover(PID, true);
}

void TMainFrame::imgPosterMouseLeave(const QString& PID)
{
    SetItemHover(PID, false);
    // Leaving the poster also ends the play-button state, so the next enter hovers normally.
    FHotPoster_PalyBtn = false;
}

void TMainFrame::SetItemHover(const QString& pid, bool hot)
{
    const int row = FModel->RowOf(pid);
    TPosterRow* r = FModel->MutableRow(row);
    if (!r) return;
    // A hovered poster gets 10-pixel corners and a normal one gets 4-pixel corners.
    r->PosterRadius = hot ? 10 : 4;
    r->Hot = hot;
    FModel->RowChanged(row);
    // The play circle widens from 30 to 50 (and back) in 0.3 s.
    QPointer<QVariantAnimation> a = FPlayCircleAnims.value(pid);
    if (!a) {
        a = new QVariantAnimation(this);
        a->setDuration(300);
        FPlayCircleAnims.insert(pid, a);
        QPointer<TPosterModel> model(FModel);
        // The row is looked up by PID at every step, so the animation follows the poster if rows
        // move. It stops writing once the model is gone.
        connect(a, &QVariantAnimation::valueChanged, this, [pid, model](const QVariant& v) {
            if (!model) return;
            const int rr = model->RowOf(pid);
            if (TPosterRow* pr = model->MutableRow(rr)) {
                pr->PlayCircleWidth = v.toReal();
                model->RowChanged(rr);
            }
        });
        connect(a, &QVariantAnimation::finished, this, [this, pid, a] {
            // The animation is dropped only after shrinking back to 30. One that ended at 50 stays
            // cached for the PID.
            if (a && a->endValue().toReal() <= 30.0) {
                FPlayCircleAnims.remove(pid);
                a->deleteLater();
            }
        });
    }
    a->stop();
    // Starting from the row's current width lets a reversal continue. Example: a leave at width 40
    // runs from 40 to 30, and the animation is then removed.
    a->setStartValue(r->PlayCircleWidth);
    a->setEndValue(hot ? 50.0 : 30.0);
    a->start();
}

void TMainFrame::DoPlayButtonEnter(const QString& PID)
{
    // This flag makes imgPosterMouseEnter ignore enters until the poster is left.
    FHotPoster_PalyBtn = true;
    const int row = FModel->RowOf(PID);
    if (TPosterRow* r = FModel->MutableRow(row)) {
        r->PlayButtonHot = true; // circle fill 0x40E8E5E5
        FModel->RowChanged(row);
    }
}

void TMainFrame::DoPlayButtonLeave(const QString& PID)
{
    const int row = FModel->RowOf(PID);
    if (TPosterRow* r = FModel->MutableRow(row)) {
        r->PlayButtonHot = false; // circle fill 0x40000000
        FModel->RowChanged(row);
    }
}

QPoint TMainFrame::GetMousePos() const
{
    return QCursor::pos();
}

// ---------------------------------------------------------------- lock screen

void TMainFrame::OnLockSignal(QObject*, bool Lock)
{
    if (Lock) {
        // A repeated lock signal while a cover exists is ignored.
        if (FLockedFrame) return;
        // Close the pop-ups under it; the cover takes the whole window.
        rctnglLogoTopClick();
        // The cover spans the top-level window of this frame, and OnFree lets the wall forget it
        // when it goes.
        FLockedFrame = TLockedFrame::CoverWindow(this);
        if (FLockedFrame) {
            QPointer<TMainFrame> self(this);
            FLockedFrame->OnFree = [self](TFrameView* sender) {
                if (self) self->DoLockedFrameFree(sender);
            };
        }
    } else if (FLockedFrame) {
        TLockedFrame* f = FLockedFrame;
        // The pointer is cleared before Free, so DoLockedFrameFree finds no match and does
        // nothing.
        FLockedFrame = nullptr;
        // Freed from the event loop: this may run inside the cover's own click handler.
        f->Free();
    }
}

void TMainFrame::DoLockedFrameFree(TFrameView* Sender)
{
    // Covers a cover freed without OnLockSignal(false). The comparison leaves a newer cover in
    // place.
    if (FLockedFrame == Sender) FLockedFrame = nullptr;
}

