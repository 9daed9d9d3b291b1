#pragma once
// Audio and video filter graphs, and hardware decoding.
#include "AVPlayer.h"

// The pixel layout of the pictures the views copy (BGRA, Qt's native 32-bit layout).
extern const AVPixelFormat kViewPixelFormat;

int configure_audio_filters(TAVPlayer* player, bool force_output_format);
void configure_video_filters(TAVPlayer* player, AVFrame* frame);
int configure_filtergraph(TAVPlayer* player, AVFilterGraph* graph, const QString& filters,
                          AVFilterContext* source_ctx, AVFilterContext* sink_ctx);
AVFilterContext* insert_filter(TAVPlayer* player, const char* name, const char* arg, AVFilterContext* last);
int set_int_list_option(TAVPlayer* player, void* obj, const char* name, const void* list,
                        unsigned element_size, uint64_t terminator, int search_flags);
double get_rotation(AVFrame* frame, AVStream* st);
// The rotation filters (name, argument) the video graph gets for theta degrees.
std::vector<std::pair<std::string, std::string>> rotation_filters(double theta);
AVPixelFormat get_hw_format(AVCodecContext* ctx, const AVPixelFormat* pix_fmts);
void free_audio_graph(TAVPlayer* player);
void free_video_graph(TAVPlayer* player);
void free_hw_device(TAVPlayer* player);
// Sets up hardware decoding for the video codec context (VAAPI); false when it is not
// available (the decoder then opens in software).
bool setup_hw_decoding(TAVPlayer* player, AVCodecContext* avctx);
