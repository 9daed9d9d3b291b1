#pragma once
// Where a download goes (a file-system layout the offline mode relies on), decided
// without widgets. R is the download folder with a trailing "/":
//   single movie (no group id)       R + PID + "/" + <video file name>, its subtitles and
//                                    its poster under the poster's server file name
//   episode of a TV series (kind 0)  R + GroupID + "/" + PID + "/" + <video>; the group
//                                    folder holds the series poster "poster.jpg"
//   movie of a series (kind 1)       the same, and the movie folder holds its own
//                                    "poster.jpg" too
// The ids and the file name come from the server: each must be one safe path segment (not
// empty, ".", ".." or holding a separator), otherwise the download is refused.
#include "uProType.h"

#include <QString>

struct TDownloadPlace {
    bool Ok = false;
    QString Error;       // why the download is refused (when not Ok)
    QString Root;        // R
    QString GroupFolder; // R + GroupID + "/"; empty for a single movie
    QString MovieFolder; // the movie's own folder, without a trailing "/"
    QString VideoFile;   // MovieFolder + "/" + the video's file name
};

// The download folder of the setting with a trailing "/".
QString DownloadRootOf(const QString& savePath);
TDownloadPlace DownloadPlaceOf(const TMovieRecord& rec, const QString& savePath);

// The server path of a series' own poster: the movie's poster path with its file name
// (first occurrence, any letter case) replaced by GroupID + "/poster.jpg".
QString SeriesPosterPath(const QString& posterURL, const QString& groupID);

// A media file's URL: the server's path joined to the media base as a path; empty when
// it would name another host, port or scheme.
QString MediaURL(const QString& base, const QString& serverPath);
