/*
 * Keeps the offline download list in an SQLite file that must already exist: PrepareOfflineStore
 * makes, examines, completes or replaces it at start-up, because OpenConnection never creates one.
 * Each public operation goes through RunOperation, which takes a connection from the pool, can
 * wrap the work in one transaction, and turns any failure into an ESQLiteDBError that carries the
 * operation's formatted text and the SQLite code. Statements are prepared one at a time by the
 * Statement wrapper, and MovieRowReader turns rows of Movies into records; date-times are stored
 * as text and parsed by ISO8601ToDateTime. The pool's counters and idle list sit under one mutex
 * that a background thread shares, and that thread closes connections left idle too long, so every
 * connection taken must come back through ReleaseConnection.
 */
#include "uSQLiteManager.h"

#include "uAtomicFile.h"
#include "uMainThread.h"
#include "uMultiLang.h"
#include "uQLog.h"
#include "uUIHooks.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QUrl>

#include <sqlite3.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------- errors

ESQLiteDBError::ESQLiteDBError(const QString& message, int code)
    : std::runtime_error(message.toStdString()), m_message(message), m_code(code)
{
}

// Derives from std::runtime_error, as ESQLiteDBError does, so RunOperation's std::exception
// handler also catches a date that does not parse and reports it with code 0.
EDateTimeConvertError::EDateTimeConvertError(const QString& message) : std::runtime_error(message.toStdString()) {}

namespace {

// The texts of the failing operations; each takes the cause's message and its code.
constexpr const char* kInsertFailed = "插入失败: %s (错误代码: %.8x)";
// Each format takes the cause's message as UTF-8 for %s and its code as eight lower-case hex
// digits for %.8x. AddDownloadRecords uses kInsertFailed as well.
constexpr const char* kUpdateFailed = "更新失败(UpdateMovieRecord_Downloaded): %s (错误代码: %.8x)";
constexpr const char* kDeleteFailed = "删除失败(DeleteMovieRecord_Downloaded): %s (错误代码: %.8x)";
constexpr const char* kExistsFailed = "TSQLiteDBManager.ExistsMovieRecord: %s (错误代码: %.8x)";
constexpr const char* kDownloadedFailed = "TSQLiteDBManager.DownloadedMovie: %s (错误代码: %.8x)";
constexpr const char* kDownloadedListFailed = "TSQLiteDBManager.DownloadedMovies: %s (错误代码: %.8x)";
constexpr const char* kCountFailed = "TSQLiteDBManager.GetDownloadCount: %s (错误代码: %.8x)";
constexpr const char* kListFailed = "TSQLiteDBManager.GetDownloadList: %s (错误代码: %.8x)";

// Only an ESQLiteDBError cause keeps its own message and code. Any other exception gives its
// what() text and code 0, so a failed date parse shows 00000000. The new error carries the same
// code as its cause.
[[noreturn]] void RaiseWith(const char* format, const std::exception& cause)
{
    QString message;
    int code = 0;
    if (auto* e = dynamic_cast<const ESQLiteDBError*>(&cause)) {
        message = e->Message();
        code = e->Code();
    } else {
        message = QString::fromUtf8(cause.what());
    }
    throw ESQLiteDBError(QString::asprintf(format, message.toUtf8().constData(), unsigned(code)), code);
}

// With a handle, the extended code and the connection's last message are used, so this must be
// raised right after the failing call. Without a handle (a failed open), the generic text of rc is
// used.
[[noreturn]] void RaiseSQLite(sqlite3* db, int rc)
{
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw ESQLiteDBError(QString::fromUtf8(msg ? msg : "unknown error"), code);
}

// Uses the steady clock, so idle ages measured against m_idleSinceMs do not jump when the wall
// clock is changed. Its zero point is arbitrary, so only differences between two readings mean
// anything.
qint64 NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Exec(sqlite3* db, const char* sql)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) RaiseSQLite(db, rc);
}

// SQLite's busy handler of the store's connections: an operation that finds the database
// locked by another writer waits for it, in steps of 10 ms, up to BusyTimeoutMs, but not
// once the program is closing (the close never waits for another writer).
int WaitWhileBusy(void*, int count)
{
    constexpr int stepMs = 10;
    // count holds the earlier calls for the same lock, starting at 0. With a BusyTimeoutMs of 100,
    // the calls with count 0 to 9 each sleep, and the call with count 10 returns 0, so the
    // operation fails with a busy code after about 100 ms.
    if (AppClosing.load() || count * stepMs >= TSQLiteDBManager::BusyTimeoutMs) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    return 1;
}

// Ends an open transaction without raising (error paths and the pool).
void RollbackQuietly(sqlite3* db)
{
    // ROLLBACK is sent only while autocommit is off, that is, while a transaction is open. Its
    // result is ignored, so an error path never raises a second error.
    if (db && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// One prepared statement, finalised when it goes out of scope.
class Statement {
public:
    Statement(TSQLiteConnection* conn, const QString& sql) : m_db(conn->Handle())
    {
        const QByteArray text = sql.toUtf8();
        const char* tail = nullptr;
        // The text is passed with its byte length. tail points just past the first statement,
        // which is how a second statement is found below. A text holding only blanks or comments
        // prepares to no statement and raises as SQLITE_MISUSE.
        const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, &tail);
        if (rc != SQLITE_OK) RaiseSQLite(m_db, rc);
        if (!m_stmt) throw ESQLiteDBError(QStringLiteral("empty SQL statement"), SQLITE_MISUSE);
        // One statement only: nothing but blanks and semicolons may follow it.
        for (const char* p = tail; p && *p; ++p) {
            // Example: "select 1;" passes, since only the semicolon follows. "select 1; select 2"
            // raises SQLITE_MISUSE at the second select. A trailing SQL comment also counts as
            // other text and raises.
            if (*p != ';' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
                throw ESQLiteDBError(QStringLiteral("more than one SQL statement"), SQLITE_MISUSE);
        }
    }
    // Copying is deleted, so each handle is finalised once, by its owner. ReleaseConnection
    // finalises any statement still open on a connection.
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Gives the largest parameter index, which GetDownloadList compares with the number of values
    // it was given.
    int ParameterCount() const { return sqlite3_bind_parameter_count(m_stmt); }
    // Ready to run again with new values.
    void Reset()
    {
        // The reset ends the previous run, so the statement can step again from its start.
        // Clearing sets every parameter to NULL, so a value left unbound goes in as NULL rather
        // than as the previous record's value.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

    int Index(const char* name) const
    {
        // Names include their prefix, as in ":PID". A result of 0 means the statement has no such
        // parameter; it is raised as SQLITE_RANGE, so a misspelt name in a bind fails the whole
        // operation.
        const int i = sqlite3_bind_parameter_index(m_stmt, name);
        if (i == 0) throw ESQLiteDBError(QStringLiteral("parameter %1 not found").arg(QLatin1String(name)), SQLITE_RANGE);
        return i;
    }

    void BindText(int i, const QString& v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because u is destroyed
        // when this method returns.
        const QByteArray u = v.toUtf8();
        // A non-null pointer even for the empty text: null would bind SQL NULL.
        Check(sqlite3_bind_text(m_stmt, i, u.isNull() ? "" : u.constData(), int(u.size()), SQLITE_TRANSIENT));
    }
    void BindInt64(int i, qint64 v) { Check(sqlite3_bind_int64(m_stmt, i, v)); }
    // Bools go in as 0 or 1. MovieRowReader reads any non-zero value back as true.
    void BindBool(int i, bool v) { Check(sqlite3_bind_int(m_stmt, i, v ? 1 : 0)); }
    void BindDouble(int i, double v) { Check(sqlite3_bind_double(m_stmt, i, v)); }
    void BindNull(int i) { Check(sqlite3_bind_null(m_stmt, i)); }
    void BindBlob(int i, const QByteArray& v) { Check(sqlite3_bind_blob(m_stmt, i, v.constData(), int(v.size()), SQLITE_TRANSIENT)); }

    void BindText(const char* name, const QString& v) { BindText(Index(name), v); }
    void BindInt64(const char* name, qint64 v) { BindInt64(Index(name), v); }
    void BindBool(const char* name, bool v) { BindBool(Index(name), v); }

    void BindVariant(int i, const QVariant& v)
    {
        // An invalid or null variant binds SQL NULL. Integer types go in as 64-bit integers,
        // floating types as reals, and a QByteArray as a blob. Every other type is bound as the
        // text its toString gives.
        if (!v.isValid() || v.isNull()) return BindNull(i);
        switch (v.typeId()) {
        case QMetaType::Bool: return BindBool(i, v.toBool());
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar: return BindInt64(i, v.toLongLong());
        case QMetaType::ULong:
        // Unsigned 64-bit values are cast to qint64, because SQLite integers are signed 64-bit.
        case QMetaType::ULongLong: return BindInt64(i, qint64(v.toULongLong()));
        case QMetaType::Double:
        case QMetaType::Float: return BindDouble(i, v.toDouble());
        case QMetaType::QByteArray: return BindBlob(i, v.toByteArray());
        default: return BindText(i, v.toString());
        }
    }

    // True while there is a row to read.
    bool Step()
    {
        // SQLITE_ROW and SQLITE_DONE are the only results that are not errors. Anything else,
        // including a busy code once the busy handler gives up, raises with the connection's
        // message.
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        RaiseSQLite(m_db, rc);
    }

    int ColumnCount() const { return sqlite3_column_count(m_stmt); }
    QString ColumnName(int c) const { return QString::fromUtf8(sqlite3_column_name(m_stmt, c)); }
    bool IsNull(int c) const { return sqlite3_column_type(m_stmt, c) == SQLITE_NULL; }
    // The column is read as UTF-8 with its byte count, so embedded NULs are kept. SQL NULL gives a
    // null QString, and numbers come back as SQLite's text form of them.
    QString Text(int c) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, c));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, c)) : QString();
    }
    // SQLite converts the stored value; SQL NULL reads as 0, so a flag left NULL counts as false.
    qint64 Int64(int c) const { return sqlite3_column_int64(m_stmt, c); }

