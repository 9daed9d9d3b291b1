// The playback request against the fake companion server: offline copies, the local-copy
// question, the server's reply and its subtitles, link files, external players and
// requests that a newer one made stale.
#include "ItemViewTestFixture.h"
#include "ScreensTestUtil.h"

#include "uPlayRequest.h"
#include "uProLib.h"
#include "uUrlOpen.h"

#include <gtest/gtest.h>

#include <QFileDevice>
#include <QTest>

#include <atomic>

namespace {

class PlayRequest : public ::testing::Test {
protected:
    void SetUp() override { ScreensTest::StartLog(); }

    TPlayTicket Ticket(const QString& pid)
    {
        const TMovieListBoxItemDataRec r = f.Record(pid);
        const QJsonObject file = Json::ParseObject(r.FileJsonData);
        TPlayTicket t;
        t.Generation = ++generation;
        t.ID = pid;
        t.SrcFileName = Json::Str(file, u"FileName");
        t.SrcStoreSite = Json::Str(file, u"StoreSite");
        t.SubtitleFolderID = pid;
        t.Offline = OfflineMode.load();
        t.ServerAddress = GetServerAddress(true);
        return t;
    }

    // Runs the request in a pool task while the main thread serves its steps.
    TPlayOutcome Run(const TPlayTicket& t, std::function<void()> duringRun = {})
    {
        TPlayRequest::TSteps steps;
        steps.OfflineMark = [this](bool show) { marks << show; };
        steps.AskLocalCopy = [this] {
            ++asked;
            return askAnswer;
        };
        auto req = std::make_shared<TPlayRequest>(
            t, f.dm.get(), [this](quint64 g) { return g == generation.load(); }, steps);
        auto out = std::make_shared<TPlayOutcome>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        TaskPool::Run([req, out, done] {
            *out = req->Run();
            *done = true;
        });
        if (duringRun) duringRun();
        EXPECT_TRUE(TestEnv::WaitUntil([&] { return done->load(); }, 30000));
        return *out;
    }

    ItemViewFixture f;
    std::atomic<quint64> generation{0};
    QList<bool> marks;
    int asked = 0;
    bool askAnswer = true;
};

} // namespace

TEST_F(PlayRequest, ServerReplyGivesTheMediaAddressAndItsSubtitlesInTheIdsFolder)
{
    ASSERT_TRUE(f.Start());
    const TPlayOutcome o = Run(Ticket("M001"));
    ASSERT_EQ(o.Kind, TPlayOutcome::Embedded) << o.Errors.join('|').toStdString();
    EXPECT_EQ(o.Address, f.MediaBase() + "/media/sample.mp4");
    // Both subtitles fetched; the first one is burnt in.
    EXPECT_EQ(o.Subtitle, gSubtitleDir + "/M001/zh.utf8.srt");
    EXPECT_TRUE(QFile::exists(gSubtitleDir + "/M001/en.utf16le.srt"));
    EXPECT_TRUE(o.VideoFilter.contains("newsubtitle.srt"));
    EXPECT_EQ(marks, QList<bool>{false});
    EXPECT_EQ(asked, 0);
    const QJsonObject sent = Json::ParseObject(QString::fromStdString(f.companion.api.LastParams("PlayMovieDirectly")));
    EXPECT_EQ(sent.keys(), (QStringList{"FileName", "PID", "StoreSite"}));
    EXPECT_EQ(sent.value("PID").toString(), "M001");
    EXPECT_EQ(sent.value("FileName").toString(), U("D:\\电影\\Interstellar.2014.mkv"));
    EXPECT_EQ(ScreensTest::LogLinesWith(U("获取视频URL文件成功，开始播放影片")).size(), 1);
}

