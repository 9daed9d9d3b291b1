#pragma once
// Run-time binding of FFmpeg, SDL2 and SDL2_mixer.
//
// The engine is not linked against these libraries. The first engine component opens
// them by file name, looks up every entry point it uses and keeps it in the table below
// (namespace avlib, one pointer per symbol, named like the symbol). Every other engine
// module calls the libraries only through this table.
//
// The module also routes FFmpeg's log output to the engine's loggers (IAVLogger); the
// engine's error type, log levels and event types are in avlib_events.h.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/aes.h>
#include <libavutil/bprint.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/fifo.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/threadmessage.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <SDL.h>
#include <SDL_mixer.h>

#include "avlib_events.h"

#include <QString>

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

// Identifier of the calling thread as the logger registry keys it.
uint64_t avlib_thread_id();

// Logger registry (thread identifier -> logger). It does not own the loggers; one entry
// per thread identifier; a logger may be registered under several identifiers.
void avlib_register_logger(uint64_t thread_id, IAVLogger* logger);
void avlib_unregister_logger(uint64_t thread_id);
// Removes every entry of this logger (used when a component is destroyed).
void avlib_unregister_logger_all(IAVLogger* logger);
// True when the logger is registered under the calling thread's identifier.
bool avlib_logger_owns_current_thread(IAVLogger* logger);
// The logger registered under the calling thread's identifier, null when none.
IAVLogger* avlib_logger_of_current_thread();
int avlib_logger_count();

// The last line at error level (or worse) that FFmpeg logged on the calling thread since
// the last call, empty when none; the line is forgotten.
QString avlib_take_last_error_line();

// What FFmpeg's http protocol says on the calling thread, whatever the log levels: the
// status of the last error reply it met (its warning "HTTP error <status> ..."), 0 when
// none since the last call (the status is forgotten); and, through the hook, each request
// it is about to send (its line "request: ..."), with its protocol context.
int avlib_take_http_status();
using THttpRequestHook = void (*)(void* urlContext);
void avlib_set_http_request_hook(THttpRequestHook hook);

// The callback installed with av_log_set_callback.
void av_log_router(void* avcl, int level, const char* fmt, va_list vl) noexcept;

// ---------------------------------------------------------------------------------------
// Entry-point table
// ---------------------------------------------------------------------------------------

// Symbols of each library, in binding order. Symbols that Debian's FFmpeg 5.1 does not
// export are not bound (their work is done with public calls in the engine's modules).
#define AVLIB_AVUTIL_SYMBOLS(X)                                                                   \
    X(av_aes_alloc) X(av_aes_init) X(av_aes_crypt) X(av_int_list_length_for_size)                \
    X(av_display_rotation_get) X(av_bprint_init) X(av_bprint_finalize) X(av_malloc)              \
    X(av_realloc) X(av_realloc_f) X(av_realloc_array) X(av_free) X(av_mallocz) X(av_strdup)       \
    X(av_freep) X(av_fast_malloc) X(av_fifo_write) X(av_fifo_alloc2) X(av_fifo_read)              \
    X(av_fifo_freep2) X(av_rescale) X(av_rescale_q) X(av_compare_ts) X(av_rescale_delta)         \
    X(av_reduce) X(av_find_nearest_q_idx) X(av_log_set_callback) X(av_log)                        \
    X(av_default_item_name) X(av_log_set_flags) X(av_opt_set_dict) X(av_opt_find)                 \
    X(av_opt_find2) X(av_opt_next) X(av_opt_set) X(av_opt_set_int) X(av_opt_set_double)          \
    X(av_opt_set_bin) X(av_opt_get) X(av_opt_get_int) X(av_opt_get_double) X(av_opt_ptr)         \
    X(av_image_copy) X(av_image_get_buffer_size) X(av_image_check_size) X(av_image_fill_arrays)   \
    X(av_dict_get) X(av_dict_set) X(av_dict_set_int) X(av_dict_copy) X(av_dict_free)              \
    X(av_get_bytes_per_sample) X(av_get_sample_fmt_name) X(av_get_packed_sample_fmt)              \
    X(av_sample_fmt_is_planar) X(av_samples_get_buffer_size) X(av_samples_fill_arrays)            \
    X(av_get_pix_fmt) X(av_get_pix_fmt_name) X(av_pix_fmt_desc_get)                               \
    X(av_pix_fmt_get_chroma_sub_sample) X(av_channel_layout_compare) X(av_channel_layout_copy)    \
    X(av_channel_layout_uninit) X(av_channel_layout_describe_bprint) X(av_channel_layout_default) \
    X(av_image_alloc) X(av_gettime) X(av_gettime_relative) X(av_usleep) X(av_parse_video_rate)    \
    X(av_frame_alloc) X(av_frame_free) X(av_frame_ref) X(av_frame_unref) X(av_frame_move_ref)     \
    X(av_frame_get_buffer) X(av_frame_copy_props) X(av_frame_get_side_data) X(av_frame_clone)     \
    X(av_buffer_create) X(av_buffer_allocz) X(av_buffer_default_free) X(av_buffer_ref)            \
    X(av_buffer_unref) X(av_hwdevice_ctx_create) X(av_hwframe_transfer_data)                      \
    X(av_thread_message_queue_alloc) X(av_thread_message_queue_free)                              \
    X(av_thread_message_queue_send) X(av_thread_message_queue_recv)                               \
    X(av_thread_message_queue_set_err_send) X(av_thread_message_queue_set_err_recv)               \
    /* used by the engine beyond the list above */                                                \
    X(av_strerror) X(av_log_default_callback) X(av_frame_make_writable)                           \
    X(av_channel_layout_describe) X(av_hwdevice_get_type_name) X(av_buffer_pool_init)            \
    X(av_buffer_pool_get) X(av_buffer_pool_uninit) X(av_buffer_alloc)