private:
    void Check(int rc)
    {
        if (rc != SQLITE_OK) RaiseSQLite(m_db, rc);
    }
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

// Every column of Movies, as the table declares it. Orders may name only these.
const QStringList& MovieColumns()
{
    // A function-local static, built once on first use; C++11 makes that first build thread-safe.
    // CheckedOrder, MovieRowReader and the fallback in ShippedTables all depend on this list.
    static const QStringList columns = {
        "PID", "AID", "VideoFormat", "AudioFormat", "title", "original_title", "genres", "directors", "casts",
        "countries", "year", "rating_douban", "summary", "FileName", "Size", "Duration", "StoreSite", "AddTime",
        "FileModifyTime", "PosterKind", "PosterURL", "Quality", "SHA1", "Clicked", "FileExists", "Love", "Skip",
        "MemoText", "GroupCaption", "Labels", "PrivatePwd", "GroupID", "GroupKind", "OrderIndexByGroup",
        "SubCaptionByGroup", "ext", "FileData_AID", "DownloadedFileSize", "DownloadedFileName", "DownloadedDone",
        "DownloadedSub", "DownloadedFlag"};
    return columns;
}

// The order as the SQL text gives it, or a raise when it is not a list of column names
// each with an optional direction.
QString CheckedOrder(const QString& order)
{
    // A blank order gives an empty text, and DownloadListSQL then orders by ROWID alone.
    if (order.trimmed().isEmpty()) return QString();
    QStringList terms;
    for (const QString& raw : order.split(QLatin1Char(','))) {
        // Example: " Title  DESC , year" splits into " Title  DESC " and " year". Simplified and
        // split on blanks, these give [Title, DESC] and [year]. Title matches the column title,
        // ignoring case, so the result is "title desc,year".
        const QStringList words = raw.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QString column;
        if (!words.isEmpty()) {
            for (const QString& c : MovieColumns())
                if (c.compare(words[0], Qt::CaseInsensitive) == 0) column = c;
        }
        const bool directionOk = words.size() == 1 ||
                                 (words.size() == 2 && (words[1].compare(QLatin1String("asc"), Qt::CaseInsensitive) == 0 ||
                                                        words[1].compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0));
        // An empty term, such as the middle of "title,,year", has no words and so no column, and
        // raises. A third word, an unknown column such as "title;drop", or a direction other than
        // asc or desc raises as well.
        if (column.isEmpty() || !directionOk)
            throw ESQLiteDBError(QStringLiteral("invalid sort order \"%1\"").arg(order), SQLITE_ERROR);
        // The column is written with the name from MovieColumns, not from the input, so only
        // listed names and a lower-case asc or desc reach the SQL text.
        terms << (words.size() == 2 ? column + QLatin1Char(' ') + words[1].toLower() : column);
    }
    return terms.join(QLatin1Char(','));
}

bool FilePresent(const QString& fileName)
{
    // A folder with the file's name does not count. QFileInfo follows links, so a link counts when
    // its target is a file.
    const QFileInfo fi(fileName);
    return fi.exists() && !fi.isDir();
}

// Date-times are kept as "yyyy-mm-dd hh:mm:ss.zzz" texts.
QString StoredDateTime(const QString& iso)
{
    // The input must parse with ISO8601ToDateTime. An empty or malformed time raises
    // EDateTimeConvertError, which fails the whole insert. A time part of 07:08:09.05 is stored as
    // 07:08:09.050.
    return ISO8601ToDateTime(iso).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// A stored date-time as the records carry it; a value that is not a date-time stays as
// it is, NULL reads as the empty text.
QString RecordDateTime(const Statement& st, int c)
{
    // A column below 0 or SQL NULL gives an empty text. The stored milliseconds are dropped, so
    // 07:08:09.050 is shown as 07:08:09.
    if (c < 0 || st.IsNull(c)) return QString();
    const QString stored = st.Text(c);
    try {
        return ISO8601ToDateTime(stored).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    } catch (const std::exception&) {
        return stored;
    }
}

// Reads the rows of "select * from Movies" into records.
class MovieRowReader {
public:
    explicit MovieRowReader(const Statement& st) : m_st(st)
    {
        // Keys are lower-cased, so the lookups in Read match however the table spells its column
        // names.
        for (int c = 0; c < st.ColumnCount(); ++c) m_index.insert(st.ColumnName(c).toLower(), c);
        // After this check every m_index.value in Read finds its key. Without it, a missing column
        // would quietly read column 0, the default that QHash::value returns.
        for (const QString& name : MovieColumns())
            if (!m_index.contains(name.toLower()))
                throw ESQLiteDBError(QStringLiteral("column %1 not found").arg(name), SQLITE_ERROR);
    }

    TMovieRecord Read() const
    {
        // Integer fields narrower than 64 bits are cut with qint32, and flags are true for any
        // non-zero value. DownloadedFlag must be present, as the constructor checks, but it is not
        // copied into the record.
        TMovieRecord r;
        r.PID = Text("pid");
        r.AID = Text("aid");
        r.VideoFormat = Text("videoformat");
        r.AudioFormat = Text("audioformat");
        r.WebData.title = Text("title");
        r.WebData.original_title = Text("original_title");
        r.WebData.genres = Text("genres");
        r.WebData.directors = Text("directors");
        r.WebData.casts = Text("casts");
        r.WebData.countries = Text("countries");
        r.WebData.year = Text("year");
        r.WebData.rating_douban = Text("rating_douban");
        r.WebData.summary = Text("summary");
        r.FileData.FileName = Text("filename");
        r.FileData.Size = Int64("size");
        r.FileData.Duration = qint32(Int64("duration"));
        r.FileData.StoreSite = Text("storesite");
        r.FileData.AddTime = RecordDateTime(m_st, m_index.value("addtime"));
        r.FileData.FileModifyTime = RecordDateTime(m_st, m_index.value("filemodifytime"));
        r.PosterKind = qint32(Int64("posterkind"));
        r.PosterURL = Text("posterurl");
        r.Quality = qint32(Int64("quality"));
        r.SHA1 = Text("sha1");
        r.FileData.Clicked = Int64("clicked") != 0;
        r.FileData.FileExists = Int64("fileexists") != 0;
        r.FileData.Love = Int64("love") != 0;
        r.FileData.Skip = Int64("skip") != 0;
        r.MemoText = Text("memotext");
        r.GroupCaption = Text("groupcaption");
        r.Labels = Text("labels");
        r.FileData.PrivatePwd = Text("privatepwd");
        r.FileData.GroupID = Text("groupid");
        r.FileData.GroupKind = qint32(Int64("groupkind"));
        r.FileData.OrderIndexByGroup = qint32(Int64("orderindexbygroup"));
        r.FileData.SubCaptionByGroup = Text("subcaptionbygroup");
        r.FileData.ext = Text("ext");
        r.FileData.AID = Text("filedata_aid");
        r.DownloadedData.FileSize = Int64("downloadedfilesize");
        r.DownloadedData.FileName = Text("downloadedfilename");
        r.DownloadedData.Done = Int64("downloadeddone") != 0;
        r.DownloadedData.Sub = Text("downloadedsub");
        return r;
    }

private:
    QString Text(const char* name) const { return m_st.Text(m_index.value(QLatin1String(name))); }
    qint64 Int64(const char* name) const { return m_st.Int64(m_index.value(QLatin1String(name))); }

    // A reference, so the reader must not outlive the Statement it reads. In GetDownloadList both
    // are locals of the same body.
    const Statement& m_st;
    QHash<QString, int> m_index;
};

int ParseNumber(const QString& field)
{
    // Only ASCII digits pass: an empty field, a sign or a blank raises, as with " 7" or "+7". The
    // fields here are at most four digits wide, so toInt cannot overflow.
    bool ok = !field.isEmpty();
    for (QChar ch : field)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) ok = false;
    if (!ok) throw EDateTimeConvertError(QStringLiteral("'%1' is not a valid integer value").arg(field));
    return field.toInt();
}

} // namespace

