#pragma once
// The series page: the detail page with the series' movies as a column of posters
// beside the player, each with its year, a red dot while it is not watched and a play
// button. A click on a poster shows that movie's details on the page; a click on its
// play button also closes what plays, reports the click to the server and plays it. The
// play action plays the entry the page shows, and the offline mark and the delete link
// follow it. The download button offers the movies in the episode picker.
//
// The posters are fetched in a task of the page after the list is shown, each into the
// folder of the movie's own id inside the images folder (offline: the "poster.jpg" beside
// the downloaded file), and shown as they arrive.
#include "frmItemViewGroup.h"

class THttpCancel;
class TSeriesEntryDelegate;

class TItemView_SeriesFrame : public TItemViewGroupFrame {
    Q_OBJECT
public:
    explicit TItemView_SeriesFrame(QWidget* parent = nullptr);

    // Starts the load of the play list (SetData does it once).
    void LoadSeriesData(const QString& groupID) { LoadGroup(groupID); }
    // Shows the movie of a row on the page.
    void SelectSeriesItem(int row);
    void rtPosterClick(int row) { SelectSeriesItem(row); }
    // Selects the row and plays it.
    void btnPlayMinBtnClick(int row);
    void DoCheckedSeriesItems(QObject* Sender) { DoChecked(Sender); }

    TSeriesEntryDelegate* Delegate() const { return FDelegate; }
    // Posters applied so far (tests wait on them).
    int PostersDone() const { return FPostersDone; }

protected:
    void ListFilled() override;
    void ShowTitles() override;
    TPickedRecordMaker RecordMaker() const override;
    QString DownloadToast(const TPickedAdd& result) const override;
    void StopGroupTasks() override;

private:
    void FetchPosters();

    TSeriesEntryDelegate* FDelegate = nullptr;
    std::shared_ptr<THttpCancel> FPosterCancel;
    int FPostersDone = 0;
};
