// Opening and closing: outcomes and messages, play ranges, states, network inputs.
#include "EngineTestUtil.h"
#include "LoopbackHttp.h"

#include "AVView.h"
#include "cruntime.h"

using namespace EngineTest;

// Each row opens one file with a blocking open on a new player. A row with an empty expectPrefix
// must open and play. Any other row must fail with an error that starts with expectPrefix and
// contains expectContains, and the player must be left empty.
TEST(Open, BlockingOutcomes)
{
    const QString missing = QStringLiteral("/nonexistent/movie.mp4");
    // The file holds a single subtitle cue and no picture or sound, so its row expects the open to
    // fail at the codecs rather than at the file.
    const QString srtOnly = WriteText("only.srt", "1\n00:00:00,000 --> 00:00:01,000\nx\n\n");
    struct Row {
        QString movie;
        QStringList options;
        QString expectPrefix; // empty: opens
        // An empty expectContains checks nothing extra, because QString::contains of an empty
        // string is true for any error text.
        QString expectContains;
    };
    const Row rows[] = {
        {missing, {}, "Failed to open the file:Can not open file /nonexistent/movie.mp4 with error! ",
         "No such file or directory"},
        {GarbageFile(), {}, "Failed to open the file:Can not open file", ""},
        {srtOnly, {}, "Failed to open the file:Could not open codecs", ""},
        {IndexMovie(), {"bogus=1"}, "Failed to open the file:Option not found", ""},
        {IndexMovie(), {"fix_teletext_pts=1"}, "Failed to open the file:Option fix_teletext_pts not found!", ""},
        {IndexMovie(), {"icy=1"}, "", ""}, // an http option on a local file does not apply and does no harm
        {IndexMovie(), {"probesize=5000000", "threads=2"}, "", ""},
        {CoverMp3(), {}, "", ""},
    };
    // A new player for each row keeps one row's outcome, good or bad, from carrying into the next.
    for (const Row& r : rows) {
        TAVPlayer player;
        player.SetOptions(r.options);
        QElapsedTimer t;
        t.start();
        const QString err = BlockingOpenError(player, r.movie);
        // The 10 s bound catches an open that hangs instead of failing or succeeding.
        EXPECT_LT(Seconds(t), 10.0);
        if (r.expectPrefix.isEmpty()) {
            EXPECT_TRUE(err.isEmpty()) << r.movie.toStdString() << ": " << err.toStdString();
            EXPECT_TRUE(player.Playing());
            player.CloseMovie();
        } else {
            EXPECT_TRUE(err.startsWith(r.expectPrefix)) << err.toStdString();
            EXPECT_TRUE(err.contains(r.expectContains)) << err.toStdString();
            // Nothing of the failed open stays behind.
            EXPECT_FALSE(player.Playing());
            EXPECT_EQ(player.State(), TAVPlayerState::Idle);
            // A sum of zero over the three counts means no stream of any kind is still listed
            // after the failure.
            EXPECT_EQ(player.VideoStreamCount() + player.AudioStreamCount() + player.SubtitleStreamCount(), 0);
        }
    }
}

// With the third argument false, the open runs on its own thread. Its failure arrives through
// OnConnectionError, and the same player must then open a good file.
TEST(Open, NonBlockingFailureIsReportedOnTheMainThreadAndTheNextOpenWorks)
{
    TAVPlayer player;
    QString error;
    bool onMain = false;
    player.OnConnectionError = [&](QObject* sender, const QString& e) {
        EXPECT_EQ(sender, &player);
        error = e;
        onMain = AVInvoker::IsMainThread();
    };
    player.OpenMovie("/nonexistent/movie.mp4", false, false);
    ASSERT_TRUE(WaitFor([&] { return !error.isEmpty(); }, 10000));
    // Unlike the blocking error in the table above, this message is the bare reason: no "Failed to
    // open the file:" prefix and no trailing system reason.
    EXPECT_EQ(error, QStringLiteral("Can not open file /nonexistent/movie.mp4 with error!"));
    EXPECT_TRUE(onMain);
    // Waiting for Idle lets the failed open finish before the second open starts.
    ASSERT_TRUE(WaitFor([&] { return player.State() == TAVPlayerState::Idle; }, 5000));
    bool started = false;
    // started becomes true only if OnStart runs on the main thread, so a start on another thread
    // fails the wait below.
    player.OnStart = [&](QObject*) { started = AVInvoker::IsMainThread(); };
    player.OpenMovie(IndexMovie(), false, false);
    ASSERT_TRUE(WaitFor([&] { return started; }, 10000));
    EXPECT_TRUE(WaitFor([&] { return player.State() == TAVPlayerState::Open; }, 5000));
    player.CloseMovie();
}