// ---------------------------------------------------------------- ISO8601ToDateTime

QDateTime ISO8601ToDateTime(const QString& text)
{
    // The date and time are split at the first 'T', or at the first blank when there is no 'T'. So
    // both the ISO form and the stored "date time" form parse, and a text with neither raises.
    qsizetype sep = text.indexOf(QLatin1Char('T'));
    if (sep < 0) sep = text.indexOf(QLatin1Char(' '));
    if (sep < 0) throw EDateTimeConvertError(QStringLiteral("Invalid ISO 8601 format"));

    const QString datePart = text.left(sep);
    const QString timePart = text.mid(sep + 1);

    if (datePart.size() < 10) throw EDateTimeConvertError(QStringLiteral("Date format error"));
    // Fields are taken by fixed position (year 0-3, month 5-6, day 8-9), so each one must be
    // zero-padded to its width.
    const int year = ParseNumber(datePart.mid(0, 4));
    const int month = ParseNumber(datePart.mid(5, 2));
    const int day = ParseNumber(datePart.mid(8, 2));

    if (timePart.size() < 8) throw EDateTimeConvertError(QStringLiteral("Time format error"));
    // Hours, minutes and seconds are read at 0-1, 3-4 and 6-7 of the time part. A zone suffix
    // after them, such as "Z" or "+02:00", is not read, and the result is always marked UTC.
    const int hours = ParseNumber(timePart.mid(0, 2));
    const int minutes = ParseNumber(timePart.mid(3, 2));
    const int seconds = ParseNumber(timePart.mid(6, 2));

    int ms = 0;
    // Any number of fraction digits is read and rounded to milliseconds: ".05" gives 50 and ".5"
    // gives 500. ".9996" rounds to 1000, which the cap turns into 999 so that QTime stays valid. A
    // '.' with no digits leaves 0.
    if (timePart.size() > 8 && timePart[8] == QLatin1Char('.')) {
        qsizetype end = 9;
        while (end < timePart.size() && timePart[end] >= QLatin1Char('0') && timePart[end] <= QLatin1Char('9')) ++end;
        const QString digits = timePart.mid(9, end - 9);
        if (!digits.isEmpty()) {
            const double fraction = QString(QStringLiteral("0.") + digits).toDouble();
            ms = int(std::min<long>(999, std::lround(fraction * 1000.0)));
        }
    }

    // QDate and QTime check the ranges: a month of 13 or a 61st second gives an invalid value,
    // which raises here.
    const QDate date(year, month, day);
    if (!date.isValid()) throw EDateTimeConvertError(QStringLiteral("Invalid argument to date encode"));
    const QTime time(hours, minutes, seconds, ms);
    if (!time.isValid()) throw EDateTimeConvertError(QStringLiteral("Invalid argument to time encode"));
    return QDateTime(date, time, Qt::UTC);
}

// ---------------------------------------------------------------- connections and pool

bool TSQLiteConnection::InTransaction() const
{
    // SQLite is in autocommit mode outside any explicit transaction. Autocommit off therefore
    // means a BEGIN has run with no COMMIT or ROLLBACK yet.
    return m_db && !sqlite3_get_autocommit(m_db);
}

TSQLiteDBManager::TSQLiteDBManager(const QString& dbPath)
    : FDBPath(dbPath),
      FConnectionDefName(QStringLiteral("SQLitePool_") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")))
{
    // The store holds the passcodes of private classes: owner only.
    if (QFileInfo::exists(FDBPath))
        QFile::setPermissions(FDBPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The thread captures this, so the destructor must stop and join it before the members it uses
    // go away. It starts in the body, after every member has been constructed.
    m_cleanupThread = std::thread([this] { CleanupLoop(); });
}

TSQLiteDBManager::~TSQLiteDBManager()
{
    {
        // The flag is set under the cleanup mutex. Otherwise CleanupLoop could test it just before
        // the notification and then sleep through a whole interval.
        std::lock_guard<std::mutex> lk(m_cleanupMutex);
        m_stopping = true;
    }
    m_cleanupWake.notify_all();
    if (m_cleanupThread.joinable()) m_cleanupThread.join();

    std::vector<TSQLiteConnection*> idle;
    {
        std::unique_lock<std::mutex> lk(m_poolMutex);
        // A connection still in use comes back shortly; do not pull it from under its user.
        m_poolFree.wait_for(lk, std::chrono::seconds(5), [this] { return m_inUse == 0; });
        // Only idle connections are taken here. One still in use after the wait is not in m_idle,
        // and m_open drops only by the number taken.
        idle.swap(m_idle);
        m_open -= int(idle.size());
    }
    // The connections are closed outside the pool mutex, as in CloseIdleConnections, so a slow
    // close never blocks other pool calls.
    for (TSQLiteConnection* c : idle) CloseConnection(c);
}

void TSQLiteDBManager::CleanupLoop()
{
    std::unique_lock<std::mutex> lk(m_cleanupMutex);
    while (!m_stopping) {
        // With a predicate, wait_for returns true only when m_stopping is set, which ends the loop
        // at once; false means an interval has passed. The cleanup mutex is released around the
        // close, so the destructor can set the flag meanwhile; CloseIdleConnections takes only the
        // pool mutex.
        if (m_cleanupWake.wait_for(lk, std::chrono::milliseconds(CleanupIntervalMs), [this] { return m_stopping; }))
            break;
        lk.unlock();
        CloseIdleConnections(ExpireTimeoutMs);
        lk.lock();
    }
}

void TSQLiteDBManager::CloseIdleConnections(qint64 maxIdleMs)
{
    std::vector<TSQLiteConnection*> expired;
    {
        std::lock_guard<std::mutex> lk(m_poolMutex);
        const qint64 now = NowMs();
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            // Example: with maxIdleMs at 60000, a connection returned 61 s ago is closed and one
            // returned 10 s ago stays. A maxIdleMs of 0 closes every idle connection.
            if (now - (*it)->m_idleSinceMs >= maxIdleMs) {
                expired.push_back(*it);
                it = m_idle.erase(it);
                --m_open;
            } else {
                ++it;
            }
        }
    }
    for (TSQLiteConnection* c : expired) CloseConnection(c);
    // Waiters are woken because each close lowers m_open, which lets GetConnection open a new
    // connection.
    if (!expired.empty()) m_poolFree.notify_all();
}

TSQLiteConnection* TSQLiteDBManager::OpenConnection()
{
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(FDBPath);
    // Without SQLITE_OPEN_CREATE the file must already exist, so a missing store fails here
    // instead of becoming an empty database. NOMUTEX drops SQLite's per-connection locking; the
    // pool hands each connection to one user at a time.
    const int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a connection even when it fails. That connection carries
        // the message and must still be closed.
        const QString msg = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close(db);
        throw ESQLiteDBError(msg, code);
    }
    try {
        // Extended codes give values such as 779 for an index corruption, whose low byte is still
        // 11, SQLITE_CORRUPT. The busy handler set next replaces any busy timeout.
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_handler(db, &WaitWhileBusy, nullptr);
        Exec(db, "PRAGMA locking_mode=NORMAL");
        // WAL lets readers go on while a writer writes. synchronous=NORMAL syncs less often than
        // FULL in that mode. A negative cache_size is in KiB, so this is about 20 MB per
        // connection.
        Exec(db, "PRAGMA journal_mode=WAL");
        Exec(db, "PRAGMA synchronous=NORMAL");
        Exec(db, "PRAGMA cache_size=-20000");
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    // CloseConnection frees this object: it closes the handle and then deletes it.
    auto* conn = new TSQLiteConnection;
    conn->m_db = db;
    return conn;
}

void TSQLiteDBManager::CloseConnection(TSQLiteConnection* conn)
{
    if (!conn) return;
    // close_v2 defers the real close while statements are still unfinalised, instead of failing
    // with SQLITE_BUSY, so the object can be deleted right away.
    sqlite3_close_v2(conn->m_db);
    delete conn;
}

TSQLiteConnection* TSQLiteDBManager::GetConnection()
{
    std::unique_lock<std::mutex> lk(m_poolMutex);
    // The deadline is fixed once, so a wake-up that finds nothing free loops and waits again only
    // until that same deadline, not for a fresh ConnectionWaitMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ConnectionWaitMs);
    for (;;) {
        if (!m_idle.empty()) {
            // The most recently returned connection is reused first, so spare connections stay
            // idle long enough for the cleanup thread to close them.
            TSQLiteConnection* c = m_idle.back();
            m_idle.pop_back();
            ++m_inUse;
            return c;
        }
        if (m_open < MaxConnections) {
            // The slot is counted before the mutex is released, so threads that open at the same
            // time cannot together go past MaxConnections. m_peak records the highest count
            // reached.
            ++m_open;
            ++m_inUse;
            m_peak = std::max(m_peak, m_open);
            lk.unlock();
            try {
                return OpenConnection();
            } catch (...) {
                // A failed open gives its slot back and wakes one waiter, which may then try to
                // open a connection itself. The error then goes on to the caller.
                lk.lock();
                --m_open;
                --m_inUse;
                lk.unlock();
                m_poolFree.notify_one();
                throw;
            }
        }
        // Example: with MaxConnections at 4 and all 4 in use, a caller waits. A release wakes it
        // and it takes the idle connection. If nothing comes back before the deadline, the call
        // raises SQLITE_BUSY.
        if (m_poolFree.wait_until(lk, deadline) == std::cv_status::timeout && m_idle.empty() &&
            m_open >= MaxConnections)
            throw ESQLiteDBError(QStringLiteral("no free database connection"), SQLITE_BUSY);
    }
}

void TSQLiteDBManager::ReleaseConnection(TSQLiteConnection* conn)
{
    if (!conn) return;
    sqlite3* db = conn->m_db;
    // Statements left open by a caller would keep the database locked.
    while (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr)) sqlite3_finalize(st);
    // A transaction that is still open is committed, or rolled back if the commit fails.
    // RunOperation ends its own transaction first, so this applies only when a user of the
    // connection left one open.
    if (!sqlite3_get_autocommit(db)) {
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) RollbackQuietly(db);
    }
    // A connection still inside a transaction after that cannot go to the next user. It is closed
    // and its slot freed instead of returning to the idle list.
    const bool reusable = sqlite3_get_autocommit(db) != 0;
    {
        std::lock_guard<std::mutex> lk(m_poolMutex);
        --m_inUse;
        if (reusable) {
            // This time stamp is the start of the idle age that CloseIdleConnections measures.
            conn->m_idleSinceMs = NowMs();
            m_idle.push_back(conn);
        } else {
            --m_open;
        }
    }
    if (!reusable) CloseConnection(conn);
    // notify_all is used because both the waiters in GetConnection and the destructor's wait for
    // m_inUse to reach 0 wait on m_poolFree.
    m_poolFree.notify_all();
}

