// Pictures made for a view: the size they are made at, the shrinking of their planes,
// the conversion's colours, and a playing view getting pictures of its shown size.
#include "EngineTestUtil.h"

#include "AVFilters.h"
#include "AVPlaneShrink.h"
#include "AVView.h"
#include "AVViewScale.h"

#include <QApplication>
#include <QPixmap>

using namespace EngineTest;

namespace {

AVFrame* NewFrame(int w, int h, AVPixelFormat format)
{
    load_av_libraries();
    AVFrame* f = avlib::av_frame_alloc();
    f->width = w;
    f->height = h;
    f->format = format;
    avlib::av_frame_get_buffer(f, 32);
    return f;
}

// A 4:2:0 picture of one colour.
AVFrame* FlatYuv(int w, int h, uint8_t y, uint8_t u, uint8_t v)
{
    AVFrame* f = NewFrame(w, h, AV_PIX_FMT_YUV420P);
    for (int r = 0; r < h; ++r) std::memset(f->data[0] + r * f->linesize[0], y, static_cast<size_t>(w));
    for (int r = 0; r < (h + 1) / 2; ++r) {
        std::memset(f->data[1] + r * f->linesize[1], u, static_cast<size_t>((w + 1) / 2));
        std::memset(f->data[2] + r * f->linesize[2], v, static_cast<size_t>((w + 1) / 2));
    }
    return f;
}

// A picture of one layout and size shrunk to another, named for the failure messages.
struct TShrinkCase {
    AVPixelFormat format;
    int w, h, toW, toH;
    std::string Name() const
    {
        return std::string(avlib::av_get_pix_fmt_name(format)) + " " + std::to_string(w) + "x" + std::to_string(h) +
               " -> " + std::to_string(toW) + "x" + std::to_string(toH);
    }
};

// A picture of random samples in every plane (planes aligned to `align` bytes).
AVFrame* NoisyPicture(AVPixelFormat format, int w, int h, uint32_t& seed, int align)
{
    load_av_libraries();
    AVFrame* f = avlib::av_frame_alloc();
    f->width = w;
    f->height = h;
    f->format = format;
    if (avlib::av_frame_get_buffer(f, align) < 0) {
        avlib::av_frame_free(&f);
        return nullptr;
    }
    const AVPixFmtDescriptor* desc = avlib::av_pix_fmt_desc_get(format);
    for (int p = 0; p < desc->nb_components; ++p) {
        const bool chroma = p == 1 || p == 2;
        const int pw = chroma ? -((-w) >> desc->log2_chroma_w) : w;
        const int ph = chroma ? -((-h) >> desc->log2_chroma_h) : h;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                seed = seed * 1103515245u + 12345u;
                f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(seed >> 24);
            }
    }
    return f;
}

uint32_t PixelAt(const AVFrame* f, int x, int y) { return reinterpret_cast<const uint32_t*>(f->data[0] + y * f->linesize[0])[x]; }

bool Near(uint32_t a, uint32_t b, int tolerance = 2)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

} // namespace

TEST(ViewScale, SizeThePictureIsMadeAt)
{
    struct Row { int w, h, wantW, wantH, outW, outH; };
    const Row rows[] = {
        {1920, 1080, 1280, 720, 1280, 720},   // smaller: made at the view's size
        {1920, 1080, 1920, 1080, 1920, 1080}, // the same
        {1280, 720, 1920, 1080, 1280, 720},   // larger: the picture's own (the view scales up)
        {1920, 1080, 2000, 500, 1920, 1080},  // one side larger: its own
        {1920, 1080, 1920, 540, 1920, 540},   // one side smaller, the other the same
        {1920, 1080, 0, 0, 1920, 1080},       // no wish
        {1920, 1080, -4, 300, 1920, 1080},
    };
    for (const Row& r : rows) {
        int w = 0, h = 0;
        view_picture_size(r.w, r.h, r.wantW, r.wantH, w, h);
        EXPECT_EQ(w, r.outW) << r.wantW << "x" << r.wantH;
        EXPECT_EQ(h, r.outH) << r.wantW << "x" << r.wantH;
    }
    int w = 1, h = 1;
    unpack_view_size(pack_view_size(1280, 720), w, h);
    EXPECT_EQ(QSize(w, h), QSize(1280, 720));
    EXPECT_EQ(pack_view_size(0, 720), 0);
    unpack_view_size(0, w, h);
    EXPECT_EQ(QSize(w, h), QSize(0, 0));
}

