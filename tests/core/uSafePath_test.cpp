/*
 * Checks SafePath's rules: a table of single names against IsSafeSegment, then JoinSegment and
 * IsInside against real temporary folders, including a symbolic link that leads out.
 */
#include "uSafePath.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

TEST(SafePath, SegmentTable)
{
    struct Case {
        QString name;
        bool safe;
    } cases[] = {
        {"poster.jpg", true}, {"电影 1.mkv", true}, {"..a", true},      {".hidden", true},
        {"", false},          {".", false},         {"..", false},      {"a/b", false},
        {"a\\b", false},      {"/etc", false},      {QString(QChar(0)) + "x", false},
        // Control characters and the replacement character of undecodable text.
        {"a\rb.jpg", false}, {"a\nb.jpg", false}, {"a\tb", false}, {"a\x1b[31m.jpg", false},
        {"a\x7f", false},     {QString::fromUtf8("a\xc2\x85" "b"), false}, {QString::fromUtf8("\xef\xbf\xbd.srt"), false},
        {QString::fromUtf8("字幕 (1) [简].srt"), true}, {"a b~!#$%&'+,;=@.jpg", true},
    };
    // The name is streamed into each failure so a failing row of the table can be identified.
    for (const Case& c : cases) EXPECT_EQ(SafePath::IsSafeSegment(c.name), c.safe) << c.name.toStdString();
}

TEST(SafePath, JoinAndInsideChecks)
{
    const QString base = TestEnv::MakeTempDir("base");
    const QString outside = TestEnv::MakeTempDir("outside");
    EXPECT_EQ(SafePath::JoinSegment(base, "a.jpg"), base + "/a.jpg");
    // A trailing slash on the base gives the same joined path, without a doubled separator.
    EXPECT_EQ(SafePath::JoinSegment(base + "/", "a.jpg"), base + "/a.jpg");
    EXPECT_TRUE(SafePath::JoinSegment(base, "../a.jpg").isEmpty());
    EXPECT_TRUE(SafePath::JoinSegment(base, "..").isEmpty());

    // A link inside the folder that points out of it does not count as inside.
    ASSERT_TRUE(QFile::link(outside, base + "/link"));
    // The link segment itself is a safe name, yet the join is refused because it resolves outside
    // the base.
    EXPECT_TRUE(SafePath::JoinSegment(base, "link").isEmpty());
    EXPECT_FALSE(SafePath::IsInside(base, base + "/link/file"));

    EXPECT_TRUE(SafePath::IsInside(base, base + "/x/y"));
    // Dot-dot steps are resolved before the check: x/../y lands at base/y, while x/../../y climbs
    // above base.
    EXPECT_TRUE(SafePath::IsInside(base, base + "/x/../y"));
    EXPECT_FALSE(SafePath::IsInside(base, base + "/x/../../y"));
    EXPECT_FALSE(SafePath::IsInside(base, base));
    // The base itself counts as inside only when the third argument is false.
    EXPECT_TRUE(SafePath::IsInside(base, base, false));
    EXPECT_FALSE(SafePath::IsInside(base, base + "x"));   // a sibling with a common prefix
    // Relative paths and an empty path on either side are always refused.
    EXPECT_FALSE(SafePath::IsInside(base, "relative/path"));
    EXPECT_FALSE(SafePath::IsInside(base, ""));
    EXPECT_FALSE(SafePath::IsInside("", base));
}