// These counters are read under the pool mutex, but the value can change as soon as the lock is
// released.
int TSQLiteDBManager::ConnectionCount() const
{
    std::lock_guard<std::mutex> lk(m_poolMutex);
    return m_open;
}

int TSQLiteDBManager::ConnectionsInUse() const
{
    std::lock_guard<std::mutex> lk(m_poolMutex);
    return m_inUse;
}

int TSQLiteDBManager::PeakConnectionCount() const
{
    std::lock_guard<std::mutex> lk(m_poolMutex);
    return m_peak;
}

// ---------------------------------------------------------------- the operations

namespace {

// Thrown by a body to give up its operation: everything it did is rolled back and this
// is raised again as it is (not as a failure).
struct TOperationStopped {};

// Runs body(connection) on a connection of the pool, inside one transaction when
// transaction is true: commit on success; on any error roll back and raise the
// operation's text. The connection goes back to the pool on every path.
template <class Body>
auto RunOperation(TSQLiteDBManager& store, const char* format, bool transaction, bool immediate, Body&& body)
{
    TSQLiteConnection* conn = nullptr;
    try {
        conn = store.GetConnection();
        // BEGIN IMMEDIATE takes the write lock at once, waiting through the busy handler if it
        // must. A plain BEGIN takes locks only as the body reads. The result type is whatever the
        // body returns, so a body with nothing to give still returns 0.
        if (transaction) Exec(conn->Handle(), immediate ? "BEGIN IMMEDIATE" : "BEGIN");
        auto result = body(conn);
        if (transaction) Exec(conn->Handle(), "COMMIT");
        // conn is cleared before the release, so that if anything after this point raises, the
        // handlers below do not roll back or release the same connection again.
        TSQLiteConnection* done = conn;
        conn = nullptr;
        store.ReleaseConnection(done);
        return result;
    } catch (const TOperationStopped&) {
        if (conn) {
            RollbackQuietly(conn->Handle());
            store.ReleaseConnection(conn);
        }
        throw;
    } catch (const std::exception& e) {
        // conn is null when GetConnection itself raised (the pool's SQLITE_BUSY, for example), and
        // then there is nothing to undo. Example: a busy failure with code 5 comes out as the
        // operation's text with the message and 00000005.
        if (conn) {
            RollbackQuietly(conn->Handle());
            store.ReleaseConnection(conn);
        }
        RaiseWith(format, e);
    }
}

// Every column is named except the Downloaded ones and DownloadedFlag. A new row gets whatever the
// table declares for those.
const char* const kInsertSQL =
    "INSERT INTO Movies (PID, AID, VideoFormat, AudioFormat, title, original_title, genres, "
    "directors, casts, countries, year, rating_douban, summary, FileName, Size, Duration, "
    "StoreSite, AddTime, FileModifyTime, PosterKind, PosterURL, Quality, SHA1, Clicked, "
    "FileExists, Love, Skip, MemoText, GroupCaption, Labels, PrivatePwd, GroupID, GroupKind, "
    "OrderIndexByGroup, SubCaptionByGroup, ext, FileData_AID) VALUES (:PID, :AID, "
    ":VideoFormat, :AudioFormat, :title, :original_title, :genres, :directors, :casts, "
    ":countries, :year, :rating_douban, :summary, :FileName, :Size, :Duration, :StoreSite, "
    ":AddTime, :FileModifyTime, :PosterKind, :PosterURL, :Quality, :SHA1, :Clicked, "
    ":FileExists, :Love, :Skip, :MemoText, :GroupCaption, :Labels, :PrivatePwd, :GroupID, "
    ":GroupKind, :OrderIndexByGroup, :SubCaptionByGroup, :ext, :FileData_AID)";

// Binds every stored field of the record to the insert's parameters.
void BindMovie(Statement& st, const TMovieRecord& rec)
{
    // The names must match kInsertSQL's parameters; a name missing from the statement raises
    // SQLITE_RANGE through Index. Both times go through StoredDateTime and raise when they do not
    // parse; counts and kinds go in as integers and flags as 0 or 1.
    const TWebData& w = rec.WebData;
    const TFileData& f = rec.FileData;
    st.BindText(":PID", rec.PID);
    st.BindText(":AID", rec.AID);
    st.BindText(":VideoFormat", rec.VideoFormat);
    st.BindText(":AudioFormat", rec.AudioFormat);
    st.BindText(":title", w.title);
    st.BindText(":original_title", w.original_title);
    st.BindText(":genres", w.genres);
    st.BindText(":directors", w.directors);
    st.BindText(":casts", w.casts);
    st.BindText(":countries", w.countries);
    st.BindText(":year", w.year);
    st.BindText(":rating_douban", w.rating_douban);
    st.BindText(":summary", w.summary);
    st.BindText(":FileName", f.FileName);
    st.BindInt64(":Size", f.Size);
    st.BindInt64(":Duration", f.Duration);
    st.BindText(":StoreSite", f.StoreSite);
    st.BindText(":AddTime", StoredDateTime(f.AddTime));
    st.BindText(":FileModifyTime", StoredDateTime(f.FileModifyTime));
    st.BindInt64(":PosterKind", rec.PosterKind);
    st.BindText(":PosterURL", rec.PosterURL);
    st.BindInt64(":Quality", rec.Quality);
    st.BindText(":SHA1", rec.SHA1);
    st.BindBool(":Clicked", f.Clicked);
    st.BindBool(":FileExists", f.FileExists);
    st.BindBool(":Love", f.Love);
    st.BindBool(":Skip", f.Skip);
    st.BindText(":MemoText", rec.MemoText);
    st.BindText(":GroupCaption", rec.GroupCaption);
    st.BindText(":Labels", rec.Labels);
    st.BindText(":PrivatePwd", f.PrivatePwd);
    st.BindText(":GroupID", f.GroupID);
    st.BindInt64(":GroupKind", f.GroupKind);
    st.BindInt64(":OrderIndexByGroup", f.OrderIndexByGroup);
    st.BindText(":SubCaptionByGroup", f.SubCaptionByGroup);
    st.BindText(":ext", f.ext);
    st.BindText(":FileData_AID", f.AID);
}

} // namespace

