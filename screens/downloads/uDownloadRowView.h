#pragma once
// What one row of the download page shows, made from a download record without widgets:
// its texts in the active language, the progress ring's picture text and the states of
// its three buttons. Also the filters' rule and counts.
#include "uDownloadTaskLib.h"
#include "uProType.h"

#include <QString>


// Indexes of the main window's icon list that the rows' buttons take.
enum TDownloadRowIcon {
    riTrash = 2,
    riPause = 3,
    riPlay = 4,
    riClock = 5,
    riAlert = 6,
    riCheck = 7,
    riFolder = 8,
    riActivity = 9,
};

struct TDownloadRowView {
    QString PID;
    QString Title;          // title with " (year)", or the file name when there is no title
    QString FileName;       // the video's file name; empty when the title shows it already
    QString TotalSize;      // size of the file: its real size once known, else the library's
    QString DownloadedSize; // bytes downloaded so far
    QString Kind;           // "电影", "系列" or "剧集", translated
    QString SE;             // episode caption; "-" for the other kinds
    double Progress = 0;    // percent, 0 to 100
    QString ProgressText;   // "12.3%", "100%" once completed
    QString Speed;
    QString TimeRemaining;
    qint32 Status = dsCreate;
    int StartIcon = riPlay;
    bool StartEnabled = true; // every state but "working"
    bool OpenDirEnabled = true; // open folder: not while downloading or working
    bool DeleteEnabled = true;  // delete: not while waiting, downloading or working (a queued
                                // download is stopped first, as a running one is)
    QString Reason;             // why a failed download failed, in the user's language
    // The buttons' tool tips, in the user's language (the start button's names what a
    // click does, with the reason of a failure).
    QString StartTip, OpenDirTip, DeleteTip;
};

TDownloadRowView MakeDownloadRowView(const TMovieRecord& rec);

// The start button's icon for a state.
int StartIconOf(qint32 status);
// "%.1f%%" with "." whatever the locale; "100%" for a completed record.
QString ProgressPercentText(double progress, qint32 status);
// The completed arc's length on the ring of radius 45 (progress x 282.74 / 100), with two
// decimals and "." whatever the locale.
QString ProgressLengthText(double progress);
// The ring's SVG text: the template with every "%PROGRESS_LENGTH%" replaced.
QString ProgressSvgText(const QString& templateText, double progress);

// The filters: 0 all, 1 downloading, 2 waiting, 3 completed.
bool FilterShows(int filter, qint32 status);
struct TDownloadFilterCounts {
    int All = 0, Downloading = 0, Waiting = 0, Completed = 0;
    // Counts delta rows (1 or -1) in that state.
    void Add(qint32 status, int delta);
    bool operator==(const TDownloadFilterCounts&) const = default;
};
