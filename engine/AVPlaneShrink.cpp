/*
 * Shrinks 8-bit picture planes by picking the nearest source sample, using tables built once for
 * each combination of sizes, layout and vectorised setting. Prepare compares a six-value key with
 * the one the tables were made for. When the key differs, Plan fills a luma and a chroma TAxis
 * with source row and column lists from nearest_indices and, when SSSE3 is present, with shuffle
 * masks for runs of 16 output columns. ShrinkRows then sends each plane through ShrinkPlane, which
 * gathers the planned runs with byte shuffles and copies the remaining columns one at a time.
 */
#include "AVPlaneShrink.h"

#include "avlib.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARVEX_SHUFFLES 1
#endif

namespace {

constexpr int kRun = 16;
// A run of 16 new samples is gathered from at most this many 16-byte loads (a shrink to
// a quarter of the width or more); a stronger shrink copies sample by sample.
constexpr int kMaxLoads = 4;

// Divides by 2^shift rounding up, so a chroma plane covers an odd luma size: 5 with shift 1 gives
// -((-5) >> 1) = 3.
int PlaneSize(int size, int shift) { return -((-size) >> shift); }

bool HasShuffles()
{
#ifdef TARVEX_SHUFFLES
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
#else
    return false;
#endif
}

#ifdef TARVEX_SHUFFLES
// One row: each run is its loads from the source row, each shuffled into the places its
// samples go (the others zero), and or-ed together.
template <int Loads>
__attribute__((target("ssse3"))) void ShuffleRuns(const uint8_t* in, uint8_t* out, const int* starts, int runs,
                                                  const uint8_t* masks)
{
    for (int r = 0; r < runs; ++r) {
        const uint8_t* from = in + starts[r];
        const __m128i* mask = reinterpret_cast<const __m128i*>(masks) + static_cast<ptrdiff_t>(r) * Loads;
        // A mask byte with its top bit set (0x80) makes the shuffle write zero, so each load
        // contributes only the samples whose source lies in its 16 bytes, and the or of all loads
        // fills every lane once.
        __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), _mm_loadu_si128(mask));
        for (int l = 1; l < Loads; ++l)
            v = _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + l * kRun)),
                                                 _mm_loadu_si128(mask + l)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * kRun), v);
    }
}
#endif

} // namespace

void nearest_indices(int size, int count, std::vector<int>& out)
{
    out.resize(static_cast<size_t>(std::max(count, 0)));
    // The centre of new sample i sits at (i + 0.5) * size / count, computed in 64 bits as (2i + 1)
    // * size / (2 * count); size 10 and count 4 give 1, 3, 6, 8. A count of zero or less leaves
    // the list empty.
    for (int i = 0; i < count; ++i)
        out[static_cast<size_t>(i)] =
            std::min(size - 1, static_cast<int>((2 * static_cast<int64_t>(i) + 1) * size / (2 * static_cast<int64_t>(count))));
}

void TAVPlaneShrinker::Plan(TAxis& axis, int srcWidth, int srcHeight, int width, int height) const
{
    nearest_indices(srcWidth, width, axis.cols);
    nearest_indices(srcHeight, height, axis.rows);
    axis.runStart.clear();
    axis.masks.clear();
    axis.loads = 0;
    // Without shuffles runStart stays empty, so ShrinkPlane copies every column singly.
    if (!FVectorised || !HasShuffles()) return;
    const int runs = width / kRun;
    int span = 0;
    // Span is the widest range of source columns that any run of 16 new columns touches; halving
    // 1920 to 960 gives columns 1 to 31 for the first run, a span of 31 and so 2 loads.
    for (int r = 0; r < runs; ++r) span = std::max(span, axis.cols[size_t(r * kRun + kRun - 1)] - axis.cols[size_t(r * kRun)] + 1);
    const int loads = (span + kRun - 1) / kRun;
    if (runs == 0 || loads > kMaxLoads) return;
    axis.loads = loads;
    for (int r = 0; r < runs; ++r) {
        const int start = axis.cols[size_t(r * kRun)];
        // Every load lies inside the source row; the runs after the first that would
        // read past it are copied sample by sample.
        if (start + loads * kRun > srcWidth) break;
        axis.runStart.push_back(start);
        for (int l = 0; l < loads; ++l)
            for (int i = 0; i < kRun; ++i) {
                // Each new sample falls into exactly one of the consecutive 16-byte loads, where
                // its mask byte is its offset; the other loads get 0x80 for it.
                const int at = axis.cols[size_t(r * kRun + i)] - start - l * kRun;
                axis.masks.push_back(at >= 0 && at < kRun ? static_cast<uint8_t>(at) : 0x80);
            }
    }
}

