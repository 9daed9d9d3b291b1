// Filter graphs: rotation, mirroring, burnt-in subtitles, user filters and their failures.
#include "EngineTestUtil.h"

#include "AVFilters.h"

using namespace EngineTest;

namespace {

// Where the red corner block of the corner movie ended up (0 TL, 1 TR, 2 BL, 3 BR; -1 none).
int RedCorner(const QImage& img)
{
    // Samples two pixels in from each corner; a second red corner sets the result to 9, which
    // matches no expected corner.
    const QPoint corners[] = {{2, 2}, {img.width() - 3, 2}, {2, img.height() - 3}, {img.width() - 3, img.height() - 3}};
    int found = -1;
    for (int i = 0; i < 4; ++i) {
        const QRgb c = img.pixel(corners[i]);
        if (qRed(c) > 150 && qGreen(c) < 100 && qBlue(c) < 100) found = found < 0 ? i : 9;
    }
    return found;
}

// The same as decoded (and turned upright) by Debian's ffmpeg program.
int ReferenceRedCorner(const QString& movie, int* w, int* h)
{
    // ffprobe reports the stream size, then the ffmpeg program decodes the first frame to a PNG;
    // the PNG's own size and red corner become the expected values.
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "stream=width,height", "-of", "csv=p=0", movie});
    p.waitForFinished();
    const QStringList wh = QString::fromUtf8(p.readAll()).trimmed().split(',');
    const QString out = TestEnv::MakeTempDir("ref") + "/ref.png";
    EXPECT_TRUE(RunFFmpeg({"-i", movie, "-frames:v", "1", out}));
    const QImage img(out);
    *w = img.width();
    *h = img.height();
    (void)wh;
    return RedCorner(img);
}

// Waits up to 10 s for three pictures, closes the movie and returns the last picture captured.
QImage FirstPicture(const QString& movie, const QString& filters = {})
{
    TAVPlayer player;
    TCaptureView view(player);
    player.SetVideoFilters(filters);
    player.OpenMovie(movie, false, true);
    EXPECT_TRUE(WaitFor([&] { return view.Count() >= 3; }, 10000));
    player.CloseMovie();
    return view.Last();
}

} // namespace

TEST(Filters, RotationFiltersForTheDisplayAngle)
{
    struct Row { double theta; std::vector<std::pair<std::string, std::string>> expect; };
    // Angles close to a multiple of 90 (0.5 and 90.6 here) snap to transpose or flip filters; any
    // other angle, 359.05 included, becomes a rotate expression in radians written with two
    // decimals.
    const Row rows[] = {
        {0, {}},
        {0.5, {}},
        {90, {{"transpose", "clock"}}},
        {90.6, {{"transpose", "clock"}}},
        {180, {{"hflip", ""}, {"vflip", ""}}},
        {270, {{"transpose", "cclock"}}},
        {45, {{"rotate", "45.00*PI/180"}}},
        {359.05, {{"rotate", "359.05*PI/180"}}},
    };
    for (const Row& r : rows) EXPECT_EQ(rotation_filters(r.theta), r.expect) << r.theta;
}

TEST(Filters, RotatedFilesAreTurnedUprightLikeTheReferenceDecoder)
{
    for (int rotate : {0, 90, 180, 270}) {
        const QString movie = RotatedMovie(rotate);
        int w = 0, h = 0;
        const int expected = ReferenceRedCorner(movie, &w, &h);
        ASSERT_GE(expected, 0) << rotate;
        TAVPlayer player;
        TCaptureView view(player);
        player.OpenMovie(movie, false, true);
        ASSERT_TRUE(WaitFor([&] { return view.Count() >= 3; }, 10000));
        EXPECT_EQ(player.VideoWidth(), w) << rotate;
        EXPECT_EQ(player.VideoHeight(), h) << rotate;
        // The frames handed to the view have their width rounded by round_width16 and their height
        // unchanged, while VideoWidth and VideoHeight report the upright size.
        EXPECT_EQ(view.Sizes().back(), std::make_pair(round_width16(w), h)) << rotate;
        player.CloseMovie();
        EXPECT_EQ(RedCorner(view.Last()), expected) << rotate;
    }
}

