// Picture output: copying into the view, the fit rectangle, subtitle blending, the widget.
#include "EngineTestUtil.h"

#include "AVView.h"

#include <QApplication>
#include <QPixmap>

using namespace EngineTest;

namespace {

AVFrame* BgraFrame(int w, int h, uint32_t fill, int align = 64)
{
    load_av_libraries();
    AVFrame* f = avlib::av_frame_alloc();
    f->width = w;
    f->height = h;
    f->format = AV_PIX_FMT_BGRA;
    avlib::av_frame_get_buffer(f, align);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(f->data[0] + y * f->linesize[0]);
        for (int x = 0; x < f->linesize[0] / 4; ++x) row[x] = x < w ? fill : 0xDEADBEEF; // padding: canaries
    }
    return f;
}

uint32_t Pixel(const QImage& img, int x, int y) { return reinterpret_cast<const uint32_t*>(img.constScanLine(y))[x]; }

} // namespace

TEST(View, DisplayRectangleTable)
{
    struct Row { TAVRational sar; double pw, ph, bw, bh; QRectF expect; };
    const Row rows[] = {
        {{0, 1}, 1920, 1080, 1000, 1000, QRectF(0, 219, 1000, 562)},
        {{1, 1}, 1920, 1080, 1000, 1000, QRectF(0, 219, 1000, 562)},
        {{1, 1}, 1080, 1920, 1000, 1000, QRectF(219, 0, 562, 1000)},
        {{64, 45}, 720, 576, 1000, 600, QRectF(0, 19, 1000, 562)},
        {{64, 45}, 720, 576, 1200, 576, QRectF(88, 0, 1024, 576)},
        {{-3, 1}, 100, 100, 300, 200, QRectF(50, 0, 200, 200)},
    };
    for (const Row& r : rows) {
        QRectF out(1, 2, 3, 4);
        calculate_display_rect(r.sar, QRectF(0, 0, r.pw, r.ph), QRectF(0, 0, r.bw, r.bh), out);
        EXPECT_EQ(out, r.expect) << r.pw << "x" << r.ph << " in " << r.bw << "x" << r.bh;
    }
    QRectF untouched(1, 2, 3, 4);
    EXPECT_FLOAT_EQ(calculate_display_rect({1, 1}, QRectF(0, 0, 10, 10), QRectF(0, 0, 0, 50), untouched), 1.0f);
    EXPECT_EQ(untouched, QRectF(1, 2, 3, 4));
}

TEST(View, AlphaIsMadeOpaqueAlsoWithNegativePitch)
{
    std::vector<uint8_t> buf(4 * 3 * 2, 0);
    set_alpha_opaque(buf.data(), 2, 3, 8); // 2 of the 3 pixels of a 12-byte row... rows 8 bytes apart
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(buf[y * 8 + x * 4 + 3], 255);
    std::vector<uint8_t> neg(4 * 4 * 3, 0);
    // Bottom-up rows: the first row starts at the last one in memory.
    set_alpha_opaque(neg.data(), 4, 3, -16);
    for (size_t i = 3; i < neg.size(); i += 4) EXPECT_EQ(neg[i], 255) << i;
}

TEST(View, CopyFastPathSlowPathAndRoundedWidth)
{
    TAVPlayer player;
    struct Row { int w, h; };
    for (const Row r : {Row{1920, 1080}, Row{1000, 40}, Row{1912, 20}, Row{300, 17}}) {
        AVFrame* f = BgraFrame(r.w, r.h, 0xFF336699);
        QImage bmp(round_width16(r.w), r.h, QImage::Format_RGB32);
        bmp.fill(0xFF000000);
        copy_frame_to_image(&player, f, bmp);
        EXPECT_EQ(Pixel(bmp, 0, 0), 0xFF336699u);
        EXPECT_EQ(Pixel(bmp, r.w - 1, r.h - 1), 0xFF336699u);
        // Columns beyond the picture (rounding, source padding) stay black.
        for (int x = r.w; x < bmp.width(); ++x) EXPECT_EQ(Pixel(bmp, x, r.h / 2), 0xFF000000u) << r.w << " col " << x;
        avlib::av_frame_free(&f);
    }
    // A picture larger than the bitmap: only what fits.
    AVFrame* big = BgraFrame(64, 64, 0xFF00FF00);
    QImage small(32, 16, QImage::Format_RGB32);
    small.fill(0xFF000000);
    copy_frame_to_image(&player, big, small);
    EXPECT_EQ(Pixel(small, 31, 15), 0xFF00FF00u);
    avlib::av_frame_free(&big);
}

