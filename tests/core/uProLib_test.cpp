/*
 * Unit tests for the library helpers: path and URL splitting, URL joining, host checks, server
 * addresses built from the settings, size and duration text, episode tags, bidi stripping, random
 * strings, download task lookup, the confirm hook, forced folder deletion, and fitting and
 * averaging pictures. Most tests are table-driven: each case is fed to the function under test,
 * and its input is streamed into the failure message so a failing row names itself. Several tests
 * change process-wide state: the settings object, DownloadTasks, the confirm handler, the default
 * QLocale and the log file. Each one restores or clears that state before it returns.
 */
#include "uProLib.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uQLog.h"
#include "uUIHooks.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(ProLibPaths, NamesAndFoldersOfPaths)
{
    // One row of the table: the input path, the expected name after the last separator, and the
    // expected folder up to it.
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    };
    // Both "/" and "\" count as separators, and the folder always ends in "/". For "C:\x\y.txt"
    // the last backslash comes back as "/", giving "C:\x/". A path with no separator has an empty
    // folder.
    const Case cases[] = {
        {"/a/b.txt", "b.txt", "/a/"},
        {"C:\\x\\y.txt", "y.txt", "C:\\x/"},
        {"plain", "plain", ""},
        {"a/", "", "a/"},
        {"/b", "b", "/"},
        {"", "", ""},
        {"mixed\\dir/file", "file", "mixed\\dir/"},
    };
    for (const Case& c : cases) {
        // Streaming c.path after each expectation makes a failing row print its own input.
        EXPECT_EQ(ExtractNameFromPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
        EXPECT_EQ(ExtractFolderPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.folder)) << c.path;
    }
}

