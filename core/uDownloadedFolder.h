#pragma once
// The folder of a downloaded movie and whether its files may be deleted.
//
// A movie's own folder is the folder of its recorded video file (DownloadedData.FileName;
// for a movie never started, its folder in the current download folder), named for its
// PID, inside a folder named for its GroupID when it belongs to a group. It is deleted
// wherever the download folder was when the movie was downloaded, but only when it is a
// real folder (neither it nor its group folder a link) that holds nothing but files a
// download puts there: the video, subtitle files, the posters, and the temporary files
// of those being written. Anything else (a sub-folder, a link, another file, a path with
// "..") is refused with the reason, and nothing is deleted.
//
// A group's folder that no movie of the group uses any more (it holds nothing but the
// group's poster) goes with the last of them; the download folder itself never does.
#include "uProType.h"

#include <QString>

struct TDownloadedFolderCheck {
    bool Ok = false;  // nothing stops the deletion (also when nothing is on disk)
    bool Own = false; // the folder is the movie's own, though it may hold other things
    QString Folder;      // the movie's own folder; empty when none of it is on disk or it is not its own
    QString GroupFolder; // the folder of its group that holds it (or held it); empty for none
    QString Reason;      // why its files cannot be deleted, in the user's language
};

TDownloadedFolderCheck CheckDownloadedMovieFolder(const TMovieRecord& Rec);

// Deletes the movie's own folder after the check, then its group folder once that holds
// nothing but the group's poster. The check's result; Ok false with the reason when the
// check refused or the deletion failed (the reason is logged).
TDownloadedFolderCheck DeleteDownloadedMovieFolder(const TMovieRecord& Rec);

// A download that starts again in another folder (the user chose a new download folder)
// leaves nothing of its earlier copy behind: the movie's own folder at the recorded place
// goes as DeleteDownloadedMovieFolder deletes it, or, when that folder holds other things
// too, only the recorded video (a partial file) does. Nothing happens when the earlier
// copy lies in newFolder itself.
void RemoveEarlierDownload(const TMovieRecord& Rec, const QString& newFolder);