TEST(ViewScale, PlanesShrinkToTheNearestSample)
{
    load_av_libraries();
    struct Layout { AVPixelFormat format; bool shrinkable; };
    for (const Layout l : {Layout{AV_PIX_FMT_YUV420P, true}, Layout{AV_PIX_FMT_YUVJ420P, true},
                           Layout{AV_PIX_FMT_YUV444P, true}, Layout{AV_PIX_FMT_YUVA420P, true},
                           Layout{AV_PIX_FMT_NV12, false}, Layout{AV_PIX_FMT_YUV420P10LE, false},
                           Layout{AV_PIX_FMT_BGRA, false}, Layout{AV_PIX_FMT_GRAY8, false}})
        EXPECT_EQ(shrinkable_planes(l.format), l.shrinkable) << avlib::av_get_pix_fmt_name(l.format);

    // 6x4 luma holding 10 * row + column, 3x2 chroma holding 100 + 10 * row + column;
    // shrunk to 4x2 (chroma 2x1): columns 0, 2, 3, 5 and rows 1, 3 (the sample under each
    // new sample's centre), chroma column 0 and 2, row 1.
    AVFrame* src = NewFrame(6, 4, AV_PIX_FMT_YUV420P);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) src->data[0][y * src->linesize[0] + x] = static_cast<uint8_t>(10 * y + x);
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) src->data[p][y * src->linesize[p] + x] = static_cast<uint8_t>(100 * p + 10 * y + x);
    AVFrame* dst = NewFrame(4, 2, AV_PIX_FMT_YUV420P);
    TAVPlaneShrinker().Shrink(src, dst);
    const uint8_t luma[2][4] = {{10, 12, 13, 15}, {30, 32, 33, 35}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst->data[0][y * dst->linesize[0] + x], luma[y][x]) << x << "," << y;
    for (int p = 1; p < 3; ++p) {
        EXPECT_EQ(dst->data[p][0], 100 * p + 10 + 0) << "plane " << p;
        EXPECT_EQ(dst->data[p][1], 100 * p + 10 + 2) << "plane " << p;
    }
    // Odd sizes: the chroma planes round up (5x3 -> 3x2), nothing is read past them.
    AVFrame* odd = NewFrame(3, 3, AV_PIX_FMT_YUV420P);
    TAVPlaneShrinker().Shrink(src, odd);
    EXPECT_EQ(odd->data[0][2 * odd->linesize[0] + 2], 35);
    EXPECT_EQ(odd->data[1][1 * odd->linesize[1] + 1], 100 + 10 + 2);
    avlib::av_frame_free(&odd);
    avlib::av_frame_free(&dst);
    avlib::av_frame_free(&src);
}

