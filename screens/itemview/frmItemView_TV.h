#pragma once
// The TV series page: the detail page with the group's episodes as numbered buttons in a
// play list beside the player (five to a row). The page never starts playback by itself:
// once the list is there the first button is pressed; a click on an episode closes what
// plays, reports the click to the server and plays that episode. Buttons are as wide as
// the group's labels need, so fewer go to a row for longer labels. The play action plays
// the pressed episode, and the offline mark and the delete link follow it. The download
// button offers the episodes in the episode picker.
#include "frmItemViewGroup.h"

class TEpisodeDelegate;

class TItemView_TVFrame : public TItemViewGroupFrame {
    Q_OBJECT
public:
    static constexpr int Columns = 5;
    // The room between two buttons of a row, at least.
    static constexpr int CellGap = 2;

    explicit TItemView_TVFrame(QWidget* parent = nullptr);

    void SetData(const TMovieListBoxItemDataRec& AData) override;
    // Starts the load of the episode list (SetData does it once).
    void LoadTVEPsData(const QString& groupID) { LoadGroup(groupID); }
    void ShowLoadPlayListGif(bool show) { ShowLoadingBox(show); }
    // A click on the episode button of a row.
    void btnTV_EPClick(int row);
    void DoCheckedEPs(QObject* Sender) { DoChecked(Sender); }

    TEpisodeDelegate* Delegate() const { return FDelegate; }

protected:
    void ShowTitles() override;
    void ListFilled() override;
    TPickedRecordMaker RecordMaker() const override;
    QString DownloadToast(const TPickedAdd& result) const override;

private:
    TEpisodeDelegate* FDelegate = nullptr;
};