void TSQLiteDBManager::InsertMovieRecord(const TMovieRecord& rec)
{
    // One immediate transaction holds one insert. Step runs it to SQLITE_DONE, and a constraint
    // failure raises with kInsertFailed's text.
    RunOperation(*this, kInsertFailed, true, true, [&](TSQLiteConnection* conn) {
        Statement st(conn, QString::fromUtf8(kInsertSQL));
        BindMovie(st, rec);
        st.Step();
        return 0;
    });
}

bool TSQLiteDBManager::AddDownloadRecords(const std::vector<TMovieRecord>& Records, std::vector<TAddOutcome>& Outcomes,
                                          const std::function<bool()>& Stop)
{
    // Outcomes are collected apart and moved into the caller's vector only after the commit. On a
    // stop or a raise the vector keeps its old content, just as the table keeps its old rows.
    std::vector<TAddOutcome> out;
    out.reserve(Records.size());
    try {
        RunOperation(*this, kInsertFailed, true, true, [&](TSQLiteConnection* conn) {
            // All four statements are prepared once for the batch and reset for each record. They
            // all run in one transaction, so either every record's change is stored or none is.
            Statement find(conn, QStringLiteral("select DownloadedDone,DownloadedFileName,DownloadedFlag from Movies "
                                                "where PID=:PID"));
            Statement remove(conn, QStringLiteral("delete from Movies where PID=:PID"));
            Statement list(conn, QStringLiteral("update Movies set DownloadedFlag=0 where PID=:PID"));
            Statement insert(conn, QString::fromUtf8(kInsertSQL));
            auto run = [](Statement& st, const QString& pid) {
                st.Reset();
                st.BindText(":PID", pid);
                st.Step();
            };
            for (const TMovieRecord& rec : Records) {
                // Stop is asked before each record. A stop at the third record rolls back the
                // first two as well, and the method returns false.
                if (Stop && Stop()) throw TOperationStopped();
                find.Reset();
                find.BindText(":PID", rec.PID);
                bool found = false, done = false, hidden = false;
                QString file;
                if (find.Step()) {
                    found = true;
                    done = find.Int64(0) != 0;
                    file = find.Text(1);
                    hidden = find.Int64(2) != 0;
                }
                find.Reset();
                // Example: a done row whose file is present, or that names no file, gives
                // Downloaded. A row still downloading gives Kept, and is shown again if
                // DownloadedFlag hid it. No row, or a done row whose file is gone, gives an insert
                // of the new record, Added.
                if (found && done && (file.isEmpty() || FilePresent(file))) {
                    out.push_back(TAddOutcome::Downloaded);
                } else if (found && !done) {
                    if (hidden) run(list, rec.PID);
                    out.push_back(TAddOutcome::Kept);
                } else {
                    // A finished download whose file is gone starts afresh.
                    if (found) run(remove, rec.PID);
                    insert.Reset();
                    BindMovie(insert, rec);
                    insert.Step();
                    out.push_back(TAddOutcome::Added);
                }
            }
            return 0;
        });
    } catch (const TOperationStopped&) {
        return false;
    }
    Outcomes = std::move(out);
    return true;
}

QString TSQLiteDBManager::DownloadListSQL(const QString& Condition, const QString& Order)
{
    // A blank condition lists the rows with DownloadedFlag 0; any other condition replaces that
    // filter entirely. Example: an empty condition with the order "year desc" gives "select * from
    // Movies where DownloadedFlag=0 order by year desc,ROWID asc". ROWID comes last, so rows with
    // equal keys keep ROWID order.
    const QString where = Condition.trimmed().isEmpty() ? QStringLiteral("DownloadedFlag=0") : Condition;
    const QString order = CheckedOrder(Order);
    return QStringLiteral("select * from Movies where ") + where + QStringLiteral(" order by ") +
           (order.isEmpty() ? QString() : order + QLatin1Char(',')) + QStringLiteral("ROWID asc");
}

QString TSQLiteDBManager::GetDownloadList(const QString& Condition, const QString& Order, const QVariantList& Params)
{
    return RunOperation(*this, kListFailed, false, false, [&](TSQLiteConnection* conn) {
        Statement st(conn, DownloadListSQL(Condition, Order));
        // Values are positional and their number must match the statement's parameters: the
        // condition " PID=? " needs exactly one. A mismatch raises SQLITE_RANGE before anything is
        // read.
        if (st.ParameterCount() != Params.size())
            throw ESQLiteDBError(QStringLiteral("%1 values given for %2 parameters")
                                     .arg(Params.size())
                                     .arg(st.ParameterCount()),
                                 SQLITE_RANGE);
        // SQLite parameter indexes start at 1.
        for (int i = 0; i < int(Params.size()); ++i) st.BindVariant(i + 1, Params[i]);
        Json::JsonOut list = Json::JsonOut::Array();
        // The reader is built before the first Step, because column names are known once the
        // statement is prepared. It raises when a Movies column is absent.
        const MovieRowReader reader(st);
        while (st.Step()) list.Append(reader.Read().ToJsonOut());
        return list.ToString(false);
    });
}

void TSQLiteDBManager::UpdateMovieRecord_Downloaded(const TMovieRecord& rec)
{
    // Only the downloaded fields change. A PID with no row updates nothing and raises nothing.
    RunOperation(*this, kUpdateFailed, true, true, [&](TSQLiteConnection* conn) {
        Statement st(conn, QStringLiteral("update Movies set DownloadedFileSize=:DownloadedFileSize,"
                                          "DownloadedFileName=:DownloadedFileName,DownloadedDone=:DownloadedDone,"
                                          "DownloadedSub=:DownloadedSub where PID=:PID"));
        st.BindText(":PID", rec.PID);
        st.BindText(":DownloadedFileName", rec.DownloadedData.FileName);
        st.BindInt64(":DownloadedFileSize", rec.DownloadedData.FileSize);
        st.BindBool(":DownloadedDone", rec.DownloadedData.Done);
        st.BindText(":DownloadedSub", rec.DownloadedData.Sub);
        st.Step();
        return 0;
    });
}

namespace {

constexpr const char* kFailureFailed = "TSQLiteDBManager.SetDownloadFailure: %s (错误代码: %.8x)";
constexpr const char* kFailuresFailed = "TSQLiteDBManager.DownloadFailures: %s (错误代码: %.8x)";

// DownloadFailures is created only by SetDownloadFailure, so a store may not have it yet.
// Operations that read or delete failures check for the table first instead of failing on it.
bool HasFailureTable(TSQLiteConnection* conn)
{
    Statement st(conn, QStringLiteral("select 1 from sqlite_master where type='table' and name='DownloadFailures'"));
    return st.Step();
}

} // namespace

