#pragma once
// The loading side of the poster wall, without widgets: the list refresh (navigation bar,
// list request, first page), the page loads of "load more" and the next server pages,
// the records of the posters on the wall, the fill of each poster from its record (its
// picture fetched and decoded in a few workers), the click report and the first show's
// connection test.
//
// Threads: the loader's work runs in pool tasks whose handles it keeps. A task gets what
// it needs as values when it starts (the request, the data module); it reaches the screen
// only through steps on the main thread that look first whether the screen is still
// attached and the list generation unchanged. Shutdown detaches the screen, cancels every
// task and the requests they wait on, and waits for them (serving main-thread steps), so
// nothing of the loader runs once it returns. The data module must outlive the loader.
#include "uProType.h"
#include "uWallLoaderView.h"

#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class TPosterWorkers;
class TRESTAPIDataModule;

class TWallLoader {
public:
    TWallLoader();
    ~TWallLoader(); // Shutdown
    TWallLoader(const TWallLoader&) = delete;
    TWallLoader& operator=(const TWallLoader&) = delete;

    // The screen the loader reports to (main thread).
    void Attach(IWallLoaderView* view);
    // How the refresh task rebuilds the navigation bar from the server's text: called in
    // the task, it returns when the bar is rebuilt. Set before the first refresh.
    void SetNavigationRebuilder(std::function<void(const QString& navText)> rebuild);
    // Detaches the screen, cancels every task and waits for them (main thread).
    void Shutdown();

    // ---- loading (main thread)
    // Starts a list refresh (Reset also rebuilds the navigation bar and forgets the
    // series counts). The request is read from the screen now, or, on a reset, after the
    // navigation bar was rebuilt. A refresh asked for while one runs cancels that one
    // (its requests are cancelled, it reports nothing) and runs next: the wall always
    // ends on the latest choice.
    // Online, the connection is tested first (in the task) when TestFirst is set or the
    // data module is not connected; a failed test ends the refresh with the list error.
    void RefreshList(bool Reset, bool TestFirst = false);
    // "Load more": the next part of the reply buffer, fetching the next server page when
    // the server may have more. Busy while a load runs; NothingMore when everything is
    // listed.
    enum class TLoadMore { Busy, Started, NothingMore };
    TLoadMore LoadMore(int count);
    // True when the load-more bar is worth offering with this many posters listed.
    bool MoreToShow(int rowsListed) const;
    // The item of a poster was painted before it was filled: fill it from its record
    // (fetching its poster first) at this size. Asked for before its record came, the
    // fill starts when the record comes. Clearing the list stops the poster fetches of
    // the old list.
    void ApplyStyle(const QString& pid, double aspect, const QSize& paintSize);
    // Reports a played movie to the server; the poster loses its red dot when the server
    // took it and the list is still the same.
    void ReportClicked(const QString& pid, const QString& aid);
    // Tests the connection in a task; done(connected) follows on the main thread while
    // the screen is attached.
    void TestConnection(const QString& server, const QString& port, std::function<void(bool)> done);

    // ---- records (any thread)
    bool GetRecord(const QString& pid, TMovieListBoxItemDataRec& rec) const;
    bool IsSeries(const QString& pid) const;
    // A detail page hands back its record: it replaces the record of the same PID when
    // that is still on the wall (the on-screen reference kept). True when replaced.
    bool ReplaceRecord(TMovieListBoxItemDataRec rec);

    // ---- state
    int ListGen() const;
    int MovieListRecNo() const;
    void ResetMovieListRecNo();
    bool Loading() const;       // a page load runs
    bool AllowLoadMore() const; // no page load runs and the last load ended well
    bool Refreshing() const;    // a list refresh runs
    bool FetchingNext() const;  // a next-page request runs
    bool ServerExhausted() const;
    int RefreshesDone() const;  // refreshes run to their end (tests and benchmarks)
    // While set, list resizes are ignored (navigation rebuild, top-bar animation).
    bool ResizeLocked() const;
    void SetResizeLocked(bool locked);
    // Every task of the loader has ended and no poster job waits.
    bool Idle() const;
    TPosterWorkers* PosterWorkers() const;

    struct TState;

private:
    std::shared_ptr<TState> S;
};
