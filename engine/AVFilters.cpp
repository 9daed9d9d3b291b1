/*
 * Builds the player's audio and video filter graphs and sets up VAAPI hardware decoding. Each
 * graph runs from a buffer source, through the filter text the player asks for (spliced in by
 * configure_filtergraph), to a buffer sink. The video graph also gets rotation filters just before
 * its sink. build_with_fallback wraps both builds and keeps, per player, the last text that built
 * and the last one that failed. Every failure is thrown as EAVError. The free functions clear the
 * player's pointers together with what they free. setup_hw_decoding installs get_hw_format, which
 * falls back to a software format when the hardware one is not offered.
 */
#include "AVFilters.h"

#include "AVClock.h"

#include <charconv>
#include <climits>
#include <cmath>

const AVPixelFormat kViewPixelFormat = AV_PIX_FMT_BGRA;

namespace {

// Finalizes the AVBPrint on every exit from build_audio_graph, including the exceptions it throws.
struct TBPrint {
    AVBPrint bp;
    TBPrint() { avlib::av_bprint_init(&bp, 0, AV_BPRINT_SIZE_AUTOMATIC); }
    ~TBPrint() { avlib::av_bprint_finalize(&bp, nullptr); }
};

// avfilter_graph_parse_ptr rewrites p to the entries it left unlinked; whatever p holds at scope
// exit is freed here.
struct TInOut {
    AVFilterInOut* p = nullptr;
    ~TInOut() { avlib::avfilter_inout_free(&p); }
};

// Two decimals with a point, whatever the process's number format.
std::string FormatDegrees(double theta)
{
    char buf[64];
    // to_chars writes no terminator, so r.ptr marks the end. For example, 45.678 becomes "45.68".
    auto r = std::to_chars(buf, buf + sizeof buf, theta, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

} // namespace

// Counts the elements before the terminator and hands their raw bytes over as a binary option. For
// example, {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_NONE} with element_size 4 gives count 1, which is 4
// bytes.
int set_int_list_option(TAVPlayerEngine* /*player*/, void* obj, const char* name, const void* list,
                        unsigned element_size, uint64_t terminator, int search_flags)
{
    const unsigned count = avlib::av_int_list_length_for_size(element_size, list, terminator);
    // Keeps count * element_size within an int before the cast below.
    if (count > static_cast<unsigned>(INT_MAX) / element_size) return AVERROR(EINVAL);
    return avlib::av_opt_set_bin(obj, name, static_cast<const uint8_t*>(list),
                                 static_cast<int>(count * element_size), search_flags);
}

// Freeing the graph also frees the filter contexts it owns, so the player's in/out pointers are
// cleared with it. This can be called when no graph exists.
void free_audio_graph(TAVPlayerEngine* player)
{
    if (player->agraph) avlib::avfilter_graph_free(&player->agraph);
    player->agraph = nullptr;
    player->in_audio_filter = nullptr;
    player->out_audio_filter = nullptr;
}

void free_video_graph(TAVPlayerEngine* player)
{
    player->FViewScaler.Reset();
    if (player->video_graph) avlib::avfilter_graph_free(&player->video_graph);
    player->video_graph = nullptr;
    player->filt_src = nullptr;
    player->filt_out = nullptr;
}

void free_hw_device(TAVPlayerEngine* player)
{
    // The avlib entry itself is tested before the call. The player's pointer is cleared in every
    // case.
    if (player->hw_device_ctx && avlib::av_buffer_unref) avlib::av_buffer_unref(&player->hw_device_ctx);
    player->hw_device_ctx = nullptr;
}

// With filter text, the text is parsed between the label "in" (source output pad 0) and "out"
// (sink input pad 0). Empty or blank text links the source straight to the sink. Returns
// avfilter_graph_config's non-negative result, or throws EAVError.
int configure_filtergraph(TAVPlayerEngine* /*player*/, AVFilterGraph* graph, const QString& filters,
                          AVFilterContext* source_ctx, AVFilterContext* sink_ctx)
{
    // Example: a graph holding 3 filters (a,b,c) gains 2 from parsing (d,e). The loop below then
    // swaps slots 0↔3 and 1↔4, giving d,e,c,a,b.
    const unsigned nb_filters = graph->nb_filters;
    TInOut outputs, inputs;
    if (!filters.trimmed().isEmpty()) {
        outputs.p = avlib::avfilter_inout_alloc();
        inputs.p = avlib::avfilter_inout_alloc();
        if (!outputs.p || !inputs.p) throw EAVError("Can not create filter");
        outputs.p->name = avlib::av_strdup("in");
        outputs.p->filter_ctx = source_ctx;
        outputs.p->pad_idx = 0;
        outputs.p->next = nullptr;
        inputs.p->name = avlib::av_strdup("out");
        inputs.p->filter_ctx = sink_ctx;
        inputs.p->pad_idx = 0;
        inputs.p->next = nullptr;
        const QByteArray text = filters.toUtf8();
        if (avlib::avfilter_graph_parse_ptr(graph, text.constData(), &inputs.p, &outputs.p, nullptr) < 0)
            throw EAVError(QStringLiteral("Parse Graph Failed with Filter %1").arg(filters));
    } else {
        if (avlib::avfilter_link(source_ctx, 0, sink_ctx, 0) < 0) throw EAVError("line filter failed");
    }
    // The user's filters go first, so that their inputs are set up before the rest.
    for (unsigned i = 0; i < graph->nb_filters - nb_filters; ++i)
        std::swap(graph->filters[i], graph->filters[i + nb_filters]);
    // Format negotiation across all links happens here, so an incompatible chain fails here rather
    // than at parse time.
    const int ret = avlib::avfilter_graph_config(graph, nullptr);
    if (ret < 0) throw EAVError("config graph failed");
    return ret;
}

namespace {
// free_audio_graph runs first, and the in/out filters are set only once configuration succeeded.
// After a throw, the partial graph stays in agraph with both filter pointers null until the next
// build or free.
int build_audio_graph(TAVPlayerEngine* player, bool force_output_format, const QString& filters)
{
    TBPrint bp;
    free_audio_graph(player);
    player->agraph = avlib::avfilter_graph_alloc();
    if (!player->agraph) throw EAVError("Can not create filter");
    avlib::av_opt_set(player->agraph, "aresample_swr_opts", "", 0);

    const TAudioParams& src = player->audio_filter_src;
    avlib::av_channel_layout_describe_bprint(&src.ch_layout, &bp.bp);
    char args[512];
    // The time base is one over the sample rate. For example, 44100 Hz, s16p, stereo gives
    // "sample_rate=44100:sample_fmt=s16p:time_base=1/44100:channel_layout=stereo".
    std::snprintf(args, sizeof args, "sample_rate=%d:sample_fmt=%s:time_base=%d/%d:channel_layout=%s", src.freq,
                  avlib::av_get_sample_fmt_name(src.fmt), 1, src.freq, bp.bp.str);

    AVFilterContext* filt_asrc = nullptr;
    if (avlib::avfilter_graph_create_filter(&filt_asrc, avlib::avfilter_get_by_name("abuffer"), "ffplay_abuffer",
                                            args, nullptr, player->agraph) < 0)
        throw EAVError("Can not create filter");
    // The sink is allocated but not yet initialized, so its options can still be set before
    // avfilter_init_dict below.
    AVFilterContext* filt_asink = avlib::avfilter_graph_alloc_filter(
        player->agraph, avlib::avfilter_get_by_name("abuffersink"), "ffplay_abuffersink");
    if (!filt_asink) throw EAVError("Can not create filter");

    // Output samples are always S16, whatever the source format.
    const int sample_fmts[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_NONE};
    if (set_int_list_option(player, filt_asink, "sample_fmts", sample_fmts, sizeof(int),
                            static_cast<uint64_t>(AV_SAMPLE_FMT_NONE), AV_OPT_SEARCH_CHILDREN) < 0)
        throw EAVError("Can not create filter");
    // When forced, the sink accepts only audio_tgt's channel layout and rate. Otherwise it accepts
    // any channel count.
    if (force_output_format) {
        char layout[128] = {0};
        avlib::av_channel_layout_describe(&player->audio_tgt.ch_layout, layout, sizeof layout);
        const int rates[] = {player->audio_tgt.freq, -1};
        if (avlib::av_opt_set_int(filt_asink, "all_channel_counts", 0, AV_OPT_SEARCH_CHILDREN) < 0 ||
            avlib::av_opt_set(filt_asink, "ch_layouts", layout, AV_OPT_SEARCH_CHILDREN) < 0 ||
            set_int_list_option(player, filt_asink, "sample_rates", rates, sizeof(int), static_cast<uint64_t>(-1),
                                AV_OPT_SEARCH_CHILDREN) < 0)
            throw EAVError("Can not create filter");
    } else {
        if (avlib::av_opt_set_int(filt_asink, "all_channel_counts", 1, AV_OPT_SEARCH_CHILDREN) < 0)
            throw EAVError("Can not create filter");
    }
    if (avlib::avfilter_init_dict(filt_asink, nullptr) < 0) throw EAVError("Can not create filter");

    // The player's filter pointers are published only after the graph is configured.
    const int ret = configure_filtergraph(player, player->agraph, filters, filt_asrc, filt_asink);
    player->in_audio_filter = filt_asrc;
    player->out_audio_filter = filt_asink;
    return ret;
}
} // namespace

// Side data on the frame wins over the stream's. The angle is negated because
// av_display_rotation_get measures counterclockwise.
double get_rotation(AVFrame* frame, AVStream* st)
{
    const int32_t* matrix = nullptr;
    if (frame) {
        if (AVFrameSideData* sd = avlib::av_frame_get_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX))
            matrix = reinterpret_cast<const int32_t*>(sd->data);
    }
    if (!matrix && st)
        matrix = reinterpret_cast<const int32_t*>(avlib::av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    double theta = matrix ? -avlib::av_display_rotation_get(matrix) : 0.0;
    // A NaN angle is treated as no rotation.
    if (std::isnan(theta)) theta = 0.0;
    // Maps into [-0.9, 359.1). For example, -90 gives floor(-0.2475) = -1, so 270. And 359.5 gives
    // floor(1.0011) = 1, so -0.5, which rotation_filters then ignores.
    theta -= 360.0 * std::floor(theta / 360.0 + 0.9 / 360.0);
    return theta;
}

// Within 1 degree of 90, 180 or 270, exact transpose or flip filters are used. Any other angle
// more than 1 degree from 0 becomes a rotate expression in radians, e.g. 45 gives "45.00*PI/180".
// Anything else gives no filter.
std::vector<std::pair<std::string, std::string>> rotation_filters(double theta)
{
    if (std::fabs(theta - 90) < 1.0) return {{"transpose", "clock"}};
    if (std::fabs(theta - 180) < 1.0) return {{"hflip", ""}, {"vflip", ""}};
    if (std::fabs(theta - 270) < 1.0) return {{"transpose", "cclock"}};
    if (std::fabs(theta) > 1.0) return {{"rotate", FormatDegrees(theta) + "*PI/180"}};
    return {};
}

// Creates "ffplay_<name>" and feeds its output pad 0 into last's input 0, so chains grow backward
// from the sink. An empty arg is passed as null. Returns nullptr when creating or linking fails.
AVFilterContext* insert_filter(TAVPlayerEngine* player, const char* name, const char* arg, AVFilterContext* last)
{
    AVFilterContext* filt_ctx = nullptr;
    const std::string instance = std::string("ffplay_") + name;
    if (avlib::avfilter_graph_create_filter(&filt_ctx, avlib::avfilter_get_by_name(name), instance.c_str(),
                                            arg && *arg ? arg : nullptr, nullptr, player->video_graph) < 0)
        return nullptr;
    if (avlib::avfilter_link(filt_ctx, 0, last, 0) < 0) return nullptr;
    return filt_ctx;
}

namespace {
// The source is described from the first decoded frame (format, size, hardware frames) and the
// stream (time base, aspect ratio, guessed frame rate). The resulting chain is source, user
// filters, rotations, sink.
void build_video_graph(TAVPlayerEngine* player, AVFrame* frame, const QString& filters)
{
    free_video_graph(player);
    AVStream* st = player->FVideoStream.load();
    const AVRational fr = avlib::av_guess_frame_rate(player->FIc, st, nullptr);
    player->video_graph = avlib::avfilter_graph_alloc();
    if (!player->video_graph) throw EAVError("Error create video filter");
    struct TParams {
        AVBufferSrcParameters* p = avlib::av_buffersrc_parameters_alloc();
        ~TParams() { avlib::av_free(p); }
    } par;
    if (!par.p) throw EAVError("Error create video filter");
    player->video_graph->scale_sws_opts = avlib::av_strdup("");

    // Allocated without initialization so the parameters can be set before avfilter_init_dict.
    player->filt_src = avlib::avfilter_graph_alloc_filter(player->video_graph, avlib::avfilter_get_by_name("buffer"),
                                                          "ffplay_buffer");
    if (!player->filt_src) throw EAVError("Error create video filter");
    par.p->format = frame->format;
    par.p->width = frame->width;
    par.p->height = frame->height;
    par.p->time_base = st->time_base;
    par.p->sample_aspect_ratio = st->codecpar->sample_aspect_ratio;
    par.p->frame_rate = fr;
    par.p->hw_frames_ctx = frame->hw_frames_ctx;
    if (avlib::av_buffersrc_parameters_set(player->filt_src, par.p) < 0 ||
        avlib::avfilter_init_dict(player->filt_src, nullptr) < 0)
        throw EAVError("Error create video filter");

    player->filt_out = avlib::avfilter_graph_alloc_filter(
        player->video_graph, avlib::avfilter_get_by_name("buffersink"), "ffplay_buffersink");
    if (!player->filt_out) throw EAVError("Error create video filter");
    // In RGB mode the graph hands out the decoder's layout where it can: the conversion to
    // the view's layout comes after it, at the size the view shows (picture_for_view).
    const std::vector<int> pix_fmts = player->FRGBMode.load() ? view_graph_formats(frame->format)
                                                              : std::vector<int>{AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
    if (set_int_list_option(player, player->filt_out, "pix_fmts", pix_fmts.data(), sizeof(int),
                            static_cast<uint64_t>(AV_PIX_FMT_NONE), AV_OPT_SEARCH_CHILDREN) < 0)
        throw EAVError("Can not create pix format filter");
    avlib::avfilter_init_dict(player->filt_out, nullptr);

    // For 180 degrees, hflip is linked to the sink and then vflip to hflip. Frames therefore pass
    // vflip, then hflip, then the sink.
    AVFilterContext* last = player->filt_out;
    const auto rotations = rotation_filters(get_rotation(frame, st));
    for (const auto& [name, arg] : rotations) {
        last = insert_filter(player, name.c_str(), arg.c_str(), last);
        if (!last) throw EAVError("Error create video filter");
    }
    configure_filtergraph(player, player->video_graph, filters, player->filt_src, last);
    // The sink's size is known only after configuration, since filters and rotations may change
    // it.
    player->FGraphWidth.store(avlib::av_buffersink_get_w(player->filt_out));
    player->FGraphHeight.store(avlib::av_buffersink_get_h(player->filt_out));

    const int w = round_width16(player->VideoWidth());
    const int h = player->VideoHeight();
    // The views are resized and cleared through SyncOnMain. FMutex is held while the view list is
    // walked.
    player->SyncOnMain([player, w, h] {
        std::lock_guard<std::recursive_mutex> lk(player->FMutex);
        for (IAVView* v : player->FViewList) {
            v->SetVideoSize(w, h);
            v->ClearFrame(0xFF000000);
        }
    });
    // Cleared only after a successful build; a throw leaves the flag as it was.
    player->FVideoFiltersChanged.store(false);
}

// Builds with the wanted filter text; when that text does not build, tells the page
// (with FFmpeg's explanation) and builds with the last text that did, or with none.
// A text that failed is not tried again (nor reported again) for later graphs of the
// same movie, until another text was asked for.
template <typename Build>
void build_with_fallback(TAVPlayerEngine* player, const QString& wanted, TFilterTexts& texts, const char* kind,
                         Build build)
{
    QString& working = texts.working;
    // A text equal to the last failure skips straight to the fallback.
    if (wanted != texts.failed) {
        // The message is cleared so that what FFmpeg logs during the build can be read back as the
        // explanation. The earlier message is then restored, so the failure surfaces only through
        // RaiseFilterError.
        const QString before = player->LastErrorMessage();
        player->SetLastErrorMessage(QString());
        try {
            build(wanted);
            working = wanted;
            texts.failed.clear();
            player->SetLastErrorMessage(before);
            return;
        } catch (const EAVError& e) {
            if (wanted.trimmed().isEmpty()) {
                player->SetLastErrorMessage(before);
                throw; // nothing of the page's to leave out: the graph itself fails
            }
            const QString why = player->LastErrorMessage();
            player->SetLastErrorMessage(before);
            // Remembered so that later graphs of the same movie neither retry nor re-report this
            // text.
            texts.failed = wanted;
            player->RaiseFilterError(QStringLiteral("%1 %2%3").arg(QLatin1String(kind), e.Message(),
                                                                    why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        }
    }
    // Example: working is "hflip" and "bad(" fails, so "hflip" is built. If that throws too, the
    // empty text is built and working becomes empty. When working equals wanted, the fallback is
    // empty so wanted is not rebuilt.
    const QString fallback = working == wanted ? QString() : working;
    try {
        build(fallback);
        working = fallback;
    } catch (const EAVError&) {
        // An empty fallback that fails leaves nothing to drop, so the error propagates.
        if (fallback.trimmed().isEmpty()) throw;
        build(QString());
        working.clear();
    }
}
} // namespace

// Examples: yuv420p (software, accepted by swscale) gives {YUV420P, BGRA, NONE}. BGRA itself, a
// hardware format or a negative value gives {BGRA, NONE}.
std::vector<int> view_graph_formats(int decoded)
{
    std::vector<int> formats;
    const AVPixFmtDescriptor* desc = decoded >= 0 ? avlib::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(decoded)) : nullptr;
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_HWACCEL) && decoded != kViewPixelFormat &&
        avlib::sws_isSupportedInput(static_cast<AVPixelFormat>(decoded)) > 0)
        formats.push_back(decoded);
    formats.push_back(kViewPixelFormat);
    formats.push_back(AV_PIX_FMT_NONE);
    return formats;
}

// The view's size is unpacked from the single packed FViewPictureSize value. The conversion itself
// is FViewScaler's.
AVFrame* picture_for_view(TAVPlayerEngine* player, const AVFrame* frame)
{
    int w = 0, h = 0;
    unpack_view_size(player->FViewPictureSize.load(), w, h);
    return player->FViewScaler.Convert(frame, w, h);
}

// ret ends up holding the result of whichever build succeeded. If none succeeds, the exception
// leaves this function.
int configure_audio_filters(TAVPlayerEngine* player, bool force_output_format)
{
    int ret = 0;
    build_with_fallback(player, player->AudioFilters(), player->FAudioFilterTexts, "Audio filter:",
                        [&](const QString& text) { ret = build_audio_graph(player, force_output_format, text); });
    return ret;
}

void configure_video_filters(TAVPlayerEngine* player, AVFrame* frame)
{
    build_with_fallback(player, player->VideoFilters(), player->FVideoFilterTexts, "Video filter:",
                        [&](const QString& text) { build_video_graph(player, frame, text); });
}

// Prefers the format setup_hw_decoding recorded. Without a player, hw is -1, which the loop never
// meets because it stops at AV_PIX_FMT_NONE. Returns AV_PIX_FMT_NONE when the list holds only
// hardware formats.
AVPixelFormat get_hw_format(AVCodecContext* ctx, const AVPixelFormat* pix_fmts)
{
    auto* player = static_cast<TAVPlayerEngine*>(ctx->opaque);
    const int hw = player ? player->FHWFormat.load() : -1;
    for (const AVPixelFormat* p = pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == hw) return *p;
    // The hardware path was dropped by the decoder: take the first format in memory.
    for (const AVPixelFormat* p = pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
        const AVPixFmtDescriptor* desc = avlib::av_pix_fmt_desc_get(*p);
        if (desc && !(desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) {
            // Recording -1 lets the rest of the player see that this context now decodes in
            // software.
            if (player) player->FHWFormat.store(-1);
            return *p;
        }
    }
    return AV_PIX_FMT_NONE;
}

bool setup_hw_decoding(TAVPlayerEngine* player, AVCodecContext* avctx)
{
    // Reset first, so every false return below leaves the player marked as decoding in software.
    player->FHWFormat.store(-1);
    if (!player->FHardwareAccelerated.load() || !player->FVideoDecoder) return false;
    int hw_format = -1;
    // Walks the codec's hardware configs until one offers VAAPI through a device context.
    for (int i = 0;; ++i) {
        const AVCodecHWConfig* config = avlib::avcodec_get_hw_config(player->FVideoDecoder, i);
        if (!config) return false; // no hardware path for this codec: software, no message
        if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) &&
            config->device_type == AV_HWDEVICE_TYPE_VAAPI) {
            hw_format = config->pix_fmt;
            break;
        }
    }
    // Any device from an earlier open is released before a new one is created.
    free_hw_device(player);
    // The device probe logs its own errors; they say nothing about the movie.
    const QString savedError = player->LastErrorMessage();
    const int ret = avlib::av_hwdevice_ctx_create(&player->hw_device_ctx, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0);
    player->SetLastErrorMessage(savedError);
    if (ret < 0) {
        player->hw_device_ctx = nullptr;
        avlib::av_log(nullptr, AV_LOG_WARNING, "Failed to create hw device (%s): decoding in software\n",
                      av_error_text(ret).c_str());
        return false;
    }
    avctx->opaque = player;
    avctx->get_format = get_hw_format;
    // The codec context holds its own reference, so free_hw_device dropping the player's reference
    // does not take the device from this context.
    avctx->hw_device_ctx = avlib::av_buffer_ref(player->hw_device_ctx);
    player->FHWFormat.store(hw_format);
    return true;
}
