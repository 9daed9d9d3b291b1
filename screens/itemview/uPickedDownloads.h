#pragma once
// Episodes of a TV series (or movies of a series) picked in the episode picker, put on
// the download list in one go, free of widgets (it runs in a task of the group page).
//
// A pick whose download waits, runs or is being started in this run is left exactly as it
// is; one that is listed already but failed, was stopped or was never started in this run
// keeps its row and is started again when the download page opens (a failed one no longer
// waits for its start button, and the reason kept for it goes); a finished download
// whose file is present changes nothing; everything else gets a new row. The rows are
// written in one transaction of the offline store.
#include "uProType.h"
#include "uVqCheckBoxModel.h"

#include <QString>

#include <functional>
#include <vector>

class TSQLiteDBManager;

// The record a picked tile is stored as.
using TPickedRecordMaker = std::function<TMovieRecord(const TVqCheckItem& item)>;

struct TPickedAdd {
    int Added = 0;      // new on the download list
    int Restarted = 0;  // listed already, not queued: started again
    int Queued = 0;     // waiting, downloading or being started: left alone
    int Downloaded = 0; // finished downloads: nothing to do
    bool Stopped = false; // the program began closing first: nothing was stored
    QString Error;        // why nothing could be stored

    // Whether the download page has something to start.
    bool ForDownloadPage() const { return Added + Restarted > 0; }
};

// Builds a record for every picked tile (tiles without a file id, and repeats, are left
// out) and stores them. stop is asked between records; when it answers true nothing is
// stored. Any thread.
TPickedAdd AddPickedDownloads(TSQLiteDBManager* store, const std::vector<TVqCheckItem>& items,
                              const TPickedRecordMaker& makeRecord, const std::function<bool()>& stop);

// Stores records for download as the picks are stored (repeats left out); the detail
// page's own movie goes this way too. Any thread.
TPickedAdd AddDownloads(TSQLiteDBManager* store, const std::vector<TMovieRecord>& records,
                        const std::function<bool()>& stop = {});

// What the toast says about the picks, in the user's language (series: movies of a
// series, else episodes), naming only the counts that are not zero; empty when there is
// nothing to say (nothing picked, or only finished downloads).
QString PickedAddText(const TPickedAdd& result, bool series);
