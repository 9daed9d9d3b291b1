#pragma once
// Shrinking the planes of an 8-bit planar YUV picture, each new sample taken from the
// source sample under its centre (nearest sample, as a painter drawing the picture
// smaller without smoothing).
#include <cstdint>
#include <vector>

struct AVFrame;

// The sampling of one pair of sizes, worked out once and used for every picture of those
// sizes: which source row and column each new sample comes from, and for the processor's
// byte shuffles, the columns in runs of 16 new samples, each gathered from a few 16-byte
// loads of the source row.
class TAVPlaneShrinker {
public:
    // Shrinks every plane of src into dst (same layout, dst's size).
    void Shrink(const AVFrame* src, AVFrame* dst);
    // The same for the new rows [firstRow, firstRow + rows) of a picture of dstWidth x
    // dstHeight, written to the top of dst's planes (a strip of the new picture, which
    // may be smaller than it); firstRow is even, so that chroma rows are shared by no
    // two strips of a 4:2:0 picture.
    void ShrinkRows(const AVFrame* src, int dstWidth, int dstHeight, int firstRow, int rows, uint8_t* const dst[4],
                    const int dstPitch[4]);
    // Off: every sample is copied one at a time (the results are the same).
    void SetVectorised(bool on) { FVectorised = on; }

private:
    struct TAxis {
        std::vector<int> rows, cols;
        // Runs of 16 columns done with shuffles: the source column each starts at, the
        // 16-byte loads it needs, and a shuffle mask for each load.
        std::vector<int> runStart;
        int loads = 0;
        std::vector<uint8_t> masks;
    };
    // False for a layout that is not 8-bit planar.
    bool Prepare(const AVFrame* src, int dstWidth, int dstHeight);
    void Plan(TAxis& axis, int srcWidth, int srcHeight, int width, int height) const;
    void ShrinkPlane(const TAxis& axis, int firstRow, int endRow, const uint8_t* src, int srcPitch, uint8_t* dst,
                     int dstPitch) const;

    // What the plans were made for: source and new size, layout, vectorised.
    int FKey[6] = {-1, -1, -1, -1, -1, -1};
    TAxis FLuma, FChroma;
    int FComponents = 0, FChromaShiftH = 0;
    bool FVectorised = true;
};

// The source index of each of count samples shrunk from size: the one under its centre.
void nearest_indices(int size, int count, std::vector<int>& out);
