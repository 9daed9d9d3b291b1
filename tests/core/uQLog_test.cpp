// The rolling log file: entry format, day lines, archives.
#include "uQLog.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <thread>
#include <vector>
#include <zlib.h>

namespace {

// Reads a whole gzip file through zlib into memory; returns an empty array when the file cannot be
// opened, and stops at the first read that returns zero or an error.
QByteArray Gunzip(const QString& path)
{
    gzFile f = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!f) return {};
    QByteArray out;
    char buf[4096];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, n);
    gzclose(f);
    return out;
}

// Decodes the file as UTF-8, drops one leading byte-order mark, and splits on newlines. The empty
// piece after the final newline is dropped, so the count equals the lines written.
QStringList Lines(const QByteArray& data)
{
    QString text = QString::fromUtf8(data);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// One entry: a time with milliseconds, a bracket of digits, one of the eight level names, a colon,
// and the text, all on one line.
const QRegularExpression kEntry(R"(^\[\d\d:\d\d:\d\d\.\d{3}\]\[\d+\]\[(ERROR|WARN|MSG|EMG|ALERT|FATAL|HINT|DEBUG)\]:.*$)");
// The date line written when a new day starts.
const QRegularExpression kDay(R"(^\[\d{4}-\d\d-\d\d\]$)");

} // namespace