// The shuffled runs and the sample-by-sample copy give the same planes, for shrinks of
// every strength (runs of one to four loads, and stronger ones copied one by one), widths
// that leave a part run, odd sizes, and the source rows' last samples (each source
// plane is exactly as wide as its rows here).
TEST(ViewScale, ShuffledShrinkMatchesTheSampleBySampleOne)
{
    load_av_libraries();
    const TShrinkCase cases[] = {
        {AV_PIX_FMT_YUV420P, 1920, 1080, 1280, 720}, {AV_PIX_FMT_YUV420P, 1920, 1080, 1279, 719},
        {AV_PIX_FMT_YUV420P, 3840, 2160, 1280, 720}, {AV_PIX_FMT_YUV420P, 3840, 2160, 960, 540},
        {AV_PIX_FMT_YUV420P, 3840, 2160, 700, 400},  {AV_PIX_FMT_YUV420P, 1280, 720, 1270, 715},
        {AV_PIX_FMT_YUV420P, 35, 19, 17, 9},         {AV_PIX_FMT_YUV420P, 33, 33, 32, 32},
        {AV_PIX_FMT_YUV444P, 1920, 1080, 1000, 563}, {AV_PIX_FMT_YUVA420P, 1920, 800, 1280, 533},
        {AV_PIX_FMT_YUV422P, 720, 576, 480, 384},
    };
    uint32_t seed = 12345;
    for (const TShrinkCase& c : cases) {
        const std::string name = c.Name();
        const AVPixFmtDescriptor* desc = avlib::av_pix_fmt_desc_get(c.format);
        // Planes exactly as wide as their rows: a run that took samples from past a row's
        // end would take the next row's.
        AVFrame* src = NoisyPicture(c.format, c.w, c.h, seed, 1);
        ASSERT_NE(src, nullptr) << name;
        AVFrame* fast = NewFrame(c.toW, c.toH, c.format);
        AVFrame* slow = NewFrame(c.toW, c.toH, c.format);
        TAVPlaneShrinker shuffled, oneByOne;
        oneByOne.SetVectorised(false);
        shuffled.Shrink(src, fast);
        oneByOne.Shrink(src, slow);
        // A second picture of the same sizes goes through the kept sampling.
        shuffled.Shrink(src, fast);
        for (int p = 0; p < desc->nb_components; ++p) {
            const bool chroma = p == 1 || p == 2;
            const int sw = chroma ? -((-c.w) >> desc->log2_chroma_w) : c.w;
            const int sh = chroma ? -((-c.h) >> desc->log2_chroma_h) : c.h;
            const int dw = chroma ? -((-c.toW) >> desc->log2_chroma_w) : c.toW;
            const int dh = chroma ? -((-c.toH) >> desc->log2_chroma_h) : c.toH;
            int mismatches = 0, wrong = 0;
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < dw; ++x) {
                    const uint8_t a = fast->data[p][y * fast->linesize[p] + x];
                    const uint8_t b = slow->data[p][y * slow->linesize[p] + x];
                    // The sample under the new sample's centre.
                    const int sx = static_cast<int>((x + 0.5) * sw / dw), sy = static_cast<int>((y + 0.5) * sh / dh);
                    if (a != b) ++mismatches;
                    if (b != src->data[p][sy * src->linesize[p] + sx]) ++wrong;
                }
            EXPECT_EQ(mismatches, 0) << name << " plane " << p;
            EXPECT_EQ(wrong, 0) << name << " plane " << p;
        }
        avlib::av_frame_free(&slow);
        avlib::av_frame_free(&fast);
        avlib::av_frame_free(&src);
    }
}