TEST(Filters, MirroringAndAFilterChangeWhilePlaying)
{
    EXPECT_EQ(RedCorner(FirstPicture(RotatedMovie(0))), 0);
    // hflip moves the top-left block to the top right (1); adding vflip moves it to the bottom
    // right (3).
    EXPECT_EQ(RedCorner(FirstPicture(RotatedMovie(0), "hflip")), 1);
    EXPECT_EQ(RedCorner(FirstPicture(RotatedMovie(0), "hflip,vflip")), 3);

    TAVPlayer player;
    TCaptureView view(player);
    // Looping keeps the movie playing while the filter change takes effect.
    player.SetLoop(true);
    player.OpenMovie(RotatedMovie(0), false, true);
    ASSERT_TRUE(WaitFor([&] { return view.Count() >= 3; }, 10000));
    EXPECT_EQ(RedCorner(view.Last()), 0);
    player.SetVideoFilters("vflip");
    // FilterChanged stays true from the new text until the rebuilt graph is in use; once a picture
    // shows the block at the bottom left (2) it reads false.
    EXPECT_TRUE(player.FilterChanged());
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 3 && RedCorner(view.Last()) == 2; }, 10000));
    EXPECT_FALSE(player.FilterChanged());
    player.CloseMovie();
}

namespace {

// Collects filter error texts under a mutex, since reports can arrive while the test thread polls;
// onMain stays true only if every report arrived on the main thread.
struct TFilterErrors {
    std::mutex m;
    QStringList texts;
    bool onMain = true;
    void Attach(TAVPlayer& player)
    {
        player.OnFilterError = [this](QObject*, const QString& text) {
            std::lock_guard<std::mutex> lk(m);
            texts << text;
            onMain = onMain && AVInvoker::IsMainThread();
        };
    }
    int Count()
    {
        std::lock_guard<std::mutex> lk(m);
        return int(texts.size());
    }
    QString Last()
    {
        std::lock_guard<std::mutex> lk(m);
        return texts.isEmpty() ? QString() : texts.last();
    }
};

// The colour of the picture's top-left corner.
QRgb Corner(TCaptureView& view) { return view.Last().pixel(5, 5) & 0xFFFFFF; }

} // namespace

// A filter text that does not build is reported (with FFmpeg's reason) and playback goes
// on with the last text that did, or none; a later good text takes effect again.
TEST(Filters, AFilterTextThatDoesNotBuildKeepsTheLastWorkingGraph)
{
    TAVPlayer player;
    TCaptureView view(player);
    TFilterErrors errors;
    errors.Attach(player);
    player.SetVideoFilters("nosuchfilter");
    player.OpenMovie(GreyMovie(), false, true);
    // Pictures keep coming although the first text never builds, and it is reported exactly once.
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 10 && errors.Count() == 1; }, 10000)) << "pictures stopped or no report";
    EXPECT_TRUE(errors.Last().contains("Parse Graph Failed with Filter nosuchfilter")) << errors.Last().toStdString();
    EXPECT_TRUE(errors.Last().contains("No such filter")) << errors.Last().toStdString();
    EXPECT_TRUE(errors.onMain);

    const QRgb red = 0xFF0000;
    player.SetVideoFilters("drawbox=x=0:y=0:w=20:h=20:color=red:t=fill");
    // The box fills 20 × 20 pixels at the origin, so the pixel sampled at (5, 5) turns red.
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 0 && std::abs(qRed(Corner(view)) - 255) < 40 && qGreen(Corner(view)) < 60; },
                        5000)) << "a good text after a bad one";
    player.SetVideoFilters("drawbox=bogus=1");
    ASSERT_TRUE(WaitFor([&] { return errors.Count() == 2; }, 5000));
    // Clearing the view makes the checked pictures ones produced after the failed text.
    view.Clear();
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 10; }, 5000)) << "pictures stopped";
    EXPECT_GT(qRed(Corner(view)), 200) << "the last working graph (the red box) is kept";
    EXPECT_LT(qGreen(Corner(view)), 60);
    (void)red;
    player.SetVideoFilters("");
    // An empty text removes the filter, so the corner goes back to the movie's own colour, with
    // green above 100.
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 0 && qGreen(Corner(view)) > 100; }, 5000)) << "no filter again";
    player.CloseMovie();
}