void TSQLiteDBManager::DeleteMovieRecord_Downloaded(const QString& PID, bool Delete)
{
    RunOperation(*this, kDeleteFailed, true, true, [&](TSQLiteConnection* conn) {
        // Delete removes the row. Otherwise DownloadedFlag is set to 1, which keeps the row but
        // hides it from the default download list.
        Statement st(conn, Delete ? QStringLiteral("delete from Movies where PID=:PID")
                                  : QStringLiteral("update Movies set DownloadedFlag=1 where PID=:PID"));
        st.BindText(":PID", PID);
        st.Step();
        // The row leaves the download page either way: its failure goes with it.
        if (HasFailureTable(conn)) {
            Statement forget(conn, QStringLiteral("delete from DownloadFailures where PID=:PID"));
            forget.BindText(":PID", PID);
            forget.Step();
        }
        return 0;
    });
}


void TSQLiteDBManager::SetDownloadFailure(const QString& PID, const QString& Reason)
{
    RunOperation(*this, kFailureFailed, true, true, [&](TSQLiteConnection* conn) {
        // An empty reason clears the PID's failure. With no table there is nothing to clear, and
        // no table is created.
        if (Reason.isEmpty()) {
            if (!HasFailureTable(conn)) return 0;
            Statement st(conn, QStringLiteral("delete from DownloadFailures where PID=:PID"));
            st.BindText(":PID", PID);
            st.Step();
            return 0;
        }
        Exec(conn->Handle(), "create table if not exists DownloadFailures "
                             "(PID TEXT NOT NULL PRIMARY KEY, Reason TEXT NOT NULL DEFAULT '')");
        // insert or replace keeps one reason per PID, since PID is the primary key: a second
        // failure of the same PID replaces the first.
        Statement st(conn, QStringLiteral("insert or replace into DownloadFailures (PID, Reason) values (:PID, :Reason)"));
        st.BindText(":PID", PID);
        st.BindText(":Reason", Reason);
        st.Step();
        return 0;
    });
}

QHash<QString, QString> TSQLiteDBManager::DownloadFailures()
{
    return RunOperation(*this, kFailuresFailed, false, false, [&](TSQLiteConnection* conn) {
        QHash<QString, QString> out;
        // A store without the table has no failures, and the hash comes back empty. Keys are PIDs
        // and values are the reasons.
        if (!HasFailureTable(conn)) return out;
        Statement st(conn, QStringLiteral("select PID, Reason from DownloadFailures"));
        while (st.Step()) out.insert(st.Text(0), st.Text(1));
        return out;
    });
}

bool TSQLiteDBManager::ExistsMovieRecord(const QString& PID)
{
    struct Found {
        bool found = false;
        QString fileName;
        bool done = false;
    };
    // The read is committed and its connection released before a stale row is deleted,
    // so the check never holds two connections at once.
    const Found row = RunOperation(*this, kExistsFailed, true, false, [&](TSQLiteConnection* conn) {
        // The read runs in a deferred transaction (immediate is false), so it takes no write lock.
        Statement st(conn, QStringLiteral("select PID,DownloadedFileName,DownloadedDone from Movies where PID=:PID"));
        st.BindText(":PID", PID);
        Found r;
        if (st.Step()) {
            r.found = true;
            r.fileName = st.Text(1);
            r.done = st.Int64(2) != 0;
        }
        return r;
    });
    // Example: a done row naming no file gives true. A done row whose named file is gone, or any
    // row not yet done, is deleted together with its failure and gives false. No row gives false.
    if (row.found && ((!row.fileName.isEmpty() && !FilePresent(row.fileName)) || !row.done)) {
        DeleteMovieRecord_Downloaded(PID, true);
        return false;
    }
    return row.found;
}

bool TSQLiteDBManager::GetMovieRecord(const QString& PID, TMovieRecord& Rec)
{
    // Rec is reset first, so after a false result the caller holds an empty record.
    Rec = TMovieRecord();
    // This condition replaces the DownloadedFlag=0 filter, so a hidden row is found too. The PID
    // is bound as the single positional value.
    const QString list = GetDownloadList(QStringLiteral(" PID=? "), QString(), {PID});
    if (list.isEmpty()) return false;
    bool ok = false;
    const QJsonValue v = Json::Parse(list.toUtf8(), &ok);
    // Only the first element is used, which is the row with the lowest ROWID for that PID.
    if (!ok || !v.isArray() || v.toArray().isEmpty()) return false;
    Rec = TMovieRecord::FromJsonObject(v.toArray().first().toObject());
    return true;
}

namespace {

// The ids among PIDs that have a done row whose file is present (or that names no file),
// asked of the store in one query: the ids are bound as one JSON array. The first done
// row of an id decides. Raises with the operation's text format.
QSet<QString> DownloadedAmong(TSQLiteDBManager& store, const char* format, const QStringList& PIDs)
{
    QSet<QString> out;
    // No ids means no query at all.
    if (PIDs.isEmpty()) return out;
    struct Row {
        QString pid;
        QString fileName;
    };
    // The ids go in as one JSON text, such as ["a","b"], bound to :PIDs. json_each yields one
    // value per element, so any number of ids needs one parameter and one query.
    QJsonArray ids;
    for (const QString& pid : PIDs) ids.append(pid);
    const std::vector<Row> rows = RunOperation(store, format, true, false, [&](TSQLiteConnection* conn) {
        Statement st(conn, QStringLiteral("select PID,DownloadedFileName from Movies where DownloadedDone=1 and "
                                          "PID in (select value from json_each(:PIDs)) order by ROWID asc"));
        st.BindText(":PIDs", QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact)));
        std::vector<Row> r;
        while (st.Step()) r.push_back({st.Text(0), st.Text(1)});
        return r;
    });
    // Example: rows in ROWID order a (file gone), a (no file), b (no file) give {b}. The first
    // done row of a decides, so its later row is never looked at.
    QSet<QString> seen;
    for (const Row& row : rows) {
        if (seen.contains(row.pid)) continue;
        seen.insert(row.pid);
        if (row.fileName.isEmpty() || FilePresent(row.fileName)) out.insert(row.pid);
    }
    return out;
}

} // namespace

bool TSQLiteDBManager::DownloadedMovie(const QString& PID)
{
    return DownloadedAmong(*this, kDownloadedFailed, {PID}).contains(PID);
}

QSet<QString> TSQLiteDBManager::DownloadedMovies(const QStringList& PIDs)
{
    return DownloadedAmong(*this, kDownloadedListFailed, PIDs);
}

qint32 TSQLiteDBManager::GetDownloadCount()
{
    return RunOperation(*this, kCountFailed, false, false, [&](TSQLiteConnection* conn) {
        // Counts the rows that the default download list shows, those with DownloadedFlag 0. If no
        // row comes back, the result is 0.
        Statement st(conn, QStringLiteral("select count(*) as C from Movies where DownloadedFlag=0"));
        return st.Step() ? qint32(st.Int64(0)) : qint32(0);
    });
}

// Example: 50%_a becomes %50\%\_a%, so the text is matched anywhere in the value. The backslashes
// work as escapes only in a LIKE that names '\' with ESCAPE, because SQLite's LIKE has no default
// escape character.
QString TSQLiteDBManager::LikeContains(const QString& Text)
{
    QString out;
    out.reserve(Text.size() + 2);
    out += QLatin1Char('%');
    for (QChar ch : Text) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_')) out += QLatin1Char('\\');
        out += ch;
    }
    out += QLatin1Char('%');
    return out;
}

// ---------------------------------------------------------------- start-up check

namespace {

// Unknown is a failure that says nothing about the file itself, such as a lock held too long.
// PrepareOfflineStore then uses the store as it is.
enum class TVerdict {
    Sound,
    Incomplete, // sound, but its tables lack columns of the schema (their rows can be read)
    Damaged,
    Unknown,
};

// The column names of every table of an open database.
QHash<QString, QStringList> TablesOf(sqlite3* db, int& rc)
{
    // rc reports the outcome: SQLITE_OK when every table was read, or else the failing code. In
    // that case the result holds only the tables read so far. Examine then treats the code as
    // damage or as unknown.
    QHash<QString, QStringList> out;
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, "select name from sqlite_master where type='table'", -1, &st, nullptr);
    QStringList names;
    if (rc == SQLITE_OK)
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    // The loop ends on SQLITE_DONE once every name has been read. Any other code is a failure,
    // handed back in rc.
    if (rc != SQLITE_DONE) return out;
    rc = SQLITE_OK;
    for (const QString& name : names) {
        QStringList cols;
        const QByteArray sql = "pragma table_info(\"" + name.toUtf8().replace("\"", "\"\"") + "\")";
        rc = sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        if (rc == SQLITE_OK)
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) cols << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) return out;
        rc = SQLITE_OK;
        out.insert(name, cols);
    }
    return out;
}