TEST(ProLibPaths, URLFileNamesAndExtensions)
{
    struct Case {
        const char* url;
        const char* delimiters;
        const char* name;
    };
    // Delimiters are a set of characters, and the name starts after the last one of any of them.
    // Decoding happens after splitting, so "%2F" does not split ("%2E%2E%2Fx" yields "../x"), and
    // "+" is kept rather than read as a space.
    const Case cases[] = {
        {"http://h:1/subs/%E5%AD%97%E5%B9%95.srt", "/", "字幕.srt"},
        {"http://h/a/b+c%20d.txt", "/", "b+c d.txt"},
        {"x\\y/z", "\\", "y/z"},
        {"a?b=c/d", "/?", "d"},
        {"a/b?c=d", "?", "c=d"},
        {"noslash", "/", "noslash"},
        {"http://h/d/", "/", ""},
        {"http://h/%2E%2E%2Fx", "/", "../x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractURLFileName(QString::fromUtf8(c.url), QString::fromUtf8(c.delimiters)), QString::fromUtf8(c.name))
            << c.url;

    // The extension is taken from the last dot of the decoded file name, with its case kept.
    // "a.b/c" has none because its only dot is in a folder.
    const std::pair<const char*, const char*> exts[] = {
        {"http://h/a.b/c.SRT", ".SRT"}, {"http://h/a.b/c", ""}, {"x/%2Esrt", ".srt"},
        {"http://h/a.tar.gz", ".gz"},   {"http://h/", ""},
    };
    for (const auto& e : exts) EXPECT_EQ(ExtractURLFileExt(e.first), QString::fromUtf8(e.second)) << e.first;
}

TEST(ProLibPaths, IsURL)
{
    // Leading whitespace is skipped and the scheme is matched without case. A scheme-relative "//"
    // counts as a URL, while "http:/" with one slash, "mailto:" and plain paths do not.
    const std::pair<const char*, bool> cases[] = {
        {"  HTTP://nas/a", true}, {"https://x", true},    {"\t\nhttps://x", true}, {"ftp://x", true},
        {"FTPS://x", true},       {"file:///etc/x", true}, {"//cdn/x", true},       {"a.mkv", false},
        {"", false},              {"   ", false},          {"http:/x", false},      {"mailto:a@b", false},
        {"/abs/path", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsURL(QString::fromUtf8(c.first)), c.second) << c.first;
}

TEST(ProLibPaths, CombineURL)
{
    struct Case {
        const char* path;
        const char* base;
        const char* result;
    };
    // A scheme-relative path borrows the base's scheme, an absolute URL wins as given (trimmed
    // only), and an empty path yields the base. A base with a path resolves against its folder,
    // the part up to its last "/". A base that is not a URL returns the path unchanged.
    const Case cases[] = {
        // The media base URL has no path of its own.
        {"subs/a.srt", "http://10.0.0.2:5281", "http://10.0.0.2:5281/subs/a.srt"},
        {"/a.jpg", "http://10.0.0.2:5281", "http://10.0.0.2:5281/a.jpg"},
        {"./a.jpg", "http://10.0.0.2:5281", "http://10.0.0.2:5281/a.jpg"},
        {"../a.jpg", "http://10.0.0.2:5281", "http://10.0.0.2:5281/a.jpg"},
        {"http://other/x.jpg", "http://10.0.0.2:5281", "http://other/x.jpg"},
        {"  HTTPS://other/x.jpg ", "http://10.0.0.2:5281", "HTTPS://other/x.jpg"},
        {"//cdn/p.jpg", "http://10.0.0.2:5281", "http://cdn/p.jpg"},
        {"", "http://10.0.0.2:5281", "http://10.0.0.2:5281"},
        {" subs/a.srt ", " http://h:1 ", "http://h:1/subs/a.srt"},
        // A base with a path.
        {"x.srt", "http://h/d/e/f.html", "http://h/d/e/x.srt"},
        {"./x", "http://h/d/e/f.html", "http://h/d/e/x"},
        {"../x", "http://h/d/e/", "http://h/d/x"},
        {"../../x", "http://h/d/e/", "http://h/d/../x"}, // only one "../" is resolved
        {"/x", "http://h/d/e/", "http://h/x"},
        // Bases that are no URL.
        {"a.srt", "", "a.srt"},
        {"a.srt", "nas/a", "a.srt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CombineURL(QString::fromUtf8(c.path), QString::fromUtf8(c.base)), QString::fromUtf8(c.result))
            << c.path << " + " << c.base;
}

// Server paths joined as paths: encoded where they must be, never able to change the
// scheme, host or port of the base.
TEST(ProLibPaths, JoinServerURL)
{
    // A base with no path of its own, reused by most rows below.
    const char* media = "http://10.0.0.2:5281";
    struct Case {
        const char* base;
        const char* path;
        const char* result; // "" = refused
    };
    // Characters that could change the host ("@", ":", "\") stay inside the path; backslashes
    // become %5C. Non-ASCII text is encoded as UTF-8, and space, "#", "?", CR, LF and brackets are
    // escaped, while ( ) + ~ $ stay. A valid %XX is kept and a lone "%" becomes %25. An absolute
    // URL passes only with scheme http, the same host and port, and no user part; its scheme is
    // lowered and its path encoded.
    const Case cases[] = {
        {media, "/posters/a.jpg", "http://10.0.0.2:5281/posters/a.jpg"},
        {media, "posters/a.jpg", "http://10.0.0.2:5281/posters/a.jpg"},
        {media, "./a.jpg", "http://10.0.0.2:5281/a.jpg"},
        {media, "../a.jpg", "http://10.0.0.2:5281/a.jpg"},
        {media, "  /a.jpg \r\n", "http://10.0.0.2:5281/a.jpg"},
        // What would reach another server stays a path on this one.
        {media, "@127.0.0.2:5281/x.png", "http://10.0.0.2:5281/@127.0.0.2:5281/x.png"},
        {media, ":80@evil/x.png", "http://10.0.0.2:5281/:80@evil/x.png"},
        {media, "/\\\\evil\\x.png", "http://10.0.0.2:5281/%5C%5Cevil%5Cx.png"},
        // Encoded where needed; a valid "%XX" is kept, a lone "%" is not.
        {media, "/影片/a b#1?.mkv", "http://10.0.0.2:5281/%E5%BD%B1%E7%89%87/a%20b%231%3F.mkv"},
        {media, "/a%20b.srt", "http://10.0.0.2:5281/a%20b.srt"},
        {media, "/100%.srt", "http://10.0.0.2:5281/100%25.srt"},
        {media, "/a\r\nb.srt", "http://10.0.0.2:5281/a%0D%0Ab.srt"},
        {media, "/x(1)+[2]~$.jpg", "http://10.0.0.2:5281/x(1)+%5B2%5D~$.jpg"},
        // Absolute addresses only on the base's own server.
        {media, "http://10.0.0.2:5281/a.jpg", "http://10.0.0.2:5281/a.jpg"},
        {media, "HTTP://10.0.0.2:5281/a b.jpg", "http://10.0.0.2:5281/a%20b.jpg"},
        {media, "//10.0.0.2:5281/a.jpg", "http://10.0.0.2:5281/a.jpg"},
        {media, "http://10.0.0.3:5281/a.jpg", ""},
        {media, "http://10.0.0.2:5282/a.jpg", ""},
        {media, "http://10.0.0.2/a.jpg", ""},
        {media, "https://10.0.0.2:5281/a.jpg", ""},
        {media, "http://u:p@10.0.0.2:5281/a.jpg", ""},
        {media, "//cdn/p.jpg", ""},
        {media, "file:///etc/passwd", ""},
        {media, "ftp://10.0.0.2:5281/a", ""},
        // Nothing to join, or no base to join to.
        {media, "", ""},
        {media, "   ", ""},
        {"", "/a.jpg", ""},
        {"nas/a", "/a.jpg", ""},
        {"ftp://h:1", "/a.jpg", ""},
        // A base with a folder (a subtitle list's prefix).
        {"http://h:1/subs/", "a.srt", "http://h:1/subs/a.srt"},
        {"http://h:1/subs/", "/other/a.srt", "http://h:1/other/a.srt"},
        {"http://h:1/d/e/", "../x", "http://h:1/d/x"},
        {"http://h:1/d/e/f.html", "./x", "http://h:1/d/e/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinServerURL(QString::fromUtf8(c.base), QString::fromUtf8(c.path)), QString::fromUtf8(c.result))
            << c.base << " + " << c.path;
    // A path longer than any real one is refused; one at the bound is joined.
    const QString longest = "/" + QString(kMaxServerPathChars - 1, 'a');
    EXPECT_EQ(JoinServerURL(media, longest), media + longest);
    // One character over the bound is refused.
    EXPECT_EQ(JoinServerURL(media, longest + "a"), "");
    // The bound holds for an absolute URL on the base's own server as well: a 4 MiB path after it
    // is refused.
    EXPECT_EQ(JoinServerURL(media, QString(media) + "/" + QString(4 * 1024 * 1024, 'a')), "");
}

TEST(ProLibHosts, IsIPAddress)
{
    // Exactly four dot-separated parts, each of one to three ASCII digits worth at most 255.
    // Leading zeros are allowed within three digits, surrounding whitespace is not trimmed, and
    // non-ASCII digits fail.
    const std::pair<const char*, bool> cases[] = {
        {"172.16.5.9", true},  {"01.02.03.004", true}, {"255.255.255.255", true}, {"0.0.0.0", true},
        {"249.250.199.100", true}, {"nas2", false},    {"256.1.1.1", false},      {"10.0.0.", false},
        {"10.0.0", false},     {"1.2.3.4.5", false},   {" 1.2.3.4", false},       {"1.2.3.4\n", false},
        {"1234.1.1.1", false}, {"1.2.3.0004", false},  {"\xd9\xa1.2.3.4", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsIPAddress(QString::fromUtf8(c.first)), c.second) << c.first;
}

TEST(ProLibHosts, ResolveHostToIPNeverLeavesTheMachine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"172.16.5.9", "172.16.5.9"}, {"01.02.03.004", "01.02.03.004"}, {"x.invalid", "0.0.0.0"},
        {"NAS.INVALID.", "0.0.0.0"},  {"invalid", "0.0.0.0"},           {"", "0.0.0.0"},
        {"127.1", "127.0.0.1"}, // numeric forms are read by the resolver without any query
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveHostToIP(c.first), QString::fromUtf8(c.second)) << c.first;
}

TEST(ProLibHosts, ServerAddressesFromTheSettings)
{
    // The settings object is global, so paths are set up before it is used, and FreeProSettings
    // releases it at the end of the test.
    InitAppPaths();
    TProSettings_HLS* hls = ProSettings()->HLS();
    hls->SetServer("10.1.2.3");
    hls->SetPort_API("6000");
    hls->SetPort_HLS("6001");
    EXPECT_EQ(GetServerAddress(), "http://10.1.2.3:6000");
    EXPECT_EQ(GetServerAddress(true), "10.1.2.3:6000");
    EXPECT_EQ(GetHLSBaseURL(), "http://10.1.2.3:6001");
    hls->SetServer("nas.invalid");
    EXPECT_EQ(GetServerAddress(), "http://0.0.0.0:6000");
    EXPECT_EQ(GetHLSBaseURL(), "http://0.0.0.0:6001");
    EXPECT_EQ(GetClientVersion(), "1.0");
    EXPECT_EQ(GetClientKind(), cidMAC);
    EXPECT_EQ(int(GetClientKind()), 1);
    FreeProSettings();
}

TEST(ProLibFormat, FileSize)
{
    struct Case {
        qint64 size;
        const char* text;
        const char* comma;
    };
    // Below 1024 bytes the size is a whole number of "Byte". KB, MB and GB show two decimals and
    // TB shows three. 1048575 is still under 1 MiB, so it prints as 1024.00 KB rather than moving
    // up a unit. Trace for the last row: 5000000000000 / 1099511627776 = 4.5474... gives "4.547
    // TB".
    const Case cases[] = {
        {0, "0 Byte", "0 Byte"},
        {1023, "1023 Byte", "1023 Byte"},
        {1024, "1.00 KB", "1,00 KB"},
        {1048575, "1024.00 KB", "1024,00 KB"},
        {1048576, "1.00 MB", "1,00 MB"},
        {1610612736, "1.50 GB", "1,50 GB"},
        {1099511627775, "1024.00 GB", "1024,00 GB"},
        {1099511627776, "1.000 TB", "1,000 TB"},
        {5000000000000, "4.547 TB", "4,547 TB"},
    };
    // The default locale is process-wide, so it is saved here and restored at the end of the test.
    const QLocale before;
    for (const Case& c : cases) {
        // Each row runs under the C locale and then the German locale to check that the decimal
        // separator follows the default locale.
        QLocale::setDefault(QLocale::c());
        EXPECT_EQ(FormatFileSize(c.size), QString::fromUtf8(c.text)) << c.size;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(FormatFileSize(c.size), QString::fromUtf8(c.comma)) << c.size;
    }
    QLocale::setDefault(QLocale::c());
    QString value, unit;
    // This overload returns the full text and also hands back the number and the unit separately.
    EXPECT_EQ(FormatFileSize(1536, value, unit), "1.50 KB");
    EXPECT_EQ(value, "1.50");
    EXPECT_EQ(unit, "KB");
    QLocale::setDefault(before);
}

TEST(ProLibFormat, Duration)
{
    // Negative counts are clamped to zero, and hours are not wrapped at 24: 360000 seconds is
    // "100:00:00".
    const std::pair<qint64, const char*> ints[] = {
        {3661, "01:01:01"}, {360000, "100:00:00"}, {0, "00:00:00"}, {59, "00:00:59"},
        {86399, "23:59:59"}, {-1, "00:00:00"},     {-3600, "00:00:00"},
    };
    for (const auto& c : ints) EXPECT_EQ(FormatDuration(c.first), QString::fromUtf8(c.second)) << c.first;
    // Fractions round half to even: 2.5 gives 2 and 3.5 gives 4, and 59.5 rounds to 60 and carries
    // into "00:01:00". NaN and every negative value give zero.
    const std::pair<double, const char*> doubles[] = {
        {2.5, "00:00:02"},  {3.5, "00:00:04"}, {59.5, "00:01:00"}, {2.49, "00:00:02"}, {2.51, "00:00:03"},
        {3661.0, "01:01:01"}, {-0.4, "00:00:00"}, {-100.0, "00:00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00:00"},
    };
    for (const auto& c : doubles) EXPECT_EQ(FormatDuration(c.first), QString::fromUtf8(c.second)) << c.first;
    EXPECT_EQ(FormatDuration(3661), "01:01:01"); // an int literal picks the integer form
}

TEST(ProLibFormat, MatchEpisodeTag)
{
    // The first tag in the text wins, either S<digits>E<digits> or EP<digits>, matched without
    // case and with no gap allowed. The tag keeps its written case, so "aEP3b S2E3" yields "EP3".
    const std::pair<const char*, const char*> cases[] = {
        {"Show.s01e05.mkv", "s01e05"}, {"Ep12", "Ep12"}, {"aEP3b S2E3", "EP3"}, {"x.S10E200.y", "S10E200"},
        {"Season 1", ""},            {"S1", ""},       {"EP", ""},           {"S01 E05", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The tag is preset so the test proves that a miss clears it rather than leaving the old
        // value.
        QString tag = "stale";
        EXPECT_EQ(MatchEpisodeTag(c.first, tag), *c.second != 0) << c.first;
        EXPECT_EQ(tag, QString::fromUtf8(c.second)) << c.first;
    }
}

TEST(ProLibFormat, StripBidiControlsLeavesTheTextInItsWrittenOrder)
{
    // Every embedding, override, isolate and direction mark goes; everything else stays,
    // the letters of right-to-left scripts and the joiners among them.
    QString controls;
    // The embeddings and overrides U+202A to U+202E, then the isolates U+2066 to U+2069, then the
    // LRM, RLM and Arabic letter marks.
    for (char16_t c = 0x202A; c <= 0x202E; ++c) controls += QChar(c);
    for (char16_t c = 0x2066; c <= 0x2069; ++c) controls += QChar(c);
    controls += QChar(0x200E);
    controls += QChar(0x200F);
    controls += QChar(0x061C);
    // Zero-width space, the joiners, the word joiner and the paragraph separator must survive. In
    // the last row the emoji's surrogate pair is kept while the isolate after it is removed.
    const std::pair<QString, QString> cases[] = {
        {QString::fromUtf8("\u202Eevil"), "evil"},
        {"E" + controls + "P01", "EP01"},
        {controls, ""},
        {"", ""},
        {QString::fromUtf8("第2集"), QString::fromUtf8("第2集")},
        {QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627"),
         QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627")},
        {QString::fromUtf8("a\u200Bb\u200Cc\u200Dd\u2060e\u2029f"), QString::fromUtf8("a\u200Bb\u200Cc\u200Dd\u2060e\u2029f")},
        {QString::fromUtf8("\U0001F3AC\u2067x"), QString::fromUtf8("\U0001F3ACx")},
    };
    // Each case pairs an input with the text expected after the controls are stripped.
    for (const auto& [in, out] : cases) EXPECT_EQ(StripBidiControls(in), out) << in.toStdString();
}

TEST(ProLibFormat, RandomStringDrawsTheClassFirst)
{
    // A length of zero or below gives an empty string.
    EXPECT_EQ(RandomString(0), "");
    EXPECT_EQ(RandomString(-3), "");
    const QString id = RandomString(10);
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{10}$").match(id).hasMatch()) << id.toStdString();
    // Two draws of ten characters are expected to differ, which holds for any random source of
    // fair quality.
    EXPECT_NE(RandomString(10), id);
    // Each class has a third of the chance, so digits are far more common than 10 in 62.
    const QString many = RandomString(30000);
    int digits = 0, lower = 0;
    for (QChar c : many) {
        if (c.isDigit()) ++digits;
        else if (c.isLower()) ++lower;
    }
    EXPECT_GT(digits, 8500);
    EXPECT_LT(digits, 11500);
    EXPECT_GT(lower, 8500);
    EXPECT_LT(lower, 11500);
}

TEST(ProLibTasks, FindDownloadTaskByIdTakesTheFirstInOrder)
{
    // DownloadTasks is global, so it is emptied before the test and again after it.
    DownloadTasks.Clear();
    TMovieRecord b, a, c;
    b.PID = "B";
    b.TaskID = 7;
    a.PID = "A";
    a.TaskID = 7;
    c.PID = "C";
    c.TaskID = 9;
    // B is added before A and both carry TaskID 7. Expecting B shows that the lookup follows
    // insertion order, not key order, where A would come first.
    DownloadTasks.AddOrSet("B", b);
    DownloadTasks.AddOrSet("A", a);
    DownloadTasks.AddOrSet("C", c);
    TMovieRecord found;
    ASSERT_TRUE(FindDownloadTaskByID(7, found));
    EXPECT_EQ(found.PID, "B");
    ASSERT_TRUE(FindDownloadTaskByID(9, found));
    EXPECT_EQ(found.PID, "C");
    // On a miss, found is reset to an empty record even though it still held C from the lookup
    // before.
    EXPECT_FALSE(FindDownloadTaskByID(8, found));
    EXPECT_EQ(found.PID, "");
    EXPECT_EQ(found.TaskID, 0);
    DownloadTasks.Clear();
}

TEST(ProLibDialog, ConfirmGoesThroughTheScreensHandler)
{
    // With no handler installed, ConfirmDialog answers 2.
    EXPECT_EQ(ConfirmDialog("no handler yet"), 2);
    QString asked;
    // The handler sees the message and its return value is passed back unchanged by ConfirmDialog.
    UIHooks::SetConfirmHandler([&asked](const QString& m) {
        asked = m;
        return m == "delete?" ? 6 : 7;
    });
    EXPECT_EQ(ConfirmDialog("delete?"), 6);
    EXPECT_EQ(asked, "delete?");
    EXPECT_EQ(ConfirmDialog("other"), 7);
    // The handler is removed so later tests see none and nothing keeps the reference to the local
    // asked.
    UIHooks::SetConfirmHandler(nullptr);
}

// ---------------------------------------------------------------- deleting folders

class ForceDelete : public ::testing::Test {
protected:
    // Each test logs to its own file in a fresh temporary folder, so a test can read back the
    // errors it caused.
    void SetUp() override
    {
        m_log = TestEnv::MakeTempDir("log") + "/test.log";
        SetupLogFile(m_log);
    }
    // Creates the parent folders, then writes one byte. The ASSERT inside a static helper only
    // returns from Put, not from the test.
    static void Put(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(TestEnv::WriteFile(path, "x"));
    }
    QString m_log;
};

TEST_F(ForceDelete, RemovesHiddenFilesAndNestedFoldersButNotLinkTargets)
{
    // A folder that does not exist counts as success.
    EXPECT_TRUE(ForceDeleteDirectory(TestEnv::HomeDir() + "/does-not-exist"));

    const QString outside = TestEnv::MakeTempDir("outside");
    Put(outside + "/keep.txt");
    Put(outside + "/sub/keep2.txt");

    const QString root = TestEnv::MakeTempDir("tree");
    Put(root + "/a.mkv");
    Put(root + "/.hidden");
    Put(root + "/one/two/three/.deep");
    Put(root + "/one/two/file.srt");
    Put(root + "/.hiddenDir/x");
    // Links into the outside folder are placed in the tree, a folder link and a file link.
    // Deleting the tree must remove the links without following them.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(root + "/one/link").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside + "/keep.txt").constData(),
                        QFile::encodeName(root + "/filelink").constData()),
              0);

    EXPECT_TRUE(ForceDeleteDirectory(root));
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/sub/keep2.txt"));

    // A link given as the folder: the link goes, its target stays whole.
    const QString link = TestEnv::HomeDir() + "/folder-link";
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(link).constData()), 0);
    // The link is removed while the folder it points to stays whole.
    EXPECT_TRUE(ForceDeleteDirectory(link));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + "/sub/keep2.txt"));

    // A plain file is not a folder: nothing happens.
    EXPECT_TRUE(ForceDeleteDirectory(outside + "/keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
}

TEST_F(ForceDelete, AnErrorIsLoggedAndFalse)
{
    // A folder that cannot be emptied: its sub-folder is not writable. Permissions do not
    // bind the superuser, so then the check runs in a child process as "nobody".
    // (The temporary HOME is closed to other users, so the child works in a folder of its own.)
    const bool asRoot = ::geteuid() == 0;
    // A folder under the system temp path that the child can own; it is removed when own goes out
    // of scope.
    QTemporaryDir own(QDir::tempPath() + "/tarvex-locked-XXXXXX");
    ASSERT_TRUE(own.isValid());
    const QString root = asRoot ? own.path() : TestEnv::MakeTempDir("locked");
    if (asRoot) {
        // The folder is handed to the user id the child switches to, so the child can create the
        // tree and its log inside it.
        ASSERT_EQ(::chown(QFile::encodeName(root).constData(), 65534, 65534), 0);
    }
    // The whole check is run either in this process or in the child. Its return code says which
    // step failed, as listed in the message below.
    auto attempt = [&root]() -> int {
        const QString log = root + "/own.log";
        // The log lives inside root so that it belongs to whoever runs the attempt.
        SetupLogFile(log);
        if (!QDir().mkpath(root + "/tree/inner") || !TestEnv::WriteFile(root + "/tree/inner/file.txt", "x")) return 9;
        // Read and execute only: inner can be listed, but file.txt inside it cannot be unlinked,
        // so the deletion must fail.
        if (!QFile::setPermissions(root + "/tree/inner", QFileDevice::ReadOwner | QFileDevice::ExeOwner)) return 10;
        const bool ok = ForceDeleteDirectory(root + "/tree");
        // Write permission is restored so the temporary folder can still be cleaned up afterwards.
        QFile::setPermissions(root + "/tree/inner",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (ok) return 11;
        // The failure must leave this exact error prefix in the log.
        if (!QString::fromUtf8(TestEnv::ReadFile(log)).contains("[ERROR]:ForceDeleteDirectory Error: ")) return 12;
        return 0;
    };
    if (!asRoot) {
        EXPECT_EQ(attempt(), 0);
        return;
    }
    // Permission checks do not bind the superuser, so the attempt runs in a child process after
    // dropping its ids.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is set before the user, because after giving up root the process may no longer
        // change its group. _exit ends the child without running the test framework's exit
        // handlers.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(20);
        ::_exit(attempt());
    }
    int status = 0;
    // The parent waits for the child and takes its exit code as the result of the test.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "9, 10: setup, 11: reported success, 12: not logged, 20: no user switch";
}

// ---------------------------------------------------------------- pictures

// Three vertical bands: red, green, blue.
QImage Bands(int w, int h)
{
    // Red covers x < w/3 and green x < 2w/3, both computed in integer division; blue covers the
    // rest. For w=150 that is 0-49, 50-99 and 100-149.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, x < w / 3 ? 0xFFFF0000 : x < 2 * w / 3 ? 0xFF00FF00 : 0xFF0000FF);
    return img;
}

TEST(ProLibPictures, FitBitmapToRatio)
{
    struct Case {
        const char* what;
        int w, h;
        bool crop;
        double ratio;
        int nw, nh;
    };
    // Crop 100x80 to 16:9: 100 / 1.777... = 56.25, which is cut to 56 rows. A ratio within a small
    // tolerance of the current one changes nothing. Crop asked on a picture that is too narrow
    // pads instead: 50x100 at 1.5 becomes 150x100. Padding 1x1 to 2.5 or 3.5 rounds the width half
    // to even, giving 2 and 4. A ratio of zero or below leaves the picture as it is.
    const Case cases[] = {
        {"crop a wide picture narrower", 100, 50, true, 1.5, 75, 50},
        {"crop a tall band out", 100, 80, true, 16.0 / 9.0, 100, 56},
        {"crop: close enough", 100, 50, true, 2.005, 100, 50},
        {"crop asked, other orientation: pad", 50, 100, true, 1.5, 150, 100},
        {"pad: close enough", 100, 100, false, 1.1, 100, 100},
        {"pad above and below", 200, 100, false, 1.0, 200, 200},
        {"pad rounds halves to even (2.5)", 1, 1, false, 2.5, 2, 1},
        {"pad rounds halves to even (3.5)", 1, 1, false, 3.5, 4, 1},
        {"no ratio", 100, 50, true, 0, 100, 50},
        {"negative ratio", 100, 50, false, -2, 100, 50},
    };
    for (const Case& c : cases) {
        QImage img = Bands(c.w, c.h);
        FitBitmapToRatio(img, c.crop, c.ratio);
        EXPECT_EQ(img.size(), QSize(c.nw, c.nh)) << c.what;
    }

    // Crop keeps the centre: 150x50 -> 60x50 takes the columns 45 to 104.
    QImage img = Bands(150, 50);
    FitBitmapToRatio(img, true, 1.2);
    ASSERT_EQ(img.size(), QSize(60, 50));
    EXPECT_EQ(img.pixel(30, 25), 0xFF00FF00u);
    EXPECT_EQ(img.pixel(0, 25), 0xFFFF0000u);
    EXPECT_EQ(img.pixel(59, 25), 0xFF0000FFu);

    // Pad centres the old picture on opaque black.
    img = Bands(200, 100);
    FitBitmapToRatio(img, false, 1.0);
    ASSERT_EQ(img.size(), QSize(200, 200));
    EXPECT_EQ(img.pixel(100, 10), 0xFF000000u);
    EXPECT_EQ(img.pixel(100, 190), 0xFF000000u);
    EXPECT_EQ(img.pixel(100, 100), 0xFF00FF00u);
    EXPECT_EQ(img.pixel(0, 50), 0xFFFF0000u);
    EXPECT_EQ(img.pixel(0, 49), 0xFF000000u);
    EXPECT_EQ(img.pixel(0, 149), 0xFFFF0000u);
    EXPECT_EQ(img.pixel(0, 150), 0xFF000000u);

    // A null image stays null instead of being padded to a size.
    QImage empty;
    FitBitmapToRatio(empty, true, 1.5);
    EXPECT_TRUE(empty.isNull());
}

TEST(ProLibPictures, LoadBitmapFitted)
{
    // The PNG saved at 100x50 comes back cropped to 75x50, the same as the first crop row above.
    const QString file = TestEnv::MakeTempDir("pics") + "/poster.png";
    ASSERT_TRUE(Bands(100, 50).save(file));
    QImage img;
    ASSERT_TRUE(LoadBitmapFitted(img, file, true, 1.5));
    EXPECT_EQ(img.size(), QSize(75, 50));
    QImage keep = Bands(3, 3);
    // A failed load returns false and leaves the image it was given untouched.
    EXPECT_FALSE(LoadBitmapFitted(keep, file + ".missing", true, 1.5));
    EXPECT_EQ(keep.size(), QSize(3, 3));
}

TEST(ProLibPictures, AverageColour)
{
    // A null image averages to 0, and the alpha argument is not applied.
    EXPECT_EQ(GetBitmapAverageColor(QImage(), 0xFF), 0u);
    QImage solid(3, 3, QImage::Format_RGB32);
    solid.fill(QColor(10, 20, 30));
    // The alpha argument fills the top byte, and the averaged red, green and blue, 10, 20 and 30,
    // follow it.
    EXPECT_EQ(GetBitmapAverageColor(solid, 0xFF), 0xFF0A141Eu);

    // 64x64, left half red, right half blue: every second column and row is sampled,
    // 16 red and 16 blue per row, channels divided as integers.
    QImage halves(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) halves.setPixel(x, y, x < 32 ? 0xFFFF0000 : 0xFF0000FF);
    // 32 samples per row, 16 red and 16 blue: 255 * 16 / 32 = 127.5, truncated to 127 (0x7F). The
    // top byte is the alpha passed in, 0x80.
    EXPECT_EQ(GetBitmapAverageColor(halves, 0x80), 0x807F007Fu);

    // Only the sampled grid counts: 65 columns give a step of 2 and 33 samples per row.
    QImage odd(65, 1, QImage::Format_ARGB32);
    odd.fill(0xFF000000);
    // Every even column is white, and the sampling step of 2 hits exactly those 33 columns, so the
    // black columns never count and the average is pure white.
    for (int x = 0; x < 65; x += 2) odd.setPixel(x, 0, 0xFFFFFFFF);
    EXPECT_EQ(GetBitmapAverageColor(odd, 0), 0x00FFFFFFu);
}

} // namespace