TEST_F(PlayRequest, AnUnusableReplyGivesTwoMessagesInOrder)
{
    ASSERT_TRUE(f.Start());
    struct Case {
        const char* name;
        fake::Fault fault;
    };
    fake::Fault notFound; // an unknown movie: code 5, no data
    fake::Fault status{fake::FaultKind::Status, 500, "boom"};
    fake::Fault notJson{fake::FaultKind::Body, 200, "<html>"};
    for (const Case& c : {Case{"unknown", notFound}, Case{"500", status}, Case{"not json", notJson}}) {
        f.companion.server.ClearFaults();
        TPlayTicket t = Ticket("M002");
        if (c.fault.kind == fake::FaultKind::None) t.ID = "NOPE";
        else f.companion.server.SetApiFault(fake::ApiPath("PlayMovieDirectly"), c.fault);
        const TPlayOutcome o = Run(t);
        EXPECT_EQ(o.Kind, TPlayOutcome::Failed) << c.name;
        EXPECT_EQ(o.Errors, (QStringList{U("无法播放此影片！"), U("向服务器 [") + t.ServerAddress + U("] 请求播放此影片失败！")}))
            << c.name;
        EXPECT_TRUE(o.LeaveFullScreen);
    }
}

TEST_F(PlayRequest, TheLocalCopyIsPlayedWhenTheUserSaysYes)
{
    ASSERT_TRUE(f.Start());
    const QString local = gWorkOfflineDataPath + "M002/M002.mp4";
    f.StoreDownload("M002", local, gWorkOfflineDataPath + "M002/zh.srt");

    const int before = f.Answered("PlayMovieDirectly");
    TPlayOutcome o = Run(Ticket("M002"));
    ASSERT_EQ(o.Kind, TPlayOutcome::Embedded);
    EXPECT_EQ(o.Address, local);
    EXPECT_EQ(marks, QList<bool>{true});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.Answered("PlayMovieDirectly"), before) << "no server request";

    // No: the server is asked.
    askAnswer = false;
    o = Run(Ticket("M002"));
    EXPECT_EQ(o.Address, f.MediaBase() + "/media/sample.mp4");
    EXPECT_EQ(f.Answered("PlayMovieDirectly"), before + 1);

    // Yes, but the store has no file to play (a finished row without a file name): the
    // server plays it.
    f.StoreDownload("M003", "");
    askAnswer = true;
    asked = 0;
    o = Run(Ticket("M003"));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(o.Kind, TPlayOutcome::Embedded);
    EXPECT_EQ(o.Address, f.MediaBase() + "/media/" + QString::fromLatin1(QUrl::toPercentEncoding(U("流浪地球 2019.mp4"))));
    EXPECT_EQ(ScreensTest::LogLinesWith(U("从本地读取缓存内容失败，使用远程播放影片！")).size(), 1);
}

TEST_F(PlayRequest, OfflineThePlayedFileComesFromTheStore)
{
    f.StartOffline();
    const QString local = gWorkOfflineDataPath + "M003/m.mp4";
    f.StoreDownload("M003", local);
    TPlayOutcome o = Run(Ticket("M003"));
    ASSERT_EQ(o.Kind, TPlayOutcome::Embedded);
    EXPECT_EQ(o.Address, local);
    EXPECT_EQ(marks, QList<bool>{true});

    // Not in the store, or its file is gone: one message, the mark goes.
    for (const QString& pid : {QString("M001"), QString("M003")}) {
        if (pid == "M003") QFile::remove(local);
        o = Run(Ticket(pid));
        EXPECT_EQ(o.Kind, TPlayOutcome::Failed);
        EXPECT_EQ(o.Errors, QStringList{U("从缓存中读取失败，无法离线播放此影片！")});
        EXPECT_TRUE(o.HideOfflineMark);
    }
}

