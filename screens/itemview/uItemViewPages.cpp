/*
 * Implements the wall's page interface. It opens the frame class that matches the item kind and
 * fills it with the record, and it forwards play, data and key requests only to pages that are
 * TItemViewFrame. InstallItemViewPages registers a single static instance.
 */
#include "uItemViewPages.h"

#include "frmItemView.h"
#include "frmItemView_Series.h"
#include "frmItemView_TV.h"
#include "frmMain.h"

#include <QAction>

TFrameView* TItemViewPages::StartItemView(TMainFrame* wall, TItemViewKind kind, const TMovieListBoxItemDataRec& rec)
{
    TItemViewFrame* page = nullptr;
    switch (kind) {
    // All three kinds open with the default animation. A kind matched by no case leaves page null,
    // so nothing is filled and null is returned.
    case TItemViewKind::Movie: page = TFrameView::StartFrame<TItemViewFrame>(wall, TFrameAniType::DefaultAni); break;
    case TItemViewKind::TVSeries: page = TFrameView::StartFrame<TItemView_TVFrame>(wall, TFrameAniType::DefaultAni); break;
    case TItemViewKind::Series:
        page = TFrameView::StartFrame<TItemView_SeriesFrame>(wall, TFrameAniType::DefaultAni);
        break;
    }
    if (page) page->SetData(rec);
    return page;
}

void TItemViewPages::PlayNow(TFrameView* page)
{
    // Playing goes through the play button's action, so it takes the same path as a click.
    if (auto* p = qobject_cast<TItemViewFrame*>(page)) p->Pane()->actPlayBtn->trigger();
}

bool TItemViewPages::ItemViewData(TFrameView* page, TMovieListBoxItemDataRec& data)
{
    auto* p = qobject_cast<TItemViewFrame*>(page);
    if (!p) return false;
    data = p->Data();
    return true;
}

void TItemViewPages::ItemViewKeyDown(TFrameView* page, int& Key, QChar& KeyChar, Qt::KeyboardModifiers Shift)
{
    if (auto* p = qobject_cast<TItemViewFrame*>(page)) p->FrameKeyDown(Key, KeyChar, Shift);
}

TFrameView* TItemViewPages::ShowDownloadList(TMainFrame* wall)
{
    // Null when no download page opener has been set.
    return TItemViewFrame::OpenDownloadPage ? TItemViewFrame::OpenDownloadPage(wall) : nullptr;
}

void InstallItemViewPages()
{
    // A function-local static lives until exit, so the pointer handed to SetWallPages stays valid.
    static TItemViewPages pages;
    SetWallPages(&pages);
}
