#pragma once
// The work of starting one download, run in a pool task of the download page and free of
// widgets: it decides whether the manager needs a new task for the record, builds the
// movie's folder, asks the server for the file's URL (one start at a time), fetches the
// subtitles and posters, records the local paths in the offline store, and hands the URL
// to the download manager.
//
// It changes the record in DownloadTasks field by field, and only while the record is
// still the one it began with (its cancel flag, TDownloadTaskToken, is not set): a record
// deleted meanwhile is never written back and never starts a download. When the page that
// started it goes away first (Abandon), or the program closes, the record returns to the
// state it had before.
#include "uDownloadTaskLib.h"
#include "uHttpClient.h"
#include "uProType.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

class TRESTAPIDataModule;

// The order in which the starts of a page hand their downloads to the manager. Each start
// takes a turn when it is launched; it prepares (URL, subtitles, posters) side by side
// with the others, but hands its task over only when every earlier start has handed its
// own or ended. So the downloads queue, and take the free slots, in the order they were
// started, however long each preparation took (a download far along is not overtaken by
// an empty one that happened to be ready first). Any thread.
class TStartTurns {
public:
    qint64 Take();
    // Waits until every earlier turn is done, or until giveUp() answers true (it is asked
    // every few milliseconds); true when it is this turn's go.
    bool Wait(qint64 turn, const std::function<bool()>& giveUp);
    // The turn is over: its task was handed over, or the start ended without one.
    void Done(qint64 turn);

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    qint64 FNext = 0;  // the next turn to hand out
    qint64 FFirst = 0; // the earliest turn not yet done
    std::set<qint64> FDoneLater; // turns done while an earlier one was not
};

enum class TStartOutcome {
    Queued,        // a new download task was handed to the manager
    AlreadyActive, // the record's task waits or downloads; a start by the user stops it
    Ignored,       // the same, for an automatic start: nothing to do
    NoVideoURL,    // the server named no file
    Refused,       // an id or the file name cannot be used as a local name
    NotBuilt,      // the manager could not build the task (it has reported why)
    Abandoned,     // the page went away first; the record is as it was before
    Deleted,       // the record was deleted meanwhile
    Failed,        // anything else; the record is in the error state with the message
};

struct TDownloadStartJob {
    TMovieRecord Record;              // the record as the page started it
    qint32 PreviousStatus = dsCreate; // its state before "working"
    bool AutoMode = false;            // asked for on the record's own start button
    QString SavePath;                 // the download folder for a new task
    TDownloadTaskToken Token;         // the record's cancel flag
    TRESTAPIDataModule* DataModule = nullptr;
    TDownloadManager* Manager = nullptr;
    std::shared_ptr<std::mutex> URLLock;        // one start at a time asks for a file URL
    // Cancelled when the start is no longer wanted (the page goes away, the user stops or
    // deletes the record): it stops the fetch in flight (subtitles, posters) at once.
    THttpCancelPtr Abandon;
    std::shared_ptr<TStartTurns> Turns;         // the page's order of hand-overs (none: no order)
    qint64 Turn = -1;                           // this start's turn in it
};

struct TDownloadStartResult {
    TStartOutcome Outcome = TStartOutcome::Failed;
    QString Message; // for the user (already translated where the text has a translation)
    qint32 TaskID = 0;
};

TDownloadStartResult RunDownloadStart(const TDownloadStartJob& job);