TEST(ViewScale, ConversionKeepsColoursAtEverySizeAndFollowsTheMatrix)
{
    load_av_libraries();
    TAVViewScaler scaler;
    // Limited-range grey 126 with a red tint: BT.601 and BT.709 give different reds.
    AVFrame* src = FlatYuv(64, 36, 81, 90, 240);
    AVFrame* full = scaler.Convert(src, 0, 0);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(QSize(full->width, full->height), QSize(64, 36));
    EXPECT_EQ(full->format, kViewPixelFormat);
    const uint32_t bt601 = PixelAt(full, 10, 10);
    EXPECT_TRUE(Near(bt601, 0xFFFF0000u, 6)) << std::hex << bt601; // (81, 90, 240) is BT.601's red
    AVFrame* small = scaler.Convert(src, 32, 18);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(QSize(small->width, small->height), QSize(32, 18));
    EXPECT_TRUE(Near(PixelAt(small, 31, 17), bt601)) << std::hex << PixelAt(small, 31, 17);
    // The picture's own matrix is used, also after a context was made for the other one.
    src->colorspace = AVCOL_SPC_BT709;
    AVFrame* hd = scaler.Convert(src, 32, 18);
    ASSERT_NE(hd, nullptr);
    EXPECT_FALSE(Near(PixelAt(hd, 5, 5), bt601, 6)) << std::hex << PixelAt(hd, 5, 5);
    // Full range: the same samples give another colour.
    src->colorspace = AVCOL_SPC_UNSPECIFIED;
    src->color_range = AVCOL_RANGE_JPEG;
    AVFrame* jpeg = scaler.Convert(src, 32, 18);
    ASSERT_NE(jpeg, nullptr);
    EXPECT_FALSE(Near(PixelAt(jpeg, 5, 5), bt601, 6)) << std::hex << PixelAt(jpeg, 5, 5);
    // A picture already in the view's layout and size is handed on as it is (no copy);
    // made smaller, it is scaled while converted.
    AVFrame* bgra = NewFrame(40, 20, kViewPixelFormat);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) reinterpret_cast<uint32_t*>(bgra->data[0] + y * bgra->linesize[0])[x] = 0xFF2060A0u;
    AVFrame* same = scaler.Convert(bgra, 0, 0);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->data[0], bgra->data[0]);
    AVFrame* half = scaler.Convert(bgra, 20, 10);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(QSize(half->width, half->height), QSize(20, 10));
    EXPECT_TRUE(Near(PixelAt(half, 10, 5), 0xFF2060A0u)) << std::hex << PixelAt(half, 10, 5);
    // Sizes whose rows are not whole blocks of pixels, made one after the other from one
    // pool and one conversion each (memory past a picture is not written).
    AVFrame* wide = FlatYuv(320, 180, 81, 90, 240);
    for (int i = 0; i < 40; ++i) {
        const QSize size = i % 2 ? QSize(100, 56) : QSize(158, 89);
        AVFrame* f = scaler.Convert(wide, size.width(), size.height());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(QSize(f->width, f->height), size);
        EXPECT_TRUE(Near(PixelAt(f, size.width() - 1, size.height() - 1), bt601));
        void* probe = std::malloc(23296); // the heap is still whole
        std::free(probe);
        avlib::av_frame_free(&f);
    }
    avlib::av_frame_free(&wide);
    // Pictures outlive the scaler that made them.
    scaler.Reset();
    EXPECT_TRUE(Near(PixelAt(small, 0, 0), bt601));
    for (AVFrame* f : {full, small, hd, jpeg, same, half, bgra, src}) avlib::av_frame_free(&f);
}

