#pragma once
// Option helpers of the open routine, written on FFmpeg's public API.
//
// Six functions with the meaning of the FFmpeg command-line tools' functions of the same
// names. The loader binds them into its entry-point table like a library's symbols.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <memory>

namespace fftools {

// The options context of one open: the option dictionaries that opt_default fills.
struct OptionContext {
    AVDictionary* format_opts = nullptr;
    AVDictionary* codec_opts = nullptr;
    AVDictionary* sws_dict = nullptr;
    AVDictionary* swr_opts = nullptr;
    ~OptionContext();
};

// A new, empty options context (free it with free_ffmpeg_context).
void* init_ffmpeg_context();
// Frees a context made by init_ffmpeg_context (nullptr is fine).
void free_ffmpeg_context(void* ctx);

// Command-line conversion is not part of the engine: answers AVERROR(ENOSYS).
int ffmpeg_main(void* ctx, int argc, char** argv);
void ffmpeg_cleanup(int ret);

// Stores one option "opt" = "arg" in the dictionary of the first FFmpeg component that
// knows it (codec, format, scaler, resampler). 0 when accepted, else
// AVERROR_OPTION_NOT_FOUND (or another negative code for a bad scaler/resampler value).
int opt_default(void* ctx, void* optctx, const char* opt, const char* arg);

// The options of `opts` that apply to a decoder (or encoder) of codec_id for stream st.
// *dst receives a new dictionary (also when nothing applies); dst2 is unused and may be
// null. Returns 0, or a negative code when a stream specifier is malformed.
int filter_codec_opts(AVDictionary* opts, enum AVCodecID codec_id, AVFormatContext* s,
                      AVStream* st, const AVCodec* codec, AVDictionary** dst,
                      AVDictionary** dst2);

// One dictionary per stream of s with the codec options that apply to it. On success
// *dst is an array of s->nb_streams dictionaries (free each, then the array with av_free).
int setup_find_stream_info_opts(void* ctx, AVFormatContext* s, AVDictionary* codec_opts,
                                AVDictionary*** dst);

struct OptionContextDeleter {
    void operator()(OptionContext* c) const { free_ffmpeg_context(c); }
};
using OptionContextPtr = std::unique_ptr<OptionContext, OptionContextDeleter>;

} // namespace fftools
