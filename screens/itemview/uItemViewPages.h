#pragma once
// The detail pages as the poster wall opens them (its IWallPages): a movie's page, a TV
// series page and a series page; the download page through TItemViewFrame::OpenDownloadPage.
#include "uWallPages.h"

class TItemViewPages : public IWallPages {
public:
    TFrameView* StartItemView(TMainFrame* wall, TItemViewKind kind, const TMovieListBoxItemDataRec& rec) override;
    void PlayNow(TFrameView* page) override;
    bool ItemViewData(TFrameView* page, TMovieListBoxItemDataRec& data) override;
    void ItemViewKeyDown(TFrameView* page, int& Key, QChar& KeyChar, Qt::KeyboardModifiers Shift) override;
    TFrameView* ShowDownloadList(TMainFrame* wall) override;
};

// Installs the detail pages for the wall (start-up, once the application exists).
void InstallItemViewPages();
