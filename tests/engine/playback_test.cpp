// Playing real files from start to end.
#include "EngineTestUtil.h"

using namespace EngineTest;

TEST(Playback, PlaysIndexMovieToTheEndAndReportsIt)
{
    const QString audio = UseDiskAudio();
    const QString movie = IndexMovie();
    TAVPlayer player;
    TCaptureView view;
    player.RegisterView(&view);
    std::atomic<int> finished{0};
    player.OnPlaybackFinished = [&](QObject*) { finished++; };
    QString error;
    player.OnConnectionError = [&](QObject*, const QString& e) { error = e; };
    player.OpenMovie(movie, false, false);
    ASSERT_TRUE(WaitFor([&] { return finished.load() > 0 || !error.isEmpty(); }, 30000)) << "no end reported";
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    auto frames = view.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().index, 99);
    EXPECT_EQ(frames.front().index, 0);
    for (auto& f : frames) EXPECT_TRUE(f.mainThread);
    player.CloseMovie();
    EXPECT_FALSE(player.Playing());
}
