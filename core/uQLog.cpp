/*
 * Writes log entries as single UTF-8 lines to one file shared by the process, rotating it by size
 * and gzip-compressing the old files on background threads. All state lives in one Logger that is
 * never freed, guarded by its mutex. Entries posted before SetupLogFile are held in memory and
 * written, with their original times, once it runs. After that, PostLog writes each entry at once
 * and opens the file when it is first needed. When the next line would reach maxSize, the file is
 * closed, renamed with a timestamp and started fresh; WaitArchives joins the compression threads
 * started so far.
 */
#include "uQLog.h"

#include "uTextCut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Entries posted before configuration beyond this count are dropped, which bounds memory if
// SetupLogFile never runs.
constexpr int kMaxPending = 5000;
constexpr int kChunk = 64 * 1024;

// The text of one entry keeps its beginning and says how long it was: a reply of many
// megabytes quoted in a message makes a readable line, not a file of its own.
QString Bounded(const QString& text)
{
    if (text.size() <= QLog::kMaxEntryChars) return text;
    return TextHead(text, QLog::kMaxEntryChars) + QStringLiteral("……（共 %1 个字符，其余已略去）").arg(text.size());
}

struct Pending {
    QDateTime when;
    qint64 tid;
    TQLogLevel level;
    QString text;
};

struct Logger {
    std::mutex m;
    QString fileName;
    qint64 maxSize = 2097152;
    TQLogFileCreateMode mode = lcmRename;
    bool configured = false;
    bool opened = false;     // the file has been opened in this run
    bool unwritable = false; // the last attempt to open the file failed
    FILE* file = nullptr;
    qint64 size = 0;
    // A day line is written whenever an entry's date differs from this date of the last entry
    // written.
    QDate lastDay;
    std::vector<Pending> pending;
    std::function<QDateTime()> clock;

    std::mutex archM;
    std::vector<std::thread> archivers;
};

Logger& L()
{
    static Logger* l = new Logger; // lives to the very end: late threads may still log
    return *l;
}

QDateTime Now(Logger& l)
{
    // An installed clock replaces the system time for both entry times and archive names.
    return l.clock ? l.clock() : QDateTime::currentDateTime();
}

void Compress(const QString& src, const QString& gz)
{
    // Output goes to a .part file that is renamed only after gzclose succeeds, so a .gz name never
    // holds a partial archive; the source is deleted only after that rename.
    const QString part = gz + QStringLiteral(".part");
    FILE* in = std::fopen(QFile::encodeName(src).constData(), "rb");
    if (!in) return;
    gzFile out = gzopen(QFile::encodeName(part).constData(), "wb");
    if (!out) {
        std::fclose(in);
        return;
    }
    std::vector<char> buf(kChunk);
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(buf.data(), 1, buf.size(), in);
        if (n > 0 && gzwrite(out, buf.data(), unsigned(n)) != int(n)) {
            ok = false;
            break;
        }
        // A short read means end of file or a read error; either one ends the loop.
        if (n < buf.size()) break;
    }
    std::fclose(in);
    if (gzclose(out) != Z_OK) ok = false;
    if (ok && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(gz).constData()) == 0) {
        QFile::remove(src);
    } else {
        QFile::remove(part);
    }
}

// The file is closed when this runs.
void Archive(Logger& l)
{
    QFileInfo fi(l.fileName);
    if (!fi.exists()) return;
    // A file of two bytes or less holds no entry, so it is deleted instead of archived.
    if (fi.size() <= 2) {
        QFile::remove(l.fileName);
        return;
    }
    const QString stamp = Now(l).toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    const QString dir = fi.absolutePath() + QLatin1Char('/');
    const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    QString target = dir + fi.completeBaseName() + QLatin1Char('_') + stamp + ext;
    // Example: when log_<stamp>.txt or its .gz already exists, the name becomes log_<stamp>_1.txt,
    // then _2, so an existing archive is never overwritten.
    for (int n = 1; QFileInfo::exists(target) || QFileInfo::exists(target + QStringLiteral(".gz")); ++n)
        target = dir + fi.completeBaseName() + QLatin1Char('_') + stamp + QLatin1Char('_') + QString::number(n) + ext;
    if (!QFile::rename(l.fileName, target)) return;
    std::lock_guard<std::mutex> lk(l.archM);
    // Compression runs on its own thread so logging does not wait for it; WaitArchives joins these
    // threads later.
    l.archivers.emplace_back(Compress, target, target + QStringLiteral(".gz"));
}

bool OpenFile(Logger& l)
{
    QDir().mkpath(QFileInfo(l.fileName).absolutePath());
    if (!l.opened) {
        l.opened = true;
        // Only the first open in a run archives the file left from before, and only in lcmRename
        // mode; rotation later in the run archives through WriteOne.
        if (l.mode == lcmRename) Archive(l);
    }
    const QByteArray name = QFile::encodeName(l.fileName);
    // Checked before fopen, since fopen creates the file.
    const bool fresh = !QFileInfo::exists(l.fileName) || QFileInfo(l.fileName).size() == 0;
    l.file = std::fopen(name.constData(), "ab");
    l.unwritable = !l.file;
    if (!l.file) return false;
    ::chmod(name.constData(), S_IRUSR | S_IWUSR);
    l.size = QFileInfo(l.fileName).size();
    if (fresh) {
        // A fresh file begins with the UTF-8 byte order mark, which is counted in size.
        std::fwrite("\xEF\xBB\xBF", 1, 3, l.file);
        l.size += 3;
        l.lastDay = QDate(); // a new file starts with its day line
    }
    return true;
}