TEST(Open, PropertiesOfAnOpenMovie)
{
    TAVPlayer player;
    TCaptureView view(player);
    // Because the open is blocking, every property below can be read as soon as the call returns.
    player.OpenMovie(IndexMovie(), false, true);
    EXPECT_EQ(player.VideoWidth(), 256);
    EXPECT_EQ(player.VideoHeight(), 64);
    // The duration is in seconds. Within the 0.05 tolerance, the test movie lasts 4 s.
    EXPECT_NEAR(player.Duration(), 4.0, 0.05);
    EXPECT_FALSE(player.Infinite());
    EXPECT_DOUBLE_EQ(player.VideoFrameRate(), 25.0);
    ASSERT_EQ(player.VideoStreamCount(), 1);
    ASSERT_EQ(player.AudioStreamCount(), 1);
    EXPECT_EQ(player.VideoStreamProperties()[0]->CodecName(), "h264");
    EXPECT_EQ(player.AudioStreamProperties()[0]->CodecName(), "aac");
    EXPECT_TRUE(player.VideoStreamProperties()[0]->Metas().join("\n").contains("handler_name="));
    EXPECT_TRUE(player.Metadatas().join("\n").contains("encoder=Lavf")) << player.Metadatas().join("|").toStdString();
    EXPECT_FALSE(player.IsStreamed());
    EXPECT_EQ(player.ProgramCount(), 0);
    // With no programs, asking for the name of program 0 gives an empty string, not an error.
    EXPECT_EQ(player.ProgramName(0), QString());
    EXPECT_NE(player.VideoCodecCtx(), nullptr);
    EXPECT_NE(player.AudioCodecCtx(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 5; }, 10000));
    // Views are sized on the main thread to the rounded video size.
    const auto sizes = view.Sizes();
    ASSERT_FALSE(sizes.empty());
    // The last size handed to the view equals the movie's 256x64 picture.
    EXPECT_EQ(sizes.back(), std::make_pair(256, 64));
    EXPECT_TRUE(view.sizeCallsOnMain);
    player.CloseMovie();
    // Closing sizes the views back to 0x0 and empties the stream lists, but the duration stays as
    // it was.
    EXPECT_EQ(view.Sizes().back(), std::make_pair(0, 0));
    EXPECT_EQ(player.VideoStreamCount(), 0);
    EXPECT_NEAR(player.Duration(), 4.0, 0.05); // kept after the close
    // The position returns to zero at the close.
    EXPECT_EQ(player.Position(), 0.0);
}

TEST(Open, StreamIndexWritersRefuseWhatDoesNotPlay)
{
    TAVPlayer player;
    // With nothing open, any video stream index is refused with an EAVError.
    EXPECT_THROW(player.SetVideoStreamIndex(0), EAVError);
    player.OpenMovie(OffsetMovie(), false, true); // video only
    try {
        player.SetAudioStreamIndex(0);
        // FAIL is reached only if the writer did not throw.
        FAIL();
    } catch (const EAVError& e) {
        EXPECT_STREQ(e.what(), "Invalid Audio Stream Index");
    }
    try {
        player.SetVideoStreamIndex(3);
        FAIL();
    } catch (const EAVError& e) {
        EXPECT_STREQ(e.what(), "Invalid Video Stream Index");
    }
    // The movie's one video stream sits at index 0.
    EXPECT_EQ(player.VideoStreamIndex(), 0);
    player.SetVideoStreamIndex(0); // the same stream: nothing happens
    player.SetSubtitleStreamIndex(2); // no such subtitle stream: refused silently
    // -1 means that no subtitle stream is chosen.
    EXPECT_EQ(player.SubtitleStreamIndex(), -1);
    player.CloseMovie();
}

TEST(Open, DisableVideoListsSubtitlesWithoutChoosingThem)
{
    TAVPlayer player;
    // With video disabled, the video stream is not counted, and the subtitle stream is listed but
    // left unchosen.
    player.SetDisableVideo(true);
    player.OpenMovie(SubtitledMovie(), false, true);
    EXPECT_EQ(player.VideoStreamCount(), 0);
    EXPECT_EQ(player.AudioStreamCount(), 1);
    EXPECT_EQ(player.SubtitleStreamCount(), 1);
    EXPECT_EQ(player.SubtitleStreamIndex(), -1);
    EXPECT_EQ(player.SubtitleStreamProperties()[0]->CodecName(), "srt");
    player.CloseMovie();
}