bool IsDamage(int rc)
{
    // The low byte of an extended code is its primary code. 779, an index corruption, gives 11,
    // SQLITE_CORRUPT, and counts as damage; a busy or I/O error does not.
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Declared here because ShippedTables calls it before its definition.
QByteArray ShippedSchema();

// The tables of the schema the program ships, each with its columns, read once from the
// compiled-in schema run in a database in memory. Without it (a build that lacks it) the
// columns this store reads and writes.
const QHash<QString, QStringList>& ShippedTables()
{
    // Built once, on first use, and kept for the rest of the run. If the schema cannot be read or
    // run, the error is logged once and the Movies table with MovieColumns is used instead.
    static const QHash<QString, QStringList> tables = [] {
        QHash<QString, QStringList> out;
        const QByteArray sql = ShippedSchema();
        sqlite3* db = nullptr;
        if (!sql.isEmpty() && sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK) {
            int rc = SQLITE_OK;
            out = TablesOf(db, rc);
        }
        sqlite3_close(db);
        if (out.isEmpty()) {
            PostLog(llError, QStringLiteral("The offline store's schema is missing from the program"));
            out.insert(QStringLiteral("Movies"), MovieColumns());
        }
        return out;
    }();
    return tables;
}

// The compiled-in schema's text; empty when the build lacks it.
QByteArray ShippedSchema()
{
    // Read from the Qt resource :/WorkOffline.sql, which is compiled into the program.
    QFile schema(QStringLiteral(":/WorkOffline.sql"));
    return schema.open(QIODevice::ReadOnly) ? schema.readAll() : QByteArray();
}

// How each column of the schema is declared ("Size INTEGER DEFAULT 0"), by table and
// column, for adding a column that a store lacks. A column that NOT NULL without a
// default makes (PID) cannot be added to rows that exist: it has no entry.
const QHash<QString, QHash<QString, QString>>& ShippedColumnDefinitions()
{
    static const QHash<QString, QHash<QString, QString>> defs = [] {
        QHash<QString, QHash<QString, QString>> out;
        const QByteArray sql = ShippedSchema();
        sqlite3* db = nullptr;
        if (!sql.isEmpty() && sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK) {
            int rc = SQLITE_OK;
            const QHash<QString, QStringList> tables = TablesOf(db, rc);
            for (auto t = tables.begin(); t != tables.end(); ++t) {
                sqlite3_stmt* st = nullptr;
                const QByteArray info = "pragma table_info(\"" + t.key().toUtf8().replace("\"", "\"\"") + "\")";
                if (sqlite3_prepare_v2(db, info.constData(), -1, &st, nullptr) != SQLITE_OK) continue;
                while (sqlite3_step(st) == SQLITE_ROW) {
                    auto text = [st](int c) {
                        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                        return p ? QString::fromUtf8(p) : QString();
                    };
                    const QString name = text(1), type = text(2);
                    const bool notNull = sqlite3_column_int(st, 3) != 0;
                    const bool hasDefault = sqlite3_column_type(st, 4) != SQLITE_NULL;
                    // SQLite refuses ADD COLUMN for a NOT NULL column without a non-null default.
                    // Such a column gets no entry, so Examine calls a store that lacks it damaged.
                    if (notNull && !hasDefault) continue;
                    QString def = QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                                  QLatin1Char('"');
                    if (!type.isEmpty()) def += QLatin1Char(' ') + type;
                    if (notNull) def += QStringLiteral(" NOT NULL");
                    if (hasDefault) def += QStringLiteral(" DEFAULT ") + text(4);
                    out[t.key()].insert(name, def);
                }
                sqlite3_finalize(st);
            }
        }
        sqlite3_close(db);
        return out;
    }();
    return defs;
}

// A new, empty store made from the compiled-in schema, as the bytes of its file (the
// template beside the executable is made from the same schema); empty when it cannot be
// made.
QByteArray ShippedStoreImage()
{
    const QByteArray sql = ShippedSchema();
    if (sql.isEmpty()) return {};
    sqlite3* db = nullptr;
    QByteArray out;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_int64 size = 0;
        // With flags 0, sqlite3_serialize returns a fresh copy allocated by SQLite, so it is freed
        // with sqlite3_free after being copied into the QByteArray. It returns null on failure,
        // which leaves out empty.
        if (unsigned char* image = sqlite3_serialize(db, "main", &size, 0)) {
            out = QByteArray(reinterpret_cast<const char*>(image), qsizetype(size));
            sqlite3_free(image);
        }
    }
    sqlite3_close(db);
    return out;
}

// Opens a database to read it only. A file that nothing may change (the template in the
// program's folder, perhaps read-only) is opened immutable: SQLite then takes no lock and
// writes nothing beside it.
int OpenForReading(const QString& path, bool immutable, sqlite3** db)
{
    if (!immutable)
        return sqlite3_open_v2(QFile::encodeName(path).constData(), db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                               nullptr);
    // The immutable parameter needs the URI form. QUrl writes the path as a file: URI with
    // reserved characters percent-encoded, and SQLITE_OPEN_URI makes SQLite read it that way.
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
    return sqlite3_open_v2(uri.constData(), db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
}

TVerdict Examine(const QString& dbPath, bool immutable, QString& why, QHash<QString, QStringList>* missing = nullptr)
{
    // The checks run from cheap to costly: the file itself, then the open, then the tables against
    // the schema, then quick_check. A missing table, or a missing column that cannot be added,
    // gives Damaged at once. Columns that can be added make the verdict Incomplete, and only after
    // quick_check has passed.
    const QHash<QString, QStringList>& wanted = ShippedTables();
    // A folder (or anything else that is no file) in the store's place holds no store; it
    // is moved aside like a damaged file (a link is moved, never what it points to).
    const QFileInfo info(dbPath);
    if (!info.isFile()) {
        why = info.isDir() ? QStringLiteral("it is a folder") : QStringLiteral("it is not a file");
        return TVerdict::Damaged;
    }
    // SQLite would open an empty file as a new database with no tables. It is called damaged here
    // with a plainer reason.
    if (info.size() == 0) {
        why = QStringLiteral("the file is empty");
        return TVerdict::Damaged;
    }
    sqlite3* db = nullptr;
    // Read-only: closing a read-write connection would delete a write-ahead log that the
    // kept copy of a damaged store must take along.
    int rc = OpenForReading(dbPath, immutable, &db);
    // done closes the handle on every exit. Closing a null handle does nothing, so done also
    // serves when the open failed without one.
    auto done = [&](TVerdict v, const QString& reason) {
        why = reason;
        sqlite3_close(db);
        return v;
    };
    auto sqliteText = [&](int code) {
        return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code))).arg(code);
    };
    if (rc != SQLITE_OK) return done(IsDamage(rc) ? TVerdict::Damaged : TVerdict::Unknown, sqliteText(rc));
    sqlite3_extended_result_codes(db, 1);
    // Waits up to 2 s for a lock held by another connection. A lock still held after that gives a
    // busy code, which is not damage and so gives Unknown.
    sqlite3_busy_timeout(db, 2000);

    const QHash<QString, QStringList> tables = TablesOf(db, rc);
    if (rc != SQLITE_OK) return done(IsDamage(rc) ? TVerdict::Damaged : TVerdict::Unknown, sqliteText(rc));
    // Columns a table lacks (a store of an older build) can be added to its rows, unless
    // a row cannot be without them (its id).
    QHash<QString, QStringList> lacking;
    QStringList lackingText;
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        if (!tables.contains(it.key())) return done(TVerdict::Damaged, QStringLiteral("no table %1").arg(it.key()));
        for (const QString& col : it.value()) {
            if (tables.value(it.key()).contains(col)) continue;
            if (!ShippedColumnDefinitions().value(it.key()).contains(col))
                return done(TVerdict::Damaged, QStringLiteral("table %1 has no column %2").arg(it.key(), col));
            lacking[it.key()] << col;
            lackingText << it.key() + QLatin1Char('.') + col;
        }
    }

    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, "pragma quick_check", -1, &st, nullptr);
    QStringList problems;
    if (rc == SQLITE_OK)
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) problems << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return done(IsDamage(rc) ? TVerdict::Damaged : TVerdict::Unknown, sqliteText(rc));
    // quick_check returns the single row "ok" when it finds nothing. Otherwise it returns one row
    // per problem, and the first three go into the reason.
    if (problems != QStringList{QStringLiteral("ok")})
        return done(TVerdict::Damaged, QStringLiteral("integrity check: ") + problems.mid(0, 3).join(QStringLiteral("; ")));
    if (!lacking.isEmpty()) {
        // missing is filled only for Incomplete. AddMissingColumns then reads the definition of
        // each listed column, which the loop above has checked exists.
        if (missing) *missing = lacking;
        return done(TVerdict::Incomplete, QStringLiteral("it has no column %1").arg(lackingText.join(QStringLiteral(", "))));
    }
    return done(TVerdict::Sound, QString());
}