TEST(QLog, EntryFormatBomAndDayLine)
{
    // The file sits in a subfolder that does not exist yet, so SetupLogFile must create it.
    const QString dir = TestEnv::MakeTempDir("log");
    const QString file = dir + "/Log/TarvexClient.log";
    PostLog(llWarning, "before setup"); // kept until the file is named
    EXPECT_EQ(QLog::PendingCount(), 1);
    SetupLogFile(file);
    PostLog(llError, "an error");
    PostLogFmt(llMessage, "value %d of %s", 3, "三");
    PostLog(llMessage, "two\nlines");

    // The file starts with one byte-order mark and no other: later writes must not add another.
    const QByteArray data = TestEnv::ReadFile(file);
    ASSERT_TRUE(data.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(data.count("\xEF\xBB\xBF"), 1);
    const QStringList lines = Lines(data);
    // One day line followed by the four entries, the one queued before setup coming first.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(kDay.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(lines[0], "[" + QDate::currentDate().toString("yyyy-MM-dd") + "]");
    for (int i = 1; i < lines.size(); ++i) EXPECT_TRUE(kEntry.match(lines[i]).hasMatch()) << lines[i].toStdString();
    EXPECT_TRUE(lines[1].endsWith("[WARN]:before setup"));
    EXPECT_TRUE(lines[2].endsWith("[ERROR]:an error"));
    EXPECT_TRUE(lines[3].endsWith("[MSG]:value 3 of 三"));
    // A newline inside the message becomes a space, so the entry stays on one line.
    EXPECT_TRUE(lines[4].endsWith("[MSG]:two lines"));
    // The log file is not readable by group or others.
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST(QLog, AHugeTextMakesOneLineOfBoundedLength)
{
    const QString file = TestEnv::MakeTempDir("log") + "/a.log";
    SetupLogFile(file);
    // A reply of megabytes quoted in a message; a character outside the basic plane at the
    // cut is kept whole or left out whole.
    QString huge = "PlayMovieDirectly: " + QString(QLog::kMaxEntryChars - 20, 'a') + QString::fromUtf8("😀") +
                   QString(5 * 1024 * 1024, 'b');
    PostLog(llError, huge);
    PostLog(llMessage, "next");
    const QStringList lines = Lines(TestEnv::ReadFile(file));
    // The day line, the cut entry and the next entry: the 5 MB tail adds no lines.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(kEntry.match(lines[1]).hasMatch());
    EXPECT_LT(lines[1].size(), QLog::kMaxEntryChars + 100);
    EXPECT_TRUE(lines[1].contains("[ERROR]:PlayMovieDirectly: aaa"));
    // The cut entry ends with a note that carries the full length of the original text.
    EXPECT_TRUE(lines[1].contains(QString::fromUtf8("（共 %1 个字符，其余已略去）").arg(huge.size()))) << lines[1].right(80).toStdString();
    EXPECT_FALSE(lines[1].contains(QChar(0xFFFD))) << "no half character";
    EXPECT_TRUE(lines[2].endsWith("[MSG]:next"));
    // A text at the bound stays whole.
    const QString atBound(QLog::kMaxEntryChars, 'c');
    PostLog(llMessage, atBound);
    EXPECT_TRUE(Lines(TestEnv::ReadFile(file)).last().endsWith("]:" + atBound));
}

// A text of the source with all its characters, NULs included.
template <size_t N>
QString Whole(const char16_t (&text)[N])
{
    // N counts the terminating NUL, so N - 1 keeps every character, NULs inside the text included,
    // which a read that stops at the first NUL would lose.
    return QString::fromUtf16(text, qsizetype(N - 1));
}

// Names from outside may hold any character: the controls among them are written out,
// so the file holds none of them raw and every entry stays one whole line.
TEST(QLog, ControlCharactersAreWrittenOut)
{
    const QString file = TestEnv::MakeTempDir("log") + "/a.log";
    SetupLogFile(file);
    struct Case {
        QString text;
        QString written;
    };
    const Case cases[] = {
        {Whole(u"EP\u00001.mkv tail"), "EP\\x001.mkv tail"},
        {Whole(u"\u001b[31mred\u001b[0m"), "\\x1B[31mred\\x1B[0m"},
        {Whole(u"a\tb\u0007c\u007fd"), "a\\x09b\\x07c\\x7Fd"},
        {Whole(u"next\u0085line\u2028sep\u2029para"), "next\\u0085line\\u2028sep\\u2029para"},
        {Whole(u"D:\\影片\\ok.mkv"), Whole(u"D:\\影片\\ok.mkv")},
    };
    for (const Case& c : cases) PostLog(llMessage, c.text);
    // Text made by the format call is escaped in the same way.
    PostLogFmt(llMessage, "%s", "\x01 from a format");

    const QByteArray raw = TestEnv::ReadFile(file);
    // No byte below 0x20 may remain in the file except the newline that ends each line.
    for (char ch : raw) {
        const unsigned char u = static_cast<unsigned char>(ch);
        EXPECT_TRUE(u >= 0x20 || u == '\n') << "a raw control byte " << int(u);
    }
    // These are the two UTF-8 bytes of U+0085.
    EXPECT_FALSE(raw.contains("\xC2\x85")) << "no raw C1 control";
    const QStringList lines = Lines(raw);
    // The day line, one line per case, and the format line.
    ASSERT_EQ(lines.size(), 1 + std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(lines[int(i) + 1].endsWith("[MSG]:" + cases[i].written)) << lines[int(i) + 1].toStdString();
    EXPECT_TRUE(lines.last().endsWith("[MSG]:\\x01 from a format"));
}

TEST(QLog, NewDayWritesADayLine)
{
    // The clock is injected, so the entry times and the day change below are fixed: one entry half
    // a second before midnight, two after it.
    QDateTime now(QDate(2026, 12, 31), QTime(23, 59, 59, 500));
    QLog::SetClock([&] { return now; });
    const QString file = TestEnv::MakeTempDir("log") + "/a.log";
    SetupLogFile(file);
    PostLog(llMessage, "old year");
    now = QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 1));
    PostLog(llMessage, "new year");
    PostLog(llMessage, "same day");
    // Passing nullptr puts the real clock back for the tests that follow.
    QLog::SetClock(nullptr);
    const QStringList lines = Lines(TestEnv::ReadFile(file));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "[2026-12-31]");
    EXPECT_TRUE(lines[1].startsWith("[23:59:59.500]["));
    EXPECT_EQ(lines[2], "[2027-01-01]");
    // The time field shows the injected milliseconds, and a date line comes before the first entry
    // of the new day only.
    EXPECT_TRUE(lines[3].startsWith("[00:00:00.001]["));
    EXPECT_TRUE(lines[4].endsWith("same day"));
}

