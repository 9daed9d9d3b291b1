/*
 * Shows decoded video pictures in Qt widgets. video_display takes the newest queued picture,
 * forwards text subtitles to the player or blends bitmap subtitles into it, and hands it to
 * display_step, which passes it through SyncOnMain. display_step gives the picture to each
 * registered view, fires OnVideoDisplay, frees the frame and updates the shown-pictures rate. Each
 * TAVView keeps a QImage of the video size that either shares the frame's memory or receives a
 * copy, and paintEvent draws it according to the wrap mode. While paused, a view keeps a clone of
 * the source picture so it can remake the picture when its size changes; display_cover sends a
 * cover image along the same path.
 */
#include "AVView.h"

#include "AVFilters.h"
#include "AVPlayerEngine.h"
#include "AVInvoker.h"
#include "AVViewScale.h"
#include "shift.h"

#include <QDateTime>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

// ---------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------

int clamp(int value, int low, int high)
{
    // When low exceeds high the first test wins and low is returned.
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

void set_alpha_opaque(uint8_t* pixels, int width, int height, int pitch)
{
    if (!pixels || width <= 0 || height <= 0) return;
    // With a negative pitch, pixels is the lowest address: the walk starts at the row height-1
    // pitches above it and steps down, covering the same rows.
    uint8_t* row = pitch < 0 ? pixels + static_cast<ptrdiff_t>(-pitch) * (height - 1) : pixels;
    for (int y = 0; y < height; ++y, row += pitch)
        for (int x = 0; x < width; ++x) row[x * 4 + 3] = 255;
}

// Fits the largest centred rectangle of the display aspect into bounds, with even width and
// height, and returns that aspect. For example, SAR 1:1, a 1920x1080 picture and 800x600 bounds
// give aspect 1.778 and width 1066, which is wider than 800, so the result is 800x450 at (0,75).
float calculate_display_rect(TAVRational sar, const QRectF& picture, const QRectF& bounds, QRectF& rect)
{
    float aspect = sar.num != 0 && sar.den != 0 ? static_cast<float>(sar.num) / static_cast<float>(sar.den) : 0.0f;
    // A missing or non-positive SAR counts as square pixels.
    if (aspect <= 0.0f) aspect = 1.0f;
    const float bw = static_cast<float>(bounds.width());
    const float bh = static_cast<float>(bounds.height());
    // Bounds with no area leave rect unchanged.
    if (bw * bh == 0.0f) return 1.0f;
    aspect = aspect * static_cast<float>(picture.width()) / static_cast<float>(picture.height());
    float height = bh;
    // The & ~1 rounds the size down to an even number.
    float width = static_cast<float>(static_cast<int>(std::nearbyint(height * aspect)) & ~1);
    if (width > bw) {
        width = bw;
        height = static_cast<float>(static_cast<int>(std::nearbyint(width / aspect)) & ~1);
    }
    rect = QRectF(bounds.left() + (bw - width) / 2.0f, bounds.top() + (bh - height) / 2.0f, width, height);
    return aspect;
}

namespace {
// The QImage cleanup function: it frees the cloned frame record, which drops its buffer references
// when the last image copy goes away.
void UnrefFrame(void* frame)
{
    auto* f = static_cast<AVFrame*>(frame);
    if (avlib::av_frame_free) avlib::av_frame_free(&f);
}
} // namespace

QImage share_frame_as_image(const TAVPlayer* player, AVFrame* frame, const QImage& bitmap)
{
    if (bitmap.isNull()) return {};
    return share_frame_as_image(player, frame, bitmap.size());
}

QImage share_frame_as_image(const TAVPlayer* player, AVFrame* frame, const QSize& size)
{
    // Only a picture of exactly that size, row for row, in reference-counted memory whose
    // alpha bytes are trustworthy (the conversion to the view's layout wrote them, not the
    // decoder).
    if (size.isEmpty() || !frame || !frame->data[0] || !frame->buf[0]) return {};
    // Only the view's pixel format at exactly the requested size can be wrapped without
    // conversion.
    if (frame->format != kViewPixelFormat || frame->width != size.width() || frame->height != size.height())
        return {};
    // Rows must hold the whole width in 4-byte pixels and start on a pixel boundary. A negative
    // linesize fails the first test.
    if (frame->linesize[0] < frame->width * 4 || frame->linesize[0] % 4) return {};
    // When the decoder itself delivers the view format, its alpha bytes cannot be relied on, and
    // Format_RGB32 expects them to be 255. So the caller copies and fixes them.
    if (player && player->VideoCodecCtx() && player->VideoCodecCtx()->pix_fmt == kViewPixelFormat) return {};
    // The clone holds its own references to the buffers, so the image's pixels outlive the
    // caller's frame.
    AVFrame* ref = avlib::av_frame_clone(frame);
    if (!ref) return {};
    // Read-only: a write to the image (a clear) makes a copy of its own first.
    return QImage(static_cast<const uchar*>(ref->data[0]), ref->width, ref->height, ref->linesize[0],
                  QImage::Format_RGB32, UnrefFrame, ref);
}

void copy_frame_to_image(const TAVPlayer* player, AVFrame* frame, QImage& bitmap)
{
    if (bitmap.isNull() || !frame || !frame->data[0]) return;
    // W is the width given by round_width16; the single-block copy below applies only when the
    // frame, the bitmap and the source pitch all agree with it.
    const int W = round_width16(frame->width);
    // A frame taller than the bitmap is cut to the bitmap's rows.
    const int rows = std::min(frame->height, bitmap.height());
    uint8_t* dst = bitmap.bits();
    const int pitch = static_cast<int>(bitmap.bytesPerLine());
    if (pitch == frame->linesize[0] && bitmap.width() == W && frame->width == W) {
        std::memcpy(dst, frame->data[0], static_cast<size_t>(rows) * W * 4);
    } else {
        // Only the picture's own pixels: the row padding of the source is no picture.
        const int px = std::min({std::abs(frame->linesize[0]) / 4, frame->width, bitmap.width()});
        uint8_t* dst_data[4] = {dst, nullptr, nullptr, nullptr};
        int dst_linesize[4] = {pitch, 0, 0, 0};
        avlib::av_image_copy(dst_data, dst_linesize, const_cast<const uint8_t**>(frame->data), frame->linesize,
                             kViewPixelFormat, px, rows);
    }
    // Pixels that came straight from the decoder get their alpha forced to 255, as Format_RGB32
    // requires.
    if (player && player->VideoCodecCtx() && player->VideoCodecCtx()->pix_fmt == kViewPixelFormat)
        set_alpha_opaque(dst, std::min(W, bitmap.width()), rows, pitch);
}

void blend_subrect(AVFrame* dst, const AVSubtitleRect* rect, int video_width, int video_height)
{
    if (!dst || !dst->data[0] || !rect || !rect->data[0] || !rect->data[1]) return;
    // data[0] holds one palette index per pixel; data[1] holds the 32-bit palette, with alpha in
    // the top byte.
    const uint32_t* palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
    // Byte offsets of red, green and blue in a pixel of the view's layout.
    const int ro = kViewPixelFormat == AV_PIX_FMT_BGRA ? 2 : 0;
    const int go = 1;
    const int bo = kViewPixelFormat == AV_PIX_FMT_BGRA ? 0 : 2;
    // Integer linear mix: a=0 keeps oldv, a=255 gives newv; a=128, old 0, new 255 gives 128.
    auto blend = [](int a, int oldv, int newv) { return (oldv * (255 - a) + newv * a) / 255; };
    auto blendPixel = [&](uint8_t* px, uint8_t index) {
        const int32_t color = static_cast<int32_t>(palette[index]);
        const int A = sar32(color, 24) & 0xFF;
        // Fully transparent palette entries leave the pixel untouched.
        if (!A) return;
        const int R = sar32(color, 16) & 0xFF;
        const int G = sar32(color, 8) & 0xFF;
        const int B = color & 0xFF;
        px[ro] = static_cast<uint8_t>(blend(A, px[ro], R));
        px[go] = static_cast<uint8_t>(blend(A, px[go], G));
        px[bo] = static_cast<uint8_t>(blend(A, px[bo], B));
    };
    // Example: a 1920x1080 movie drawn into a 960x540 frame gives sx=sy=0.5. A rectangle at x=100,
    // w=200 covers X from 50 to 150, and X=60 reads source column (60.5/0.5)-100 = 21.
    if (video_width > 0 && video_height > 0 && (dst->width < video_width || dst->height < video_height)) {
        // A picture made smaller for its view: the rectangle is placed in the movie's
        // picture and drawn at the same scale, each pixel from its nearest source pixel.
        const int w = clamp(rect->w, 0, video_width);
        const int h = clamp(rect->h, 0, video_height);
        const int x = clamp(rect->x, 0, video_width - w);
        const int y = clamp(rect->y, 0, video_height - h);
        if (!w || !h) return;
        const double sx = static_cast<double>(dst->width) / video_width;
        const double sy = static_cast<double>(dst->height) / video_height;
        const int x0 = static_cast<int>(std::floor(x * sx)), x1 = std::min(dst->width, static_cast<int>(std::ceil((x + w) * sx)));
        const int y0 = static_cast<int>(std::floor(y * sy)), y1 = std::min(dst->height, static_cast<int>(std::ceil((y + h) * sy)));
        for (int Y = y0; Y < y1; ++Y) {
            // The clamp keeps rounding at the edges from reading outside the rectangle's rows.
            const int j = clamp(static_cast<int>((Y + 0.5) / sy) - y, 0, h - 1);
            const uint8_t* src = rect->data[0] + static_cast<ptrdiff_t>(j) * rect->linesize[0];
            uint8_t* row = dst->data[0] + static_cast<ptrdiff_t>(Y) * dst->linesize[0];
            for (int X = x0; X < x1; ++X) blendPixel(row + X * 4, src[clamp(static_cast<int>((X + 0.5) / sx) - x, 0, w - 1)]);
        }
        return;
    }
    // Bounded by the picture itself, not by its rounded width.
    int w = clamp(rect->w, 0, round_width16(video_width));
    int h = clamp(rect->h, 0, video_height);
    w = std::min(w, dst->width);
    h = std::min(h, dst->height);
    // A rectangle that would run past an edge is shifted inward, not cut. With dst width 1280, w
    // 300 and x 1100, x becomes 980.
    const int x = clamp(rect->x, 0, dst->width - w);
    const int y = clamp(rect->y, 0, dst->height - h);
    for (int j = 0; j < h; ++j) {
        const uint8_t* src = rect->data[0] + static_cast<ptrdiff_t>(j) * rect->linesize[0];
        uint8_t* row = dst->data[0] + static_cast<ptrdiff_t>(y + j) * dst->linesize[0];
        for (int i = 0; i < w; ++i) blendPixel(row + (x + i) * 4, src[i]);
    }
}

// ---------------------------------------------------------------------------------------
// Display steps
// ---------------------------------------------------------------------------------------

void display_step(TAVPlayerEngine* player)
{
    // display_step is the step handed to SyncOnMain, and it does nothing once an abort is
    // requested.
    if (player->FAbortRequest.load()) return;
    TVideoFrame* vp = player->FCurrentVP;
    if (!vp || !vp->bmp) return;
    {
        std::lock_guard<std::recursive_mutex> lk(player->FMutex);
        // A copy of the list is walked, so a view that registers or unregisters during
        // DisplayFrame does not disturb the loop. The recursive mutex lets such a call take the
        // lock again on the same thread.
        const std::vector<IAVView*> views = player->FViewList;
        for (IAVView* view : views) {
            try {
                view->DisplayFrame(vp->bmp);
            } catch (...) {
                // A view that cannot show the picture does not stop the others.
            }
        }
    }
    if (player->Owner->OnVideoDisplay) player->Owner->OnVideoDisplay(player->Owner, vp->bmp);
    // av_frame_free sets vp->bmp to null, which is how video_display later recognises a picture
    // already shown.
    avlib::av_frame_free(&vp->bmp);
    count_shown_picture(player, QDateTime::currentMSecsSinceEpoch());
}

void count_shown_picture(TAVPlayerEngine* player, int64_t nowMs)
{
    // Pictures per second over spans of at least a second, each starting at a picture:
    // the pictures after it, over the time they took.
    if (player->FFPSTime == 0 || nowMs < player->FFPSTime) {
        player->FFPSTime = nowMs;
        player->FFrameNumber = 0;
        return;
    }
    player->FFrameNumber++;
    const int64_t elapsed = nowMs - player->FFPSTime;
    if (elapsed < 1000) return;
    player->FFps.store(player->FFrameNumber * 1000.0 / static_cast<double>(elapsed));
    player->FFPSTime = nowMs;
    player->FFrameNumber = 0;
}

static QString TrimmedUtf8(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

void video_display(TAVPlayerEngine* player)
{
    if (!player->pictq) return;
    TVideoFrame* vp = player->pictq->peek_last();
    if (!vp->bmp) return; // already shown once; nothing new to display
    // A subtitle applies once the picture reaches the subtitle's pts plus its start delay in ms.
    // With pts 10.0 and a 500 ms delay, it applies from picture pts 10.5.
    if (player->FSubtitleStream.load() && player->subpq && player->subpq->nb_remaining() > 0) {
        TVideoFrame* sp = player->subpq->peek();
        if (vp->pts >= sp->pts + sp->sub.start_display_time / 1000.0) {
            // Non-zero formats carry text: each rect that is not whitespace-only goes to
            // DoSubtitle. Format 0 carries palette bitmaps, blended into the picture.
            if (sp->sub.format != 0) {
                for (unsigned i = 0; i < sp->sub.num_rects; ++i) {
                    const AVSubtitleRect* r = sp->sub.rects[i];
                    const QString text = TrimmedUtf8(r->text);
                    const QString ass = TrimmedUtf8(r->ass);
                    if (!text.trimmed().isEmpty() || !ass.trimmed().isEmpty()) player->DoSubtitle(text, ass);
                }
            } else if (avlib::av_frame_make_writable(vp->bmp) >= 0) {
                for (unsigned i = 0; i < sp->sub.num_rects; ++i)
                    blend_subrect(vp->bmp, sp->sub.rects[i], player->VideoWidth(), player->VideoHeight());
            }
        }
    }
    // display_step reads the picture through FCurrentVP.
    player->FCurrentVP = vp;
    player->SyncOnMain([player] { display_step(player); });
}

void display_cover(TAVPlayerEngine* player)
{
    if (!player->pictq) return;
    const QImage cover = player->CoverImage();
    // A cover with no pixels shows nothing.
    if (cover.width() == 0 || cover.height() == 0) return;
    // Queue slot 0 carries the cover so that display_step can find it like any picture.
    TVideoFrame* slot = &player->pictq->queue[0];
    player->FCurrentVP = slot;
    player->FFrameCover = avlib::av_frame_alloc();
    if (!player->FFrameCover) return;
    // FFrameCover is a frame record with no buffer of its own; on the main thread it is pointed at
    // the cover's pixels.
    slot->bmp = player->FFrameCover;
    player->SyncOnMain([player, &cover] {
        if (player->FAbortRequest.load()) return;
        AVFrame* f = player->FFrameCover;
        f->data[0] = const_cast<uint8_t*>(cover.constBits());
        f->linesize[0] = static_cast<int>(cover.bytesPerLine());
        f->width = cover.width();
        f->height = cover.height();
        f->format = kViewPixelFormat;
        display_step(player);
    });
    // The display step freed the frame record (not the cover's pixels).
    if (slot->bmp) avlib::av_frame_free(&slot->bmp);
    slot->bmp = nullptr;
    player->FFrameCover = nullptr;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// ---------------------------------------------------------------------------------------
// TAVStreamProperties
// ---------------------------------------------------------------------------------------

TAVStreamProperties::TAVStreamProperties(AVStream* AStream) : FStream(AStream)
{
    // A null stream leaves the codec name and the metadata list empty.
    if (!AStream) return;
    if (const AVCodec* dec = avlib::avcodec_find_decoder(AStream->codecpar->codec_id))
        FCodecName = QString::fromUtf8(dec->name);
    const AVDictionaryEntry* e = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so every metadata pair is
    // listed as key=value.
    while ((e = avlib::av_dict_get(AStream->metadata, "", e, AV_DICT_IGNORE_SUFFIX)))
        FMetas << QStringLiteral("%1=%2").arg(QString::fromUtf8(e->key), QString::fromUtf8(e->value));
}

// ---------------------------------------------------------------------------------------
// TAVView
// ---------------------------------------------------------------------------------------

TAVView::TAVView(QWidget* AOwner) : QWidget(AOwner)
{
    // The libraries are loaded before the first av_frame_alloc. FFrameRGB is later pointed at the
    // bitmap's pixels in ShowPicture.
    load_av_libraries();
    FFrameRGB = avlib::av_frame_alloc();
    // Without a bitmap the view does not cover itself, so what lies below must show through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TAVView::UpdateOpaque()
{
    // With a bitmap the view paints all of itself, so what lies below it is not painted
    // again with every picture.
    const bool opaque = !FBitmap.isNull();
    if (testAttribute(Qt::WA_OpaquePaintEvent) != opaque) setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

TAVView::~TAVView()
{
    SetPlayer(nullptr);
    DropSource();
    if (avlib::av_frame_free) avlib::av_frame_free(&FFrameRGB);
}

void TAVView::SetPlayer(TAVPlayer* Value)
{
    // Setting the same player again does nothing. Otherwise the old player drops the view before
    // the new one gets it.
    if (Value == FPlayer.data()) return;
    if (FPlayer) FPlayer->UnRegisterView(this);
    FPlayer = Value;
    if (FPlayer) FPlayer->RegisterView(this);
    update();
}

void TAVView::SetWrapMode(TImageWrapMode v)
{
    // A new mode changes the picture rectangle, so the picture may need to be remade at another
    // size.
    FWrapMode = v;
    SizeChanged();
    update();
}

// The video size once known, otherwise the bitmap's own size.
QSize TAVView::PictureSize() const { return FVideoSize.isEmpty() ? FBitmap.size() : FVideoSize; }

QRectF TAVView::PictureRect() const
{
    const QSize picture = PictureSize();
    const QRectF local(0, 0, width(), height());
    if (picture.isEmpty() || local.isEmpty()) return {};
    // Only Fit and Stretch have a picture rectangle. Other modes return an empty one, so
    // PictureSizeWanted asks for no other picture size in them.
    switch (FWrapMode) {
    case TImageWrapMode::Fit: {
        QRectF dst = local;
        const TAVRational sar = FPlayer ? FPlayer->SAR() : TAVRational{1, 1};
        calculate_display_rect(sar, QRectF(QPointF(0, 0), QSizeF(picture)), local, dst);
        return dst;
    }
    case TImageWrapMode::Stretch: return local;
    default: return {};
    }
}

QSize TAVView::PictureSizeWanted() const
{
    const QRectF rect = PictureRect();
    if (rect.isEmpty()) return {};
    const qreal dpr = devicePixelRatioF();
    // The rectangle in device pixels: an 800x450 rectangle at ratio 2 wants 1600x900.
    const QSize wanted(static_cast<int>(std::lround(rect.width() * dpr)), static_cast<int>(std::lround(rect.height() * dpr)));
    // Larger pictures are not made: the view scales the picture up while painting.
    int w = 0, h = 0;
    const QSize picture = PictureSize();
    view_picture_size(picture.width(), picture.height(), wanted.width(), wanted.height(), w, h);
    // An empty size means the picture already has the size wanted.
    return QSize(w, h) == picture ? QSize() : QSize(w, h);
}

void TAVView::SizeChanged()
{
    // The player hears of the change first; the remake runs only while paused.
    if (FPlayer) FPlayer->ViewSizeChanged();
    RemakePicture();
}

void TAVView::DropSource()
{
    if (FSource) avlib::av_frame_free(&FSource);
}

void TAVView::RemakePicture()
{
    // Only a paused view with a kept source remakes its picture, because during play the next
    // picture arrives at the new size anyway.
    if (!FSource || !FPlayer || !FPlayer->Paused() || FBitmap.isNull()) return;
    const QSize wanted = PictureSizeWanted();
    // With no size wanted, the target is the source's own size.
    const QSize target = wanted.isEmpty() ? QSize(FSource->width, FSource->height) : wanted;
    if (FBitmap.size() == target) return;
    if (!FScaler) FScaler = std::make_unique<TAVViewScaler>();
    AVFrame* picture = FScaler->Convert(FSource, wanted.width(), wanted.height());
    if (!picture) return;
    ShowPicture(picture);
    // ShowPicture either took its own reference through a clone or copied the pixels, so the
    // converted frame is freed here.
    avlib::av_frame_free(&picture);
}

void TAVView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    SizeChanged();
}

void TAVView::DisplayFrame(AVFrame* frame)
{
    // display_step catches this, so a view that is not in RGB mode does not stop the other views.
    if (!FPlayer || !FPlayer->RGBMode()) throw EAVError("TAVView only support RGB Mode");
    // Until SetVideoSize has made a bitmap, pictures are ignored.
    if (FBitmap.isNull() || !frame) return;
    DropSource();
    // The kept clone lets RemakePicture convert the same picture again at another size while
    // paused.
    if (const AVFrame* source = view_picture_source(frame)) FSource = avlib::av_frame_clone(source);
    ShowPicture(frame);
}

void TAVView::ShowPicture(AVFrame* frame)
{
    // A picture of the bitmap's own size, or one made at another size for this view (the
    // size it shows the picture at, or the one before a resize), is shown where it lies,
    // without a copy.
    const QSize size(frame->width, frame->height);
    // The width is compared after rounding by round_width16, the form in which the video size is
    // kept.
    const bool ownSize = !FVideoSize.isEmpty() && round_width16(frame->width) == FVideoSize.width() &&
                         frame->height == FVideoSize.height();
    const QSize target = ownSize ? FVideoSize : size;
    QImage shared = share_frame_as_image(FPlayer.data(), frame, target);
    if (!shared.isNull()) {
        FBitmap = std::move(shared);
        update();
        return;
    }
    // The fallback: the pixels are copied into the bitmap.
    if (FBitmap.size() != target) {
        // The bitmap held a picture of another size: a black one of this picture's.
        FBitmap = QImage(target, QImage::Format_RGB32);
        FBitmap.fill(0xFF000000);
    }
    if (FFrameRGB) {
        // FFrameRGB is pointed at the bitmap's pixels each time, with the bitmap's own row pitch,
        // because the bitmap may have been replaced.
        avlib::av_image_fill_arrays(FFrameRGB->data, FFrameRGB->linesize, FBitmap.bits(), kViewPixelFormat,
                                    round_width16(frame->width), frame->height, 1);
        FFrameRGB->linesize[0] = static_cast<int>(FBitmap.bytesPerLine());
    }
    copy_frame_to_image(FPlayer.data(), frame, FBitmap);
    update();
}

void TAVView::SetVideoSize(int width, int height)
{
    // A size of zero or less clears the bitmap, the kept source and the scaler, so the view shows
    // nothing.
    if (width <= 0 || height <= 0) {
        FBitmap = QImage();
        FVideoSize = QSize();
        DropSource();
        if (FScaler) FScaler->Reset();
    } else if (FVideoSize != QSize(width, height) || FBitmap.isNull()) {
        DropSource();
        FVideoSize = QSize(width, height);
        FBitmap = QImage(width, height, QImage::Format_RGB32);
        FBitmap.fill(0xFF000000);
    }
    // Opacity follows whether a bitmap exists.
    UpdateOpaque();
    SizeChanged();
    update();
}

void TAVView::ClearFrame(TAlphaColor color)
{
    // The kept source is dropped, so that a later remake does not bring the old picture back.
    DropSource();
    if (!FBitmap.isNull()) {
        // A new image: the current one may share a picture's memory.
        FBitmap = QImage(FBitmap.size(), QImage::Format_RGB32);
        FBitmap.fill(color);
    }
    update();
}

void TAVView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QRectF local(0, 0, width(), height());
    if (!FBitmap.isNull()) {
        const QColor background = QColor::fromRgba(FBackgroundColor);
        // Without smoothing, scaled pictures use nearest pixels.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const QRectF src(0, 0, FBitmap.width(), FBitmap.height());
        // Fit paints only the bars around the picture; every other mode fills the whole view
        // first.
        if (FWrapMode != TImageWrapMode::Fit) painter.fillRect(local, background);
        // A picture made at the size it is shown at is copied pixel for pixel; any other is
        // scaled (one made before a resize, until the next comes).
        auto drawFitted = [&](QRectF dst) {
            const qreal dpr = devicePixelRatioF();
            const QSize device(static_cast<int>(std::lround(dst.width() * dpr)), static_cast<int>(std::lround(dst.height() * dpr)));
            // A bitmap whose size differs from the rectangle in device pixels is scaled into it.
            if (FBitmap.size() != device) {
                painter.drawImage(dst, FBitmap, src);
                return;
            }
            painter.save();
            // Scaling the painter by 1/dpr maps one bitmap pixel to one device pixel, at the
            // rectangle's rounded device position.
            painter.scale(1 / dpr, 1 / dpr);
            painter.drawImage(QPoint(static_cast<int>(std::lround(dst.left() * dpr)), static_cast<int>(std::lround(dst.top() * dpr))),
                              FBitmap);
            painter.restore();
        };
        switch (FWrapMode) {
        case TImageWrapMode::Fit: {
            const QRectF dst = PictureRect();
            // The background only where the picture leaves room (the bars beside it).
            painter.fillRect(QRectF(local.left(), local.top(), local.width(), dst.top() - local.top()), background);
            painter.fillRect(QRectF(local.left(), dst.bottom(), local.width(), local.bottom() - dst.bottom()), background);
            painter.fillRect(QRectF(local.left(), dst.top(), dst.left() - local.left(), dst.height()), background);
            painter.fillRect(QRectF(dst.right(), dst.top(), local.right() - dst.right(), dst.height()), background);
            drawFitted(dst);
            break;
        }
        case TImageWrapMode::Original: painter.drawImage(QPointF(0, 0), FBitmap); break;
        case TImageWrapMode::Stretch: drawFitted(local); break;
        case TImageWrapMode::Tile:
            // Tiles start at the top-left and repeat at the bitmap's own size until the view is
            // covered.
            for (int y = 0; y < height(); y += FBitmap.height())
                for (int x = 0; x < width(); x += FBitmap.width()) painter.drawImage(QPointF(x, y), FBitmap);
            break;
        case TImageWrapMode::Center:
            // A bitmap larger than the view gets negative offsets and is cut equally on both
            // sides.
            painter.drawImage(QPointF((local.width() - src.width()) / 2, (local.height() - src.height()) / 2), FBitmap);
            break;
        case TImageWrapMode::Place: {
            // Place centres a bitmap that fits, and otherwise shrinks it to fit with square
            // pixels.
            if (src.width() <= local.width() && src.height() <= local.height()) {
                painter.drawImage(QPointF((local.width() - src.width()) / 2, (local.height() - src.height()) / 2),
                                  FBitmap);
            } else {
                QRectF dst = local;
                calculate_display_rect(TAVRational{1, 1}, src, local, dst);
                painter.drawImage(dst, FBitmap, src);
            }
            break;
        }
        }
    }
    // OnPaint runs after the picture, with the same painter, even when there is no bitmap.
    if (OnPaint) OnPaint(this, painter, local);
}