// A shrunk picture is made and converted in strips of rows: the result is, byte for
// byte, the whole shrunk picture converted at once, for heights that end in a part
// strip, odd sizes, layouts with their own alpha plane or unshared chroma, and each
// picture after one of another size from the same scaler.
TEST(ViewScale, StripsOfAShrunkPictureMakeTheWholePicture)
{
    load_av_libraries();
    const TShrinkCase cases[] = {
        {AV_PIX_FMT_YUV420P, 1920, 1080, 1280, 720}, {AV_PIX_FMT_YUV420P, 1920, 1080, 853, 479},
        {AV_PIX_FMT_YUV420P, 640, 360, 320, 31},     {AV_PIX_FMT_YUV420P, 101, 77, 99, 9},
        {AV_PIX_FMT_YUVJ420P, 720, 576, 700, 100},   {AV_PIX_FMT_YUV444P, 640, 480, 500, 333},
        {AV_PIX_FMT_YUVA420P, 640, 480, 320, 241},   {AV_PIX_FMT_YUV422P, 720, 576, 360, 288},
        {AV_PIX_FMT_YUV410P, 640, 480, 320, 242},
    };
    TAVViewScaler scaler;
    uint32_t seed = 777;
    for (const TShrinkCase& c : cases) {
        const std::string name = c.Name();
        AVFrame* src = NoisyPicture(c.format, c.w, c.h, seed, 32);
        ASSERT_NE(src, nullptr) << name;
        AVFrame* made = scaler.Convert(src, c.toW, c.toH);
        ASSERT_NE(made, nullptr) << name;
        ASSERT_EQ(QSize(made->width, made->height), QSize(c.toW, c.toH)) << name;
        // The whole picture: its planes shrunk, then converted in one go.
        AVFrame* planes = NewFrame(c.toW, c.toH, c.format);
        TAVPlaneShrinker().Shrink(src, planes);
        AVFrame* whole = NewFrame(c.toW, c.toH, kViewPixelFormat);
        SwsContext* sws = avlib::sws_getCachedContext(nullptr, c.toW, c.toH, c.format, c.toW, c.toH, kViewPixelFormat,
                                                      SWS_BICUBIC, nullptr, nullptr, nullptr);
        ASSERT_NE(sws, nullptr) << name;
        const int full = c.format == AV_PIX_FMT_YUVJ420P;
        avlib::sws_setColorspaceDetails(sws, avlib::sws_getCoefficients(SWS_CS_DEFAULT), full,
                                        avlib::sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        avlib::sws_scale(sws, planes->data, planes->linesize, 0, c.toH, whole->data, whole->linesize);
        int differ = 0, firstRow = -1;
        for (int y = 0; y < c.toH; ++y)
            if (std::memcmp(made->data[0] + y * made->linesize[0], whole->data[0] + y * whole->linesize[0],
                            static_cast<size_t>(c.toW) * 4)) {
                ++differ;
                if (firstRow < 0) firstRow = y;
            }
        EXPECT_EQ(differ, 0) << name << ", first differing row " << firstRow;
        avlib::sws_freeContext(sws);
        for (AVFrame* f : {whole, planes, made, src}) avlib::av_frame_free(&f);
    }
}

TEST(ViewScale, GraphHandsOutTheDecodersLayoutWhenTheConversionTakesIt)
{
    load_av_libraries();
    struct Row { AVPixelFormat decoded; std::vector<int> expect; };
    const Row rows[] = {
        {AV_PIX_FMT_YUV420P, {AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA, AV_PIX_FMT_NONE}},
        {AV_PIX_FMT_YUV420P10LE, {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_BGRA, AV_PIX_FMT_NONE}},
        {AV_PIX_FMT_BGRA, {AV_PIX_FMT_BGRA, AV_PIX_FMT_NONE}},
        {AV_PIX_FMT_VAAPI, {AV_PIX_FMT_BGRA, AV_PIX_FMT_NONE}},
        {AV_PIX_FMT_NONE, {AV_PIX_FMT_BGRA, AV_PIX_FMT_NONE}},
    };
    for (const Row& r : rows) EXPECT_EQ(view_graph_formats(r.decoded), r.expect) << r.decoded;
}

TEST(ViewScale, BitmapSubtitleOnAShrunkPictureLiesWhereItWouldOnTheMovie)
{
    load_av_libraries();
    // A 20x10 movie shown 10x5: a 4x4 red block at (2, 2) covers (1, 1)-(2, 2).
    AVFrame* pic = NewFrame(10, 5, kViewPixelFormat);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) reinterpret_cast<uint32_t*>(pic->data[0] + y * pic->linesize[0])[x] = 0xFF000000u;
    AVSubtitleRect rect{};
    rect.x = 2;
    rect.y = 2;
    rect.w = 4;
    rect.h = 4;
    std::vector<uint8_t> index(16, 1);
    uint32_t palette[256] = {};
    palette[1] = 0xFFFF0000u;
    rect.data[0] = index.data();
    rect.linesize[0] = 4;
    rect.data[1] = reinterpret_cast<uint8_t*>(palette);
    blend_subrect(pic, &rect, 20, 10);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(PixelAt(pic, x, y), inside ? 0xFFFF0000u : 0xFF000000u) << x << "," << y;
        }
    // A rectangle reaching past the movie is moved inside it first (as on a full picture).
    rect.x = 18;
    rect.y = 8;
    blend_subrect(pic, &rect, 20, 10);
    EXPECT_EQ(PixelAt(pic, 9, 4), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(pic, 8, 3), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(pic, 7, 4), 0xFF000000u);
    avlib::av_frame_free(&pic);
}

