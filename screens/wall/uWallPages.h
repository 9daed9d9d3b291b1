#pragma once
// The pages the poster wall opens over itself: the detail pages of a movie, a TV series
// and a series, and the download page. They live in modules of their own; the
// application installs them at start-up (until then a poster click and the menu's
// download action open nothing, and the rest of the wall works as usual). Main thread.
#include "uProType.h"

#include <QChar>
#include <QtGlobal>

class TFrameView;
class TMainFrame;

// The kinds of detail page a poster opens.
enum class TItemViewKind { Movie, TVSeries, Series };

class IWallPages {
public:
    virtual ~IWallPages() = default;
    // Starts the page of a kind from the wall (TFrameView::StartFrame) and hands it the
    // record (SetData); returns the page or nullptr.
    virtual TFrameView* StartItemView(TMainFrame* wall, TItemViewKind kind, const TMovieListBoxItemDataRec& rec) = 0;
    // A single movie's play button: the page starts playback at once (its play action).
    virtual void PlayNow(TFrameView* page) = 0;
    // The record a page shows; false for a page that is not a detail page.
    virtual bool ItemViewData(TFrameView* page, TMovieListBoxItemDataRec& data) = 0;
    // The page's own key handler.
    virtual void ItemViewKeyDown(TFrameView* page, int& Key, QChar& KeyChar, Qt::KeyboardModifiers Shift) = 0;
    // Shows the download page again when it exists, else starts it from the wall.
    virtual TFrameView* ShowDownloadList(TMainFrame* wall) = 0;
};

// The installed pages (none: nullptr).
IWallPages* WallPages();
void SetWallPages(IWallPages* pages);