TEST(QLog, ExistingFileIsArchivedAtStartAndTinyFilesDeleted)
{
    const QString dir = TestEnv::MakeTempDir("log");
    const QString file = dir + "/TarvexClient.log";
    const QByteArray old = "\xEF\xBB\xBFold run content\n";
    // The old file holds a byte-order mark and one line, which is more than the size below which a
    // file is deleted.
    ASSERT_TRUE(TestEnv::WriteFile(file, old));
    SetupLogFile(file);
    PostLog(llMessage, "fresh");
    // Archives are waited for before the folder is counted.
    QLog::WaitArchives();
    const QStringList archives = QDir(dir).entryList({"TarvexClient_*.log.gz"}, QDir::Files);
    ASSERT_EQ(archives.size(), 1) << QDir(dir).entryList().join(",").toStdString();
    // The archive is named after the log file, with an underscore, 17 digits and ".log.gz"; it
    // must decompress to the old bytes exactly.
    EXPECT_TRUE(QRegularExpression(R"(^TarvexClient_\d{17}\.log\.gz$)").match(archives[0]).hasMatch());
    EXPECT_EQ(Gunzip(dir + "/" + archives[0]), old);
    // Only the archive and the new file remain.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(Lines(TestEnv::ReadFile(file)).last().endsWith("fresh"));

    // A file of two bytes is deleted rather than archived.
    const QString dir2 = TestEnv::MakeTempDir("log2");
    ASSERT_TRUE(TestEnv::WriteFile(dir2 + "/x.log", "ab"));
    SetupLogFile(dir2 + "/x.log");
    PostLog(llMessage, "y");
    QLog::WaitArchives();
    // The two-byte file is gone and no archive was made, so x.log now holds only the new run.
    EXPECT_EQ(QDir(dir2).entryList(QDir::Files), QStringList{"x.log"});
}

TEST(QLog, ReachingTheMaximumSizeArchivesAndNothingIsLost)
{
    const QString dir = TestEnv::MakeTempDir("log");
    const QString file = dir + "/roll.log";
    // The second argument is the size limit in bytes.
    SetupLogFile(file, 4096);
    const int kLines = 400;
    // Each entry's text alone is 40 characters ("line NNNN " plus 30 dots), so 400 entries come to
    // more than 16000 bytes, spread over several 4096-byte files.
    for (int i = 0; i < kLines; ++i) PostLogFmt(llMessage, "line %04d %s", i, "..............................");
    QLog::WaitArchives();
    EXPECT_LE(QFileInfo(file).size(), 4096);
    // The digits in archive names have a fixed width, so sorting by name puts them in order and
    // the entries can be checked in sequence.
    const QStringList archives = QDir(dir).entryList({"roll_*.log.gz"}, QDir::Files, QDir::Name);
    ASSERT_GE(archives.size(), 3);
    // Every entry is in exactly one place, in order.
    QStringList all;
    for (const QString& a : archives) all += Lines(Gunzip(dir + "/" + a));
    all += Lines(TestEnv::ReadFile(file));
    QStringList entries;
    for (const QString& l : all)
        if (!kDay.match(l).hasMatch()) entries << l.section("]:", 1);
    ASSERT_EQ(entries.size(), kLines);
    for (int i = 0; i < kLines; ++i) EXPECT_TRUE(entries[i].startsWith(QString::asprintf("line %04d", i)));
    // No file ending in .part is left over once archiving is done.
    EXPECT_TRUE(QDir(dir).entryList({"*.part"}, QDir::Files).isEmpty());
}

TEST(QLog, ManyThreadsWriteWholeLines)
{
    const QString file = TestEnv::MakeTempDir("log") + "/mt.log";
    // The 64 MB limit keeps every entry in one file, so the count below needs no archives.
    SetupLogFile(file, 64 * 1024 * 1024);
    constexpr int kThreads = 8, kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) PostLogFmt(llMessage, "thread %d entry %d end", t, i);
        });
    for (auto& th : threads) th.join();
    const QStringList lines = Lines(TestEnv::ReadFile(file));
    // 8 x 2000 entries plus one day line: any line split or joined by two writers changes this
    // count.
    ASSERT_EQ(lines.size(), kThreads * kEach + 1);
    int entries = 0;
    for (const QString& l : lines) {
        if (kDay.match(l).hasMatch()) continue;
        ASSERT_TRUE(kEntry.match(l).hasMatch()) << l.toStdString();
        ASSERT_TRUE(l.endsWith(" end"));
        ++entries;
    }
    EXPECT_EQ(entries, kThreads * kEach);
}
