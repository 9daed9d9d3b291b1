#pragma once
// The offline store: the record of downloaded movies in the SQLite database
// "WorkOffline.db", table Movies.
//
// One store object per run. Every operation takes its own connection from a pool of at
// most 10 (write-ahead log, normal locking, synchronous NORMAL), so the store may be used
// from any number of threads at once; every write is one short transaction. An operation
// waits up to BusyTimeoutMs for another writer, but not once AppClosing is set. A failed
// operation rolls back and raises ESQLiteDBError with the operation's text, the cause's
// message and the error code, e.g.
//   "插入失败: UNIQUE constraint failed: Movies.PID (错误代码: 00000813)".
//
// Values from outside (ids, search texts, group captions, passcodes) never become part
// of an SQL text: GetDownloadList takes a condition written with "?" placeholders and the
// values to bind to them, and an order made only of column names of the table.
#include "uProType.h"

#include <QDateTime>
#include <QSet>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

struct sqlite3;

// Raised by every failing store operation. what() is the whole message as UTF-8.
class ESQLiteDBError : public std::runtime_error {
public:
    ESQLiteDBError(const QString& message, int code);
    QString Message() const { return m_message; }
    // The SQLite extended result code of the cause; 0 when the cause was not SQLite's.
    int Code() const { return m_code; }

private:
    QString m_message;
    int m_code;
};

// Raised by ISO8601ToDateTime.
class EDateTimeConvertError : public std::runtime_error {
public:
    explicit EDateTimeConvertError(const QString& message);
};

// Reads "yyyy-mm-ddThh:mm:ss[.fff]" (or a blank in place of "T"); anything after the
// fraction (a zone suffix) is ignored. The result is that wall-clock value as given, in a
// QDateTime of spec UTC so no zone or daylight-saving rule moves it. Errors:
// "Invalid ISO 8601 format" (no separator), "Date format error" (date part shorter than
// 10), "Time format error" (time part shorter than 8), and a conversion error for fields
// that are not numbers or an impossible date or time.
QDateTime ISO8601ToDateTime(const QString& text);

// One pooled connection. Used by one thread at a time, between GetConnection and
// ReleaseConnection.
class TSQLiteConnection {
public:
    sqlite3* Handle() const { return m_db; }
    bool InTransaction() const;

private:
    friend class TSQLiteDBManager;
    TSQLiteConnection() = default;
    sqlite3* m_db = nullptr;
    qint64 m_idleSinceMs = 0;
};

class TSQLiteDBManager {
public:
    // Nothing is opened yet: the first operation opens the first connection. The file
    // must exist (it is the template copied into the data folder); it is never created.
    explicit TSQLiteDBManager(const QString& dbPath);
    // No operation may still be running. Closes every pooled connection.
    ~TSQLiteDBManager();
    TSQLiteDBManager(const TSQLiteDBManager&) = delete;
    TSQLiteDBManager& operator=(const TSQLiteDBManager&) = delete;

    QString DBPath() const { return FDBPath; }
    // "SQLitePool_" + the creation time, "yyyymmddhhnnss".
    QString ConnectionDefName() const { return FConnectionDefName; }

    // An open connection of the pool, reused when one is idle, else newly opened. When
    // all 10 are in use the call waits for one to come back (at most ConnectionWaitMs,
    // then it raises ESQLiteDBError).
    TSQLiteConnection* GetConnection();
    // Null does nothing. A transaction still open is committed (rolled back when the
    // commit fails); the connection goes back to the pool.
    void ReleaseConnection(TSQLiteConnection* conn);

    // Adds a row for the record (PID and every stored field; the download facts keep
    // their defaults). Both date-times must parse (ISO8601ToDateTime), else nothing is
    // inserted. A PID that already has a row fails (one row per movie).
    void InsertMovieRecord(const TMovieRecord& rec);

    // What AddDownloadRecords did with one record.
    enum class TAddOutcome {
        Added,      // a new row (one for a finished download whose file is gone replaces it)
        Kept,       // a row that is no finished download was there: it stays as it is, with
                    // its download facts, and is listed on the download page again if hidden
        Downloaded, // a finished download whose file is present (or names none): unchanged
    };
    // Adds records to the download list, all in one transaction; Outcomes gets one entry
    // per record, in order. Stop is asked before each record: when it answers true, nothing
    // is changed and the result is false. Raises like InsertMovieRecord ("插入失败: ...")
    // and then changes nothing either.
    bool AddDownloadRecords(const std::vector<TMovieRecord>& Records, std::vector<TAddOutcome>& Outcomes,
                            const std::function<bool()>& Stop = {});

    // The matching rows as a compact JSON array of records ("[]" when none), in
    // insertion order unless Order is given.
    //   Condition: an SQL condition over the columns of Movies written by the caller from
    //     the system's own texts; every value from outside is a "?" placeholder, and
    //     Params holds the values in the placeholders' order (QString binds as text,
    //     integers and bool as integers, double as real, a null QVariant as NULL). Empty:
    //     " DownloadedFlag=0 " (the download page's list). Example:
    //       GetDownloadList(" GroupCaption=? and DownloadedDone=1 ", "SubCaptionByGroup",
    //                       {caption})
    //     A search inside a text: "title like ? escape '\'" with LikeContains(text).
    //   Order: empty, or column names of Movies separated by commas, each optionally
    //     followed by "asc" or "desc" ("GroupKind desc", "SubCaptionByGroup"); it comes
    //     first and the insertion order breaks ties. Anything else raises.
    // Date-times come back as "yyyy-mm-dd hh:mm:ss".
    QString GetDownloadList(const QString& Condition, const QString& Order, const QVariantList& Params = {});