#define AVLIB_SWRESAMPLE_SYMBOLS(X)                                                               \
    X(swr_init) X(swr_free) X(swr_convert) X(swr_alloc_set_opts2) X(swr_set_compensation)         \
    X(swr_get_class)

#define AVLIB_SWSCALE_SYMBOLS(X)                                                                  \
    X(sws_freeContext) X(sws_getContext) X(sws_scale) X(sws_getCachedContext) X(sws_get_class)    \
    X(sws_isSupportedInput) X(sws_setColorspaceDetails) X(sws_getCoefficients)

#define AVLIB_AVCODEC_SYMBOLS(X)                                                                  \
    X(av_init_packet) X(av_new_packet) X(av_packet_alloc) X(av_packet_clone) X(av_packet_free)    \
    X(av_packet_new_side_data) X(av_packet_get_side_data) X(av_packet_ref)                        \
    X(avcodec_find_encoder) X(avcodec_find_encoder_by_name) X(av_packet_unref)                    \
    X(av_packet_move_ref) X(av_packet_rescale_ts) X(avcodec_find_decoder)                         \
    X(avcodec_find_decoder_by_name) X(avcodec_default_get_buffer2) X(avcodec_get_class)           \
    X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_align_dimensions)                 \
    X(avcodec_align_dimensions2) X(avcodec_parameters_to_context) X(avcodec_open2)                \
    X(avcodec_decode_subtitle2) X(avcodec_send_packet) X(avcodec_receive_frame)                   \
    X(avcodec_send_frame) X(avcodec_receive_packet) X(avsubtitle_free) X(avcodec_encode_subtitle) \
    X(avcodec_close) X(avcodec_default_get_format) X(avcodec_fill_audio_frame)                    \
    X(avcodec_flush_buffers) X(av_get_bits_per_sample) X(av_get_exact_bits_per_sample)            \
    X(av_get_audio_frame_duration) X(av_parser_init) X(av_parser_close) X(avcodec_is_open)        \
    X(av_codec_iterate) X(av_codec_is_encoder) X(avcodec_get_hw_config) X(avcodec_descriptor_get) \
    X(avcodec_descriptor_next) X(av_codec_is_decoder) X(avcodec_get_name)