TEST(View, APictureOfTheBitmapsSizeIsSharedAndOutlivesItsFrame)
{
    TAVPlayer player;
    TAVView view;
    view.SetPlayer(&player);
    struct Row { int w, h, align; bool shared; };
    // 1920: the picture fills the rounded bitmap row for row. 1000: the bitmap is 1008
    // wide, so the picture is copied into it (its last columns stay black).
    for (const Row r : {Row{1920, 1080, 64, true}, Row{1000, 40, 64, false}}) {
        SCOPED_TRACE(r.w);
        view.SetVideoSize(round_width16(r.w), r.h);
        AVFrame* f = BgraFrame(r.w, r.h, 0xFF336699, r.align);
        const uint8_t* data = f->data[0];
        view.DisplayFrame(f);
        avlib::av_frame_free(&f); // the display step frees its picture right after
        const QImage& bmp = view.Bitmap();
        EXPECT_EQ(bmp.constBits() == data, r.shared);
        EXPECT_EQ(Pixel(bmp, 0, 0), 0xFF336699u);
        EXPECT_EQ(Pixel(bmp, r.w - 1, r.h - 1), 0xFF336699u);
        for (int x = r.w; x < bmp.width(); ++x) EXPECT_EQ(Pixel(bmp, x, 0), 0xFF000000u) << "col " << x;
    }
    // Clearing a shared picture does not write into the picture's memory.
    view.SetVideoSize(1920, 1080);
    AVFrame* f = BgraFrame(1920, 1080, 0xFF336699);
    view.DisplayFrame(f);
    view.ClearFrame(0xFF000000);
    EXPECT_EQ(Pixel(view.Bitmap(), 5, 5), 0xFF000000u);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(f->data[0])[5], 0xFF336699u);
    avlib::av_frame_free(&f);
    view.SetPlayer(nullptr);
}

TEST(View, BitmapSubtitleBlendIsBoundedByThePicture)
{
    load_av_libraries();
    // A 20x10 picture (rounds to 32 wide) and a 16x4 subtitle placed beyond the right edge.
    AVFrame* pic = BgraFrame(20, 10, 0xFF000000);
    AVSubtitleRect rect{};
    rect.x = 30;
    rect.y = 8;
    rect.w = 16;
    rect.h = 4;
    std::vector<uint8_t> index(16 * 4);
    for (int i = 0; i < 16 * 4; ++i) index[i] = static_cast<uint8_t>(i % 3);
    uint32_t palette[256] = {};
    palette[0] = 0x00FFFFFF;                // transparent
    palette[1] = 0xFFFF0000;                // opaque red
    palette[2] = 0x800000FFu;               // half blue
    rect.data[0] = index.data();
    rect.linesize[0] = 16;
    rect.data[1] = reinterpret_cast<uint8_t*>(palette);
    blend_subrect(pic, &rect, 20, 10);
    // Moved left and up to fit: x = 20 - 16 = 4, y = 10 - 4 = 6.
    auto px = [&](int x, int y) { return reinterpret_cast<uint32_t*>(pic->data[0] + y * pic->linesize[0])[x]; };
    EXPECT_EQ(px(4, 6), 0xFF000000u);         // index 0: transparent
    EXPECT_EQ(px(5, 6), 0xFFFF0000u);         // index 1: red, in the view's byte order
    EXPECT_EQ(px(6, 6) & 0x00FFFFFF, 0x80u);  // index 2: blue at alpha 128 over black
    EXPECT_EQ(px(3, 6), 0xFF000000u);         // left of the rectangle: untouched
    for (int y = 0; y < 10; ++y)
        for (int x = 20; x < pic->linesize[0] / 4; ++x) ASSERT_EQ(px(x, y), 0xDEADBEEFu) << x << "," << y;
    avlib::av_frame_free(&pic);
}

