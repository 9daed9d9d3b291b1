#pragma once
// The rolling log file.
//
// Entry: "[hh:nn:ss.zzz][<thread id>][<TAG>]:<text>" and a line feed; a line
// "[yyyy-mm-dd]" comes before the first entry of each day and of each new file. The file
// is UTF-8 and starts with a byte-order mark. An existing file is archived when the log
// is first written after start-up, and again whenever it would reach the maximum size:
// it is renamed with "_" and a "yyyymmddhhnnsszzz" time stamp before its extension and
// compressed in the background into that name + ".gz". Archives are never deleted.
//
// Control characters in an entry's text (a name from the server may hold any) never reach
// the file as they are: a line feed or carriage return becomes a blank, every other one
// is written as "\x1B" (below 0x80) or "\u0085" (C1 controls, line and paragraph
// separators), so one entry is one whole line.
//
// An entry's text longer than QLog::kMaxEntryChars keeps that many characters and ends
// with a note of its whole length, so every line of the file stays readable.
//
// Entries posted before SetupLogFile are kept and written once the file is named.
#include <QDateTime>
#include <QString>

#include <functional>

enum TQLogLevel { llEmergency, llAlert, llFatal, llError, llWarning, llHint, llMessage, llDebug };
enum TQLogFileCreateMode { lcmAppend, lcmRename };
enum TTextEncoding { teAnsi, teUnicode16LE, teUnicode16BE, teUTF8 };

void SetupLogFile(const QString& fileName, qint64 maxSize = 2097152, TQLogFileCreateMode mode = lcmRename,
                  bool oneFilePerDay = false, TTextEncoding encoding = teUTF8);
void PostLog(TQLogLevel level, const QString& text);
// printf-style format; pass texts as UTF-8 (qUtf8Printable).
void PostLogFmt(TQLogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

namespace QLog {
inline constexpr int kMaxEntryChars = 16384;
const char* LevelTag(TQLogLevel level);
// The text with its control characters written out as the file shows them.
QString Escaped(const QString& text);
QString FileName();
// Replaces the clock (tests); an empty function restores the system clock.
void SetClock(std::function<QDateTime()> clock);
// Closes the file: entries posted afterwards are kept until the next SetupLogFile, as
// before the first one.
void CloseLogFile();
// Waits for the background compressions to end (shut-down and tests).
void WaitArchives();
// False while the file cannot be written (its folder is read-only, say): entries are
// then lost, and nothing may tell the user that the log holds details.
bool Writable();
// Entries held before SetupLogFile (tests).
int PendingCount();
}
