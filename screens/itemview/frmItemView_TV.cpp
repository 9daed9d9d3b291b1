#include "frmItemView_TV.h"

#include "uElidedLabel.h"
#include "uEpisodeDelegate.h"
#include "uMultiLang.h"

#include <QLabel>
#include <QListView>

#include <algorithm>

namespace {

const TItemViewGroupDesign::TNames kNames{"lyt3", "img11", 183, 32};

} // namespace

TItemView_TVFrame::TItemView_TVFrame(QWidget* parent) : TItemViewGroupFrame(parent, kNames)
{
    setObjectName(QStringLiteral("ItemView_TVFrame"));
    FDelegate = new TEpisodeDelegate(this);
    lstPlayList->setItemDelegate(FDelegate);
    SetListCells(Columns, TEpisodeDelegate::ButtonSize + 6);
    connect(lstPlayList, &QListView::clicked, this, [this](const QModelIndex& i) { btnTV_EPClick(i.row()); });
}

void TItemView_TVFrame::ListFilled()
{
    // The buttons of a group are as wide as its labels need (at least the design's 30),
    // and as many go to a row as fit, five at most.
    QStringList labels;
    for (const TGroupEntry& e : FList->Entries()) labels << e.Label;
    FDelegate->SetButtonWidth(TEpisodeDelegate::ButtonWidthFor(labels));
    const int cell = FDelegate->ButtonWidth() + CellGap;
    SetListCells(std::clamp(CellsRoom() / cell, 1, int(Columns)), TEpisodeDelegate::ButtonSize + 6);
}

void TItemView_TVFrame::SetData(const TMovieListBoxItemDataRec& AData)
{
    TItemViewGroupFrame::SetData(AData);
    ShowTitles();
}

void TItemView_TVFrame::ShowTitles()
{
    // Until the list is there the title names the group only; then it gives the pressed
    // episode's position (the first one's while none is pressed) and the count.
    if (!ListLoaded()) {
        SetTitles(TGroupItems::TVTitle(FData.GroupCaption));
        return;
    }
    const int n = FList->rowCount();
    txtPlaylistTitle->setText(TGroupItems::PlaylistTitle(true, n));
    SetTitles(TGroupItems::TVTitle(FData.GroupCaption, std::max(FocusIndex(), 0) + 1, n));
}

void TItemView_TVFrame::btnTV_EPClick(int row)
{
    const TGroupEntry* e = FList->Entry(row);
    if (!e || Closing()) return;
    const TGroupEntry episode = *e;
    CloseRunningMovie();
    FocusEntry(row);
    ShowTitles();
    ReportClick(row);
    PlayMovie(episode.AID, episode.FileName, episode.StoreSite, false);
}

TPickedRecordMaker TItemView_TVFrame::RecordMaker() const
{
    return [source = FData.SourceJson](const TVqCheckItem& item) {
        return TGroupItems::EpisodeRecord(source, item.TagString, item.Tag);
    };
}

QString TItemView_TVFrame::DownloadToast(const TPickedAdd& result) const
{
    return PickedAddText(result, false);
}
