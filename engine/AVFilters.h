#pragma once
// Audio and video filter graphs, and hardware decoding.
#include "AVPlayerEngine.h"

// The pixel layout of the pictures the views copy (BGRA, Qt's native 32-bit layout).
extern const AVPixelFormat kViewPixelFormat;

int configure_audio_filters(TAVPlayerEngine* player, bool force_output_format);
void configure_video_filters(TAVPlayerEngine* player, AVFrame* frame);
// The video graph's picture in the view's layout, at the size the player's only view
// shows it when that is smaller (a new frame the caller frees; nullptr when none could
// be made).
AVFrame* picture_for_view(TAVPlayerEngine* player, const AVFrame* frame);
// The layouts a video graph of a player in RGB mode may hand out for pictures decoded in
// decoded: the decoder's own when the conversion to the view's layout takes it, and the
// view's layout (terminated by AV_PIX_FMT_NONE).
std::vector<int> view_graph_formats(int decoded);
int configure_filtergraph(TAVPlayerEngine* player, AVFilterGraph* graph, const QString& filters,
                          AVFilterContext* source_ctx, AVFilterContext* sink_ctx);
AVFilterContext* insert_filter(TAVPlayerEngine* player, const char* name, const char* arg, AVFilterContext* last);
int set_int_list_option(TAVPlayerEngine* player, void* obj, const char* name, const void* list,
                        unsigned element_size, uint64_t terminator, int search_flags);
double get_rotation(AVFrame* frame, AVStream* st);
// The rotation filters (name, argument) the video graph gets for theta degrees.
std::vector<std::pair<std::string, std::string>> rotation_filters(double theta);
AVPixelFormat get_hw_format(AVCodecContext* ctx, const AVPixelFormat* pix_fmts);
void free_audio_graph(TAVPlayerEngine* player);
void free_video_graph(TAVPlayerEngine* player);
void free_hw_device(TAVPlayerEngine* player);
// Sets up hardware decoding for the video codec context (VAAPI); false when it is not
// available (the decoder then opens in software).
bool setup_hw_decoding(TAVPlayerEngine* player, AVCodecContext* avctx);
