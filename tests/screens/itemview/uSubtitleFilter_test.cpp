/*
 * Tests how TSubtitleFilter::Build copies a subtitle file into a target folder as newsubtitle.srt
 * and returns a TResult whose Filter, Warning and Error fields are checked. For the main case,
 * BrightPixels renders one frame of black video through the returned filter with ffmpeg and counts
 * bright pixels, so burned-in text shows up as a count. The cases cover an awkwardly named target
 * folder, re-encoding to UTF-8 and overwriting the copy, the extension allow-list, and a copy that
 * cannot be written.
 */
#include "TestEnv.h"
#include "TestMedia.h"

#include "uMultiLang.h"
#include "uSubtitleFilter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

namespace {

// A single cue running from 0 to 5 seconds with CRLF line ends, so a frame taken at 1 second falls
// inside it.
const char* const kSrt = "1\r\n00:00:00,000 --> 00:00:05,000\r\n中文字幕 WWWWWWWW\r\n";

QString WriteSubtitle(const QString& folder, const QString& name, const QByteArray& bytes)
{
    // The mkpath result is not checked; a failure only shows through the WriteFile expectation,
    // and the path is returned either way.
    QDir().mkpath(folder);
    const QString path = folder + "/" + name;
    EXPECT_TRUE(TestEnv::WriteFile(path, bytes));
    return path;
}

// The number of bright pixels in a frame of a black picture with the filter applied.
int BrightPixels(const QString& filter, QString* err)
{
    const QString png = TestEnv::MakeTempDir("frame") + "/f.png";
    // Black 640x360 video, 2 seconds at 5 fps; "-ss 1" placed after the input takes the frame at
    // 1.0 s (index 5). If ffmpeg fails, the function returns -1, which fails the caller's
    // greater-than-200 check.
    if (!TestMedia::RunFFmpeg({"-f", "lavfi", "-i", "color=c=black:s=640x360:d=2:r=5", "-vf", filter, "-ss", "1",
                               "-frames:v", "1", png},
                              err))
        return -1;
    // If no PNG was written, the QImage is null with zero size, so the loops count nothing and the
    // result is 0.
    const QImage img(png);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) > 200) ++n;
    return n;
}

} // namespace

TEST(SubtitleFilter, BurnsAnAwkwardlyNamedCopyByItsAbsolutePath)
{
    // Blanks, quotes, colons, commas, brackets and semicolons in the folder's name.
    const QString folder = TestEnv::MakeTempDir("subs") + U("/it's [a]: b,c;d \\e 字幕");
    // The source has an upper-case ".SRT" extension and sits in its own folder, separate from the
    // copy's target.
    const QString source = WriteSubtitle(TestEnv::MakeTempDir("src"), "movie.SRT", QByteArray(kSrt));
    const QString before = QDir::currentPath();
    const TSubtitleFilter::TResult r = TSubtitleFilter::Build(source, folder);
    EXPECT_EQ(QDir::currentPath(), before) << "the working folder is never changed";
    ASSERT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    ASSERT_FALSE(r.Filter.isEmpty());
    EXPECT_TRUE(QFile::exists(folder + "/newsubtitle.srt"));
    // The filter must name a CJK font so the Chinese part of the cue is drawn rather than left
    // blank.
    EXPECT_TRUE(r.Filter.contains("Noto Sans CJK SC"));
    QString err;
    // More than 200 bright pixels shows that ffmpeg parsed the escaped folder path and actually
    // burned the text in.
    EXPECT_GT(BrightPixels(r.Filter, &err), 200) << err.toStdString() << "\n" << r.Filter.toStdString();
}

TEST(SubtitleFilter, TheCopyIsUtf8AndRewrittenEachTime)
{
    const QString folder = TestEnv::MakeTempDir("subs");
    const QString src = TestEnv::MakeTempDir("src");
    // GBK for "中文".
    const QString gbk = WriteSubtitle(src, "a.srt", QByteArray("1\r\n00:00:00,000 --> 00:00:01,000\r\n") +
                                                        QByteArray::fromHex("d6d0cec4") + "\r\n");
    // The GBK source must come out as UTF-8 in the copy.
    ASSERT_TRUE(TSubtitleFilter::Build(gbk, folder).Error.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(TestEnv::ReadFile(folder + "/newsubtitle.srt")).contains(U("中文")));
    const QString other = WriteSubtitle(src, "b.srt", QByteArray("1\r\n00:00:00,000 --> 00:00:01,000\r\nsecond\r\n"));
    // A second Build into the same folder replaces the earlier newsubtitle.srt instead of keeping
    // it.
    ASSERT_TRUE(TSubtitleFilter::Build(other, folder).Error.isEmpty());
    EXPECT_TRUE(TestEnv::ReadFile(folder + "/newsubtitle.srt").contains("second"));
}

TEST(SubtitleFilter, OnlyKnownExtensionsAndExistingFiles)
{
    const QString folder = TestEnv::MakeTempDir("subs");
    const QString src = TestEnv::MakeTempDir("src");
    // Extension matching ignores letter case, as "ASS" shows.
    for (const char* ext : {"srt", "ass", "ssa", "vtt", "ASS"}) {
        const QString f = WriteSubtitle(src, QString("s.%1").arg(ext), QByteArray(kSrt));
        EXPECT_FALSE(TSubtitleFilter::Build(f, folder).Filter.isEmpty()) << ext;
    }
    // Only the last suffix counts, so "x.srt.exe" is refused, and a name with no suffix is refused
    // too.
    for (const char* name : {"s.sub", "s.txt", "s", "x.srt.exe"}) {
        const QString f = WriteSubtitle(src, name, QByteArray(kSrt));
        const TSubtitleFilter::TResult r = TSubtitleFilter::Build(f, folder);
        EXPECT_TRUE(r.Filter.isEmpty()) << name;
        EXPECT_FALSE(r.Warning.isEmpty()) << name;
        // An unsupported type only produces a warning and an empty filter, never an error.
        EXPECT_TRUE(r.Error.isEmpty()) << name;
    }
    // Why it was left out, in the user's language.
    SetAppLanguage(alEnglish);
    const QString sub = WriteSubtitle(src, "s.sub", QByteArray(kSrt));
    EXPECT_EQ(TSubtitleFilter::Build(sub, folder).Warning,
              "The subtitle file's type is not supported; no subtitle is loaded: " + sub);
    // Switches the language back after the English check.
    SetAppLanguage(alSimplified);
    const TSubtitleFilter::TResult none = TSubtitleFilter::Build(src + "/missing.srt", folder);
    // A missing file is skipped with nothing reported at all.
    EXPECT_TRUE(none.Filter.isEmpty() && none.Warning.isEmpty() && none.Error.isEmpty());
    EXPECT_TRUE(TSubtitleFilter::Build("", folder).Filter.isEmpty());
}

TEST(SubtitleFilter, ACopyThatCannotBeWrittenIsAnError)
{
    const QString src = WriteSubtitle(TestEnv::MakeTempDir("src"), "a.srt", QByteArray(kSrt));
    const QString blocker = TestEnv::MakeTempDir("blk") + "/file";
    ASSERT_TRUE(TestEnv::WriteFile(blocker, "x"));
    // The parent "blocker" is a regular file, so the folder blocker/sub cannot be created and
    // Build must report an Error.
    const TSubtitleFilter::TResult r = TSubtitleFilter::Build(src, blocker + "/sub");
    EXPECT_TRUE(r.Filter.isEmpty());
    EXPECT_FALSE(r.Error.isEmpty());
}
