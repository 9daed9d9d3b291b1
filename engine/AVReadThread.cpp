#include "AVReadThread.h"

#include "AVAudio.h"
#include "AVClock.h"
#include "AVDecoder.h"
#include "AVOpen.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

namespace {
constexpr int kMaxQueueSize = 0xF00000;
constexpr int kMinFrames = 5;

std::mutex& InterruptLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool HasAttachedPic(const AVStream* st) { return st && (st->disposition & AV_DISPOSITION_ATTACHED_PIC); }

bool StreamHasEnoughPackets(const AVStream* st, const TAVPacketQueue* q, bool is_video)
{
    return !st || !q || q->AbortRequest() || q->NbPackets() > kMinFrames || (is_video && HasAttachedPic(st));
}

void QueueNullPackets(TAVPlayerEngine* p, AVPacket* pkt)
{
    if (AVStream* st = p->FVideoStream.load(); st && p->FVideoQ) p->FVideoQ->put_nullpacket(pkt, st->index);
    if (AVStream* st = p->FAudioStream.load(); st && p->FAudioQ) p->FAudioQ->put_nullpacket(pkt, st->index);
    if (AVStream* st = p->FSubtitleStream.load(); st && p->FSubtitleQ) p->FSubtitleQ->put_nullpacket(pkt, st->index);
}

// The stream switches the player asked for, video first, then audio, then subtitles.
bool ServeStreamSwitches(TAVPlayerEngine* p)
{
    bool switched = false;
    if (p->FVideoStreamChanged.load()) {
        switched = true;
        std::lock_guard<std::mutex> lk(p->FDecoderMutex);
        const int pos = p->FVideoStreamIndex.load();
        p->FVideoQ->Abort();
        close_video_component(p);
        p->FVideoQ->Flush(); // the same queue object serves the new decoder
        p->FVideoStreamIndex.store(pos);
        bool ok = false;
        try {
            ok = open_video_decoder_hw(p);
        } catch (const std::exception& e) {
            avlib::av_log(nullptr, AV_LOG_ERROR, "%s\n", e.what());
        }
        p->FVideoStreamChanged.store(false);
        if (ok) {
            p->SetPosition(p->FSavedPosition);
            p->viddec->StartThread();
        } else {
            drop_video_stream(p);
        }
        collect_metadata(p);
    }
    if (p->FAudioStreamChanged.load()) {
        switched = true;
        std::lock_guard<std::mutex> lk(p->FDecoderMutex);
        const int pos = p->FAudioStreamIndex.load();
        p->FAudioQ->Abort();
        close_audio_component(p);
        p->FAudioQ->Flush();
        p->FAudioBufSize = 0; // the rest of the old stream's buffer is not played
        p->audio_buf_index = 0;
        p->FAudioStreamIndex.store(pos);
        bool ok = false;
        try {
            ok = open_audio_decoder(p);
        } catch (const std::exception& e) {
            avlib::av_log(nullptr, AV_LOG_ERROR, "%s\n", e.what());
        }
        if (ok) {
            p->auddec->StartThread();
        } else {
            drop_audio_stream(p);
        }
        p->FAudioStreamChanged.store(false);
        collect_metadata(p);
    }
    if (p->FSubtitleStreamChanged.load()) {
        switched = true;
        std::lock_guard<std::mutex> lk(p->FDecoderMutex);
        const int pos = p->FSubtitleStreamIndex.load();
        p->FSubtitleQ->Abort();
        close_subtitle_component(p);
        p->FSubtitleQ->Flush();
        p->FSubtitleStreamIndex.store(pos);
        bool ok = false;
        try {
            ok = open_subtitle_decoder(p);
        } catch (const std::exception& e) {
            avlib::av_log(nullptr, AV_LOG_ERROR, "%s\n", e.what());
        }
        p->FSubtitleStreamChanged.store(false);
        if (ok)
            p->subdec->StartThread();
        else
            drop_subtitle_stream(p);
        collect_metadata(p);
    }
    return switched;
}

} // namespace

void stream_seek(TAVPlayerEngine* player, int64_t pos, int64_t rel)
{
    if (player->FSeekReq.load()) return; // one request at a time
    player->FSeekPos.store(pos);
    player->FSeekRel.store(rel);
    player->FSeekReq.store(true);
    if (player->continue_read_thread) player->continue_read_thread->notify_one();
}