void TAVPlaneShrinker::ShrinkPlane(const TAxis& axis, int firstRow, int endRow, const uint8_t* src, int srcPitch,
                                   uint8_t* dst, int dstPitch) const
{
    const int width = static_cast<int>(axis.cols.size());
    const int runs = static_cast<int>(axis.runStart.size());
    const int* __restrict at = axis.cols.data();
    // Rows past the planned height are skipped, so a strip that overruns the picture stops at its
    // bottom.
    endRow = std::min(endRow, static_cast<int>(axis.rows.size()));
    for (int y = firstRow; y < endRow; ++y) {
        const uint8_t* __restrict in = src + static_cast<ptrdiff_t>(axis.rows[size_t(y)]) * srcPitch;
        uint8_t* __restrict out = dst + static_cast<ptrdiff_t>(y - firstRow) * dstPitch;
        int x = 0;
#ifdef TARVEX_SHUFFLES
        if (runs) {
            switch (axis.loads) {
            case 1: ShuffleRuns<1>(in, out, axis.runStart.data(), runs, axis.masks.data()); break;
            case 2: ShuffleRuns<2>(in, out, axis.runStart.data(), runs, axis.masks.data()); break;
            case 3: ShuffleRuns<3>(in, out, axis.runStart.data(), runs, axis.masks.data()); break;
            default: ShuffleRuns<4>(in, out, axis.runStart.data(), runs, axis.masks.data()); break;
            }
            // runStart may hold fewer runs than width / 16 when Plan stopped at the row's end,
            // because the columns never decrease; the columns from here on are copied one at a
            // time.
            x = runs * kRun;
        }
#endif
        for (; x < width; ++x) out[x] = in[at[x]];
    }
}

bool TAVPlaneShrinker::Prepare(const AVFrame* src, int dstWidth, int dstHeight)
{
    const AVPixFmtDescriptor* desc = avlib::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src->format));
    if (!desc) return false;
    const int key[6] = {src->width, src->height, dstWidth, dstHeight, src->format, FVectorised};
    if (!std::equal(key, key + 6, FKey)) {
        Plan(FLuma, src->width, src->height, dstWidth, dstHeight);
        Plan(FChroma, PlaneSize(src->width, desc->log2_chroma_w), PlaneSize(src->height, desc->log2_chroma_h),
             PlaneSize(dstWidth, desc->log2_chroma_w), PlaneSize(dstHeight, desc->log2_chroma_h));
        FComponents = std::min<int>(desc->nb_components, 4);
        FChromaShiftH = desc->log2_chroma_h;
        std::copy(key, key + 6, FKey);
    }
    return true;
}

void TAVPlaneShrinker::ShrinkRows(const AVFrame* src, int dstWidth, int dstHeight, int firstRow, int rows,
                                  uint8_t* const dst[4], const int dstPitch[4])
{
    if (!Prepare(src, dstWidth, dstHeight)) return;
    for (int p = 0; p < FComponents; ++p) {
        const bool chroma = p == 1 || p == 2;
        const TAxis& axis = chroma ? FChroma : FLuma;
        // Chroma rows are the luma rows shifted down, with the end rounded up: firstRow 4 and 6
        // rows with shift 1 give chroma rows 2 up to 5. Planes 0 and 3 use the luma tables.
        const int first = chroma ? firstRow >> FChromaShiftH : firstRow;
        const int end = chroma ? PlaneSize(firstRow + rows, FChromaShiftH) : firstRow + rows;
        ShrinkPlane(axis, first, end, src->data[p], src->linesize[p], dst[p], dstPitch[p]);
    }
}

void TAVPlaneShrinker::Shrink(const AVFrame* src, AVFrame* dst)
{
    ShrinkRows(src, dst->width, dst->height, 0, dst->height, dst->data, dst->linesize);
}