TEST(Open, CloseAndReopenFromEveryState)
{
    TAVPlayer player;
    // A second close in a row must also do nothing.
    player.CloseMovie(); // idle: nothing
    player.CloseMovie();
    TCaptureView view(player);
    player.OpenMovie(IndexMovie(), false, false);
    player.CloseMovie(); // while the open may still run
    // The close returns with the player Idle even though the open started on another thread.
    EXPECT_EQ(player.State(), TAVPlayerState::Idle);
    EXPECT_FALSE(player.Playing());
    player.OpenMovie(IndexMovie(), false, true);
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 3; }, 10000));
    player.OpenMovie(ToneMovie(), false, true); // open while playing closes first
    // The tone movie has sound only, so a video count of zero shows that the first movie was
    // closed and the second opened.
    EXPECT_EQ(player.VideoStreamCount(), 0);
    EXPECT_EQ(player.AudioStreamCount(), 1);
    player.CloseMovie();
    player.CloseMovie();
    EXPECT_EQ(player.State(), TAVPlayerState::Idle);
}

TEST(Open, PausedOpens)
{
    // Blocking and paused: paused, nothing shown until Play.
    {
        TAVPlayer player;
        TCaptureView view(player);
        // The arguments are the movie, paused, and blocking.
        player.OpenMovie(IndexMovie(), true, true);
        EXPECT_TRUE(player.Paused());
        // A second of events with no picture shows that the paused blocking open shows nothing.
        Pump(1000);
        EXPECT_EQ(view.Count(), 0);
        player.Play();
        EXPECT_TRUE(WaitFor([&] { return view.Count() > 3; }, 10000));
        player.CloseMovie();
    }
    // Not blocking and paused: the first picture, then paused.
    {
        TAVPlayer player;
        TCaptureView view(player);
        player.OpenMovie(IndexMovie(), true, false);
        ASSERT_TRUE(WaitFor([&] { return view.Count() >= 1; }, 10000));
        Pump(1000);
        // Still one picture after another second: the player stops after the first picture.
        EXPECT_EQ(view.Count(), 1);
        EXPECT_EQ(view.Frames()[0].index, 0);
        EXPECT_TRUE(player.Paused());
        player.CloseMovie();
    }
}

TEST(Open, PlayRangeStartAndEnd)
{
    TAVPlayer player;
    TCaptureView view(player);
    std::atomic<int> finished{0};
    player.OnPlaybackFinished = [&](QObject*) { finished++; };
    // Times are in microseconds: 1000000 is 1 s, so the 4 s movie reports 3 s left.
    player.SetStartTime(1000000);
    player.OpenMovie(IndexMovie(), false, true);
    EXPECT_NEAR(player.Duration(), 3.0, 0.05);
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 0; }, 10000));
    // At 25 pictures a second, index 25 is the picture at 1 s, so no earlier picture is shown.
    EXPECT_GE(view.Frames()[0].index, 25);
    player.CloseMovie();

    // The end of the range ends playback; repeated to catch a range tested too early.
    player.SetStartTime(AV_NOPTS_VALUE);
    // An end at 2 s leaves a duration of 2.0.
    player.SetEndTime(2000000);
    for (int round = 0; round < 5; ++round) {
        view.Clear();
        finished = 0;
        player.OpenMovie(IndexMovie(), false, true);
        EXPECT_NEAR(player.Duration(), 2.0, 0.05);
        ASSERT_TRUE(WaitFor([&] { return finished.load() > 0; }, 15000)) << "round " << round;
        Pump(300);
        // After 300 ms more, the end must still have been reported only once.
        EXPECT_EQ(finished.load(), 1);
        const auto frames = view.Frames();
        ASSERT_FALSE(frames.empty());
        // The last picture must lie near index 50 (2 s at 25 fps), with five pictures of slack on
        // each side.
        EXPECT_GE(frames.back().index, 45) << "round " << round;
        EXPECT_LE(frames.back().index, 55) << "round " << round;
        player.CloseMovie();
    }
}

TEST(Open, HardwareDecodingFallsBackToSoftware)
{
    TAVPlayer player;
    TCaptureView view(player);
    player.SetHardwareAccelerated(true);
    QStringList warnings;
    std::mutex m;
    player.OnLog = [&](QObject*, int level, const QString& line) {
        std::lock_guard<std::mutex> lk(m);
        // Lower FFmpeg log levels are more severe, so this keeps warnings, errors and worse.
        if (level <= AV_LOG_WARNING) warnings << line;
    };
    player.OpenMovie(IndexMovie(), false, true);
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 5; }, 10000));
    EXPECT_GE(view.Frames().back().index, 0);
    player.CloseMovie();
    // OnLog appends to warnings under the same mutex and may still run on another thread, so it is
    // locked before reading.
    std::lock_guard<std::mutex> lk(m);
    // If FHWFormat is not negative, the warnings are not checked.
    if (EngineOf(&player)->FHWFormat.load() < 0) { // no VA device here: the fall-back was logged
        EXPECT_TRUE(warnings.join("\n").contains("decoding in software")) << warnings.join("\n").toStdString();
    }
}

