// The checked atomic writer: the old file survives every failure, links are replaced and
// never followed, files are the owner's only.
#include "uAtomicFile.h"

#include "DiskFullTestUtil.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace {

// Uses lstat, so for a symbolic link it reports the link's own permission bits and not its
// target's. It returns 0 when the path cannot be stat'ed, so a missing file fails every 0600
// expectation below.
unsigned Mode(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

QStringList Entries(const QString& folder)
{
    // Hidden and system entries are listed too, so a leftover temporary file shows up even if its
    // name starts with a dot. Sorting by name keeps the comparisons stable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(AtomicFile, ReplacesTheWholeFileOwnerOnly)
{
    const QString dir = TestEnv::MakeTempDir("af");
    const QString path = dir + "/Options.xml";
    // The old text is longer than the new one. If the write only overwrote in place without
    // truncating, the read-back would be "new and longer than the new text" rather than "new".
    ASSERT_TRUE(TestEnv::WriteFile(path, "old and longer than the new text"));
    ::chmod(QFile::encodeName(path).constData(), 0644);

    // Presetting the error to "stale" shows that a successful WriteAll clears it and does not
    // leave an earlier message behind.
    QString error = "stale";
    ASSERT_TRUE(AtomicFile::WriteAll(path, "new", &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(TestEnv::ReadFile(path), "new");
    // The target was 0644 before the call. Expecting 0600 shows that the replacement does not
    // inherit the old mode.
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(Entries(dir), QStringList{"Options.xml"}) << "no temporary file left";

    // Streamed, and an empty content is a valid content.
    TAtomicFileWriter out(dir + "/buffer.json", false);
    ASSERT_TRUE(out.Open());
    EXPECT_TRUE(out.Write("[1,", 3));
    EXPECT_TRUE(out.Write(QByteArray("2]")));
    // Written counts bytes across both Write overloads: 3 + 2 = 5.
    EXPECT_EQ(out.Written(), 5);
    EXPECT_FALSE(QFileInfo::exists(dir + "/buffer.json")) << "nothing under the final name before the commit";
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(TestEnv::ReadFile(dir + "/buffer.json"), "[1,2]");
    ASSERT_TRUE(AtomicFile::WriteAll(dir + "/empty", QByteArray()));
    EXPECT_TRUE(QFileInfo(dir + "/empty").isFile());
    EXPECT_EQ(QFileInfo(dir + "/empty").size(), 0);
}

TEST(AtomicFile, AFullDiskKeepsTheOldFile)
{
    const QString dir = TestEnv::MakeTempDir("af");
    const QString path = dir + "/Options.xml";
    ASSERT_TRUE(TestEnv::WriteFile(path, "old content"));
    // This is 64 KiB of data against the 4096-byte limit below, so the write runs out of room
    // partway through.
    const QByteArray big(64 * 1024, 'x');

    QString error;
    {
        // The limit object is scoped to this block, so the reads and the listing that follow run
        // without it.
        disktest::TFileSizeLimit full(4096);
        EXPECT_FALSE(AtomicFile::WriteAll(path, big, &error));
    }
    // The failure message must name the target path, not only the cause.
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_EQ(TestEnv::ReadFile(path), "old content");
    EXPECT_EQ(Entries(dir), QStringList{"Options.xml"});

    // Streamed: the first failed write fails every later call and the commit.
    TAtomicFileWriter out(path);
    ASSERT_TRUE(out.Open());
    {
        disktest::TFileSizeLimit full(100);
        EXPECT_FALSE(out.Write(big));
        // A one-byte write after the failure still returns false. The failed state sticks instead
        // of being retried.
        EXPECT_FALSE(out.Write("y", 1));
    }
    EXPECT_TRUE(out.Failed());
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(TestEnv::ReadFile(path), "old content");
    EXPECT_EQ(Entries(dir), QStringList{"Options.xml"});
}

TEST(AtomicFile, DiscardedOrRefusedContentKeepsTheOldFile)
{
    const QString dir = TestEnv::MakeTempDir("af");
    const QString path = dir + "/a.srt";
    ASSERT_TRUE(TestEnv::WriteFile(path, "old"));
    {
        // This writer is destroyed with content written but never committed, so its temporary data
        // must be discarded.
        TAtomicFileWriter out(path);
        ASSERT_TRUE(out.Open());
        ASSERT_TRUE(out.Write("half", 4));
    } // destroyed without a commit
    EXPECT_EQ(TestEnv::ReadFile(path), "old");

    TAtomicFileWriter refused(path);
    ASSERT_TRUE(refused.Open());
    ASSERT_TRUE(refused.Write("too long", 8));
    // Fail rejects content that was already accepted. Its message becomes ErrorString, and every
    // later Write and Commit returns false.
    refused.Fail("larger than allowed");
    EXPECT_FALSE(refused.Write("x", 1));
    EXPECT_FALSE(refused.Commit());
    EXPECT_EQ(refused.ErrorString(), "larger than allowed");
    EXPECT_EQ(TestEnv::ReadFile(path), "old");
    EXPECT_EQ(Entries(dir), QStringList{"a.srt"});

    // Targets that cannot be written: a missing folder, a folder in the way, no name.
    for (const QString& bad : {dir + "/missing/a.srt", dir, dir + "/"}) {
        // Labels any failure with the path being tried. The three paths are a missing parent
        // folder, the folder itself, and a name ending in a slash.
        SCOPED_TRACE(bad.toStdString());
        QString error;
        EXPECT_FALSE(AtomicFile::WriteAll(bad, "x", &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // The failed attempts leave no temporary file behind in the folder.
    EXPECT_EQ(Entries(dir), QStringList{"a.srt"});
}

TEST(AtomicFile, ALinkIsReplacedNeverFollowed)
{
    const QString dir = TestEnv::MakeTempDir("af");
    const QString outside = TestEnv::MakeTempDir("outside") + "/secret.txt";
    ASSERT_TRUE(TestEnv::WriteFile(outside, "outside"));
    const QString link = dir + "/buffer.json";
    // The link points into a separate temporary folder, so any write that followed the link would
    // show up in that file's content.
    ASSERT_TRUE(QFile::link(outside, link));

    ASSERT_TRUE(AtomicFile::WriteAll(link, "{}"));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(TestEnv::ReadFile(link), "{}");
    EXPECT_EQ(TestEnv::ReadFile(outside), "outside");
    EXPECT_EQ(Mode(link), 0600u);

    // A dangling link too: no file appears where it pointed.
    const QString dangling = dir + "/Options.xml";
    // The link points into a folder that does not exist. Following it would mean creating that
    // folder, which the next check rules out.
    ASSERT_TRUE(QFile::link(dir + "/nowhere/x", dangling));
    ASSERT_TRUE(AtomicFile::WriteAll(dangling, "<root/>"));
    EXPECT_EQ(TestEnv::ReadFile(dangling), "<root/>");
    EXPECT_FALSE(QFileInfo::exists(dir + "/nowhere"));
}

// Two downloads of one group put their poster in place of the group's "poster.jpg" at
// the same moment: both succeed, and the group never stands without its poster.
TEST(AtomicFile, TwoReplacementsOfOneFileAtOnceBothSucceedAndItIsNeverMissing)
{
    const QString dir = TestEnv::MakeTempDir("af");
    const QString target = dir + "/poster.jpg";
    ASSERT_TRUE(TestEnv::WriteFile(target, "first"));
    // Each of the two threads runs 400 rounds, giving the watcher many chances to catch a moment
    // without the target.
    constexpr int kRounds = 400;
    std::atomic<bool> done{false};
    std::atomic<int> failures{0}, missing{0};
    // A successful Replace consumes the source, as the final listing checks. After a failure the
    // source is removed, so only the failure counter reports it.
    auto replacer = [&](const QString& name) {
        const QString source = dir + "/" + name;
        for (int i = 0; i < kRounds; ++i) {
            if (!TestEnv::WriteFile(source, name.toUtf8())) ++failures;
            QString error;
            if (!AtomicFile::Replace(source, target, &error)) {
                ++failures;
                QFile::remove(source);
            }
        }
    };
    // Polls in a tight loop until both replacers have finished. Every poll that finds no target
    // counts as a miss.
    std::thread watcher([&] {
        while (!done.load())
            if (!QFileInfo::exists(target)) ++missing;
    });
    std::thread a(replacer, QStringLiteral("E1.jpg"));
    std::thread b(replacer, QStringLiteral("E2.jpg"));
    a.join();
    b.join();
    // done is set only after both joins, so the watcher covers the whole race.
    done = true;
    watcher.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(missing.load(), 0);
    const QByteArray last = TestEnv::ReadFile(target);
    // Whichever Replace landed last wins, and its content is its own source name.
    EXPECT_TRUE(last == "E1.jpg" || last == "E2.jpg") << last.toStdString();
    EXPECT_EQ(Entries(dir), QStringList{"poster.jpg"});

    // The same file on both sides changes nothing; a missing source fails with a reason
    // and leaves the target as it was.
    EXPECT_TRUE(AtomicFile::Replace(target, target));
    EXPECT_EQ(TestEnv::ReadFile(target), last);
    QString error;
    // The source is missing, so the call must fail, name the source in its message, and leave the
    // target unchanged.
    EXPECT_FALSE(AtomicFile::Replace(dir + "/gone.jpg", target, &error));
    EXPECT_TRUE(error.contains("gone.jpg")) << error.toStdString();
    EXPECT_EQ(TestEnv::ReadFile(target), last);
}

} // namespace
