#pragma once
// Why something failed, as the user is told: one reading of the failures the client meets
// (the server API's, the HTTP layer's, the file system's, the player's) and one reason in
// the user's language for each kind, from the translation tables. The technical
// description (libcurl's, FFmpeg's, the system's English words) is for the log only.
//
//     const QString shown = prefix + UserReason(error);   // the toast
//     PostLog(llError, prefix + error);                    // the log
#include <QString>

enum class TFailureKind {
    Other,          // nothing more the user can be told
    Cancelled,      // cancelled, or the client is closing
    NoAddress,      // no server address is set
    Timeout,        // connect, read or whole-reply time-out
    Unreachable,    // refused, or the host not found
    Network,        // any other transport failure (reset, cut reply, protocol error ...)
    HttpStatus,     // a status outside 2xx (the code)
    BadReply,       // not what the command answers (no JSON object, no integer "code" ...)
    ServerCode,     // the server answered with a "code" other than 0 (the code)
    DiskFull,       // a write found the disk full
    DataFolderFull, // a file of the data folder could not be written: its disk is full
    FileMissing,    // a file on this device is not there
    BadMedia,       // the player cannot read the movie
};

struct TFailure {
    TFailureKind Kind = TFailureKind::Other;
    qint64 Code = 0; // HttpStatus, ServerCode
};

// What a technical description of a failure tells: the words of libcurl, FFmpeg, SQLite
// and the system for a time-out, a refused or unknown host, a cut or reset transfer, an
// HTTP status, a full disk, a missing file, an unreadable movie. Other when none fits.
TFailure FailureOfText(const QString& technical);
// The reason of a failure in the user's language; empty for Other and Cancelled.
QString FailureReason(const TFailure& failure);
// The reason to show for a failure's message: the reason of what it tells
// (FailureOfText; for a full disk, the folder whose disk is full, the data folder or the
// download folder, as the path it names or the store tells); else a message of the client's own in the user's language: a text of
// the tables, a format text of the tables filled with values (the same values in the
// translated format), or a text without English words in it, as the client's messages are
// written; else "发生了意外的错误，详情已写入日志。" ("发生了意外的错误。" while the log
// cannot be written).
QString UserReason(const QString& message);