TEST(Open, KeepAwakeIsHeldWhilePlaying)
{
    // The fake backend only counts the calls, so the test can see how often it is held and let go.
    struct TFake : IKeepAwake {
        int inhibits = 0, releases = 0;
        void Inhibit(const QString&) override { inhibits++; }
        void UnInhibit() override { releases++; }
    } fake;
    // The fake is installed before the player exists and removed only after the inner block has
    // destroyed the player.
    SetKeepAwakeBackend(&fake);
    {
        TAVPlayer player;
        player.OpenMovie(IndexMovie(), false, true);
        // The pause gives the inhibit call time to arrive before the counts are read.
        Pump(100);
        EXPECT_EQ(fake.inhibits, 1);
        EXPECT_EQ(fake.releases, 0);
        player.CloseMovie();
        Pump(100);
        // Exactly one release after the close, matching the single inhibit.
        EXPECT_EQ(fake.releases, 1);
    }
    SetKeepAwakeBackend(nullptr);
}

// --- over HTTP ----------------------------------------------------------------------------

TEST(OpenHttp, PlaysOverHttpWithTheIcyOption)
{
    // The server serves MediaDir, and each URL path prefix below picks how it answers.
    TFaultHttp http(MediaDir());
    const QString movie = IndexMovie();
    TAVPlayer player;
    TCaptureView view(player);
    player.SetOptions({"icy=1"});
    player.OpenMovie(http.Url("/ok/" + QFileInfo(movie).fileName()), false, true);
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 5; }, 10000));
    EXPECT_FALSE(player.IsStreamed());
    // A player opened over HTTP reports a protocol, where the local opens above are not checked
    // for one.
    EXPECT_NE(player.GetProtocol(), nullptr);
    player.CloseMovie();
}

TEST(OpenHttp, NotFoundFailsPromptly)
{
    TFaultHttp http(MediaDir());
    TAVPlayer player;
    QElapsedTimer t;
    t.start();
    const QString url = http.Url("/missing/movie.mp4");
    const QString err = BlockingOpenError(player, url);
    // A 404 must fail at once, well before any timeout.
    EXPECT_LT(Seconds(t), 5.0);
    EXPECT_TRUE(err.startsWith("Failed to open the file:Can not open file " + url + " with error!")) << err.toStdString();
    // The HTTP status code is part of the error message.
    EXPECT_TRUE(err.contains("404")) << err.toStdString();
}

TEST(OpenHttp, StallAfterHeadersFailsAfterTheTimeout)
{
    TFaultHttp http(MediaDir());
    TAVPlayer player;
    // Going by the bounds below, the timeout is in seconds.
    player.SetTimeout(2);
    QElapsedTimer t;
    t.start();
    const QString url = http.Url("/stall/0/" + QFileInfo(IndexMovie()).fileName());
    const QString err = BlockingOpenError(player, url);
    // Taking at least 1.5 s shows the open waited out the timeout instead of failing at once.
    EXPECT_GE(Seconds(t), 1.5);
    EXPECT_LT(Seconds(t), 10.0);
    // It says that it timed out (not FFmpeg's "Immediate exit requested").
    EXPECT_TRUE(err.startsWith("Failed to open the file:Opening " + url + " timed out")) << err.toStdString();
    EXPECT_FALSE(err.contains("Immediate exit")) << err.toStdString();
}

