#pragma once
// What the quit tests share: the client's services as the main routine starts them, the
// play button of a poster, the end of the main routine, and the step check of a run in a
// child process.
#include "../screens/FrameTestKit.h"
#include "../screens/PointerKit.h"
#include "frmDownloadList.h"
#include "frmMain.h"
#include "frmMainBody.h"
#include "uBackgroundDownload.h"
#include "uDownloadTaskLib.h"
#include "uItemViewPages.h"
#include "uMainThread.h"
#include "uPosterGeometry.h"
#include "uPosterListView.h"
#include "uPosterModel.h"
#include "uProType.h"
#include "uTaskPool.h"

#include <QCoreApplication>

#include <functional>
#include <iostream>

// In a run that ends its child process with a step number: returns step when cond fails.
#define QUIT_REQUIRE(cond, step)                                                                                      \
    do {                                                                                                              \
        if (!(cond)) {                                                                                                \
            std::cerr << "not reached: " #cond "\n";                                                                  \
            return step;                                                                                              \
        }                                                                                                             \
    } while (0)

namespace QuitKit {

// As the main routine: the download service, then the pages.
inline void StartServices()
{
    DownloadTaskLibStartup();
    BackgroundDownloadStartup();
    InstallItemViewPages();
    InstallDownloadPage();
}

// A press on the play button of the poster of pid, which the wall shows.
inline void ClickPosterPlay(QWidget* window, const QString& pid)
{
    TPosterListView* list = MainFrame->lstMovieList;
    const QModelIndex idx = MainFrame->PosterModel()->index(MainFrame->PosterModel()->RowOf(pid), 0);
    list->scrollTo(idx);
    Kit::Settle();
    const TPosterItemRects r = PosterItemRects(QRectF(list->visualRect(idx)), PosterLandscape.load());
    ScreensTest::ClickInWindow(list, list->viewport()->mapTo(window, r.PlayCircle.center().toPoint()));
}

// What the main routine does once the event loop has ended: the window with everything
// on it, then the data module (freeData), the download bridge and the download manager.
// True when the task pool is idle afterwards.
inline bool EndAsTheMainRoutine(QWidget* window, const std::function<void()>& freeData)
{
    delete window;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MainThread::ServeQueued();
    freeData();
    BackgroundDownloadShutdown();
    DownloadTaskLibShutdown();
    return TaskPool::WaitIdle(3000);
}

} // namespace QuitKit
