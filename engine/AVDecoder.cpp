/*
 * Runs the decoding side of the player. A TDecoder takes serial-tagged packets from its packet
 * queue, feeds the codec and hands back frames from decode_frame. Each of the three Execute
 * methods (video, audio, subtitle) loops on decode_frame, passes frames through its filter graph,
 * drops those before a seek's drop point, pushes the rest into pictq, sampq or subpq and wakes
 * FRefreshWake. The openers build a codec context with open_stream_codec, then create the decoder
 * and its thread; the audio opener also builds the filter graph and opens the output.
 * check_playback_end reports the end once per marker serial, once every opened stream has played
 * out.
 */
#include "AVDecoder.h"

#include "AVAudio.h"
#include "AVClock.h"
#include "AVFilters.h"
#include "AVOpen.h"

#include <cmath>

// ---------------------------------------------------------------------------------------
// TDecoder
// ---------------------------------------------------------------------------------------

TDecoder::TDecoder(TAVPlayerEngine* APlayer, AVCodecContext* Aavctx, TAVPacketQueue* Aqueue,
                   TAVWakeup* Aempty_queue_cond)
    : FPlayer(APlayer), queue(Aqueue), avctx(Aavctx), empty_queue_cond(Aempty_queue_cond)
{
    // One packet is reused for every packet taken from the queue. It is owned by the decoder and
    // freed in the destructor.
    pkt = avlib::av_packet_alloc();
    if (!pkt) throw EAVError("Fail to alloc memory");
}

// The thread is waited for before the packet and the codec context are freed, because its
// decode_frame uses both. The decoder frees the context it was given, not the player.
TDecoder::~TDecoder()
{
    if (FThread) {
        FThread->WaitFor();
        FThread.reset();
    }
    avlib::av_packet_free(&pkt);
    avlib::avcodec_free_context(&avctx);
}

// The thread is only stored here; StartThread runs it later, so start must come first.
void TDecoder::start(std::unique_ptr<TAVThread> AThread)
{
    FThread = std::move(AThread);
    queue->Start();
}

void TDecoder::StartThread()
{
    // A thread is started at most once, and only after start has stored it.
    if (FThread && !FThread->Started()) FThread->Start();
}

void TDecoder::abort(TFrameQueue& fq)
{
    // Signalling the frame queue first wakes a thread blocked in peek_writable, so that WaitFor
    // below can return.
    fq.signal();
    if (FThread) {
        if (FThread->Started()) {
            avlib_unregister_logger(FThread->ThreadID());
            FThread->WaitFor();
        }
        FThread.reset();
    }
    // The packet queue is flushed only after the thread is gone, so no packet is taken while it
    // empties.
    queue->Flush();
}