TEST(OpenHttp, CloseDuringAStalledOpenReturnsPromptly)
{
    TFaultHttp http(MediaDir());
    // The "/stall/0/" path is the stalled server used in the test above, so every open here hangs
    // in the network.
    const QString url = http.Url("/stall/0/" + QFileInfo(IndexMovie()).fileName());
    // Not blocking: the open thread is waiting inside FFmpeg.
    {
        TAVPlayer player;
        bool reported = false;
        player.OnConnectionError = [&](QObject*, const QString&) { reported = true; };
        player.OpenMovie(url, false, false);
        // Half a second of events lets the open get into the stalled read before the close.
        Pump(500);
        QElapsedTimer t;
        t.start();
        player.CloseMovie();
        // The close must break the hung read instead of waiting for the network.
        EXPECT_LT(Seconds(t), 3.0);
        EXPECT_EQ(player.State(), TAVPlayerState::Idle);
        Pump(100);
        EXPECT_FALSE(reported); // a close is no connection error
    }
    // Blocking, on a worker (as the detail page does), closed from the main thread.
    {
        // Holding the player in a unique_ptr lets it be destroyed at a chosen moment with reset.
        auto player = std::make_unique<TAVPlayer>();
        std::atomic<bool> done{false};
        QString err;
        std::thread worker([&] {
            try {
                // A blocking open that fails throws EAVError; its message is kept for the checks
                // below.
                player->OpenMovie(url, false, true);
            } catch (const EAVError& e) {
                err = e.Message();
            }
            done = true;
        });
        Pump(500);
        QElapsedTimer t;
        t.start();
        player->CloseMovie();
        EXPECT_LT(Seconds(t), 3.0);
        // The close makes the worker's stalled blocking open return.
        EXPECT_TRUE(WaitFor([&] { return done.load(); }, 3000));
        worker.join();
        // An open cut short by a close fails like any other blocking open, with the usual prefix.
        EXPECT_TRUE(err.startsWith("Failed to open the file:")) << err.toStdString();
        t.restart();
        player.reset(); // destroying right after is fine too
        EXPECT_LT(Seconds(t), 3.0);
    }
    // Destroyed while the open hangs, without a close first.
    {
        auto player = std::make_unique<TAVPlayer>();
        player->OpenMovie(url, false, false);
        Pump(500);
        QElapsedTimer t;
        t.start();
        // Destruction alone must break the hung open within the bound.
        player.reset();
        EXPECT_LT(Seconds(t), 3.0);
    }
}

TEST(Open, ClosingFromInsideThePlayersOwnEventsDoesNotDeadlock)
{
    // From the picture event (the refresh thread waits for it on the main thread).
    {
        TAVPlayer player;
        TCaptureView view(player);
        int calls = 0;
        player.OnVideoDisplay = [&](QObject*, AVFrame*) {
            // The third picture event closes the player from inside its own callback.
            if (++calls == 3) player.CloseMovie();
        };
        player.OpenMovie(IndexMovie(), false, true);
        EXPECT_TRUE(WaitFor([&] { return player.State() == TAVPlayerState::Idle; }, 5000));
        EXPECT_FALSE(player.Playing());
        Pump(200);
        // The count stays at 3: no picture event comes after the close.
        EXPECT_EQ(calls, 3);
    }
    // From the start event of an open running on its own thread.
    {
        TAVPlayer player;
        bool started = false;
        player.OnStart = [&](QObject*) {
            started = true;
            // The close is made from the OnStart callback while the open's own thread is still
            // running.
            player.CloseMovie();
        };
        player.OpenMovie(IndexMovie(), false, false);
        EXPECT_TRUE(WaitFor([&] { return started && player.State() == TAVPlayerState::Idle; }, 10000));
        EXPECT_FALSE(player.Playing());
    }
}

// A file whose streams no decoder knows fails to open like any unplayable file, blocking
// or not; it never starts.
TEST(Open, NoDecodableStreamFailsToOpen)
{
    const QString movie = UndecodableMovie();
    {
        TAVPlayer player;
        std::atomic<int> started{0};
        player.OnStart = [&](QObject*) { started++; };
        // The blocking path reports the failure as an error that starts with "Failed to open the
        // file:".
        const QString err = BlockingOpenError(player, movie);
        EXPECT_TRUE(err.startsWith("Failed to open the file:Could not open codecs")) << err.toStdString();
        EXPECT_TRUE(err.contains("no stream can be decoded")) << err.toStdString();
        // OnStart never ran, so the failed open never began to play.
        EXPECT_EQ(started.load(), 0);
        EXPECT_FALSE(player.Playing());
        EXPECT_EQ(player.State(), TAVPlayerState::Idle);
    }
    TAVPlayer player;
    std::atomic<int> started{0};
    QString error;
    player.OnStart = [&](QObject*) { started++; };
    player.OnConnectionError = [&](QObject*, const QString& e) { error = e; };
    player.OpenMovie(movie, false, false);
    ASSERT_TRUE(WaitFor([&] { return !error.isEmpty(); }, 10000));
    // On the non-blocking path the same failure arrives without the prefix.
    EXPECT_TRUE(error.startsWith("Could not open codecs")) << error.toStdString();
    Pump(200);
    // A further 200 ms with no start shows that no late start follows the error.
    EXPECT_EQ(started.load(), 0);
    EXPECT_FALSE(player.Playing());
}

