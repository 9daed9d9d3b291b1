/*
 * Checks how an external player is chosen and started from a table of subtitle formats. ParseTable
 * and ReadTable turn "format@name" lines into entries, and FormatFor returns the format of the
 * first entry matching a player path. Build either yields direct arguments for an executable, or a
 * URL in the player's own scheme with percent-encoded address and subtitle. Start then launches
 * the direct form, here a shell script that records its argv.
 */
#include "TestEnv.h"

#include "uExternalPlayer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileDevice>

namespace {

// Reads the table shipped under resources; on failure a non-fatal expectation reports the reason
// and whatever was parsed is returned.
QList<TExternalPlayer::TEntry> ShippedTable()
{
    QList<TExternalPlayer::TEntry> t;
    QString why;
    EXPECT_TRUE(TExternalPlayer::ReadTable(TARVEX_SOURCE_DIR "/resources/sub.cfg", t, &why)) << why.toStdString();
    return t;
}

// A program that writes each of its arguments on a line of its own into `out`.
QString RecordingPlayer(const QString& name, const QString& out)
{
    // The script's file name is what FormatFor matches, so naming it "smplayer" or "celluloid"
    // selects the table line.
    const QString path = TestEnv::MakeTempDir("players") + "/" + name;
    // The loop writes each of "$@" on its own line, so an argument holding spaces or quotes comes
    // back exactly as passed.
    TestEnv::WriteFile(path, QString("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n").arg(out).toUtf8());
    // Owner execute permission is needed for IsExecutable to accept the script and for Start to
    // run it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

TEST(ExternalPlayer, TableLinesAndTheFirstMatchingPlayer)
{
    // Of these five lines three survive: a quoted format may hold "@", fields past the second are
    // ignored, and lines without "@" or empty are dropped, whether ended by CRLF or LF.
    const auto t = TExternalPlayer::ParseTable(
        "\"-sub %s\"@smplayer@ignored\r\nno fields here\r\n\r\n--sub-file=%s@MPlayer\n\"a@b %s\"@quoted\n");
    ASSERT_EQ(t.size(), 3);
    EXPECT_EQ(t[0].Format, "-sub %s");
    EXPECT_EQ(t[0].Name, "smplayer");
    EXPECT_EQ(t[2].Format, "a@b %s");
    // Case is ignored: "SMPlayer" finds the "smplayer" line.
    EXPECT_EQ(TExternalPlayer::FormatFor(t, "/usr/bin/SMPlayer"), "-sub %s");
    EXPECT_EQ(TExternalPlayer::FormatFor(t, "/opt/mplayer/mplayer"), "--sub-file=%s");
    EXPECT_EQ(TExternalPlayer::FormatFor(t, "/usr/bin/totem"), "");

    // The shipped table: each player finds its own line.
    const auto shipped = ShippedTable();
    struct Case {
        const char* player;
        const char* format;
    };
    for (const Case& c : {Case{"/usr/bin/mpv", "--sub-file=%s"}, Case{"/usr/bin/vlc", "--sub-file=%s"},
                          Case{"/usr/bin/smplayer", "-sub %s"}, Case{"/usr/bin/mplayer", "-sub %s"},
                          Case{"/usr/bin/cvlc", "--sub-file=%s"}, Case{"/usr/bin/celluloid", ""}})
        EXPECT_EQ(TExternalPlayer::FormatFor(shipped, c.player), c.format) << c.player;
}

// A path that is no executable, such as an .app bundle, gets a URL built from the bundle's name;
// with a subtitle, the player's format filled with the path is percent-encoded and appended after
// "&".
TEST(ExternalPlayer, UrlOfThePlayersSchemeForAPlayerThatIsNoExecutable)
{
    const auto shipped = ShippedTable();
    struct Case {
        const char* player;
        const char* address;
        const char* subtitle;
        const char* url;
    };
    const Case cases[] = {
        {"/Applications/VLC.app", "http://h:5281/a b.mkv", "", "VLC://?url=http%3A%2F%2Fh%3A5281%2Fa%20b.mkv"},
        {"/Applications/IINA.app", "http://h/x", "", "iina://weblink?url=http%3A%2F%2Fh%2Fx"},
        {"/apps/iina.APP/x", "http://h/x", "", "iina://weblink?url=http%3A%2F%2Fh%2Fx"},
        {"/Applications/mpv.app", "http://h/x", "/s/a&b.srt",
         "mpv://?url=http%3A%2F%2Fh%2Fx&--sub-file%3D%2Fs%2Fa%26b.srt"},
        // A subtitle but no line for the player: the query ends in "&".
        {"/Applications/Infuse.app", "http://h/x", "/s/a.srt", "Infuse://?url=http%3A%2F%2Fh%2Fx&"},
    };
    for (const Case& c : cases) {
        const auto l = TExternalPlayer::Build(c.player, shipped, c.address, c.subtitle);
        EXPECT_FALSE(l.Direct) << c.player;
        EXPECT_TRUE(l.Error.isEmpty()) << c.player;
        EXPECT_EQ(l.Url, c.url) << c.player;
    }
    // No usable scheme: nothing is handed on.
    for (const char* bad : {"", "/x/.hidden", "/x/1abc.app", "/x/a b.app"})
        EXPECT_FALSE(TExternalPlayer::Build(bad, shipped, "http://h/x", "").Error.isEmpty()) << bad;
}

TEST(ExternalPlayer, AnExecutableIsStartedWithTheSubtitleArgumentsAndTheAddress)
{
    const QString out = TestEnv::MakeTempDir("out") + "/argv.txt";
    const QString player = RecordingPlayer("smplayer", out);
    // The subtitle path holds a space, quotes, "$" and ";", so the recorded argv shows they reach
    // the player as one unchanged argument.
    const QString sub = TestEnv::MakeTempDir("sub dir") + "/a \"b\" $c;.srt";
    const auto l = TExternalPlayer::Build(player, ShippedTable(), "http://h/x y.mkv", sub);
    ASSERT_TRUE(l.Direct);
    // The format "-sub %s" becomes two arguments, "-sub" and the path, with the address last.
    EXPECT_EQ(l.Arguments, (QStringList{"-sub", sub, "http://h/x y.mkv"}));
    QString why;
    ASSERT_TRUE(TExternalPlayer::Start(l, &why)) << why.toStdString();
    // Start returns before the child has written, so the file is polled for up to 5000 ms.
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return QFile::exists(out) && !TestEnv::ReadFile(out).isEmpty(); }, 5000));
    EXPECT_EQ(QString::fromUtf8(TestEnv::ReadFile(out)), "-sub\n" + sub + "\nhttp://h/x y.mkv\n");

    // Without a subtitle, or without a line for the player, only the address.
    EXPECT_EQ(TExternalPlayer::Build(player, ShippedTable(), "http://h/x", "").Arguments, QStringList{"http://h/x"});
    const QString other = RecordingPlayer("celluloid", out);
    // "celluloid" has no table line, so the subtitle is dropped and only the address is passed.
    EXPECT_EQ(TExternalPlayer::Build(other, ShippedTable(), "http://h/x", sub).Arguments, QStringList{"http://h/x"});
    EXPECT_TRUE(TExternalPlayer::IsExecutable(player));
    EXPECT_FALSE(TExternalPlayer::IsExecutable(TestEnv::HomeDir()));
    EXPECT_FALSE(TExternalPlayer::IsExecutable(""));
}