#define AVLIB_AVFORMAT_SYMBOLS(X)                                                                 \
    X(avformat_network_init) X(avformat_network_deinit) X(av_demuxer_iterate) X(av_guess_format)  \
    X(av_guess_codec) X(av_format_inject_global_side_data) X(av_stream_get_end_pts)               \
    X(av_stream_get_parser) X(av_codec_get_id) X(av_codec_get_tag) X(av_codec_get_tag2)           \
    X(av_find_input_format) X(avformat_open_input) X(avformat_alloc_context)                      \
    X(avformat_alloc_output_context2) X(avformat_find_stream_info) X(av_find_best_stream)         \
    X(av_read_frame) X(av_seek_frame) X(avformat_seek_file) X(av_read_play) X(av_read_pause)      \
    X(avformat_close_input) X(avformat_free_context) X(avformat_get_class) X(avformat_new_stream) \
    X(av_stream_get_side_data) X(avformat_write_header) X(av_interleaved_write_frame)             \
    X(av_write_trailer) X(av_filename_number_test) X(avformat_query_codec)                        \
    X(av_guess_sample_aspect_ratio) X(av_guess_frame_rate) X(avformat_match_stream_specifier)     \
    X(avio_w8) X(avio_wb32) X(avio_seek) X(avio_size) X(avio_feof) X(avio_printf) X(avio_open)    \
    X(avio_open2) X(avio_read) X(avio_find_protocol_name) X(avio_alloc_context) X(avio_close)     \
    X(avio_closep) X(avio_open_dyn_buf) X(avio_close_dyn_buf) X(avio_enum_protocols)              \
    X(avio_protocol_get_class)

#define AVLIB_AVFILTER_SYMBOLS(X)                                                                 \
    X(avfilter_graph_alloc) X(avfilter_graph_alloc_filter) X(avfilter_graph_create_filter)        \
    X(avfilter_graph_config) X(avfilter_graph_free) X(avfilter_pad_get_name)                      \
    X(avfilter_pad_get_type) X(avfilter_link) X(avfilter_get_by_name) X(avfilter_init_dict)       \
    X(avfilter_free) X(avfilter_graph_parse_ptr) X(avfilter_inout_alloc) X(avfilter_inout_free)   \
    X(av_buffersink_set_frame_size) X(av_buffersink_get_time_base) X(av_buffersink_get_frame_rate) \
    X(av_buffersink_get_frame) X(av_buffersrc_parameters_set) X(av_buffersrc_parameters_alloc)    \
    X(av_buffersrc_add_frame) X(av_buffersrc_add_frame_flags) X(avfilter_graph_parse2)            \
    X(avfilter_graph_request_oldest) X(av_buffersink_get_frame_flags)                             \
    X(av_buffersink_get_ch_layout) X(av_buffersrc_get_nb_failed_requests)                         \
    X(av_buffersrc_write_frame) X(av_buffersink_get_w) X(av_buffersink_get_h)                     \
    X(av_buffersink_get_format) X(avfilter_graph_dump)

#define AVLIB_AVDEVICE_SYMBOLS(X) X(avdevice_register_all)

// Our own module on FFmpeg's public API (fftools.h) stands in for the tools library.
#define AVLIB_FFTOOLS_SYMBOLS(X)                                                                  \
    X(init_ffmpeg_context) X(ffmpeg_main) X(ffmpeg_cleanup) X(setup_find_stream_info_opts)        \
    X(filter_codec_opts) X(opt_default)

#define AVLIB_SDL_SYMBOLS(X)                                                                      \
    X(SDL_Init) X(SDL_GetError) X(SDL_Quit) X(SDL_PauseAudio) X(SDL_MixAudio)                     \
    X(SDL_MixAudioFormat) X(SDL_CreateWindowFrom) X(SDL_CreateWindow) X(SDL_SetHint)              \
    X(SDL_CreateRenderer) X(SDL_DestroyWindow) X(SDL_SetWindowSize) X(SDL_SetWindowFullscreen)    \
    X(SDL_SetWindowPosition) X(SDL_ShowWindow) X(SDL_DestroyTexture) X(SDL_RenderPresent)         \
    X(SDL_DestroyRenderer) X(SDL_QueryTexture) X(SDL_CreateTexture) X(SDL_SetTextureBlendMode)    \
    X(SDL_LockTexture) X(SDL_UnlockTexture) X(SDL_UpdateYUVTexture) X(SDL_UpdateTexture)          \
    X(SDL_SetYUVConversionMode) X(SDL_RenderCopyEx) X(SDL_RenderCopy) X(SDL_HideWindow)           \
    X(SDL_SetRenderDrawColor) X(SDL_RenderClear) X(SDL_GetRendererInfo)                           \
    X(SDL_GetCurrentVideoDriver)                                                                 \
    /* used by the engine beyond the list above */ X(SDL_GetCurrentAudioDriver)          \
    X(SDL_PauseAudioDevice) X(SDL_GetAudioDeviceStatus)

#define AVLIB_SDL_OPTIONAL_SYMBOLS(X) X(SDL_GetAudioDeviceName) X(SDL_GetNumAudioDevices)

