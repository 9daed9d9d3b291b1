#include "frmItemViewGroup.h"

#include "AVPlayer.h"
#include "dbRESTAPI.h"
#include "frmVqCheckBox.h"
#include "uControls.h"
#include "uElidedLabel.h"
#include "uGroupLoad.h"
#include "uMainThread.h"
#include "uMultiLang.h"
#include "uQLog.h"
#include "uProType.h"
#include "uSQLiteManager.h"

#include <QEvent>
#include <QLabel>
#include <QListView>
#include <QToolButton>

TItemViewGroupFrame::TItemViewGroupFrame(QWidget* parent, const TNames& names) : TItemViewFrame(parent)
{
    SetupPlayList(rtMain, names);
    FList = new TGroupListModel(this);
    lstPlayList->setModel(FList);
    rtMain->installEventFilter(this);
    LayoutPlayList(rtMain->width(), rtMain->height());
    rtView->setGeometry(PaneRect());
    // The titles built in code follow a language switch (the design's texts are
    // translated with the page's tree).
    AddLangChangedEvent(this, [this] { ShowTitles(); });
}

TItemViewGroupFrame::~TItemViewGroupFrame()
{
    StopGroupTasks();
    // The one picker of the process goes with the group page.
    if (TVqCheckBoxFrame* picker = VqCheckBoxFrame.data()) {
        VqCheckBoxFrame = nullptr;
        delete picker;
    }
}

void TItemViewGroupFrame::DoFree()
{
    StopGroupTasks();
    TItemViewFrame::DoFree();
}

void TItemViewGroupFrame::StopGroupTasks()
{
    if (FStopping) return;
    FStopping = true;
    TRESTAPIDataModule* dm = RESTAPIDataModule;
    const std::shared_ptr<TGroupLoad> load = FLoad;
    const auto clicks = FClicksInFlight;
    // A request may be waiting behind another one's section: interrupt again until none
    // of the page's tasks waits on the network.
    WaitOnMain(
        [&] {
            bool busy = false;
            if (load && load->Running()) {
                load->Cancel();
                busy = true;
            }
            if (clicks->load() > 0) {
                if (dm) dm->RReqMovieClicked->Cancel();
                busy = true;
            }
            return !busy;
        },
        10000);
}

// ---------------------------------------------------------------- the list

void TItemViewGroupFrame::SetData(const TMovieListBoxItemDataRec& AData)
{
    TItemViewFrame::SetData(AData);
    FGroupCaption = AData.GroupCaption;
    LoadGroup(FGroupCaption);
}

void TItemViewGroupFrame::LoadGroup(const QString& groupID)
{
    const int serial = ++FLoadSerial;
    if (FLoad) FLoad->Cancel();
    auto load = std::make_shared<TGroupLoad>(RESTAPIDataModule, groupID, OfflineMode.load());
    FLoad = load;
    ShowLoadingBox(true);
    FList->Clear();
    FFocusIndex = -1;
    FListLoaded = false;
    QPointer<TItemViewFrame> self(this);
    StartTask([self, load, serial] {
        PostLog(llMessage, QStringLiteral("正在刷新影片列表..."));
        TGroupLoadResult r = load->Run();
        if (!r.Ok) PostLog(llWarning, QStringLiteral("剧集列表加载失败：") + r.Error);
        OnPage(self, [serial, r](TItemViewFrame* p) {
            auto* g = static_cast<TItemViewGroupFrame*>(p);
            if (!g->FStopping) g->ApplyLoad(serial, r.Ok, r.ItemsJson, r.Entries);
        });
    });
}

void TItemViewGroupFrame::ApplyLoad(int serial, bool ok, const QString& itemsJson, std::vector<TGroupEntry> entries)
{
    // Only the page's latest load of the group it shows.
    if (serial != FLoadSerial) return;
    FGroupItemsJsonData = ok ? itemsJson : QString();
    if (ok) {
        FList->SetEntries(std::move(entries));
        if (FList->rowCount() > 0) FocusEntry(0);
        ListFilled();
    }
    FListLoaded = true;
    LoadEnded();
    ShowLoadingBox(false);
    ++FLoadsDone;
}

void TItemViewGroupFrame::SetTitles(const QString& title)
{
    txtTitle->setText(title);
    rtView->txtFSMovieTitle->setText(title);
}

void TItemViewGroupFrame::ShowLoadingBox(bool show)
{
    if (show) rtLoading->raise();
    rtLoading->setVisible(show);
}

void TItemViewGroupFrame::FocusEntry(int row)
{
    const TGroupEntry* e = FList->Entry(row);
    if (!e) return;
    FFocusIndex = row;
    FList->SetPressed(row);
    FFocusPID = e->AID;
    ShowOfflineMark(HasLocalCopy(e->AID, e->Rec.OfflineData.DownloadedFileName));
}

TPlayTarget TItemViewGroupFrame::PlayTarget() const
{
    const TGroupEntry* e = FList ? FList->Entry(FFocusIndex) : nullptr;
    if (!e) return {};
    return {e->AID, e->FileName, e->StoreSite};
}