    // Sets the download facts (file size, file name, done, subtitle) of the record's PID.
    // No row for the PID: nothing changes.
    void UpdateMovieRecord_Downloaded(const TMovieRecord& rec);

    // Delete true removes the row; false only hides it from the download page's list (the
    // row stays for the offline mode, GetMovieRecord and ExistsMovieRecord).
    void DeleteMovieRecord_Downloaded(const QString& PID, bool Delete);

    // True when a row for the PID exists, its download is done, and its file is present
    // (or no file name is recorded). A row that is not done, or whose file is missing, is
    // deleted and the result is false.
    bool ExistsMovieRecord(const QString& PID);

    // The row of the PID (hidden rows included) into Rec, which is reset first.
    bool GetMovieRecord(const QString& PID, TMovieRecord& Rec);

    // True when a done row exists for the PID and its file is present (or no file name
    // is recorded). Nothing is deleted.
    bool DownloadedMovie(const QString& PID);
    // The ids among PIDs for which DownloadedMovie is true, asked of the store in one
    // query however many there are (the ids are bound as one value, never put into the
    // SQL text). Nothing is deleted.
    QSet<QString> DownloadedMovies(const QStringList& PIDs);

    // Number of rows listed on the download page (DownloadedFlag=0).
    qint32 GetDownloadCount();

    // Why the last attempt of a download failed, kept for the next run (as the failure
    // was worded when it happened; the page words it for the user). They are kept in a
    // table of their own beside the movies, made the first time one is written, so a store
    // of an earlier version, or one without it, stays as it is. An empty Reason forgets
    // the PID's reason.
    void SetDownloadFailure(const QString& PID, const QString& Reason);
    // Every reason kept, by PID (none when nothing was ever kept).
    QHash<QString, QString> DownloadFailures();

    // "%" + Text + "%" with "\", "%" and "_" of Text escaped by "\": a LIKE pattern
    // (with "escape '\'") that finds exactly the rows whose column contains Text.
    static QString LikeContains(const QString& Text);

    // The SELECT text of GetDownloadList for that condition and order; raises
    // ESQLiteDBError for an order that is not made of column names.
    static QString DownloadListSQL(const QString& Condition, const QString& Order);

    // Pool figures (tests, diagnostics).
    static constexpr int MaxConnections = 10;
    static constexpr int CleanupIntervalMs = 30000;  // how often idle connections are checked
    static constexpr int ExpireTimeoutMs = 900000;    // idle time after which one is closed
    static constexpr int BusyTimeoutMs = 10000;       // wait for another writer (none once the program closes)
    static constexpr int ConnectionWaitMs = 60000;    // wait for a free pooled connection
    // Open physical connections (in use and idle).
    int ConnectionCount() const;
    // Connections handed out and not yet released.
    int ConnectionsInUse() const;
    // The most connections that were open at once since the store was created.
    int PeakConnectionCount() const;
    // Closes the idle connections that have been idle longer than maxIdleMs.
    void CloseIdleConnections(qint64 maxIdleMs);

private:
    void CleanupLoop();
    TSQLiteConnection* OpenConnection();
    static void CloseConnection(TSQLiteConnection* conn);

    QString FDBPath;
    QString FConnectionDefName;

    mutable std::mutex m_poolMutex;
    std::condition_variable m_poolFree;
    std::vector<TSQLiteConnection*> m_idle;
    int m_open = 0;
    int m_inUse = 0;
    int m_peak = 0;

    std::mutex m_cleanupMutex;
    std::condition_variable m_cleanupWake;
    bool m_stopping = false;
    std::thread m_cleanupThread;
};

// ---------------------------------------------------------------- start-up check

enum class TStoreCheck {
    Ready,     // the store was there and is sound
    Created,   // there was none: a new, empty one was made
    Repaired,  // it lacked columns of the schema: they were added with their defaults,
               // and its records stay
    Reset,     // it was damaged: kept as "<name>.bad", a new, empty one made, and the
               // user told that the offline list was reset
    Unchecked, // it could not be checked (busy, unreadable), completed, or replaced:
               // left exactly as it is, logged
};

// Run once at start-up, before the store is opened. A missing store is made new (0600):
// a copy of the template when the template fits the schema compiled into the program,
// else from that schema itself (logged once). An existing one must have the tables and
// columns of the schema and pass SQLite's quick integrity check. One whose tables only
// lack columns (a store of an older build) gets them, with their defaults, and keeps its
// records. A zero-length, table-less, truncated or garbage store, one that lacks its id
// column, or a folder in its place, is moved aside with its write-ahead files
// (dbPath + ".bad", ".bad-wal", ".bad-shm", replacing older ones) and replaced by a new
// one. Only the record of the downloads is reset: the downloaded files stay where they
// are. A store that is merely busy or cannot be opened for another reason is never
// replaced. The template is only read, opened so that SQLite writes nothing beside it
// (its folder may be read-only).
TStoreCheck PrepareOfflineStore(const QString& dbPath, const QString& templatePath);