// Returns 1 for a frame or subtitle, 0 at the end of a serial (codec EOF or end marker), and -1 on
// abort or a failed Get. Each pass first drains the codec, then fetches one packet and sends it.
int TDecoder::decode_frame(AVFrame* frame, AVSubtitle* sub)
{
    int ret = AVERROR(EAGAIN);
    for (;;) {
        // The codec is drained only while the packet it last got belongs to the queue's current
        // serial. After a seek, control goes straight to fetching packets of the new serial.
        if (queue->Serial() == pkt_serial) {
            for (;;) {
                if (queue->AbortRequest()) return -1;
                switch (avctx->codec_type) {
                case AVMEDIA_TYPE_VIDEO:
                    ret = avlib::avcodec_receive_frame(avctx, frame);
                    if (ret >= 0) frame->pts = frame->best_effort_timestamp;
                    break;
                case AVMEDIA_TYPE_AUDIO:
                    ret = avlib::avcodec_receive_frame(avctx, frame);
                    if (ret >= 0) {
                        // Audio pts is rescaled to 1/sample_rate, so it counts samples. With
                        // pkt_timebase 1/90000, pts 90000 at 48000 Hz becomes 48000. With 1024
                        // samples, next_pts is 49024 and is used for a following frame that has no
                        // pts.
                        const AVRational tb{1, frame->sample_rate};
                        if (frame->pts != AV_NOPTS_VALUE)
                            frame->pts = avlib::av_rescale_q(frame->pts, avctx->pkt_timebase, tb);
                        else if (next_pts != AV_NOPTS_VALUE)
                            frame->pts = avlib::av_rescale_q(next_pts, next_pts_tb, tb);
                        if (frame->pts != AV_NOPTS_VALUE) {
                            next_pts = frame->pts + frame->nb_samples;
                            next_pts_tb = tb;
                        }
                    }
                    break;
                default: break; // subtitles: the result of the last decode stays
                }
                // At codec EOF the serial is marked finished and the refresh thread woken. The
                // codec is flushed so that it accepts packets again, for example after a seek
                // back.
                if (ret == AVERROR_EOF) {
                    finished.store(pkt_serial);
                    FPlayer->FRefreshWake.Signal();
                    avlib::avcodec_flush_buffers(avctx);
                    return 0;
                }
                if (ret >= 0) return 1;
                // EAGAIN: the codec needs a packet. Another error is done with as well, so
                // that a codec stuck on an error cannot keep this loop spinning.
                ret = AVERROR(EAGAIN);
                break;
            }
        }

        for (;;) {
            if (packet_pending) {
                packet_pending = 0;
            } else {
                const int old_serial = pkt_serial;
                if (queue->Get(pkt, 1, &pkt_serial) < 0) return -1;
                // The read thread waits while the queues are full; there is room again.
                if (empty_queue_cond) empty_queue_cond->Signal();
                // A new serial means a flush or seek: the codec drops its buffered state, finished
                // is reset, and predicted audio timestamps restart at start_pts.
                if (old_serial != pkt_serial) {
                    avlib::avcodec_flush_buffers(avctx);
                    finished.store(0);
                    next_pts = start_pts;
                    next_pts_tb = start_pts_tb;
                }
            }
            // Packets of an older serial are unreferenced and skipped until one of the current
            // serial arrives.
            if (queue->Serial() == pkt_serial) break;
            avlib::av_packet_unref(pkt);
        }
        // current_serial is published atomically so that other threads can see which serial the
        // codec is working on.
        current_serial.store(pkt_serial);

        if (is_eof_marker(pkt) &&
            (avctx->codec_type == AVMEDIA_TYPE_VIDEO || avctx->codec_type == AVMEDIA_TYPE_AUDIO)) {
            // Nothing is sent to the codec; the end is reported once everything before the
            // marker has been shown or played (check_playback_end).
            eof_marker_serial.store(pkt_serial);
            FPlayer->FRefreshWake.Signal();
            return 0;
        }

        if (avctx->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            int got_frame = 0;
            // Subtitles decode synchronously. A packet without data drains the codec, and while it
            // still yields a subtitle packet_pending makes it be fed again. The unref below leaves
            // an empty packet, so it is again a drain packet. A decode error only skips the
            // packet.
            ret = avlib::avcodec_decode_subtitle2(avctx, sub, &got_frame, pkt);
            if (ret < 0) {
                ret = AVERROR(EAGAIN);
            } else {
                if (got_frame && !pkt->data) packet_pending = 1;
                ret = got_frame ? 0 : (pkt->data ? AVERROR(EAGAIN) : AVERROR_EOF);
            }
            avlib::av_packet_unref(pkt);
            if (ret == AVERROR_EOF) {
                finished.store(pkt_serial);
                return 0;
            }
            if (ret >= 0) return 1;
        } else {
            // The skip mode must be chosen before the packet is sent, since the codec applies it
            // when decoding that packet.
            if (avctx->codec_type == AVMEDIA_TYPE_VIDEO) skip_unseen_pictures(FPlayer, this);
            // EAGAIN means the codec is full; the packet stays in pkt and the loop drains frames
            // first. Any other result drops the packet.
            if (avlib::avcodec_send_packet(avctx, pkt) == AVERROR(EAGAIN)) {
                packet_pending = 1; // fed again before a new packet is taken
            } else {
                avlib::av_packet_unref(pkt);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------------------

void skip_unseen_pictures(TAVPlayerEngine* player, TDecoder* d)
{
    // While a seek runs forward to its target, pictures that no other picture refers to
    // and that lie before the target are not decoded at all.
    const TDropBefore& drop = player->FVideoDrop;
    // Example: with the drop point at 10.0 s, a packet at 9.95 s is decoded normally (not below
    // 9.9), while one at 9.8 s is decoded only if other pictures refer to it.
    AVDiscard wanted = AVDISCARD_DEFAULT;
    if (drop.serial.load() == d->pkt_serial && d->pkt->pts != AV_NOPTS_VALUE) {
        const double pts = d->pkt->pts * av_q2d(d->avctx->pkt_timebase);
        if (pts < drop.until.load() - 0.1) wanted = AVDISCARD_NONREF;
    }
    // skip_frame is written only when the wanted mode differs from the current one.
    if (d->avctx->skip_frame != wanted) d->avctx->skip_frame = wanted;
}

// Returns -1 when no slot can be taken or the picture cannot be built, and 0 once it is queued.
// The frame stays owned by the caller, which unreferences it.
int queue_picture(TAVPlayerEngine* player, AVFrame* frame, int64_t pos, int serial, double pts, double duration)
{
    TVideoFrame* vp = player->pictq->peek_writable();
    if (!vp) return -1;
    // The sample aspect ratio is published as two atomics for the display side.
    player->FSarNum.store(frame->sample_aspect_ratio.num);
    player->FSarDen.store(frame->sample_aspect_ratio.den);
    const int w = round_width16(player->VideoWidth());
    const int h = player->VideoHeight();
    if (vp->width != w || vp->height != h) {
        vp->width = w;
        vp->height = h;
    }
    // A slot's earlier picture is freed before reuse. In RGB mode the frame is converted by
    // picture_for_view; otherwise the queue gets a new reference through av_frame_clone.
    if (vp->bmp) avlib::av_frame_free(&vp->bmp);
    vp->bmp = player->FRGBMode.load() ? picture_for_view(player, frame) : avlib::av_frame_clone(frame);
    if (!vp->bmp) return -1;
    vp->pts = pts;
    vp->duration = duration;
    vp->pos = pos;
    vp->serial = serial;
    player->pictq->push();
    player->FRefreshWake.Signal();
    return 0;
}

// True means the frame is dropped. Only frames of the drop point's serial with a known pts are
// checked. With followVideo, the point moves up to the video clock when that lies later.
bool lies_before_drop_point(TAVPlayerEngine* player, TDropBefore& drop, int serial, double pts, double duration)
{
    if (drop.serial.load() != serial || std::isnan(pts)) return false;
    double until = drop.until.load();
    if (drop.followVideo.load()) {
        const double picture = get_clock(player->vidclk);
        if (!std::isnan(picture) && picture > until) until = picture;
    }
    // A frame is kept when its time span reaches past the point (1 ms of rounding allowed).
    const bool before = duration > 0 ? pts + duration <= until + 0.001 : pts < until - 0.001;
    // Everything after the first frame kept lies after the point as well.
    if (!before) drop.serial.compare_exchange_strong(serial, -1);
    return before;
}

// Returns -1 on abort, 0 when no frame is ready or one was dropped for lateness, and 1 with a
// frame.
int get_video_frame(TAVPlayerEngine* player, AVFrame* frame)
{
    int got = player->viddec->decode_frame(frame, nullptr);
    if (got < 0) return -1;
    if (got) {
        const int hw = player->FHWFormat.load();
        // A hardware frame is copied into sw_frame and moved back into frame. The move leaves
        // sw_frame empty for the next call.
        if (hw >= 0 && frame->format == hw) {
            if (avlib::av_hwframe_transfer_data(player->sw_frame, frame, 0) < 0)
                throw EAVError("failed to convert frame with hardware acceleration");
            avlib::av_frame_copy_props(player->sw_frame, frame);
            avlib::av_frame_unref(frame);
            avlib::av_frame_move_ref(frame, player->sw_frame);
        }
        AVStream* st = player->FVideoStream.load();
        const double dpts = frame->pts != AV_NOPTS_VALUE ? av_q2d(st->time_base) * frame->pts : NAN;
        frame->sample_aspect_ratio = avlib::av_guess_sample_aspect_ratio(player->FIc, st, frame);
        // An early drop happens only for a frame late against the master clock, within 10 s, on
        // the video clock's serial, while packets remain queued. Example: pts 5.00 against master
        // 5.10 with 0.02 s filter delay gives -0.12, so the frame is dropped.
        if (player->FFrameDrop.load() && frame->pts != AV_NOPTS_VALUE) {
            const double diff = dpts - get_master_clock(player);
            if (!std::isnan(diff) && std::fabs(diff) < 10.0 && diff - player->frame_last_filter_delay.load() < 0 &&
                player->viddec->pkt_serial == clock_serial(player->vidclk) && player->FVideoQ->NbPackets()) {
                avlib::av_frame_unref(frame);
                got = 0;
            }
        }
    }
    return got;
}

void TAVVideoThread::Execute()
{
    TAVPlayerEngine* p = FPlayer;
    AVFrame* frame = avlib::av_frame_alloc();
    if (!frame) return;
    // The guard frees the frame on every way out of the loop.
    struct TFree {
        AVFrame*& f;
        ~TFree() { avlib::av_frame_free(&f); }
    } guard{frame};

    // A format of -2 never matches a frame, so the first frame always configures the filters.
    int last_w = 0, last_h = 0, last_format = -2;
    AVStream* st = p->FVideoStream.load();
    AVRational frame_rate = avlib::av_guess_frame_rate(p->FIc, st, nullptr);
    const AVRational stream_rate = frame_rate;
    AVFilterContext* filt_in = nullptr;
    AVFilterContext* filt_out = nullptr;

    while (!p->FAbortRequest.load()) {
        int ret = get_video_frame(p, frame);
        if (ret < 0) break;
        if (ret == 0) continue;
        // Pictures before a seek's target are decoded (the next ones need them) but neither
        // converted nor shown.
        {
            const double pts = frame->pts == AV_NOPTS_VALUE ? NAN : frame->pts * av_q2d(st->time_base);
            // Before the filters exist, the duration comes from the stream's guessed rate: 25 fps
            // gives 0.04 s.
            const double duration =
                (stream_rate.num && stream_rate.den) ? av_q2d(AVRational{stream_rate.den, stream_rate.num}) : 0.0;
            if (lies_before_drop_point(p, p->FVideoDrop, p->viddec->pkt_serial, pts, duration)) {
                avlib::av_frame_unref(frame);
                continue;
            }
        }

        // The filter graph is rebuilt whenever the input size or pixel format changes, and the
        // output frame rate is taken from the new sink.
        if (frame->width != last_w || frame->height != last_h || frame->format != last_format) {
            configure_video_filters(p, frame);
            filt_in = p->filt_src;
            filt_out = p->filt_out;
            last_w = frame->width;
            last_h = frame->height;
            last_format = frame->format;
            frame_rate = avlib::av_buffersink_get_frame_rate(filt_out);
        }
        frame->sample_aspect_ratio = avlib::av_guess_sample_aspect_ratio(p->FIc, st, frame);
        // After a filter change, queued pictures made with the old filters are discarded and the
        // graph is rebuilt for this frame.
        if (p->FVideoFiltersChanged.load()) {
            flush_picture_queue(p);
            configure_video_filters(p, frame);
            filt_in = p->filt_src;
            filt_out = p->filt_out;
            frame_rate = avlib::av_buffersink_get_frame_rate(filt_out);
        }

        ret = avlib::av_buffersrc_add_frame(filt_in, frame);
        if (ret < 0) break;

        // Every frame the sink has is taken out. EAGAIN ends the inner loop with ret 0, and the
        // sink's EOF marks the serial finished.
        while (ret >= 0) {
            // The time is stamped before asking the sink, so the delay below is the time spent in
            // the sink. Values above 1 s are taken as 0. The result feeds the early drop in
            // get_video_frame.
            p->frame_last_returned_time.store(now_seconds());
            ret = avlib::av_buffersink_get_frame_flags(filt_out, frame, 0);
            if (ret < 0) {
                if (ret == AVERROR_EOF) {
                    p->viddec->finished.store(p->viddec->pkt_serial);
                    p->FRefreshWake.Signal();
                }
                ret = 0;
                break;
            }
            const int64_t pos = frame->pkt_pos;
            double delay = now_seconds() - p->frame_last_returned_time.load();
            if (std::fabs(delay) > 1.0) delay = 0.0;
            p->frame_last_filter_delay.store(delay);
            const AVRational tb = avlib::av_buffersink_get_time_base(filt_out);
            const double duration =
                (frame_rate.num && frame_rate.den) ? av_q2d(AVRational{frame_rate.den, frame_rate.num}) : 0.0;
            const double pts = frame->pts == AV_NOPTS_VALUE ? NAN : frame->pts * av_q2d(tb);
            ret = queue_picture(p, frame, pos, p->viddec->pkt_serial, pts, duration);
            avlib::av_frame_unref(frame);
            // A new serial stops the pushing of pictures that belong to the old one.
            if (p->FVideoQ->Serial() != p->viddec->pkt_serial) break;
        }
        if (ret < 0) break;
    }
}

// ---------------------------------------------------------------------------------------
// Audio
// ---------------------------------------------------------------------------------------

bool cmp_audio_fmts(AVSampleFormat fmt1, int channel_count1, AVSampleFormat fmt2, int channel_count2)
{
    // With mono on both sides, planar and packed forms of one format are the same thing.
    if (channel_count1 == 1 && channel_count2 == 1)
        return avlib::av_get_packed_sample_fmt(fmt1) != avlib::av_get_packed_sample_fmt(fmt2);
    // Returns true when the two formats differ, that is, when the audio graph must be rebuilt.
    return channel_count1 != channel_count2 || fmt1 != fmt2;
}

void TAVAudioThread::Execute()
{
    TAVPlayerEngine* p = FPlayer;
    AVFrame* frame = avlib::av_frame_alloc();
    if (!frame) return;
    // The guard frees the audio filter graph and the frame on every return.
    struct TEnd {
        TAVPlayerEngine* p;
        AVFrame*& f;
        ~TEnd()
        {
            free_audio_graph(p);
            avlib::av_frame_free(&f);
        }
    } guard{p, frame};

    int ret = 0;
    // The loop continues after a frame, EAGAIN or EOF from the sink. Any other sink error, and
    // every failure returning early inside, ends the thread.
    do {
        const int got = p->auddec->decode_frame(frame, nullptr);
        if (got < 0) return;
        if (got) {
            TAudioParams& src = p->audio_filter_src;
            // The graph is rebuilt when the frame's format, channel count, layout or rate differs
            // from what it was built for, or when the filters were changed.
            const bool reconfigure =
                cmp_audio_fmts(src.fmt, src.ch_layout.nb_channels, static_cast<AVSampleFormat>(frame->format),
                               frame->ch_layout.nb_channels) ||
                avlib::av_channel_layout_compare(&src.ch_layout, &frame->ch_layout) != 0 ||
                src.freq != frame->sample_rate || p->FAudioFiltersChanged.load();
            if (reconfigure) {
                // Queued samples are discarded only when the filters themselves changed, not when
                // the input format changed.
                if (p->FAudioFiltersChanged.load()) flush_sample_queue(p);
                src.fmt = static_cast<AVSampleFormat>(frame->format);
                if (avlib::av_channel_layout_copy(&src.ch_layout, &frame->ch_layout) < 0) return;
                src.freq = frame->sample_rate;
                p->FAudioFiltersChanged.store(false);
                if (configure_audio_filters(p, true) < 0) return;
            }
            if (avlib::av_buffersrc_add_frame(p->in_audio_filter, frame) < 0) return;
            while ((ret = avlib::av_buffersink_get_frame_flags(p->out_audio_filter, frame, 0)) >= 0) {
                const AVRational tb = avlib::av_buffersink_get_time_base(p->out_audio_filter);
                const double pts = frame->pts == AV_NOPTS_VALUE ? NAN : frame->pts * av_q2d(tb);
                // Example: 1024 samples at 48000 Hz last about 0.0213 s.
                const double duration = av_q2d(AVRational{frame->nb_samples, frame->sample_rate});
                if (lies_before_drop_point(p, p->FAudioDrop, p->auddec->pkt_serial, pts, duration)) {
                    avlib::av_frame_unref(frame); // before a seek's target: never played
                    continue;
                }
                // A null slot ends the thread.
                TVideoFrame* af = p->sampq->peek_writable();
                if (!af) return;
                af->pts = pts;
                af->pos = frame->pkt_pos;
                af->serial = p->auddec->pkt_serial;
                af->duration = duration;
                // The move gives the frame's buffers to the queue slot and leaves frame blank for
                // the next sink call.
                avlib::av_frame_move_ref(af->frame, frame);
                p->sampq->push();
                // On a serial change, ret stays non-negative, so the outer loop goes on to decode
                // packets of the new serial.
                if (p->FAudioQ->Serial() != p->auddec->pkt_serial) break;
            }
            if (ret == AVERROR_EOF) {
                p->auddec->finished.store(p->auddec->pkt_serial);
                p->FRefreshWake.Signal();
            }
        }
    } while (ret >= 0 || ret == AVERROR(EAGAIN) || ret == AVERROR_EOF);
}

// ---------------------------------------------------------------------------------------
// Subtitles
// ---------------------------------------------------------------------------------------

void TAVSubtitleThread::Execute()
{
    TAVPlayerEngine* p = FPlayer;
    for (;;) {
        // The slot is reserved before decoding, so the subtitle is decoded straight into sp->sub.
        // When nothing is decoded, the slot is not pushed and is reused on the next pass.
        TVideoFrame* sp = p->subpq->peek_writable();
        if (!sp) return;
        const int got = p->subdec->decode_frame(nullptr, &sp->sub);
        if (got < 0) return;
        if (got) {
            // sub.pts is in AV_TIME_BASE units and becomes seconds here; a subtitle without pts is
            // placed at 0.
            sp->pts = sp->sub.pts != AV_NOPTS_VALUE ? sp->sub.pts / static_cast<double>(AV_TIME_BASE) : 0.0;
            sp->serial = p->subdec->pkt_serial;
            sp->width = p->subdec->avctx->width;
            sp->height = p->subdec->avctx->height;
            p->subpq->push();
        }
    }
}

// ---------------------------------------------------------------------------------------
// Opening decoders
// ---------------------------------------------------------------------------------------

namespace {

// Frees the context unless release handed it on, so an early return or throw in an opener does not
// leave it allocated.
struct TCodecCtxGuard {
    AVCodecContext* ctx = nullptr;
    ~TCodecCtxGuard()
    {
        if (ctx) avlib::avcodec_free_context(&ctx);
    }
    AVCodecContext* release()
    {
        AVCodecContext* c = ctx;
        ctx = nullptr;
        return c;
    }
};

// Frees the option dictionary however open_stream_codec returns.
struct TDictGuard {
    AVDictionary* d = nullptr;
    ~TDictGuard() { avlib::av_dict_free(&d); }
};

enum class TKind { Video, Audio, Subtitle };

// Steps 2 to 7 shared by the three openers. nullptr: the opener returns false.
AVCodecContext* open_stream_codec(TAVPlayerEngine* p, AVStream* st, TKind kind)
{
    const AVCodec* codec = nullptr;
    if (kind == TKind::Video) {
        // The video decoder is chosen in this order: the one forced on the format context, then
        // the one chosen before if it decodes this codec id, then the default decoder. The choice
        // is kept in FVideoDecoder.
        if (p->FIc->video_codec)
            codec = p->FIc->video_codec;
        else if (p->FVideoDecoder && p->FVideoDecoder->id == st->codecpar->codec_id)
            codec = p->FVideoDecoder;
        else
            codec = avlib::avcodec_find_decoder(st->codecpar->codec_id);
        p->FVideoDecoder = codec;
    }
    TCodecCtxGuard g;
    g.ctx = avlib::avcodec_alloc_context3(kind == TKind::Video ? codec : nullptr);
    if (!g.ctx) throw EAVError("Fail to alloc memory");
    if (avlib::avcodec_parameters_to_context(g.ctx, st->codecpar) < 0) return nullptr;
    // pkt_timebase is what decode_frame rescales audio timestamps from.
    g.ctx->pkt_timebase = st->time_base;
    if (kind != TKind::Video) {
        // For audio and subtitles the decoder is looked up only after the stream parameters are
        // copied in.
        codec = avlib::avcodec_find_decoder(g.ctx->codec_id);
        if (codec) g.ctx->codec_id = codec->id;
    }
    if (!codec) {
        avlib::av_log(nullptr, AV_LOG_WARNING, "No decoder could be found for codec %s\n",
                      avlib::avcodec_get_name(g.ctx->codec_id));
        return nullptr;
    }
    g.ctx->thread_count = p->FThreadCount;

    if (kind == TKind::Video) setup_hw_decoding(p, g.ctx);

    TDictGuard opts;
    if (avlib::filter_codec_opts(p->codec_opts(), codec->id, p->FIc, st, codec, &opts.d, nullptr) < 0)
        return nullptr;
    // Without a threads option the codec is asked to choose its own thread count.
    if (!avlib::av_dict_get(opts.d, "threads", nullptr, 0)) avlib::av_dict_set(&opts.d, "threads", "auto", 0);
    g.ctx->lowres = 0;
    if (avlib::avcodec_open2(g.ctx, codec, &opts.d) < 0) return nullptr;
    // An entry still left after avcodec_open2 was not used by the codec. The audio opener then
    // fails quietly; the other kinds throw naming the option.
    if (const AVDictionaryEntry* t = avlib::av_dict_get(opts.d, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
        if (kind == TKind::Audio) return nullptr;
        throw EAVError(QStringLiteral("Option %1 not found!").arg(QString::fromUtf8(t->key)));
    }
    return g.release();
}

AVStream* selected_stream(TAVPlayerEngine* p, const std::vector<int>& list, int position)
{
    // A negative number, no open input or a number past the stream count gives nullptr.
    const int n = selected_stream_number(list, position);
    if (n < 0 || !p->FIc || n >= static_cast<int>(p->FIc->nb_streams)) return nullptr;
    return p->FIc->streams[n];
}

} // namespace

bool open_video_decoder_hw(TAVPlayerEngine* player)
{
    AVStream* st = selected_stream(player, player->FVideoIdxList, player->FVideoStreamIndex.load());
    if (!st) return false;
    player->FVideoStream.store(st);
    TCodecCtxGuard g;
    // If TDecoder's constructor throws, the guard still frees the context; it is released only
    // once the decoder holds it.
    g.ctx = open_stream_codec(player, st, TKind::Video);
    if (!g.ctx) return false;
    // AVDISCARD_DEFAULT makes the demuxer deliver this stream's packets.
    st->discard = AVDISCARD_DEFAULT;
    player->viddec = std::make_unique<TDecoder>(player, g.ctx, player->FVideoQ.get(), &player->continue_read_thread);
    player->FVideoCodecCtx = g.release();
    player->viddec->start(std::make_unique<TAVVideoThread>(player));
    // Requests that attachments be queued.
    player->queue_attachments_req.store(true);
    return true;
}

bool open_audio_decoder(TAVPlayerEngine* player)
{
    AVStream* st = selected_stream(player, player->FAudioIdxList, player->FAudioStreamIndex.load());
    if (!st) return false;
    player->FAudioStream.store(st);
    TCodecCtxGuard g;
    g.ctx = open_stream_codec(player, st, TKind::Audio);
    if (!g.ctx) return false;

    // The filter source starts with the codec's own parameters, which the audio thread later
    // compares against each decoded frame.
    TAudioParams& src = player->audio_filter_src;
    src.freq = g.ctx->sample_rate;
    if (avlib::av_channel_layout_copy(&src.ch_layout, &g.ctx->ch_layout) < 0) return false;
    src.fmt = g.ctx->sample_fmt;
    player->FAudioCodecCtx = g.ctx; // audio_open reads the decoder's rate and channels
    bool ok = false;
    try {
        // The output is opened with the channel layout that the filter graph's sink produces.
        configure_audio_filters(player, false);
        AVChannelLayout layout{};
        if (avlib::av_buffersink_get_ch_layout(player->out_audio_filter, &layout) >= 0) {
            try {
                audio_open(player, &layout);
                ok = true;
            } catch (const EAVError& e) {
                avlib::av_log(nullptr, AV_LOG_ERROR, "%s\n", e.what());
            }
            avlib::av_channel_layout_uninit(&layout);
        }
    } catch (...) {
        player->FAudioCodecCtx = nullptr;
        free_audio_graph(player);
        throw;
    }
    if (!ok) {
        player->FAudioCodecCtx = nullptr;
        free_audio_graph(player);
        return false;
    }
    // After opening, audio_src takes the output's target parameters.
    avlib::av_channel_layout_uninit(&player->audio_src.ch_layout);
    player->audio_src.freq = player->audio_tgt.freq;
    player->audio_src.fmt = player->audio_tgt.fmt;
    player->audio_src.frame_size = player->audio_tgt.frame_size;
    player->audio_src.bytes_per_sec = player->audio_tgt.bytes_per_sec;
    avlib::av_channel_layout_copy(&player->audio_src.ch_layout, &player->audio_tgt.ch_layout);
    try {
        player->auddec = std::make_unique<TDecoder>(player, g.ctx, player->FAudioQ.get(),
                                                    &player->continue_read_thread);
    } catch (...) {
        player->FAudioCodecCtx = nullptr;
        close_audio_output(player);
        free_audio_graph(player);
        throw;
    }
    g.release();
    // For formats without timestamps, the first predicted audio pts is the stream's start time.
    if (player->FIc->iformat->flags & AVFMT_NOTIMESTAMPS) {
        player->auddec->start_pts = st->start_time;
        player->auddec->start_pts_tb = st->time_base;
    }
    player->auddec->start(std::make_unique<TAVAudioThread>(player));
    return true;
}

bool open_subtitle_decoder(TAVPlayerEngine* player)
{
    AVStream* st = selected_stream(player, player->FSubtitleIdxList, player->FSubtitleStreamIndex.load());
    if (!st) return false;
    player->FSubtitleStream.store(st);
    TCodecCtxGuard g;
    g.ctx = open_stream_codec(player, st, TKind::Subtitle);
    if (!g.ctx) return false;
    st->discard = AVDISCARD_DEFAULT;
    player->subdec = std::make_unique<TDecoder>(player, g.ctx, player->FSubtitleQ.get(),
                                                &player->continue_read_thread);
    player->FSubtitleCodecCtx = g.release();
    // The raw pointer is kept before ownership moves to the decoder, so it stays valid only while
    // subdec holds the thread.
    auto thread = std::make_unique<TAVSubtitleThread>(player);
    player->FSubtitleThread = thread.get();
    player->subdec->start(std::move(thread));
    return true;
}

// ---------------------------------------------------------------------------------------
// End of playback
// ---------------------------------------------------------------------------------------

namespace {
// True when the end marker belongs to the queue's current serial, the codec has finished that
// serial or no packets remain, and no frame is left in the frame queue.
bool DrainedAfterMarker(TDecoder* d, TFrameQueue* fq)
{
    if (!d || !fq || !d->queue) return false;
    const int serial = d->queue->Serial();
    if (d->eof_marker_serial.load() != serial) return false;
    if (d->finished.load() != serial && d->queue->NbPackets() != 0) return false;
    return fq->nb_remaining() == 0;
}
} // namespace

void end_step_without_sound(TAVPlayerEngine* player)
{
    // Acts only while stepping (odd FStep) and not paused.
    if (!(player->FStep.load() & 1) || player->FPaused.load()) return;
    // try_to_lock keeps the caller from blocking while a stream switch holds the mutex.
    std::unique_lock<std::mutex> lk(player->FDecoderMutex, std::try_to_lock);
    if (!lk.owns_lock()) return; // a stream switch is replacing a decoder
    // The sound of this place has all been played (or there is none after it): the step
    // waits for the picture only.
    TDecoder* ad = player->auddec.get();
    // FAudioDrySerial matching the queue serial means the output ran dry on this serial, so all
    // its sound has been played.
    if (DrainedAfterMarker(ad, player->sampq.get()) && player->FAudioDrySerial.load() == ad->queue->Serial())
        update_step(player, false);
}

void check_playback_end(TAVPlayerEngine* player)
{
    std::unique_lock<std::mutex> lk(player->FDecoderMutex, std::try_to_lock);
    if (!lk.owns_lock()) return; // a stream switch is replacing a decoder
    TDecoder* vd = player->viddec.get();
    TDecoder* ad = player->auddec.get();
    if (!vd && !ad) return;
    // The end comes when every playing stream has played out: the pictures are shown and
    // the sound has left the output.
    if (vd && !DrainedAfterMarker(vd, player->pictq.get())) return;
    if (ad && (!DrainedAfterMarker(ad, player->sampq.get()) ||
               player->FAudioDrySerial.load() != ad->queue->Serial()))
        return;
    bool fresh = false;
    // end_reported_serial makes each marker serial be reported once. Example: last reported 2 and
    // marker 3 after a seek gives a report; the next call finds 3 and reports nothing.
    for (TDecoder* d : {vd, ad}) {
        if (!d) continue;
        const int serial = d->eof_marker_serial.load();
        if (d->end_reported_serial.exchange(serial) != serial) fresh = true;
    }
    if (fresh) player->Owner->MarkPlaybackFinished();
}
