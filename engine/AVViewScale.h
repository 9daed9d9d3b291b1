#pragma once
// The last step of a picture on its way to a view: the video graph's picture turned into
// the view's 32-bit layout, at the size the view shows it when that is smaller.
#include "AVPlaneShrink.h"
#include "avlib.h"

#include <cstdint>

// The size a picture of width x height is made for a view that shows it at wantWidth x
// wantHeight: that size when it is smaller (neither side larger, one side smaller), else
// the picture's own (a view that shows the picture larger scales it while painting).
void view_picture_size(int width, int height, int wantWidth, int wantHeight, int& outWidth, int& outHeight);

// A view's wanted size packed into one value, so that a reader never sees the width of one
// request with the height of another (0 = the picture's own size).
int64_t pack_view_size(int width, int height);
void unpack_view_size(int64_t packed, int& width, int& height);

// True for the layouts TAVPlaneShrinker takes: 8-bit planar YUV, one byte a sample.
bool shrinkable_planes(int format);

// The picture a shrunk picture was made from (it holds a reference to it), or nullptr for
// a picture of the source's own size; a view makes the picture again from it when it
// shows it at another size while no new one comes.
const AVFrame* view_picture_source(const AVFrame* picture);

// Converts the pictures of one video graph, one at a time (the video decoder thread's).
// A picture that shrinks has its planes shrunk first and is then converted without
// scaling (far cheaper than scaling while converting); other layouts are scaled while
// they are converted. The pictures come from a pool of buffers that outlives the scaler
// as long as a picture still holds one.
class TAVViewScaler {
public:
    TAVViewScaler() = default;
    ~TAVViewScaler();
    TAVViewScaler(const TAVViewScaler&) = delete;
    TAVViewScaler& operator=(const TAVViewScaler&) = delete;

    // A new picture in the view's layout with the source's properties (the caller frees
    // it), or nullptr when it cannot be made.
    AVFrame* Convert(const AVFrame* src, int wantWidth, int wantHeight);
    // Frees the conversions and the pool (pictures still out keep their memory).
    void Reset();

private:
    AVFrame* NewPicture(int width, int height);
    SwsContext* FToView = nullptr;
    AVFrame* FPlanes = nullptr;
    TAVPlaneShrinker FShrinker;
    AVBufferPool* FPool = nullptr;
    int FPoolWidth = 0, FPoolHeight = 0;
    // What FToView was last made for, and the colour set on it (matrix, range): a new
    // context has the default colour.
    int64_t FToViewKey[6] = {-1, -1, -1, -1, -1, -1};
    int FColourSpace = -1, FColourFull = -1;
};
