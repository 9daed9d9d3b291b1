// The download folder layout and the refusal of server ids that are no safe folder names.
#include "uDownloadLayout.h"
#include "uMultiLang.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

// Both roots, with and without a trailing slash, must give the same Root "/dl/". A record without
// a group id gets an empty GroupFolder and its movie folder sits right under the root, while a
// grouped record nests its movie folder under the group folder, whether its kind is 0 or 1.
TEST(DownloadLayout, FoldersOfTheThreeKinds)
{
    struct Case {
        const char* pid;
        const char* group;
        int kind;
        const char* file;
        const char* movieFolder;
        const char* groupFolder;
        // The video keeps only the last part of FileName, whether the path uses backslashes or
        // slashes, so "D:\\Movies\\a b.mkv" gives "a b.mkv" with its space kept.
        const char* video;
    } cases[] = {
        {"P1", "", 0, "D:\\Movies\\a b.mkv", "/dl/P1", "", "/dl/P1/a b.mkv"},
        {"E5", "g7", 0, "/tv/Show.S01E05.mkv", "/dl/g7/E5", "/dl/g7/", "/dl/g7/E5/Show.S01E05.mkv"},
        {"M2", "g7", 1, "M2.mp4", "/dl/g7/M2", "/dl/g7/", "/dl/g7/M2/M2.mp4"},
    };
    for (const char* root : {"/dl", "/dl/"}) {
        for (const Case& c : cases) {
            TMovieRecord r;
            r.PID = U(c.pid);
            r.FileData.GroupID = U(c.group);
            r.FileData.GroupKind = c.kind;
            r.FileData.FileName = U(c.file);
            const TDownloadPlace p = DownloadPlaceOf(r, U(root));
            ASSERT_TRUE(p.Ok) << c.pid << ": " << p.Error.toStdString();
            EXPECT_EQ(p.Root, QStringLiteral("/dl/"));
            EXPECT_EQ(p.MovieFolder, U(c.movieFolder));
            EXPECT_EQ(p.GroupFolder, U(c.groupFolder));
            EXPECT_EQ(p.VideoFile, U(c.video));
        }
    }
}

// Ids that are empty, ".", "..", or hold a slash or backslash are refused, and so are file names
// whose last part is empty or "..".
TEST(DownloadLayout, IdsAndNamesThatAreNoSafeFolderNamesAreRefused)
{
    struct Case {
        const char* pid;
        const char* group;
        const char* file;
        const char* mentions;
        const char* english; // the reason in English
    } cases[] = {
        {"", "", "a.mkv", "影片编号", "id cannot"},
        {".", "", "a.mkv", "影片编号", "id cannot"},
        {"..", "", "a.mkv", "影片编号", "id cannot"},
        {"../x", "", "a.mkv", "影片编号", "id cannot"},
        {"a\\b", "", "a.mkv", "影片编号", "id cannot"},
        {"P1", "..", "a.mkv", "分组编号", "group id cannot"},
        {"P1", "../../etc", "a.mkv", "分组编号", "group id cannot"},
        {"P1", "", "", "文件名", "file name cannot"},
        {"P1", "", "D:\\Movies\\..", "文件名", "file name cannot"},
        {"P1", "", "/movies/", "文件名", "file name cannot"},
    };
    for (const Case& c : cases) {
        TMovieRecord r;
        r.PID = U(c.pid);
        r.FileData.GroupID = U(c.group);
        r.FileData.FileName = U(c.file);
        const TDownloadPlace p = DownloadPlaceOf(r, QStringLiteral("/dl/"));
        EXPECT_FALSE(p.Ok) << c.pid << "|" << c.group << "|" << c.file;
        // The error must name the field at fault and say the download was refused, checked in the
        // default Chinese text and again in English.
        EXPECT_TRUE(p.Error.contains(U(c.mentions))) << p.Error.toStdString();
        EXPECT_TRUE(p.Error.contains(QStringLiteral("已拒绝下载"))) << p.Error.toStdString();
        // A refused place carries no folder or file paths, so a caller cannot act on a path by
        // mistake.
        EXPECT_TRUE(p.MovieFolder.isEmpty());
        EXPECT_TRUE(p.VideoFile.isEmpty());
        SetAppLanguage(alEnglish);
        const QString english = DownloadPlaceOf(r, QStringLiteral("/dl/")).Error;
        EXPECT_TRUE(english.contains(QLatin1String(c.english)) && english.contains("the download was refused"))
            << english.toStdString();
        // The language is set back after each case so the next case's first checks run against the
        // Chinese text again.
        SetAppLanguage(alSimplified);
    }
}

TEST(DownloadLayout, SeriesPosterPath)
{
    EXPECT_EQ(SeriesPosterPath(QStringLiteral("/posters/a/b.jpg"), QStringLiteral("g7")),
              QStringLiteral("/posters/a/g7/poster.jpg"));
    // The first occurrence of the name, in any letter case.
    EXPECT_EQ(SeriesPosterPath(QStringLiteral("/B.JPG/x/b.jpg"), QStringLiteral("g7")),
              QStringLiteral("/g7/poster.jpg/x/b.jpg"));
    // An empty poster path gives a null string, not a path inside the group folder.
    EXPECT_EQ(SeriesPosterPath(QStringLiteral(""), QStringLiteral("g7")), QString());
}

// Server paths stay on the media server: a user part or port in the path stays path, an
// address of another server gives nothing, characters a URL cannot hold are encoded.
TEST(DownloadLayout, MediaURLStaysOnTheMediaServer)
{
    const QString base = QStringLiteral("http://127.0.0.1:5281");
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"/media/a.mkv", "http://127.0.0.1:5281/media/a.mkv"},
        {"media/a.mkv", "http://127.0.0.1:5281/media/a.mkv"},
        {"@127.0.0.2:5281/a.mkv", "http://127.0.0.1:5281/@127.0.0.2:5281/a.mkv"},
        {"/media/my film #2.mkv", "http://127.0.0.1:5281/media/my%20film%20%232.mkv"},
        {"http://127.0.0.1:5281/media/a.mkv", "http://127.0.0.1:5281/media/a.mkv"},
        {"http://127.0.0.2:5281/media/a.mkv", ""},
        {"//127.0.0.2:5281/media/a.mkv", ""},
        {"https://127.0.0.1:5281/media/a.mkv", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaURL(base, QString::fromUtf8(c.path)), QString::fromUtf8(c.url)) << c.path;
}