TEST_F(PlayRequest, AReplyForAnOlderRequestPlaysNothing)
{
    ASSERT_TRUE(f.Start());
    f.companion.server.SetApiFault(fake::ApiPath("PlayMovieDirectly"), {fake::FaultKind::Slow, 0, "", "", 0, 800});
    const TPlayOutcome o = Run(Ticket("M001"), [this] {
        QTest::qWait(200);
        ++generation; // a newer request (or the lock, or the page closing)
    });
    EXPECT_EQ(o.Kind, TPlayOutcome::Stale);
    EXPECT_TRUE(o.Errors.isEmpty());
    EXPECT_FALSE(QFile::exists(gSubtitleDir + "/M001/zh.utf8.srt")) << "no subtitle fetched for it";
}

TEST_F(PlayRequest, LinkFilesInAnyLetterCaseNameTheAddressAndTheSubtitle)
{
    ASSERT_TRUE(f.Start());
    for (const char* pid : {"M004", "M005"}) { // ".strm" and ".STRM"
        const TPlayOutcome o = Run(Ticket(pid));
        ASSERT_EQ(o.Kind, TPlayOutcome::Embedded) << pid << o.Errors.join('|').toStdString();
        EXPECT_EQ(o.Address, f.MediaBase() + "/media/sample.mp4");
        EXPECT_EQ(o.Subtitle, gSubtitleDir + "/" + pid + "/utf8.srt") << "in the id's own folder";
    }
    EXPECT_GE(ScreensTest::LogLinesWith(U("网盘的视频软链接 strm 文件, 转换后：")).size(), 2);
}

TEST_F(PlayRequest, ALinkFileWithoutAWebAddressIsAnErrorNamingIt)
{
    ASSERT_TRUE(f.Start());
    struct Case {
        const char* name;
        QByteArray body;
    };
    const Case cases[] = {
        {"empty", "\r\n\r\n"},
        {"local file", "file:///etc/passwd\r\n"},
        {"other protocol", "rtmp://h/live\r\n"},
    };
    for (const Case& c : cases) {
        const QString path = QString("/media/cloud/X%1.strm").arg(&c - cases);
        f.companion.library.SetPlayData("M002", path, "");
        f.companion.server.SetMediaFault(path.toStdString(), {fake::FaultKind::Body, 200, c.body.toStdString()});
        const TPlayOutcome o = Run(Ticket("M002"));
        ASSERT_EQ(o.Kind, TPlayOutcome::Failed) << c.name;
        ASSERT_EQ(o.Errors.size(), 1);
        EXPECT_TRUE(o.Errors[0].contains(TempDir + "/" + path.section('/', -1))) << o.Errors[0].toStdString();
    }
    // A link file the server does not have.
    f.companion.library.SetPlayData("M002", "/media/cloud/missing.strm", "");
    f.companion.server.SetMediaFault("/media/cloud/missing.strm", {fake::FaultKind::Status, 404, "<html>404</html>"});
    const TPlayOutcome o = Run(Ticket("M002"));
    ASSERT_EQ(o.Kind, TPlayOutcome::Failed);
    EXPECT_TRUE(o.Errors.value(0).contains("missing.strm"));
    EXPECT_FALSE(QFile::exists(TempDir + "/missing.strm")) << "an error page is never kept";
}