void TItemViewGroupFrame::ReportClick(int row)
{
    const TGroupEntry* e = FList->Entry(row);
    TRESTAPIDataModule* dm = RESTAPIDataModule;
    // Offline the server is never asked (and the mark stays).
    if (!e || !dm || OfflineMode.load() || Closing() || FStopping) return;
    const QString aid = e->AID;
    const int serial = FLoadSerial;
    const auto inFlight = FClicksInFlight;
    QPointer<TItemViewFrame> self(this);
    ++*inFlight;
    StartTask([self, dm, aid, serial, inFlight] {
        bool accepted = false;
        try {
            accepted = dm->MovieClicked(aid);
        } catch (const std::exception& ex) {
            PostLogFmt(llError, "ClickedMovie: %s", ex.what());
        }
        --*inFlight;
        OnPage(self, [serial, aid, accepted](TItemViewFrame* p) {
            auto* g = static_cast<TItemViewGroupFrame*>(p);
            if (g->FStopping) return;
            ++g->FClickReportsDone;
            // The mark goes only when the server took the click, on the list it was for.
            if (!accepted || serial != g->FLoadSerial) return;
            const int r = g->FList->RowOf(aid);
            if (r < 0) return;
            g->FList->SetClicked(r, true);
            g->ClickAccepted(r);
        });
    });
}

void TItemViewGroupFrame::CloseRunningMovie()
{
    if (avplyr1 && avplyr1->State() != TAVPlayerState::Idle) {
        if (avplyr1->Playing()) avplyr1->Pause();
        avplyr1->CloseMovie();
    }
    rtView->MovieClosed();
}

// ---------------------------------------------------------------- download

void TItemViewGroupFrame::btnDownloadClick()
{
    // One pick at a time: the next opens once the last one is stored.
    if (FAddingPicks) return;
    // The tiles come from the entries the load read (sharing their texts): a group of
    // thousands is not read again on the main thread.
    std::vector<TVqElement> elements;
    elements.reserve(FList->Entries().size());
    for (const TGroupEntry& e : FList->Entries()) elements.push_back({e.Position, e.AID, e.ItemJson});
    QPointer<TItemViewGroupFrame> self(this);
    OpenEpisodePicker(
        this, rctnglClient, FGroupItemsJsonData, elements,
        [self](QObject* sender) {
            if (self) self->DoChecked(sender);
        },
        [self](const QString& message) {
            if (self) self->ReportDownloadError(message);
        });
}

void TItemViewGroupFrame::DoChecked(QObject* Sender)
{
    auto* picker = qobject_cast<TVqCheckBoxFrame*>(Sender);
    if (!picker || FAddingPicks || Closing() || FStopping) return;
    std::vector<TVqCheckItem> items = picker->CheckedItems();
    if (items.empty()) return;
    TSQLiteDBManager* store = RESTAPIDataModule ? RESTAPIDataModule->SQLiteDBManager() : nullptr;
    if (!store) {
        ReportDownloadError(QStringLiteral("no offline store"));
        return;
    }
    FAddingPicks = true;
    const quint64 generation = Generation();
    // The loading layer takes the big play button's place meanwhile.
    FPlayButtonAside = rtView->btnPlayMaxBtn->isVisible();
    rtView->btnPlayMaxBtn->hide();
    ShowLoading(true);
    QPointer<TItemViewFrame> self(this);
    // A page that is closed meanwhile still stores what the user confirmed (it waits for
    // this task); only the program's closing stops it, and then nothing is stored.
    StartTask([self, store, items = std::move(items), make = RecordMaker(), generation] {
        const TPickedAdd result = AddPickedDownloads(store, items, make, [] { return AppClosing.load(); });
        if (result.Stopped) PostLog(llMessage, QStringLiteral("程序正在退出，所选的剧集未加入下载列表"));
        OnPage(
            self,
            [result, generation](TItemViewFrame* p) {
                static_cast<TItemViewGroupFrame*>(p)->PicksAdded(result, generation);
            },
            false);
    });
}

void TItemViewGroupFrame::PicksAdded(const TPickedAdd& result, quint64 generation)
{
    FAddingPicks = false;
    ++FPicksDone;
    // A playback asked for meanwhile has the loading layer now and hides it itself.
    if (Generation() == generation) {
        ShowLoading(false);
        if (FPlayButtonAside) rtView->btnPlayMaxBtn->show();
    }
    FPlayButtonAside = false;
    if (FStopping || result.Stopped) return;
    if (!result.Error.isEmpty()) {
        ReportDownloadError(result.Error);
        return;
    }
    if (result.ForDownloadPage()) ShowDownloadPage();
    const QString text = DownloadToast(result);
    if (!text.isEmpty()) Toast(text);
}

// ---------------------------------------------------------------- geometry

void TItemViewGroupFrame::PlacePlayList(bool fullScreen)
{
    lytPlayList->setVisible(!fullScreen);
}

QRect TItemViewGroupFrame::PaneRect() const
{
    QRect r = rtMain->rect();
    r.setWidth(std::max(0, r.width() - ColumnWidth()));
    return r;
}

bool TItemViewGroupFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == rtMain && event->type() == QEvent::Resize) LayoutPlayList(rtMain->width(), rtMain->height());
    return TItemViewFrame::eventFilter(watched, event);
}
