/*
 * Turns each picture of a video graph into the view's 32-bit layout, shrinking it to the size the
 * view wants when that is smaller. Convert picks the output size with view_picture_size and takes
 * a buffer from a pool sized for it. It then either shrinks 8-bit planar YUV in strips through
 * FPlanes before a conversion that does not scale, or lets the conversion scale. The context is
 * remade only when its key changes, and colour details only when the picture's matrix or range
 * changes. A shrunk result carries a tag naming its source, which view_picture_source reads back.
 */
#include "AVViewScale.h"

#include "AVFilters.h"
#include "AVPlaneShrink.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kAlign = 32;
constexpr size_t kPadding = 256;
// Scaling while converting, for layouts whose planes are not shrunk first.
constexpr int kShrinkFlags = SWS_FAST_BILINEAR;
// Flags of a conversion that does not scale (as the video graph's own conversion).
constexpr int kConvertFlags = SWS_BICUBIC;
// Rows of a shrunk picture made and converted at a time: a multiple of every layout's
// chroma rows (4:1:0 shares a chroma row among four).
constexpr int kStripRows = 32;

bool FullRangeFormat(int format)
{
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

// What a picture's opaque_ref holds when it names its source.
struct TSourceTag {
    // view_picture_source checks this value as well as the buffer's size, so an opaque_ref of the
    // same size that lacks it is not read as a tag.
    static constexpr uint64_t kMark = 0x7461727665787372ull;
    uint64_t mark = kMark;
    AVFrame* frame = nullptr;
};

void FreeSource(void* /*opaque*/, uint8_t* data)
{
    auto* tag = reinterpret_cast<TSourceTag*>(data);
    avlib::av_frame_free(&tag->frame);
    delete tag;
}

// A reference to src (its buffers, not a copy) that a picture carries as its opaque_ref.
AVBufferRef* SourceRef(const AVFrame* src)
{
    auto* tag = new TSourceTag;
    tag->frame = avlib::av_frame_clone(src);
    // The clone keeps src's buffers but not its opaque_ref, so the tag holds nothing that src
    // carried there.
    if (tag->frame && tag->frame->opaque_ref) avlib::av_buffer_unref(&tag->frame->opaque_ref);
    AVBufferRef* ref = tag->frame ? avlib::av_buffer_create(reinterpret_cast<uint8_t*>(tag), sizeof(TSourceTag),
                                                            FreeSource, nullptr, AV_BUFFER_FLAG_READONLY)
                                  : nullptr;
    // When the clone or the buffer fails, the tag is freed here and nullptr returned, and the
    // picture then has no source.
    if (!ref) {
        avlib::av_frame_free(&tag->frame);
        delete tag;
    }
    return ref;
}

} // namespace

const AVFrame* view_picture_source(const AVFrame* picture)
{
    if (!picture || !picture->opaque_ref || picture->opaque_ref->size != sizeof(TSourceTag)) return nullptr;
    const auto* tag = reinterpret_cast<const TSourceTag*>(picture->opaque_ref->data);
    return tag->mark == TSourceTag::kMark ? tag->frame : nullptr;
}

bool shrinkable_planes(int format)
{
    const AVPixFmtDescriptor* desc = format >= 0 ? avlib::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format)) : nullptr;
    if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || desc->nb_components < 3) return false;
    if (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM))
        return false;
    for (int c = 0; c < desc->nb_components; ++c) {
        const AVComponentDescriptor& comp = desc->comp[c];
        // Each component must be its own plane, in component order, one byte a sample: YUV420P
        // passes, but NV12 fails because its chroma shares plane 1.
        if (comp.depth != 8 || comp.step != 1 || comp.shift != 0 || comp.offset != 0 || comp.plane != c) return false;
    }
    return true;
}

void view_picture_size(int width, int height, int wantWidth, int wantHeight, int& outWidth, int& outHeight)
{
    // Example: 1920x1080 wanted at 960x540 gives 960x540; wanted at 960x1200 it stays 1920x1080
    // because the height would grow; a zero want keeps the picture's own size.
    const bool shrinks = wantWidth > 0 && wantHeight > 0 && wantWidth <= width && wantHeight <= height &&
                         (wantWidth < width || wantHeight < height);
    outWidth = shrinks ? wantWidth : width;
    outHeight = shrinks ? wantHeight : height;
}

int64_t pack_view_size(int width, int height)
{
    if (width <= 0 || height <= 0) return 0;
    // The height is cast to uint32_t so that its sign cannot spread into the width's half; 640x480
    // packs to (640 << 32) | 480.
    return (static_cast<int64_t>(width) << 32) | static_cast<uint32_t>(height);
}

void unpack_view_size(int64_t packed, int& width, int& height)
{
    width = static_cast<int>(packed >> 32);
    height = static_cast<int>(packed & 0xFFFFFFFF);
}

TAVViewScaler::~TAVViewScaler() { Reset(); }

void TAVViewScaler::Reset()
{
    if (!avlib::sws_freeContext) return; // the libraries were never loaded: nothing was made
    avlib::sws_freeContext(FToView);
    FToView = nullptr;
    avlib::av_frame_free(&FPlanes);
    avlib::av_buffer_pool_uninit(&FPool);
    FPoolWidth = FPoolHeight = 0;
    for (int64_t& k : FToViewKey) k = -1;
    FColourSpace = FColourFull = -1;
}

