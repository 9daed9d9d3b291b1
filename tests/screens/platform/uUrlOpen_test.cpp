// The system opener and the cursor service.
#include "uFileLauncher.h"
#include "uPlatformLib.h"
#include "uUrlOpen.h"

#include "ScreensTestUtil.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QCursor>
#include <QGuiApplication>

namespace {

// A stand-in opener: writes its arguments, NUL-separated, and exits with the status the
// first argument asks for ("exit:N"), or waits for a file to appear ("wait:<file>").
QString MakeFakeOpener(const QString& out)
{
    const QString script = TestEnv::MakeTempDir("opener") + "/fake-open";
    const QString text = QStringLiteral(
        "#!/bin/sh\n"
        "printf '%s\\n' \"$#\" > '%1.tmp'\n"
        "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '%1.tmp'; done\n"
        "mv '%1.tmp' '%1'\n"
        "case \"$1\" in exit:*) exit \"${1#exit:}\";; wait:*) while [ ! -e \"${1#wait:}\" ]; do sleep 0.02; done;; esac\n"
        "exit 0\n").arg(out);
    TestEnv::WriteFile(script, text.toUtf8());
    // Owner read, write and execute, so the script can be run as a program.
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return script;
}

QStringList ReadArgs(const QString& out)
{
    const QByteArray data = TestEnv::ReadFile(out);
    const int nl = data.indexOf('\n');
    QStringList args;
    // A missing or incomplete file gives an empty list.
    if (nl < 0) return args;
    args.append(QString::fromUtf8(data.left(nl)));
    const QList<QByteArray> parts = data.mid(nl + 1).split('\0');
    // Splitting leaves an empty piece after the last NUL, which the i + 1 bound skips; e.g.
    // "1\nabc\0" splits to ["abc", ""] and yields ["1", "abc"].
    for (int i = 0; i + 1 < parts.size(); ++i) args.append(QString::fromUtf8(parts[i]));
    return args; // [count, arg1, ...]
}

} // namespace

TEST(SystemOpener, TextReachesTheOpenerAsOneArgument)
{
    ScreensTest::StartLog();
    const QString out = TestEnv::MakeTempDir("opened") + "/args";
    SystemOpener::SetProgram(MakeFakeOpener(out));
    // Spaces, quotes, shell metacharacters and non-ASCII text must each reach the opener
    // unchanged, as a single argument.
    const QString texts[] = {
        QStringLiteral("a b \"c\";$d `e` 'f' | g & h"),
        QStringLiteral("http://127.0.0.1:5281/电影 名.mp4?x=1&y=$HOME"),
        QStringLiteral("iina://weblink?url=http://h/a b.mkv"),
    };
    int n = 0;
    for (const QString& t : texts) {
        // Removing the old output lets the wait below detect this call's own result.
        QFile::remove(out);
        // Texts 0 and 2 go through TUrlOpen, and text 1 goes through TFileLauncher.
        const bool ok = (n++ % 2 == 0) ? TUrlOpen::Open(t) : TFileLauncher::Open(t);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(TestEnv::WaitUntil([&] { return QFile::exists(out); }, 10000));
        EXPECT_EQ(ReadArgs(out), (QStringList{"1", t}));
    }
    // Waits for every opener process to end before checking the log, since exit statuses are
    // logged only after the process finishes.
    ASSERT_TRUE(TestEnv::WaitUntil([] { return SystemOpener::Running() == 0; }, 10000));
    EXPECT_TRUE(ScreensTest::LogLinesWith("exit status").isEmpty());
}

TEST(SystemOpener, OptionLikeAndEmptyTextsAreRefused)
{
    ScreensTest::StartLog();
    const QString out = TestEnv::MakeTempDir("opened") + "/args";
    SystemOpener::SetProgram(MakeFakeOpener(out));
    EXPECT_FALSE(TUrlOpen::Open("-x"));
    EXPECT_FALSE(TFileLauncher::Open("--help"));
    EXPECT_FALSE(TUrlOpen::Open(""));
    EXPECT_EQ(SystemOpener::Running(), 0);
    EXPECT_FALSE(QFile::exists(out));
    // There are three refusals but only two log lines containing "refused", so the empty text is
    // turned down without such a line.
    EXPECT_EQ(ScreensTest::LogLinesWith("refused").size(), 2);
}

TEST(SystemOpener, NonZeroExitIsLoggedAndAMissingOpenerToo)
{
    ScreensTest::StartLog();
    const QString out = TestEnv::MakeTempDir("opened") + "/args";
    SystemOpener::SetProgram(MakeFakeOpener(out));
    // Open returns true once the process has started; the non-zero exit is logged later as an
    // error under the caller's name.
    ASSERT_TRUE(TUrlOpen::Open("exit:3"));
    ASSERT_TRUE(TestEnv::WaitUntil([] { return SystemOpener::Running() == 0; }, 10000));
    const QStringList lines = ScreensTest::LogLinesWith("exit status 3");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("[ERROR]"));
    EXPECT_TRUE(lines[0].contains("TUrlOpen.Open"));

    SystemOpener::SetProgram(TestEnv::HomeDir() + "/no-such-opener");
    // Even when the program does not exist, Open returns true, and the start failure appears only
    // in the log.
    ASSERT_TRUE(TFileLauncher::Open("/tmp/x"));
    ASSERT_TRUE(TestEnv::WaitUntil([] { return SystemOpener::Running() == 0; }, 10000));
    EXPECT_EQ(ScreensTest::LogLinesWith("TFileLauncher.Open: could not start").size(), 1);
}

TEST(SystemOpener, DoesNotWaitForTheOpenedProgram)
{
    const QString out = TestEnv::MakeTempDir("opened") + "/args";
    const QString release = TestEnv::MakeTempDir("release") + "/release";
    SystemOpener::SetProgram(MakeFakeOpener(out));
    // The opener runs until the test releases it; Open has returned long before.
    ASSERT_TRUE(TUrlOpen::Open("wait:" + release));
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return QFile::exists(out); }, 10000));
    // Running counts opener processes that have not finished yet; this one is blocked on the
    // release file.
    EXPECT_EQ(SystemOpener::Running(), 1);
    TestEnv::WriteFile(release, "x");
    EXPECT_TRUE(TestEnv::WaitUntil([] { return SystemOpener::Running() == 0; }, 10000));
}

TEST(CursorService, EveryInstanceDrivesTheOneCursorAndRestoringIsBalanced)
{
    InitCursorService();
    std::shared_ptr<ICursorService> registered = CursorService();
    // This is a separate instance from the registered one, yet both must drive the same
    // application-wide override cursor.
    TWinCursorService pageOwn; // the detail page's own instance
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);

    pageOwn.SetCursor(crNone);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    EXPECT_EQ(registered->GetCursor(), crNone);
    // Hiding twice and then switching shape does not stack overrides, so the single crDefault
    // below removes the override completely.
    pageOwn.SetCursor(crNone); // hidden twice
    registered->SetCursor(crHandPoint);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    pageOwn.SetCursor(crDefault); // restored once
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(pageOwn.GetCursor(), crDefault);

    pageOwn.SetCursor(crNone);
    // Shutting the service down removes the override that the last crNone left in place.
    DoneCursorService(); // shut-down gives the cursor back
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