// Adds the columns a sound store lacks, each as the schema declares it (so its rows read
// the column's default), all in one transaction: the store gets them all or none.
bool AddMissingColumns(const QString& dbPath, const QHash<QString, QStringList>& missing, QString& why)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    auto fail = [&](int code) {
        why = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code))).arg(code);
        RollbackQuietly(db);
        sqlite3_close(db);
        return false;
    };
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    // BEGIN IMMEDIATE takes the write lock before the first ALTER. SQLite allows ALTER TABLE
    // inside a transaction, so the COMMIT adds every column at once, and fail rolls them all back
    // on any error.
    if ((rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) != SQLITE_OK) return fail(rc);
    for (auto it = missing.begin(); it != missing.end(); ++it) {
        // The table name is quoted with its double quotes doubled; the column text comes as
        // ShippedColumnDefinitions built it.
        const QByteArray table = "\"" + it.key().toUtf8().replace("\"", "\"\"") + "\"";
        for (const QString& col : it.value()) {
            const QByteArray sql =
                "ALTER TABLE " + table + " ADD COLUMN " + ShippedColumnDefinitions().value(it.key()).value(col).toUtf8();
            if ((rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr)) != SQLITE_OK) return fail(rc);
        }
    }
    if ((rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr)) != SQLITE_OK) return fail(rc);
    sqlite3_close(db);
    return true;
}

// Empty when the template is there and has every table and column of the schema, else
// why it cannot serve as a store (a copy of a stale template would be found damaged
// again on the next start).
QString TemplateProblem(const QString& templatePath)
{
    // The template is examined as immutable, so a read-only copy in the program's folder is read
    // without locks or side files. Only Sound passes, so an Incomplete template is refused as
    // well.
    if (!QFileInfo(templatePath).isFile()) return QStringLiteral("there is no template %1").arg(templatePath);
    QString why;
    if (Examine(templatePath, true, why) != TVerdict::Sound)
        return QStringLiteral("the template %1 cannot be used (%2)").arg(templatePath, why);
    return QString();
}

// A copy of the template at dbPath, written whole or not at all, owner only.
bool CopyTemplate(const QString& templatePath, const QString& dbPath, QString& why)
{
    QFile in(templatePath);
    if (!in.open(QIODevice::ReadOnly)) {
        why = templatePath + QStringLiteral(": ") + in.errorString();
        return false;
    }
    // The whole template is read into memory before anything is written. The read error is checked
    // apart from the open, so a short read never becomes a store.
    const QByteArray data = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        why = templatePath + QStringLiteral(": ") + in.errorString();
        return false;
    }
    return AtomicFile::WriteAll(dbPath, data, &why);
}

// A new store at dbPath: a copy of the template when it fits the schema, else one made
// from the schema the program carries (the log says why, once). Written whole or not at
// all, owner only.
bool MakeStore(const QString& templatePath, const QString& dbPath, QString& why)
{
    const QString problem = TemplateProblem(templatePath);
    // A template that fits is copied. Otherwise the in-memory image of the shipped schema is
    // written, and a warning logs the template's problem.
    if (problem.isEmpty()) return CopyTemplate(templatePath, dbPath, why);
    const QByteArray image = ShippedStoreImage();
    if (image.isEmpty()) {
        why = problem + QStringLiteral(", and the program's own schema cannot make one");
        return false;
    }
    if (!AtomicFile::WriteAll(dbPath, image, &why)) return false;
    PostLog(llWarning, QStringLiteral("The offline store %1 was made from the program's own schema: %2").arg(dbPath, problem));
    return true;
}

// Moves the store and its write-ahead files aside as "<name>.bad", "<name>.bad-wal" and
// "<name>.bad-shm" (a stale log must never be replayed into the fresh store).
bool KeepAsBad(const QString& dbPath, QString& why)
{
    const QString bad = dbPath + QStringLiteral(".bad");
    // The main file is moved first, then its side files. A failure stops at that file and returns
    // false, and files handled before it are already moved.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString from = dbPath + QLatin1String(suffix);
        const QString to = bad + QLatin1String(suffix);
        // An older copy kept aside gives way (an empty folder too: rename replaces it).
        QFile::remove(to);
        // QFileInfo::exists is false for a dangling link, but the link is still moved. ::rename
        // moves the directory entry itself, so a link moves as it is, not its target.
        if (!QFileInfo::exists(from) && !QFileInfo(from).isSymLink()) continue;
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            why = QStringLiteral("cannot move %1 to %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    return true;
}

} // namespace

TStoreCheck PrepareOfflineStore(const QString& dbPath, const QString& templatePath)
{
    // The outcomes: Created when there was no store and one was made; Ready when the store is
    // sound; Repaired when its missing columns were added; Reset when a damaged store was set
    // aside and replaced; Unchecked when it is used as it is or could not be made.
    QString why;
    // QFileInfo::exists follows links, so a dangling link counts as no store here.
    if (!QFileInfo::exists(dbPath)) {
        if (!MakeStore(templatePath, dbPath, why)) {
            PostLog(llError, QStringLiteral("Cannot create the offline store: ") + why);
            return TStoreCheck::Unchecked;
        }
        return TStoreCheck::Created;
    }

    QHash<QString, QStringList> missing;
    const TVerdict verdict = Examine(dbPath, false, why, &missing);
    if (verdict == TVerdict::Sound) return TStoreCheck::Ready;
    if (verdict == TVerdict::Unknown) {
        PostLog(llWarning, QStringLiteral("The offline store %1 could not be checked (%2); it is used as it is")
                               .arg(dbPath, why));
        return TStoreCheck::Unchecked;
    }
    if (verdict == TVerdict::Incomplete) {
        // Its rows can be read: they stay, and the columns come with their defaults.
        QString addWhy, again;
        if (!AddMissingColumns(dbPath, missing, addWhy)) {
            PostLog(llError, QStringLiteral("The offline store %1 is incomplete (%2) and could not be completed: %3; it is "
                                            "used as it is")
                                 .arg(dbPath, why, addWhy));
            return TStoreCheck::Unchecked;
        }
        // The store is examined again after the columns are added, and only Sound counts as
        // repaired. Anything else falls through, and the store is replaced like a damaged one,
        // with both reasons in the log.
        if (Examine(dbPath, false, again) == TVerdict::Sound) {
            PostLog(llWarning, QStringLiteral("The offline store %1 was incomplete (%2); the columns were added with their "
                                              "defaults and its records kept")
                                   .arg(dbPath, why));
            return TStoreCheck::Repaired;
        }
        why += QStringLiteral("; after adding the columns: ") + again;
    }
    QString moveWhy;
    // KeepAsBad runs first, so the new store never finds an old -wal file under its name. If
    // either step fails, the result is Unchecked.
    if (!KeepAsBad(dbPath, moveWhy) || !MakeStore(templatePath, dbPath, moveWhy)) {
        PostLog(llError, QStringLiteral("The offline store %1 is damaged (%2) and could not be replaced: %3")
                             .arg(dbPath, why, moveWhy));
        return TStoreCheck::Unchecked;
    }
    PostLog(llWarning, QStringLiteral("The offline store %1 was damaged (%2); it is kept as %1.bad and a new, "
                                      "empty one was made. The downloaded files stay in the download folder")
                           .arg(dbPath, why));
    // Told once the window is up (the check runs before it exists).
    const QString text = TranslateText(QStringLiteral("离线下载列表已损坏，已重置为空列表；已下载的影片文件仍保留在下载文件夹中"));
    // The text is captured by value, because this function has returned by the time the main
    // thread runs the queued call to UIHooks::Toast.
    RunOnMainQueued([text] { UIHooks::Toast(text); });
    return TStoreCheck::Reset;
}
