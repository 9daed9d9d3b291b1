#pragma once
// What the TV series page and the series page add to the detail page: the play-list
// column beside the player, the group's list loaded in a task the page owns, the entry
// the page focuses (what the play action, the offline mark and the delete link work on),
// the report of a click to the server, and the download of entries picked in the episode
// picker.
//
// Threads and lifetime: the list load, the click reports (and the series page's poster
// fetches) run in tasks of the page; their results reach the page in main-thread steps
// that do nothing once the page is closing or has started another load. When the page
// goes, it interrupts the requests those tasks wait on, then the detail page closes its
// player and waits for every task. Nothing here sends a request on the main thread, and
// picked entries are stored in a task too.
#include "frmItemView.h"
#include "frmItemViewGroupDesign.h"
#include "uGroupListModel.h"
#include "uPickedDownloads.h"
#include "uVqCheckBoxModel.h"

#include <atomic>
#include <memory>

class TGroupLoad;
class TVqCheckBoxFrame;

class TItemViewGroupFrame : public TItemViewFrame, public TItemViewGroupDesign {
    Q_OBJECT
public:
    ~TItemViewGroupFrame() override;

    // The detail page's filling, then the group's list is loaded (the record's group
    // caption is the group's id in the request).
    void SetData(const TMovieListBoxItemDataRec& AData) override;

    // The download button: the episode picker over the page with the group's items.
    void btnDownloadClick() override;
    // The picker's OK: the picked entries go on the download list, in a task of the page
    // (the page's loading layer shows meanwhile); then the download page opens when there
    // is something to start, and a toast says what became of the picks.
    void DoChecked(QObject* Sender);
    // Shows or hides the loading box (brought to the front when shown).
    void ShowLoadingBox(bool show);

    QString GroupCaption() const { return FGroupCaption; }
    QString GroupItemsJson() const { return FGroupItemsJsonData; }
    TGroupListModel* List() const { return FList; }
    // The row the page focuses (-1 before the list is there).
    int FocusIndex() const { return FFocusIndex; }
    // The last step of the page's load has run (also after a failure).
    bool ListLoaded() const { return FListLoaded; }
    // Loads whose last step has run, and click reports that have ended (tests wait on them).
    int LoadsDone() const { return FLoadsDone; }
    int ClickReportsDone() const { return FClickReportsDone; }
    // Picks whose storing has ended (tests wait on them), and whether one is being stored.
    int PicksDone() const { return FPicksDone; }
    bool AddingPicks() const { return FAddingPicks; }

protected:
    TItemViewGroupFrame(QWidget* parent, const TNames& names);

    void DoFree() override;
    TPlayTarget PlayTarget() const override;
    void PlacePlayList(bool fullScreen) override;
    QRect PaneRect() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The list has arrived (main thread; the rows are in the model).
    virtual void ListFilled() {}
    // The last step of a load, also after a failure.
    virtual void LoadEnded() { ShowTitles(); }
    // Makes the texts the page builds in code (its title, the full-screen title and the
    // play list's heading) from what it shows, in the active language; again after every
    // language switch.
    virtual void ShowTitles() = 0;
    // The page's title and the full-screen title.
    void SetTitles(const QString& title);
    // A click report was accepted: the row's red mark goes (the model is changed already).
    virtual void ClickAccepted(int row) {}
    // How a picked tile is stored (a maker that needs nothing of the page), and the toast
    // that tells what became of the picks.
    virtual TPickedRecordMaker RecordMaker() const = 0;
    virtual QString DownloadToast(const TPickedAdd& result) const = 0;

    // Focuses a row: what the play action plays, the id the delete link works on, and the
    // offline mark of that entry.
    void FocusEntry(int row);
    // Reports a click on a row to the server in a task; an accepted report marks the row
    // watched.
    void ReportClick(int row);
    // Closes what plays (main thread), before another entry is requested.
    void CloseRunningMovie();
    // Serial of the current load: a step of an older load does nothing.
    int LoadSerial() const { return FLoadSerial; }
    bool Stopping() const { return FStopping; }
    // Interrupts the requests of the page's tasks and waits until none waits on the
    // network any more (serving main-thread steps meanwhile).
    virtual void StopGroupTasks();

    TGroupListModel* FList = nullptr;

    // Loads the group's list in a task of the page (once per SetData).
    void LoadGroup(const QString& groupID);

private:
    void ApplyLoad(int serial, bool ok, const QString& itemsJson, std::vector<TGroupEntry> entries);
    void PicksAdded(const TPickedAdd& result, quint64 generation);

    QString FGroupCaption;
    QString FGroupItemsJsonData;
    int FFocusIndex = -1;
    bool FListLoaded = false;
    int FLoadSerial = 0;
    int FLoadsDone = 0;
    int FClickReportsDone = 0;
    int FPicksDone = 0;
    bool FAddingPicks = false;
    bool FPlayButtonAside = false; // the big play button was hidden for the loading layer
    bool FStopping = false;
    std::shared_ptr<TGroupLoad> FLoad;
    std::shared_ptr<std::atomic<int>> FClicksInFlight = std::make_shared<std::atomic<int>>(0);
};
