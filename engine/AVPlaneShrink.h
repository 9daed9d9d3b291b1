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
    void Plan(TAxis& axis, int srcWidth, int srcHeight, int width, int height) const;
    void ShrinkPlane(const TAxis& axis, const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch) const;

    // What the plans were made for: source and new size, layout, vectorised.
    int FKey[6] = {-1, -1, -1, -1, -1, -1};
    TAxis FLuma, FChroma;
    bool FVectorised = true;
};

// The source index of each of count samples shrunk from size: the one under its centre.
void nearest_indices(int size, int count, std::vector<int>& out);