AVFrame* TAVViewScaler::NewPicture(int width, int height)
{
    // The pool is remade on any size change, while buffers already handed out from the old pool
    // stay valid until their pictures free them.
    if (!FPool || FPoolWidth != width || FPoolHeight != height) {
        avlib::av_buffer_pool_uninit(&FPool);
        const int size = avlib::av_image_get_buffer_size(kViewPixelFormat, width, height, kAlign);
        if (size <= 0) return nullptr;
        // The conversion writes whole blocks of pixels, past the last one of the picture.
        FPool = avlib::av_buffer_pool_init(static_cast<size_t>(size) + kPadding, avlib::av_buffer_alloc);
        if (!FPool) return nullptr;
        FPoolWidth = width;
        FPoolHeight = height;
    }
    AVFrame* out = avlib::av_frame_alloc();
    if (!out) return nullptr;
    out->buf[0] = avlib::av_buffer_pool_get(FPool);
    if (!out->buf[0] || avlib::av_image_fill_arrays(out->data, out->linesize, out->buf[0]->data, kViewPixelFormat,
                                                    width, height, kAlign) < 0) {
        avlib::av_frame_free(&out);
        return nullptr;
    }
    out->width = width;
    out->height = height;
    out->format = kViewPixelFormat;
    return out;
}

AVFrame* TAVViewScaler::Convert(const AVFrame* src, int wantWidth, int wantHeight)
{
    if (!src || src->width <= 0 || src->height <= 0 || !src->data[0]) return nullptr;
    int w = 0, h = 0;
    view_picture_size(src->width, src->height, wantWidth, wantHeight, w, h);
    const bool scales = w != src->width || h != src->height;
    const auto format = static_cast<AVPixelFormat>(src->format);
    // Already in the view's layout at its own size: a new reference to the same buffers, with no
    // conversion.
    if (!scales && format == kViewPixelFormat) return avlib::av_frame_clone(src);
    if (!avlib::sws_isSupportedInput(format)) return nullptr;

    AVFrame* out = NewPicture(w, h);
    if (!out) return nullptr;
    // Only a shrinking picture whose layout the plane shrinker takes goes through strips; every
    // other picture is scaled or only converted by swscale in one pass.
    const bool planes = scales && shrinkable_planes(format);
    // Shrunk planes are made a strip of rows at a time, each converted while it is still
    // in the processor's cache: the strip's buffer is as wide as the picture.
    const int stripRows = planes ? std::min(h, kStripRows) : h;
    // FPlanes is kept across calls and remade only when the strip's width, height or layout
    // changes; a 1280x720 target keeps a 1280x32 buffer.
    if (planes && (!FPlanes || FPlanes->width != w || FPlanes->height != stripRows || FPlanes->format != format)) {
        avlib::av_frame_free(&FPlanes);
        FPlanes = avlib::av_frame_alloc();
        if (!FPlanes) {
            avlib::av_frame_free(&out);
            return nullptr;
        }
        FPlanes->width = w;
        FPlanes->height = stripRows;
        FPlanes->format = format;
        if (avlib::av_frame_get_buffer(FPlanes, kAlign) < 0) {
            avlib::av_frame_free(&FPlanes);
            avlib::av_frame_free(&out);
            return nullptr;
        }
    }
    const int fromWidth = planes ? w : src->width, fromHeight = planes ? h : src->height;
    const int flags = scales && !planes ? kShrinkFlags : kConvertFlags;
    const int64_t key[6] = {fromWidth, fromHeight, format, w, h, flags};
    if (!std::equal(key, key + 6, FToViewKey)) {
        FToView = avlib::sws_getCachedContext(FToView, fromWidth, fromHeight, format, w, h, kViewPixelFormat, flags,
                                              nullptr, nullptr, nullptr);
        std::copy(key, key + 6, FToViewKey);
        FColourSpace = FColourFull = -1;
    }
    // A failed context clears the key, so the next call tries again instead of treating the null
    // context as cached.
    if (!FToView) {
        for (int64_t& k : FToViewKey) k = -1;
        avlib::av_frame_free(&out);
        return nullptr;
    }
    // The picture's own colour matrix and range (an unknown matrix reads as BT.601).
    const int full = src->color_range == AVCOL_RANGE_JPEG ||
                     (src->color_range == AVCOL_RANGE_UNSPECIFIED && FullRangeFormat(format));
    // Set only on change: the output uses the default matrix at full range, with brightness 0 and
    // contrast and saturation 1.0 in 16.16 fixed point.
    if (FColourSpace != src->colorspace || FColourFull != full) {
        avlib::sws_setColorspaceDetails(FToView, avlib::sws_getCoefficients(src->colorspace), full,
                                        avlib::sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        FColourSpace = src->colorspace;
        FColourFull = full;
    }
    if (planes) {
        // Each strip is shrunk into FPlanes and converted at once, with y as the slice start in
        // the output; h = 100 gives strips of 32, 32, 32 and 4 rows.
        for (int y = 0; y < h; y += stripRows) {
            const int rows = std::min(stripRows, h - y);
            FShrinker.ShrinkRows(src, w, h, y, rows, FPlanes->data, FPlanes->linesize);
            avlib::sws_scale(FToView, FPlanes->data, FPlanes->linesize, y, rows, out->data, out->linesize);
        }
    } else {
        avlib::sws_scale(FToView, src->data, src->linesize, 0, src->height, out->data, out->linesize);
    }
    // Timestamps and other properties follow the source; any opaque_ref they bring is dropped and,
    // for a shrunk picture only, replaced by the source tag.
    avlib::av_frame_copy_props(out, src);
    if (out->opaque_ref) avlib::av_buffer_unref(&out->opaque_ref);
    if (scales) out->opaque_ref = SourceRef(src);
    return out;
}