int interrupt_callback(void* ctx) noexcept
{
    auto* p = static_cast<TAVPlayerEngine*>(ctx);
    if (!p) return 0;
    std::lock_guard<std::mutex> lk(InterruptLock());
    if (p->FAbortRequest.load()) return 1;
    const int64_t started = p->FReadTime.load();
    if (started != 0 && avlib::av_gettime_relative() - started > static_cast<int64_t>(p->FTimeout.load()) * 1000000) {
        p->FTimeouted.store(true);
        return 1;
    }
    return 0;
}

bool is_realtime(AVFormatContext* s)
{
    if (!s || !s->iformat) return false;
    const char* name = s->iformat->name;
    if (!std::strcmp(name, "rtp") || !std::strcmp(name, "rtsp") || !std::strcmp(name, "sdp")) return true;
    if (s->pb && s->url && (!std::strncmp(s->url, "rtp:", 4) || !std::strncmp(s->url, "udp:", 4))) return true;
    return false;
}

void queue_eof_markers(TAVPlayerEngine* player, TAVReadThread* thread)
{
    const bool video = player->FVideoStream.load() && player->FVideoQ;
    const bool audio = player->FAudioStream.load() && player->FAudioQ;
    if (!video && !audio) return;
    AVPacket* marker = alloc_eof_marker_packet();
    if (!marker) return;
    if (video && audio) {
        if (thread->FLastPktType.load() == 2)
            player->FVideoQ->Put(marker);
        else
            player->FAudioQ->Put(marker);
        thread->FLastPktType.store(0);
    } else if (video) {
        player->FVideoQ->Put(marker);
    } else {
        player->FAudioQ->Put(marker);
    }
    avlib::av_packet_free(&marker);
}