// A subtitle line that is not a web address (a path, another protocol) is left out with a
// log line; the link file's video plays all the same.
TEST_F(PlayRequest, ALinkFilesSubtitleLineThatIsNoWebAddressIsIgnored)
{
    ASSERT_TRUE(f.Start());
    const QString video = f.MediaBase() + "/media/sample.mp4";
    const char* lines[] = {"subs/x.srt", "/subs/utf8.srt", "file:///etc/passwd", "rtmp://h/x.srt", "http:///x.srt"};
    for (const char* const& line : lines) {
        SCOPED_TRACE(line);
        const QString path = QString("/media/cloud/S%1.strm").arg(&line - lines);
        f.companion.library.SetPlayData("M002", path, "");
        f.companion.server.SetMediaFault(path.toStdString(),
                                         {fake::FaultKind::Body, 200, (video + "\r\n" + line + "\r\n").toStdString()});
        const qsizetype ignored = ScreensTest::LogLinesWith(U("的字幕链接不是有效的网址，已忽略")).size();
        const TPlayOutcome o = Run(Ticket("M002"));
        ASSERT_EQ(o.Kind, TPlayOutcome::Embedded) << o.Errors.join('|').toStdString();
        EXPECT_EQ(o.Address, video);
        EXPECT_TRUE(o.Subtitle.isEmpty());
        EXPECT_TRUE(o.VideoFilter.isEmpty());
        EXPECT_EQ(ScreensTest::LogLinesWith(U("的字幕链接不是有效的网址，已忽略")).size(), ignored + 1);
    }
    EXPECT_TRUE(f.companion.server.Requests("media", "/subs/utf8.srt").empty()) << "no subtitle was fetched";
}