#define AVLIB_MIXER_SYMBOLS(X)                                                                    \
    X(Mix_OpenAudio) X(Mix_AllocateChannels) X(Mix_OpenAudioDevice) X(Mix_CloseAudio)            \
    X(Mix_SetPanning) X(Mix_QuickLoad_RAW) X(Mix_FreeChunk) X(Mix_PlayChannelTimed) X(Mix_Volume) \
    X(Mix_RegisterEffect) X(Mix_UnregisterEffect) X(Mix_HaltChannel) X(Mix_HookMusic)            \
    X(Mix_QuerySpec)

#include "fftools.h"

// Some bound symbols are deprecated in 5.1 (they are bound, never called).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
namespace avlib {
#define AVLIB_DECLARE_ENTRY(name) extern decltype(&::name) name;
AVLIB_AVUTIL_SYMBOLS(AVLIB_DECLARE_ENTRY)
AVLIB_SWRESAMPLE_SYMBOLS(AVLIB_DECLARE_ENTRY)
AVLIB_SWSCALE_SYMBOLS(AVLIB_DECLARE_ENTRY)
AVLIB_AVCODEC_SYMBOLS(AVLIB_DECLARE_ENTRY)
AVLIB_AVFORMAT_SYMBOLS(AVLIB_DECLARE_ENTRY)
AVLIB_AVFILTER_SYMBOLS(AVLIB_DECLARE_ENTRY)
AVLIB_AVDEVICE_SYMBOLS(AVLIB_DECLARE_ENTRY)
AVLIB_SDL_SYMBOLS(AVLIB_DECLARE_ENTRY)
AVLIB_SDL_OPTIONAL_SYMBOLS(AVLIB_DECLARE_ENTRY)
AVLIB_MIXER_SYMBOLS(AVLIB_DECLARE_ENTRY)
#undef AVLIB_DECLARE_ENTRY
// The tools module's entry points (typed like its functions).
extern decltype(&::fftools::init_ffmpeg_context) init_ffmpeg_context;
extern decltype(&::fftools::ffmpeg_main) ffmpeg_main;
extern decltype(&::fftools::ffmpeg_cleanup) ffmpeg_cleanup;
extern decltype(&::fftools::setup_find_stream_info_opts) setup_find_stream_info_opts;
extern decltype(&::fftools::filter_codec_opts) filter_codec_opts;
extern decltype(&::fftools::opt_default) opt_default;
} // namespace avlib
#pragma GCC diagnostic pop

// ---------------------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------------------

// Loads one library by file name: the working folder, then the executable's folder, then
// the system's search. Raises "Can not load %s error:%s" (after the message hook).
void* load_library(const std::string& name);
// Looks a symbol up; raises "Load %s failed!" when it is missing.
void* get_proc(void* handle, const char* name);
// Binds libraries 1 to 8 and runs the one-time set-up; may be called any number of times.
void load_av_libraries();
// Binds the tools module when its entries are empty.
void load_fftools();
// Binds SDL2 and SDL2_mixer (after the FFmpeg side) and starts SDL.
void load_sdl_libraries();
// Closes the FFmpeg libraries and resets their entries and the set-up flag.
void unload_av_libraries();
// Closes SDL2_mixer and SDL2 (after unload_av_libraries).
void unload_sdl_libraries();

bool av_libraries_loaded();
bool sdl_libraries_loaded();
// Number of times the one-time set-up ran in this process (for diagnostics and tests).
int avlib_setup_count();

// File names of the libraries, in loading order.
extern const char* const kLibAvUtil;
extern const char* const kLibSwResample;
extern const char* const kLibSwScale;
extern const char* const kLibAvCodec;
extern const char* const kLibAvFormat;
extern const char* const kLibAvFilter;
extern const char* const kLibAvDevice;
extern const char* const kLibSDL2;
extern const char* const kLibSDL2Mixer;

// Shows the loader's failure to the user before it is raised. The default shows a modal
// message box on the main thread when a GUI exists; tests replace it.
using TLoadErrorHook = std::function<void(const QString& message)>;
void SetLoadErrorHook(TLoadErrorHook hook);

// The folder of the running executable (from /proc/self/exe); tests may override it.
std::string avlib_executable_dir();
void SetExecutableDirOverride(const std::string& dir);

// FFmpeg's error text for a code.
std::string av_error_text(int errnum);