void TAVReadThread::Execute()
{
    TAVPlayerEngine* p = FPlayer;
    std::mutex wait_mutex;
    auto wait10 = [&] {
        std::unique_lock<std::mutex> lk(wait_mutex);
        if (p->continue_read_thread) p->continue_read_thread->wait_for(lk, std::chrono::milliseconds(10));
    };
    AVPacket* pkt = avlib::av_packet_alloc();
    bool eof = false;
    bool nullsQueued = false;
    AVFormatContext* ic = p->FIc;

    if (pkt) {
        if (p->viddec) p->viddec->StartThread();
        if (p->auddec) p->auddec->StartThread();
        if (p->subdec) p->subdec->StartThread();
        if (infinite_buffer < 0 && p->FIsRealTime) infinite_buffer = 1;

        while (!p->FAbortRequest.load()) {
            // Pause and resume of the input.
            const bool paused = p->FPaused.load();
            if (paused != p->FLastPaused) {
                p->FLastPaused = paused;
                if (paused)
                    p->FReadPauseReturn.store(avlib::av_read_pause(ic));
                else
                    avlib::av_read_play(ic);
            }
            if (paused && ic->pb &&
                (!std::strcmp(ic->iformat->name, "rtsp") || p->FMovie.startsWith(QLatin1String("mmsh:")))) {
                SleepMs(10);
                continue;
            }

            // Seek.
            if (p->FSeekReq.load()) {
                const int64_t target = p->FSeekPos.load();
                const int64_t rel = p->FSeekRel.load();
                int64_t seek_min = rel > 0 ? target - rel + 2 : INT64_MIN;
                // The upper bound is open: the target is absolute while the duration is a
                // length, and inputs that start late or have no known length must seek too.
                int64_t seek_max = rel < 0 ? target - rel - 2 : INT64_MAX;
                switch (p->FSeekPositionMode.load()) {
                case TAVSeekPositionMode::spForwardRequest: seek_min = target; break;
                case TAVSeekPositionMode::spBackwardRequest: seek_max = target; break;
                default: break;
                }
                const int flags = p->FSeekMode.load() == TAVSeekMode::smAnyFrame ? AVSEEK_FLAG_ANY : 0;
                p->FReadTime.store(avlib::av_gettime_relative());
                const int ret = avlib::avformat_seek_file(ic, -1, seek_min, target, seek_max, flags);
                p->FReadTime.store(0);
                if (ret < 0) {
                    avlib::av_log(nullptr, AV_LOG_WARNING, "%s: error while seeking\n", ic->url);
                } else {
                    if (p->FAudioStream.load()) p->FAudioQ->Flush();
                    if (p->FSubtitleStream.load()) p->FSubtitleQ->Flush();
                    if (p->FVideoStream.load()) p->FVideoQ->Flush();
                    set_clock(p->extclk, target / 1000000.0, 0);
                }
                p->FSeekReq.store(false);
                p->queue_attachments_req.store(true);
                eof = false;
                nullsQueued = false;
                if (p->FPaused.load()) p->StepForward();
            }

            // Attached picture (a cover in an audio file).
            if (p->queue_attachments_req.load()) {
                AVStream* vst = p->FVideoStream.load();
                if (HasAttachedPic(vst)) {
                    if (avlib::av_packet_ref(pkt, &vst->attached_pic) < 0)
                        throw EAVError("Failed to copy attached picture");
                    p->FVideoQ->Put(pkt);
                    p->FVideoQ->put_nullpacket(pkt, vst->index);
                }
                p->queue_attachments_req.store(false);
            }

            // Stream switches come before the throttle: while an audio switch is pending the
            // output plays silence and takes no frames, so the queues would stay full and a
            // switch behind the throttle would wait for ever.
            if (ServeStreamSwitches(p)) nullsQueued = false;

            // Throttle.
            const int bytes = (p->FAudioQ ? p->FAudioQ->Size() : 0) + (p->FVideoQ ? p->FVideoQ->Size() : 0) +
                              (p->FSubtitleQ ? p->FSubtitleQ->Size() : 0);
            if ((infinite_buffer < 1 && bytes > kMaxQueueSize) ||
                (StreamHasEnoughPackets(p->FAudioStream.load(), p->FAudioQ.get(), false) &&
                 StreamHasEnoughPackets(p->FVideoStream.load(), p->FVideoQ.get(), true) &&
                 StreamHasEnoughPackets(p->FSubtitleStream.load(), p->FSubtitleQ.get(), false))) {
                wait10();
                continue;
            }

            // Read.
            p->FReadTime.store(avlib::av_gettime_relative());
            int ret = avlib::av_read_frame(ic, pkt);
            p->FReadTime.store(0);
            if (ret < 0) {
                if (!eof && (p->FTimeouted.load() || ret == AVERROR_EOF || (ic->pb && avlib::avio_feof(ic->pb)))) {
                    eof = true;
                    queue_eof_markers(p, this);
                }
                if (ic->pb && ic->pb->error) {
                    // Reading stops like at the end; the reason is kept for the caller.
                    if (ic->pb->error != AVERROR_EOF && !p->FAbortRequest.load())
                        p->SetReadError(QString::fromStdString(av_error_text(ic->pb->error)));
                    break;
                }
                if (eof) {
                    // Drain the decoders once (not on every pass, which would only grow
                    // the queues of decoders that are not consuming, e.g. while paused).
                    if (!nullsQueued) {
                        QueueNullPackets(p, pkt);
                        nullsQueued = true;
                    }
                    SleepMs(10);
                    if (p->FAbortRequest.load()) break;
                    continue;
                }
                wait10();
                continue;
            }
            eof = false;
            nullsQueued = false;

            // Play range.
            const int64_t start = p->FStartTime.load() != AV_NOPTS_VALUE ? p->FStartTime.load() : 0;
            AVStream* st = ic->streams[pkt->stream_index];
            const int64_t ts = pkt->pts == AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
            const int64_t stream_start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            bool in_range = true;
            if (p->FEndTime.load() != AV_NOPTS_VALUE && ts != AV_NOPTS_VALUE) {
                const double pkt_seconds = (ts - stream_start) * av_q2d(st->time_base) - start / 1000000.0;
                in_range = pkt_seconds <= p->FDuration.load();
            }
            if (in_range != last_pkt_in_range && !in_range) queue_eof_markers(p, this);
            last_pkt_in_range = in_range;

            // Distribute.
            AVStream* ast = p->FAudioStream.load();
            AVStream* vst = p->FVideoStream.load();
            AVStream* sst = p->FSubtitleStream.load();
            if (ast && pkt->stream_index == ast->index && in_range && !p->FDisableAudio.load()) {
                p->FAudioQ->Put(pkt);
                FLastPktType.store(1);
            } else if (vst && pkt->stream_index == vst->index && in_range && !HasAttachedPic(vst) &&
                       !p->FDisableVideo.load()) {
                p->FVideoQ->Put(pkt);
                FLastPktType.store(2);
            } else if (sst && pkt->stream_index == sst->index && in_range && !p->FDisableSubtitle.load()) {
                p->FSubtitleQ->Put(pkt);
            } else {
                avlib::av_packet_unref(pkt);
            }
        }
        avlib::av_packet_free(&pkt);
    }
    while (!p->FAbortRequest.load()) SleepMs(100);
}