// The server's video path is joined to the media server as a path, so a user part or a
// port in it stays part of the path; an absolute address of another host, port or
// scheme plays nothing; characters a URL cannot hold are encoded.
TEST_F(PlayRequest, TheVideoPathStaysOnTheMediaServer)
{
    ASSERT_TRUE(f.Start());
    const QString port = QString::number(QUrl(f.MediaBase()).port());
    struct Case {
        QString path;
        QString address; // empty: the request fails
    };
    const Case cases[] = {
        {"@127.0.0.2:" + port + "/media/sample.mp4", f.MediaBase() + "/@127.0.0.2:" + port + "/media/sample.mp4"},
        {"//127.0.0.2:" + port + "/media/sample.mp4", ""},
        {"http://127.0.0.2:" + port + "/media/sample.mp4", ""},
        {":1/media/sample.mp4", f.MediaBase() + "/:1/media/sample.mp4"},
        {"media/sample.mp4", f.MediaBase() + "/media/sample.mp4"},
        {"/media/my movie #1.mp4", f.MediaBase() + "/media/my%20movie%20%231.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        f.companion.library.SetPlayData("M002", c.path, "");
        const qsizetype logged = ScreensTest::LogLinesWith("does not name a file on the media server").size();
        const TPlayOutcome o = Run(Ticket("M002"));
        if (c.address.isEmpty()) {
            ASSERT_EQ(o.Kind, TPlayOutcome::Failed);
            EXPECT_EQ(o.Errors.value(0), U("无法播放此影片！"));
            EXPECT_EQ(ScreensTest::LogLinesWith("does not name a file on the media server").size(), logged + 1);
        } else {
            ASSERT_EQ(o.Kind, TPlayOutcome::Embedded) << o.Errors.join('|').toStdString();
            EXPECT_EQ(o.Address, c.address);
        }
    }
}

// The subtitle a link file names is held to the subtitle size limit.
TEST_F(PlayRequest, ALinkFilesSubtitleHasTheSubtitleSizeLimit)
{
    ASSERT_TRUE(f.Start());
    f.companion.library.SetPlayData("M002", "/media/cloud/big.strm", "");
    const std::string link = (f.MediaBase() + "/media/sample.mp4\r\n" + f.MediaBase() + "/subs/huge.srt\r\n").toStdString();
    f.companion.server.SetMediaFault("/media/cloud/big.strm", {fake::FaultKind::Body, 200, link});
    f.companion.server.SetMediaFault("/subs/huge.srt", {fake::FaultKind::Body, 200, std::string(kSubtitleSizeCap + 1, 's')});
    const TPlayOutcome o = Run(Ticket("M002"));
    ASSERT_EQ(o.Kind, TPlayOutcome::Embedded) << o.Errors.join('|').toStdString();
    EXPECT_EQ(o.Address, f.MediaBase() + "/media/sample.mp4");
    EXPECT_TRUE(o.Subtitle.isEmpty());
    EXPECT_FALSE(QFile::exists(gSubtitleDir + "/M002/huge.srt"));
}

TEST_F(PlayRequest, AnExternalPlayerIsStartedInsteadOfTheEmbeddedOne)
{
    ASSERT_TRUE(f.Start());
    const QString out = TestEnv::MakeTempDir("out") + "/argv.txt";
    const QString player = TestEnv::MakeTempDir("bin") + "/mpv";
    TestEnv::WriteFile(player, QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(out).toUtf8());
    QFile::setPermissions(player, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    TPlayTicket t = Ticket("M001");
    t.UseCustomPlayer = true;
    t.CustomPlayerFileName = player;
    TPlayOutcome o = Run(t);
    ASSERT_EQ(o.Kind, TPlayOutcome::External) << o.Errors.join('|').toStdString();
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !TestEnv::ReadFile(out).isEmpty(); }, 5000));
    EXPECT_EQ(QString::fromUtf8(TestEnv::ReadFile(out)),
              "--sub-file=" + gSubtitleDir + "/M001/zh.utf8.srt\n" + f.MediaBase() + "/media/sample.mp4\n");
    EXPECT_EQ(ScreensTest::LogLinesWith(U("使用自定义播放器播放=") + player).size(), 1);

    // Not an executable: the player's URL goes to the system opener.
    const QString opened = TestEnv::MakeTempDir("opener") + "/arg.txt";
    const QString opener = TestEnv::MakeTempDir("bin") + "/opener";
    TestEnv::WriteFile(opener, QString("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(opened).toUtf8());
    QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SystemOpener::SetProgram(opener);
    t = Ticket("M002");
    t.UseCustomPlayer = true;
    t.CustomPlayerFileName = "/Applications/VLC.app";
    o = Run(t);
    ASSERT_EQ(o.Kind, TPlayOutcome::External);
    ASSERT_TRUE(TestEnv::WaitUntil([&] { return !TestEnv::ReadFile(opened).isEmpty(); }, 5000));
    EXPECT_EQ(QString::fromUtf8(TestEnv::ReadFile(opened)),
              "VLC://?url=" + QString::fromLatin1(QUrl::toPercentEncoding(f.MediaBase() + "/media/sample.mp4")));
    EXPECT_EQ(ScreensTest::LogLinesWith(U("没有配置播放器加载字幕的命令行参数")).size(), 1);
    SystemOpener::SetProgram({});

    // The table cannot be read: an error, nothing started.
    SubCfgFile = TestEnv::HomeDir() + "/missing/sub.cfg";
    o = Run(t);
    EXPECT_EQ(o.Kind, TPlayOutcome::Failed);
    EXPECT_TRUE(o.Errors.value(0).contains(SubCfgFile));
}

TEST_F(PlayRequest, ASubtitleThatCannotBeConvertedIsAnError)
{
    ASSERT_TRUE(f.Start());
    // The subtitles folder is a file: neither the fetch nor the copy can be made, so the
    // request plays without one; a copy folder that cannot be written is an error.
    f.companion.library.SetPlayData("M002", "/media/sample.mp4", "/subs/utf8.srt");
    QDir(gSubtitleDir).removeRecursively();
    TestEnv::WriteFile(gSubtitleDir, "x");
    TPlayOutcome o = Run(Ticket("M002"));
    EXPECT_EQ(o.Kind, TPlayOutcome::Embedded);
    EXPECT_TRUE(o.Subtitle.isEmpty());

    QFile::remove(gSubtitleDir);
    QDir().mkpath(gSubtitleDir + "/M002");
    // A subtitle the copy cannot be written beside: the copy's name is taken by a folder.
    QDir().mkpath(gSubtitleDir + "/newsubtitle.srt");
    o = Run(Ticket("M002"));
    EXPECT_EQ(o.Kind, TPlayOutcome::Failed);
    EXPECT_TRUE(o.Errors.value(0).startsWith(U("字幕文件转换失败：")));
}