// A view playing a movie gets pictures made at the size it shows them, after every
// resize; a second view on the player makes them the movie's own size again.
TEST(ViewScale, PlayingViewGetsPicturesOfItsShownSize)
{
    // 320x180, long enough for every step below.
    const QString movie = FFmpegMedia("grey-30s.mp4", {"-f", "lavfi", "-i", "color=gray:s=320x180:r=25:d=30", "-c:v",
                                                       "libx264", "-pix_fmt", "yuv420p", "-crf", "30"});
    TAVPlayer player;
    TAVView view;
    view.resize(160, 160);
    view.SetPlayer(&player);
    view.show();
    player.OpenMovie(movie, false, true);
    auto bitmapBecomes = [&](const QSize& size) {
        return WaitFor([&] { return view.Bitmap().size() == size; }, 5000);
    };
    EXPECT_TRUE(bitmapBecomes(QSize(160, 90))) << view.Bitmap().width() << "x" << view.Bitmap().height();
    EXPECT_EQ(view.PictureSizeWanted(), QSize(160, 90));
    EXPECT_EQ(view.PictureRect(), QRectF(0, 35, 160, 90));

    // Smaller again (the height rounds to even), then wider than the movie: its own size.
    view.resize(100, 100);
    EXPECT_TRUE(bitmapBecomes(QSize(100, 56))) << view.Bitmap().width() << "x" << view.Bitmap().height();
    view.resize(700, 500);
    EXPECT_TRUE(bitmapBecomes(QSize(320, 180))) << view.Bitmap().width() << "x" << view.Bitmap().height();
    EXPECT_EQ(view.PictureSizeWanted(), QSize());

    // Stretched into 200x50: made at that size; in the original-size mode: its own.
    view.resize(200, 50);
    view.SetWrapMode(TImageWrapMode::Stretch);
    EXPECT_TRUE(bitmapBecomes(QSize(200, 50))) << view.Bitmap().width() << "x" << view.Bitmap().height();
    view.SetWrapMode(TImageWrapMode::Original);
    EXPECT_TRUE(bitmapBecomes(QSize(320, 180))) << view.Bitmap().width() << "x" << view.Bitmap().height();

    // Two views: the movie's own size for both.
    view.SetWrapMode(TImageWrapMode::Fit);
    view.resize(160, 160);
    EXPECT_TRUE(bitmapBecomes(QSize(160, 90)));
    {
        TCaptureView second(player);
        EXPECT_TRUE(WaitFor([&] {
            const auto frames = second.Frames();
            return !frames.empty() && frames.back().width == 320 && frames.back().height == 180;
        }, 5000));
        EXPECT_TRUE(bitmapBecomes(QSize(320, 180)));
    }
    EXPECT_TRUE(bitmapBecomes(QSize(160, 90)));

    // Paused, a resize makes the shown picture again at the new size (no new one comes),
    // also larger again, up to the movie's own size.
    player.Pause();
    ASSERT_TRUE(WaitFor([&] { return player.Paused(); }, 3000));
    Pump(200);
    view.resize(120, 120);
    EXPECT_EQ(view.Bitmap().size(), QSize(120, 68));
    view.resize(1000, 1000);
    EXPECT_EQ(view.Bitmap().size(), QSize(320, 180));
    view.resize(160, 160);
    EXPECT_EQ(view.Bitmap().size(), QSize(160, 90));
    EXPECT_TRUE(Near(view.Bitmap().pixel(80, 45), 0xFF808080u, 12)) << std::hex << view.Bitmap().pixel(80, 45);

    // The shrunk picture is painted where the fitted picture lies, bars beside it.
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(Near(shot.pixel(80, 80), view.Bitmap().pixel(80, 45))) << std::hex << shot.pixel(80, 80);
    EXPECT_GT(qGray(shot.pixel(80, 80)), 60);
    EXPECT_EQ(shot.pixel(80, 20) & 0xFFFFFF, 0u);
    EXPECT_EQ(shot.pixel(80, 140) & 0xFFFFFF, 0u);
    player.CloseMovie();
}