TEST(Filters, AnAudioFilterThatDoesNotBuildKeepsTheSoundAndTheClock)
{
    TAVPlayer player;
    TCaptureView view(player);
    TFilterErrors errors;
    errors.Attach(player);
    std::atomic<int> buffers{0};
    player.OnAudioBuffer = [&](QObject*, uint8_t*, int) { buffers++; };
    player.OpenMovie(IndexMovie(), false, true);
    ASSERT_TRUE(WaitFor([&] { return view.Count() > 10; }, 10000));
    // The bad audio filter is set while playing; afterwards pictures, sound buffers and position
    // must all keep advancing over a one-second pump.
    player.SetAudioFilters("nosuchaudiofilter=3");
    ASSERT_TRUE(WaitFor([&] { return errors.Count() == 1; }, 5000)) << "no report";
    EXPECT_TRUE(errors.Last().contains("nosuchaudiofilter")) << errors.Last().toStdString();
    const int pictures = view.Count(), sound = buffers.load();
    const double position = player.Position();
    Pump(1000);
    EXPECT_GT(view.Count(), pictures + 15) << "the pictures stopped";
    EXPECT_GT(buffers.load(), sound + 10) << "the sound stopped";
    EXPECT_GT(player.Position(), position + 0.7) << "the clock stopped";
    player.CloseMovie();
}

// A bad text given before the open does not keep the movie from opening.
TEST(Filters, ABadAudioFilterAtTheOpenIsReportedAndTheMoviePlays)
{
    TAVPlayer player;
    TFilterErrors errors;
    errors.Attach(player);
    std::atomic<int> buffers{0};
    player.OnAudioBuffer = [&](QObject*, uint8_t*, int) { buffers++; };
    player.SetAudioFilters("nosuchaudiofilter");
    player.OpenMovie(ToneMovie(), false, true);
    // The report and more than 20 audio buffers must both arrive within 5 s, so the bad text
    // neither stops the open nor silences the sound.
    EXPECT_TRUE(WaitFor([&] { return errors.Count() == 1 && buffers.load() > 20; }, 5000));
    player.CloseMovie();
}

TEST(Filters, BurntInSubtitleChangesPixelsOnlyDuringItsCue)
{
    const QString srt = CueSubtitles();
    TAVPlayer player;
    struct TSeen { double pts; bool changed; };
    std::mutex m;
    std::vector<TSeen> seen;
    player.OnVideoDisplay = [&](QObject*, AVFrame* f) {
        // Any pixel far from the grey of the movie means text was drawn.
        bool changed = false;
        // Every second row is scanned, comparing byte 1 of each 4-byte pixel with 128; a gap over
        // 40 counts as drawn text.
        for (int y = 0; y < f->height && !changed; y += 2) {
            const uint8_t* row = f->data[0] + y * f->linesize[0];
            for (int x = 0; x < f->width; ++x)
                if (std::abs(int(row[x * 4 + 1]) - 128) > 40) {
                    changed = true;
                    break;
                }
        }
        std::lock_guard<std::mutex> lk(m);
        // The pts comes from the picture queue's last shown entry at the time of the callback.
        seen.push_back({EngineOf(&player)->pictq->peek_last()->pts, changed});
    };
    std::atomic<int> finished{0};
    player.OnPlaybackFinished = [&](QObject*) { finished++; };
    player.SetVideoFilters(QStringLiteral("subtitles=%1:force_style='FontName=Noto Sans CJK SC,FontSize=28'").arg(srt));
    player.OpenMovie(GreyMovie(), false, true);
    // Waits up to 20 s for the whole movie to finish, so every shown picture is recorded.
    ASSERT_TRUE(WaitFor([&] { return finished.load() > 0; }, 20000));
    player.CloseMovie();
    std::lock_guard<std::mutex> lk(m);
    int during = 0;
    for (const TSeen& s : seen) {
        // The cue runs from 1 s to 2 s; the 1e-6 margin keeps a picture at exactly 1.0 inside and
        // one at exactly 2.0 outside despite rounding in pts.
        const bool inCue = s.pts >= 1.0 - 1e-6 && s.pts < 2.0 - 1e-6;
        if (inCue) during++;
        EXPECT_EQ(s.changed, inCue) << "picture at " << s.pts;
    }
    // More than 10 pictures must fall inside the cue, so the check cannot pass on a cue that no
    // picture reached.
    EXPECT_GT(during, 10);
}