TEST(View, WidgetPaintsThePictureFittedAndRefusesWithoutRgbMode)
{
    TAVPlayer player;
    TAVView view;
    view.resize(400, 400);
    view.SetPlayer(&player);
    view.SetVideoSize(320, 180);
    AVFrame* f = BgraFrame(320, 180, 0xFF20A040);
    view.DisplayFrame(f);
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // 320x180 fitted into 400x400: 400x224 centred (bars above and below).
    EXPECT_EQ(Pixel(shot, 200, 200) & 0xFFFFFF, 0x20A040u);
    EXPECT_EQ(Pixel(shot, 200, 10) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(Pixel(shot, 200, 390) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(Pixel(shot, 5, 200) & 0xFFFFFF, 0x20A040u);

    player.SetRGBMode(false);
    EXPECT_THROW(view.DisplayFrame(f), EAVError);
    QImage surface;
    try {
        player.DrawVideo(surface, f);
        FAIL();
    } catch (const EAVError& e) {
        EXPECT_STREQ(e.what(), "TAVView only support RGB Mode");
    }
    player.SetRGBMode(true);
    player.DrawVideo(surface, f);
    EXPECT_EQ(surface.width(), 320);
    EXPECT_EQ(Pixel(surface, 10, 10), 0xFF20A040u);
    avlib::av_frame_free(&f);

    // Unbinding unregisters; destroying the player leaves the view without one.
    auto* other = new TAVPlayer;
    view.SetPlayer(other);
    EXPECT_EQ(view.Player(), other);
    delete other;
    EXPECT_EQ(view.Player(), nullptr);
}

TEST(View, FramesPerSecondCountsPicturesOverTheTimeTheyTook)
{
    const struct {
        const char* name;
        double intervalMs; // between pictures
        double seconds;    // shown for
        double fps;        // expected reading
    } rows[] = {
        {"25 fps", 40, 3.3, 25}, {"24 fps", 1000.0 / 24, 2.5, 24}, {"30 fps", 1000.0 / 30, 2.2, 30},
        {"60 fps", 1000.0 / 60, 1.5, 60}, {"a picture every 0.3 s", 300, 2.5, 1000.0 / 300},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TAVPlayer player;
        TAVPlayerEngine* e = EngineOf(&player);
        const int64_t t0 = 1700000000000;
        for (double t = 0; t <= row.seconds * 1000; t += row.intervalMs)
            count_shown_picture(e, t0 + static_cast<int64_t>(std::llround(t)));
        EXPECT_NEAR(player.FPS(), row.fps, row.fps * 0.03);
    }
    // Before a whole second has passed there is no reading yet.
    TAVPlayer player;
    for (int i = 0; i < 10; ++i) count_shown_picture(EngineOf(&player), 1700000000000 + i * 40);
    EXPECT_EQ(player.FPS(), 0.0);
}

TEST(View, FramesPerSecondOfPicturesShownByTheDisplayStep)
{
    TAVPlayer player;
    TCaptureView capture(player);
    TVideoFrame slot;
    TAVPlayerEngine* e = EngineOf(&player);
    e->FCurrentVP = &slot;
    const double start = TCaptureView::Now();
    int shown = 0;
    double last = start;
    while (last - start < 1.5) {
        slot.bmp = BgraFrame(16, 16, 0xFF000000);
        display_step(e);
        EXPECT_EQ(slot.bmp, nullptr); // each picture is shown once
        display_step(e);              // nothing new: no count, no view call
        ++shown;
        last = TCaptureView::Now();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    EXPECT_EQ(capture.Count(), shown);
    // The reading covers the pictures of the first whole second, at the pace they came.
    const double pace = (shown - 1) / (last - start);
    EXPECT_NEAR(player.FPS(), pace, pace * 0.2);
    e->FCurrentVP = nullptr;
}