void CloseFile(Logger& l)
{
    if (l.file) std::fclose(l.file);
    l.file = nullptr;
}

QByteArray Format(const Pending& p, bool withDay)
{
    QString text = p.text;
    // CRLF becomes one space and each lone CR or LF becomes a space, before escaping, so an entry
    // stays on one line.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text = QLog::Escaped(text);
    QByteArray out;
    if (withDay) out += "[" + p.when.date().toString(QStringLiteral("yyyy-MM-dd")).toUtf8() + "]\n";
    out += "[" + p.when.time().toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8() + "][" + QByteArray::number(p.tid) + "]" +
           QLog::LevelTag(p.level) + ":" + text.toUtf8() + "\n";
    return out;
}

void WriteOne(Logger& l, const Pending& p)
{
    if (!l.file && !OpenFile(l)) return;
    bool newDay = l.lastDay != p.when.date();
    QByteArray line = Format(p, newDay);
    // The size > 3 test stops a file that holds only the mark from being rotated again and again
    // when one line alone exceeds maxSize.
    if (l.size + line.size() >= l.maxSize && l.size > 3) {
        CloseFile(l);
        Archive(l);
        if (!OpenFile(l)) return;
        // Formatted again with the day line, because the new file starts without one.
        line = Format(p, true);
    }
    std::fwrite(line.constData(), 1, size_t(line.size()), l.file);
    // Flushed after each entry, so the file holds every entry up to the last one even if the
    // process ends abruptly.
    std::fflush(l.file);
    l.size += line.size();
    l.lastDay = p.when.date();
}

} // namespace

namespace QLog {

QString Escaped(const QString& text)
{
    auto plain = [](char16_t c) { return !(c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029); };
    qsizetype i = 0;
    while (i < text.size() && plain(text[i].unicode())) ++i;
    if (i == text.size()) return text;
    static const char hex[] = "0123456789ABCDEF";
    QString out = text.left(i);
    out.reserve(text.size() + 16);
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (plain(c)) {
            out += QChar(c);
            continue;
        }
        out += c < 0x80 ? QLatin1String("\\x") : QLatin1String("\\u");
        for (int shift = c < 0x80 ? 4 : 12; shift >= 0; shift -= 4) out += QLatin1Char(hex[(c >> shift) & 0xF]);
    }
    return out;
}

const char* LevelTag(TQLogLevel level)
{
    switch (level) {
    case llEmergency: return "[EMG]";
    case llAlert: return "[ALERT]";
    case llFatal: return "[FATAL]";
    case llError: return "[ERROR]";
    case llWarning: return "[WARN]";
    case llHint: return "[HINT]";
    case llMessage: return "[MSG]";
    case llDebug: return "[DEBUG]";
    }
    return "[MSG]";
}

QString FileName()
{
    std::lock_guard<std::mutex> lk(L().m);
    return L().fileName;
}

void SetClock(std::function<QDateTime()> clock)
{
    std::lock_guard<std::mutex> lk(L().m);
    L().clock = std::move(clock);
}

void CloseLogFile()
{
    std::lock_guard<std::mutex> lk(L().m);
    CloseFile(L());
    // With configured false, later entries are queued again until the next SetupLogFile.
    L().configured = false;
    L().opened = false;
}

void WaitArchives()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lk(L().archM);
        // Threads are taken out under archM and joined without it, so an archive started in the
        // meantime is not blocked.
        threads.swap(L().archivers);
    }
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

bool Writable()
{
    std::lock_guard<std::mutex> lk(L().m);
    return !L().unwritable;
}

int PendingCount()
{
    std::lock_guard<std::mutex> lk(L().m);
    return int(L().pending.size());
}

} // namespace QLog

void SetupLogFile(const QString& fileName, qint64 maxSize, TQLogFileCreateMode mode, bool, TTextEncoding)
{
    Logger& l = L();
    std::lock_guard<std::mutex> lk(l.m);
    CloseFile(l);
    l.fileName = fileName;
    // Sizes of 64 bytes or less are raised to 64.
    l.maxSize = maxSize > 64 ? maxSize : 64;
    l.mode = mode;
    l.configured = true;
    l.opened = false;
    l.unwritable = false;
    std::vector<Pending> early;
    early.swap(l.pending);
    // Queued entries are written in posting order, with their original times, before this call
    // returns.
    for (const Pending& p : early) WriteOne(l, p);
}

void PostLog(TQLogLevel level, const QString& text)
{
    Logger& l = L();
    // The thread id and the length limit are handled before the lock is taken; the time is read
    // under the lock, so entries are stamped in the order they are written.
    Pending p{QDateTime(), qint64(::gettid()), level, Bounded(text)};
    std::lock_guard<std::mutex> lk(l.m);
    p.when = Now(l);
    if (!l.configured) {
        if (int(l.pending.size()) < kMaxPending) l.pending.push_back(std::move(p));
        return;
    }
    WriteOne(l, p);
}

void PostLogFmt(TQLogLevel level, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    // The printf-style format is expanded by QString::vasprintf, and the result then takes the
    // normal PostLog path.
    const QString text = QString::vasprintf(format, ap);
    va_end(ap);
    PostLog(level, text);
}
