#include "AVReadThread.h"

#include "AVAudio.h"
#include "AVClock.h"
#include "AVDecoder.h"
#include "AVInputWatch.h"
#include "AVOpen.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

namespace {
constexpr int kMaxQueueSize = 0xF00000;
constexpr int kMinFrames = 5;
// A seek that landed after its target (an input searched by time stamps rather than by
// an index of key frames) is made again this much earlier, doubling each time.
constexpr int64_t kFirstBackoffUs = 1000000;
constexpr int kMaxSeekRetries = 6;
// Video packets before the first key frame after a seek are dropped, but not for ever:
// an input that marks no key frames is played as it comes after this many.
constexpr int kMaxPacketsBeforeKey = 1000;
// A read that fails again at the same place of the input (e.g. a server that answers each
// request with an error status) is tried again this many times, waiting 0.5 s, then 1 s,
// 2 s before each (at most a quarter of Timeout each); then reading stops with an error.
constexpr int kReadRetries = 3;
constexpr int kFirstRetryWaitMs = 500;

std::mutex& InterruptLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

bool HasAttachedPic(const AVStream* st) { return st && (st->disposition & AV_DISPOSITION_ATTACHED_PIC); }

bool StreamHasEnoughPackets(const AVStream* st, const TAVPacketQueue* q, bool is_video)
{
    return !st || !q || q->AbortRequest() || q->NbPackets() > kMinFrames || (is_video && HasAttachedPic(st));
}

int64_t PacketTime(const AVPacket* pkt) { return pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts; }

// What one run of the read loop keeps between passes.
struct TReadState {
    bool eof = false;
    bool nullsQueued = false;
    // After a seek: the first video packet must be a key frame at or before the target.
    bool awaitVideoKey = false;
    int64_t seekTarget = 0;  // µs
    int64_t seekBackoff = 0; // µs
    int64_t lastFrom = 0; // µs: where the last search for this seek aimed
    int retries = 0;
    int packetsBeforeKey = 0;
    int seekFlags = 0;
    // After an audio track switch the input is read again from the current position for
    // the new track; video and subtitle packets already queued are skipped.
    int64_t lastVideoTime = AV_NOPTS_VALUE, lastSubtitleTime = AV_NOPTS_VALUE;
    bool skipVideo = false, skipSubtitle = false;
    int64_t skipVideoUntil = 0, skipSubtitleUntil = 0;
    // Reads that failed in a row at one place of the input, and that place; the failed
    // request for that place that the seek watch saw, with its HTTP status.
    int readFailures = 0;
    int64_t failedAt = -1;
    int requestFailure = 0, requestStatus = 0;
};

// Runs one blocking call of the input under the time-out: the interrupt callback ends it
// once it has waited longer than Timeout (and sets FTimeouted).
template <typename Call>
auto UnderTimeout(TAVPlayerEngine* p, Call call)
{
    p->FReadTime.store(avlib::av_gettime_relative());
    const auto result = call();
    p->FReadTime.store(0);
    return result;
}

// Seeks the input; the result of FFmpeg's seek (negative: it failed) in `result` when asked.
bool SeekInput(TAVPlayerEngine* p, int64_t min, int64_t target, int64_t max, int flags, int* result = nullptr)
{
    AVFormatContext* ic = p->FIc;
    const int ret = UnderTimeout(p, [&] { return avlib::avformat_seek_file(ic, -1, min, target, max, flags); });
    if (ret < 0) avlib::av_log(nullptr, AV_LOG_WARNING, "%s: error while seeking\n", ic->url);
    if (result) *result = ret;
    return ret >= 0;
}

// An error status of an HTTP server (4xx, 5xx).
bool IsHttpError(int err)
{
    for (int e : {AVERROR_HTTP_BAD_REQUEST, AVERROR_HTTP_UNAUTHORIZED, AVERROR_HTTP_FORBIDDEN, AVERROR_HTTP_NOT_FOUND,
                  AVERROR_HTTP_OTHER_4XX, AVERROR_HTTP_SERVER_ERROR})
        if (err == e) return true;
    return false;
}

// Errors of a connection (not of the data): the server or the network failed it.
bool IsConnectionError(int err)
{
    if (IsHttpError(err)) return true;
    for (int e : {EIO, ECONNRESET, ECONNABORTED, ECONNREFUSED, EPIPE, ETIMEDOUT, ENOTCONN, ENETDOWN, ENETUNREACH,
                  ENETRESET, EHOSTUNREACH})
        if (err == AVERROR(e)) return true;
    return false;
}

// The status an HTTP error code of FFmpeg stands for, when the reply's own is not known.
int StatusOfHttpError(int err)
{
    switch (err) {
    case AVERROR_HTTP_BAD_REQUEST: return 400;
    case AVERROR_HTTP_UNAUTHORIZED: return 401;
    case AVERROR_HTTP_FORBIDDEN: return 403;
    case AVERROR_HTTP_NOT_FOUND: return 404;
    default: return 0;
    }
}

// Tells the player that a request of the input failed with `err`: the server refused it
// (an error status: `status`, the reply's own when it was told, else 0), answered it from
// another place than asked (FFmpeg's http fails such a reply with EPERM), or the
// connection or the file failed. `what` says which request.
void RaiseInputFailure(TAVPlayerEngine* p, int err, int status, const QString& what)
{
    if (p->FNetworkInput && IsHttpError(err)) {
        if (status < 400 || status > 599) status = StatusOfHttpError(err);
        p->FRefusedStatus.store(status);
        const QString code = status ? QString::number(status)
                                    : QLatin1String(err == AVERROR_HTTP_SERVER_ERROR ? "5xx" : "4xx");
        p->RaiseConnectionError(TAVInputFault::Refused,
                                QStringLiteral("%1: the media server refused the request (HTTP %2)").arg(what, code));
    } else if (p->FNetworkInput && err == AVERROR(EPERM)) {
        p->RaiseConnectionError(TAVInputFault::Misplaced,
                                QStringLiteral("%1: the media server answered with data from another place than the one asked for")
                                    .arg(what));
    } else {
        p->RaiseConnectionError(p->FNetworkInput ? TAVInputFault::ConnectionLost : TAVInputFault::ReadFailed,
                                QStringLiteral("%1: %2").arg(what, QString::fromStdString(av_error_text(err))));
    }
}

// The input failed while it was read or sought (`result`: what the call returned): the
// transfer failed (an I/O error, a reset connection, a transfer cut short of the length
// it announced; the input's I/O layer keeps the error, and a demuxer may return it), the
// server refused a request (an error status), or a call waited longer than Timeout (a
// stall). None of these is the end of the movie: reading stops, no end markers are
// queued, and the page is told. (A connection that failed also keeps a call waiting: the
// failure is then the cause.)
bool StopForInputFault(TAVPlayerEngine* p, int result = 0)
{
    if (p->FAbortRequest.load()) return false; // a close, not a fault
    if (p->FRedirectRefused.load()) {
        p->RaiseConnectionError(TAVInputFault::Redirected, redirect_refused_text(p));
        return true;
    }
    const int ioError = p->FIc->pb ? p->FIc->pb->error : 0;
    int failed = ioError < 0 && ioError != AVERROR_EOF && ioError != AVERROR_EXIT ? ioError : 0;
    // (A demuxer that meets a failed connection may also search on past it, elsewhere
    // in the movie: the failure it returned is what counts.)
    if (failed == 0 && p->FNetworkInput && IsConnectionError(result)) failed = result;
    if (failed != 0) {
        RaiseInputFailure(p, failed, IsHttpError(failed) ? avlib_take_http_status() : 0,
                          QStringLiteral("Reading the movie"));
        return true;
    }
    if (p->FTimeouted.load()) {
        p->RaiseConnectionError(TAVInputFault::Stalled,
                                QStringLiteral("The server stopped sending: no data for %1 s").arg(p->FTimeout.load()));
        return true;
    }
    return false;
}

// The wait before the input is asked again after its n-th failure in a row: 0.5 s, 1 s,
// 2 s ..., at most a quarter of Timeout.
int RetryWaitMs(const TAVPlayerEngine* p, int n)
{
    return std::min(kFirstRetryWaitMs << n, std::max(10, p->FTimeout.load() * 250));
}

// Waits ms, or less when the player closes.
void WaitUnlessClosed(TAVPlayerEngine* p, int ms)
{
    const int64_t until = avlib::av_gettime_relative() + int64_t(ms) * 1000;
    while (!p->FAbortRequest.load()) {
        const int64_t left = until - avlib::av_gettime_relative();
        if (left <= 0) break;
        const uint64_t ticket = p->continue_read_thread.Ticket();
        if (p->FAbortRequest.load()) break;
        p->continue_read_thread.WaitFor(ticket, std::chrono::microseconds(std::min<int64_t>(left, 50000)));
    }
}

// Runs a seek of the input (`seek` returns whether FFmpeg's seek succeeded) and, while a
// request it made failed (the seek watch saw it: a demuxer may search on from wherever the
// connection was and call the seek a success), runs it again after a growing wait; before
// the first wait `onRefused` runs (nothing of the place before may play on meanwhile).
// False when the player closed, or when the seek failed each time: reading stops, and the
// player was told why.
template <typename Seek, typename OnRefused>
bool SeekAskingAgain(TAVPlayerEngine* p, Seek seek, OnRefused onRefused, bool* succeeded)
{
    // Once a request of the seek failed, the input may have moved part of the way, and
    // FFmpeg's http keeps what the refusal told: an attempt after it that fails at all
    // fails for that refusal.
    int refused = 0, status = 0;
    for (int attempt = 0;; ++attempt) {
        p->FSeekFailure.store(0);
        *succeeded = seek();
        if (const int failed = p->FSeekFailure.exchange(0)) {
            refused = failed;
            status = p->FSeekFailureStatus.exchange(0);
        } else if (*succeeded) {
            refused = 0;
        }
        if (p->FAbortRequest.load()) break;
        if (refused == 0) {
            p->FRetryingInput.store(false);
            return true;
        }
        if (attempt == 0) onRefused();
        if (attempt >= kReadRetries) {
            p->FRetryingInput.store(false);
            RaiseInputFailure(p, refused, status, QStringLiteral("The seek (%1 attempts)").arg(attempt + 1));
            return false;
        }
        p->FRetryingInput.store(true);
        WaitUnlessClosed(p, RetryWaitMs(p, attempt));
    }
    p->FRetryingInput.store(false);
    return false;
}

// Waits ms, or less when a seek is asked for or the player closes.
void WaitUnlessRequested(TAVPlayerEngine* p, int ms)
{
    const int64_t until = avlib::av_gettime_relative() + int64_t(ms) * 1000;
    while (!p->FAbortRequest.load() && !p->FSeekReq.load()) {
        const int64_t left = until - avlib::av_gettime_relative();
        if (left <= 0) break;
        const uint64_t ticket = p->continue_read_thread.Ticket();
        if (p->FAbortRequest.load() || p->FSeekReq.load()) break;
        p->continue_read_thread.WaitFor(ticket, std::chrono::microseconds(std::min<int64_t>(left, 50000)));
    }
}

// A read failed without the end of the input: false when it has failed too often at this
// place (the player is told), else it is tried again, after a wait that grows each time it
// fails there. A read that failed further on in the input (a demuxer that steps over
// damage) is tried again at once, and the count starts again.
bool TryReadingAgain(TAVPlayerEngine* p, TReadState& rs, int ret)
{
    // (The next read asks the server again.)
    if (const int failed = p->FSeekFailure.exchange(0)) {
        rs.requestFailure = failed;
        rs.requestStatus = p->FSeekFailureStatus.exchange(0);
    }
    AVIOContext* pb = p->FIc->pb;
    const int64_t at = pb ? avlib::avio_seek(pb, 0, SEEK_CUR) : -1;
    if (at != rs.failedAt) {
        rs.failedAt = at;
        rs.readFailures = 0;
        WaitUnlessRequested(p, 10);
        return true;
    }
    if (rs.readFailures >= kReadRetries) {
        p->FRetryingInput.store(false);
        // A request the demuxer made for the place it reads from failed (the seek watch
        // saw it): that is the cause.
        if (rs.requestFailure != 0) {
            RaiseInputFailure(p, rs.requestFailure, rs.requestStatus,
                              QStringLiteral("Reading the movie (%1 attempts)").arg(rs.readFailures + 1));
            return false;
        }
        const QString why = QString::fromStdString(av_error_text(ret));
        p->RaiseConnectionError(p->FNetworkInput ? TAVInputFault::ConnectionLost : TAVInputFault::ReadFailed,
                                QStringLiteral("The movie could not be read on (%1 attempts): %2")
                                    .arg(rs.readFailures + 1)
                                    .arg(why));
        return false;
    }
    p->FRetryingInput.store(true);
    WaitUnlessRequested(p, RetryWaitMs(p, rs.readFailures));
    rs.readFailures++;
    return true;
}

void DropBefore(TDropBefore& drop, const TAVPacketQueue& q, int64_t target, bool followVideo)
{
    drop.until.store(target / 1000000.0);
    drop.followVideo.store(followVideo);
    drop.serial.store(q.Serial());
}

// The queues start again at target (µs); the decoders show and play nothing before it.
void FlushForSeek(TAVPlayerEngine* p, int64_t target)
{
    AVStream* vst = p->FVideoStream.load();
    if (p->FAudioStream.load()) {
        p->FAudioQ->Flush();
        DropBefore(p->FAudioDrop, *p->FAudioQ, target, false);
    }
    if (p->FSubtitleStream.load()) p->FSubtitleQ->Flush();
    if (vst) {
        p->FVideoQ->Flush();
        if (!HasAttachedPic(vst)) DropBefore(p->FVideoDrop, *p->FVideoQ, target, false);
    }
    set_clock(p->extclk, target / 1000000.0, 0);
    p->FRefreshWake.Signal();
}

void QueueNullPackets(TAVPlayerEngine* p, AVPacket* pkt, const TReadState& rs)
{
    if (AVStream* st = p->FVideoStream.load(); st && p->FVideoQ && !rs.skipVideo) p->FVideoQ->put_nullpacket(pkt, st->index);
    if (AVStream* st = p->FAudioStream.load(); st && p->FAudioQ) p->FAudioQ->put_nullpacket(pkt, st->index);
    if (AVStream* st = p->FSubtitleStream.load(); st && p->FSubtitleQ && !rs.skipSubtitle)
        p->FSubtitleQ->put_nullpacket(pkt, st->index);
}

// Reads the input again from the current position for a new audio track: the queued
// video and subtitles stay, their packets are skipped until reading is past them.
void ReadAudioAgainFromHere(TAVPlayerEngine* p, TReadState& rs)
{
    if (!p->FAudioStream.load() || p->FSeekReq.load()) return; // a pending seek does it
    if (p->FIc->pb && !(p->FIc->pb->seekable & AVIO_SEEKABLE_NORMAL)) return;
    int64_t start = p->FStartTime.load();
    if (start == AV_NOPTS_VALUE) start = p->FIc->start_time != AV_NOPTS_VALUE ? p->FIc->start_time : 0;
    const int64_t target = start + static_cast<int64_t>(p->Position() * 1000000.0);
    bool sought = false;
    if (!SeekAskingAgain(p, [&] { return SeekInput(p, INT64_MIN, target, target, 0); },
                         [&] { FlushForSeek(p, target); }, &sought) ||
        !sought)
        return;
    p->FAudioQ->Flush();
    DropBefore(p->FAudioDrop, *p->FAudioQ, target, p->FVideoStream.load() != nullptr);
    rs.skipVideo = p->FVideoStream.load() && rs.lastVideoTime != AV_NOPTS_VALUE;
    rs.skipVideoUntil = rs.lastVideoTime;
    rs.skipSubtitle = p->FSubtitleStream.load() && rs.lastSubtitleTime != AV_NOPTS_VALUE;
    rs.skipSubtitleUntil = rs.lastSubtitleTime;
    rs.eof = false;
    rs.nullsQueued = false;
}

// Runs one kind's switch: the request flag is taken first, so that a request made while
// this one is served is served by the next pass (the last one wins).
template <typename Close, typename Open, typename Drop>
bool ServeSwitch(TAVPlayerEngine* p, std::atomic<bool>& changed, TAVPacketQueue& q, Close close, Open open,
                 Drop drop)
{
    if (!changed.load()) return false;
    std::lock_guard<std::mutex> lk(p->FDecoderMutex);
    changed.store(false);
    q.Abort();
    close();
    q.Flush(); // the same queue object serves the new decoder
    bool ok = false;
    try {
        ok = open();
    } catch (const std::exception& e) {
        avlib::av_log(nullptr, AV_LOG_ERROR, "%s\n", e.what());
    }
    if (!ok) drop();
    collect_metadata(p);
    return ok;
}

// The stream switches the player asked for, video first, then audio, then subtitles.
bool ServeStreamSwitches(TAVPlayerEngine* p, TReadState& rs)
{
    bool switched = false;
    if (p->FVideoStreamChanged.load()) {
        switched = true;
        if (ServeSwitch(p, p->FVideoStreamChanged, *p->FVideoQ, [p] { close_video_component(p, false); },
                        [p] { return open_video_decoder_hw(p); }, [p] { drop_video_stream(p); })) {
            p->SetPosition(p->FSavedPosition);
            p->viddec->StartThread();
        }
    }
    if (p->FAudioStreamChanged.load()) {
        switched = true;
        p->FAudioSwitching.store(true); // the output plays silence until the new track is in place
        const bool ok = ServeSwitch(p, p->FAudioStreamChanged, *p->FAudioQ,
                                    [p] {
                                        close_audio_component(p, false);
                                        p->FAudioBufSize = 0; // the rest of the old track is not played
                                        p->audio_buf_index = 0;
                                    },
                                    [p] { return open_audio_decoder(p); }, [p] { drop_audio_stream(p); });
        if (ok) {
            ReadAudioAgainFromHere(p, rs);
            p->auddec->StartThread();
        }
        p->FAudioSwitching.store(false);
    }
    if (p->FSubtitleStreamChanged.load()) {
        switched = true;
        if (ServeSwitch(p, p->FSubtitleStreamChanged, *p->FSubtitleQ, [p] { close_subtitle_component(p, false); },
                        [p] { return open_subtitle_decoder(p); }, [p] { drop_subtitle_stream(p); }))
            p->subdec->StartThread();
        rs.skipSubtitle = false;
    }
    if (switched) p->FRefreshWake.Signal();
    return switched;
}

// Serves a seek request: the key frame at or before the target (unless a forward
// request asks for the one after it), then the decoders run forward to the target.
void ServeSeek(TAVPlayerEngine* p, TReadState& rs)
{
    const int64_t target = p->FSeekPos.load();
    const int gen = p->FSeekReqGen.load();
    int64_t seek_min = INT64_MIN, seek_max = target;
    const TAVSeekPositionMode mode = p->FSeekPositionMode.load();
    if (mode == TAVSeekPositionMode::spForwardRequest) {
        seek_min = target;
        seek_max = INT64_MAX;
    }
    const int flags = p->FSeekMode.load() == TAVSeekMode::smAnyFrame ? AVSEEK_FLAG_ANY : 0;
    int result = 0;
    bool sought = false;
    // While the server refuses the request for the new place, nothing of the place before
    // plays on: the queues start at the target, and the position stays there.
    if (!SeekAskingAgain(p, [&] { return SeekInput(p, seek_min, target, seek_max, flags, &result); },
                         [&] { FlushForSeek(p, target); }, &sought)) {
        p->FSeekReq.store(false);
        p->FSeekServedGen.store(gen);
        return; // reading stops (the player was told), or the player closes
    }
    if (sought) {
        FlushForSeek(p, target);
        // The place last known is now the target (what Position falls back to while the
        // clock has no value, also for the next request).
        p->FLastClock.store(target / 1000000.0);
        AVStream* vst = p->FVideoStream.load();
        rs.awaitVideoKey = vst && !HasAttachedPic(vst) && flags == 0 && mode != TAVSeekPositionMode::spForwardRequest;
        rs.seekTarget = target;
        rs.seekBackoff = kFirstBackoffUs;
        rs.lastFrom = target;
        rs.retries = 0;
        rs.packetsBeforeKey = 0;
        rs.seekFlags = flags;
        rs.skipVideo = rs.skipSubtitle = false;
    } else {
        // The input stays where it was: the position is the clock's again. A seek that the
        // server refused (an error status) or that lost the connection is the input's
        // fault: reading stops and the player is told.
        int expected = gen;
        p->FSeekAwaitGen.compare_exchange_strong(expected, 0);
        if (p->FNetworkInput && IsConnectionError(result) && !p->FAbortRequest.load())
            RaiseInputFailure(p, result, IsHttpError(result) ? avlib_take_http_status() : 0,
                              QStringLiteral("The seek"));
    }
    p->FSeekReq.store(false);
    p->queue_attachments_req.store(true);
    rs.eof = false;
    rs.nullsQueued = false;
    p->StepToSeekTarget();
    p->FSeekServedGen.store(gen);
}

// The search for a seek landed between two key frames (a key frame after the target
// came first, or none before the end): search again from further back, until reading
// starts before the beginning of the input. False when that is not possible.
bool SeekFurtherBack(TAVPlayerEngine* p, TReadState& rs)
{
    const int64_t inputStart = p->FIc->start_time != AV_NOPTS_VALUE ? p->FIc->start_time : 0;
    if (rs.lastFrom <= inputStart || rs.retries >= kMaxSeekRetries) return false;
    rs.retries++;
    const int64_t from = rs.seekTarget - rs.seekBackoff;
    rs.lastFrom = from;
    rs.seekBackoff *= 2;
    bool sought = false;
    if (!SeekAskingAgain(p, [&] { return SeekInput(p, INT64_MIN, from, from, rs.seekFlags); },
                         [&] { FlushForSeek(p, rs.seekTarget); }, &sought)) {
        rs.awaitVideoKey = false;
        return true; // reading stops (the player was told), or the player closes
    }
    if (!sought) return false;
    FlushForSeek(p, rs.seekTarget);
    rs.packetsBeforeKey = 0;
    rs.eof = false;
    rs.nullsQueued = false;
    return true;
}

// A video packet while the seek waits for its key frame: true when it is dropped (or the
// input was sought again from further back).
bool HoldForKeyFrame(TAVPlayerEngine* p, TReadState& rs, AVPacket* pkt, const AVStream* st)
{
    if (!(pkt->flags & AV_PKT_FLAG_KEY)) {
        if (++rs.packetsBeforeKey <= kMaxPacketsBeforeKey) return true;
        rs.awaitVideoKey = false; // no key frames marked: play as it comes
        return false;
    }
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    const int64_t us = ts == AV_NOPTS_VALUE ? INT64_MIN : avlib::av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q);
    if (us > rs.seekTarget + 1000 && SeekFurtherBack(p, rs)) return true;
    rs.awaitVideoKey = false;
    return false;
}

} // namespace

bool stream_seek(TAVPlayerEngine* player, int64_t pos, int64_t rel, int gen)
{
    if (player->FSeekReq.load()) return false; // one request at a time
    player->FSeekPos.store(pos);
    player->FSeekRel.store(rel);
    player->FSeekReqGen.store(gen);
    player->FSeekReq.store(true);
    player->continue_read_thread.Signal();
    return true;
}

int interrupt_callback(void* ctx) noexcept
{
    auto* p = static_cast<TAVPlayerEngine*>(ctx);
    if (!p) return 0;
    std::lock_guard<std::mutex> lk(InterruptLock());
    if (p->FAbortRequest.load() || p->FRedirectRefused.load()) return 1;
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

void queue_eof_markers(TAVPlayerEngine* player, TAVReadThread* thread, bool toVideo)
{
    // Every playing stream gets its marker: the end is reported once all have played out.
    const bool video = toVideo && player->FVideoStream.load() && player->FVideoQ;
    const bool audio = player->FAudioStream.load() && player->FAudioQ;
    thread->FLastPktType.store(0);
    for (TAVPacketQueue* q : {video ? player->FVideoQ.get() : nullptr, audio ? player->FAudioQ.get() : nullptr}) {
        if (!q) continue;
        AVPacket* marker = alloc_eof_marker_packet(); // Put takes the packet's content
        if (!marker) return;
        q->Put(marker);
        avlib::av_packet_free(&marker);
    }
}

void TAVReadThread::Execute()
{
    TAVPlayerEngine* p = FPlayer;
    // Each pass takes a ticket before it looks at its work: a request or a packet taken
    // by a decoder after that wakes the wait at the end of the pass.
    uint64_t ticket = 0;
    auto waitForWork = [&] { p->continue_read_thread.Wait(ticket); };
    AVPacket* pkt = avlib::av_packet_alloc();
    TReadState rs;
    AVFormatContext* ic = p->FIc;

    if (pkt) {
        if (p->viddec) p->viddec->StartThread();
        if (p->auddec) p->auddec->StartThread();
        if (p->subdec) p->subdec->StartThread();
        if (infinite_buffer < 0 && p->FIsRealTime) infinite_buffer = 1;

        while (!p->FAbortRequest.load()) {
            ticket = p->continue_read_thread.Ticket();
            if (p->FAbortRequest.load()) break;
            // Pause and resume of the input.
            const bool paused = p->FPaused.load();
            if (paused != p->FLastPaused) {
                p->FLastPaused = paused;
                if (paused)
                    p->FReadPauseReturn.store(UnderTimeout(p, [&] { return avlib::av_read_pause(ic); }));
                else
                    UnderTimeout(p, [&] { return avlib::av_read_play(ic); });
            }
            if (paused && ic->pb &&
                (!std::strcmp(ic->iformat->name, "rtsp") || p->FMovie.startsWith(QLatin1String("mmsh:")))) {
                waitForWork(); // until resumed (or a seek or the close)
                continue;
            }

            if (p->FSeekReq.load()) ServeSeek(p, rs);
            if (p->FInputFault.load() != TAVInputFault::None) break; // the server failed the seek
            if (StopForInputFault(p)) break; // the seek (or the one before) failed the input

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
            if (ServeStreamSwitches(p, rs)) rs.nullsQueued = false;

            // Throttle.
            const int bytes = (p->FAudioQ ? p->FAudioQ->Size() : 0) + (p->FVideoQ ? p->FVideoQ->Size() : 0) +
                              (p->FSubtitleQ ? p->FSubtitleQ->Size() : 0);
            if ((infinite_buffer < 1 && bytes > kMaxQueueSize) ||
                (StreamHasEnoughPackets(p->FAudioStream.load(), p->FAudioQ.get(), false) &&
                 StreamHasEnoughPackets(p->FVideoStream.load(), p->FVideoQ.get(), true) &&
                 StreamHasEnoughPackets(p->FSubtitleStream.load(), p->FSubtitleQ.get(), false))) {
                waitForWork(); // until a decoder takes a packet, or a request
                continue;
            }

            // Read (an input that cannot seek gave its first packet at the open). A packet
            // read while the input failed may be cut short: it is dropped.
            int ret = 0;
            if (p->FFirstPacket) {
                avlib::av_packet_move_ref(pkt, p->FFirstPacket);
                avlib::av_packet_free(&p->FFirstPacket);
            } else {
                ret = UnderTimeout(p, [&] { return avlib::av_read_frame(ic, pkt); });
            }
            if (p->FAbortRequest.load()) {
                avlib::av_packet_unref(pkt);
                break;
            }
            if (StopForInputFault(p, ret)) {
                avlib::av_packet_unref(pkt);
                break;
            }
            if (ret < 0 && p->FSeekFailure.load() != 0) {
                // A request the demuxer made for the place it reads failed: not the end of
                // the movie, whatever the demuxer says; it is asked again.
                if (!TryReadingAgain(p, rs, ret)) break;
                continue;
            }
            if (ret < 0) {
                // (Asking the input whether it is at its end reads from it again.)
                const bool atEnd = ret == AVERROR_EOF || (ic->pb && UnderTimeout(p, [&] { return avlib::avio_feof(ic->pb); }));
                if (StopForInputFault(p)) break;
                if (atEnd && rs.awaitVideoKey && !rs.eof) {
                    // The end came before a key frame: the search landed in the last one's
                    // pictures.
                    if (SeekFurtherBack(p, rs)) continue;
                    rs.awaitVideoKey = false;
                }
                if (!rs.eof && atEnd) {
                    rs.eof = true;
                    queue_eof_markers(p, this, !rs.skipVideo);
                }
                if (rs.eof) {
                    // Drain the decoders once (not on every pass, which would only grow
                    // the queues of decoders that are not consuming, e.g. while paused).
                    if (!rs.nullsQueued) {
                        QueueNullPackets(p, pkt, rs);
                        rs.nullsQueued = true;
                    }
                    // Nothing more to read: reading is tried again when a decoder takes a
                    // packet or a request (a seek, the close) comes.
                    waitForWork();
                    continue;
                }
                if (!TryReadingAgain(p, rs, ret)) break;
                continue;
            }
            if (const int failed = p->FSeekFailure.exchange(0)) {
                // A request the demuxer made for the place it reads failed, yet it read on:
                // the packet comes from wherever the connection was.
                avlib::av_packet_unref(pkt);
                RaiseInputFailure(p, failed, p->FSeekFailureStatus.exchange(0), QStringLiteral("Reading the movie"));
                break;
            }
            p->FRetryingInput.store(false);
            rs.eof = false;
            rs.nullsQueued = false;
            rs.readFailures = 0;
            rs.failedAt = -1;
            rs.requestFailure = rs.requestStatus = 0;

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
            if (in_range != last_pkt_in_range && !in_range) queue_eof_markers(p, this, !rs.skipVideo);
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
                const int64_t t = PacketTime(pkt);
                if (rs.skipVideo && (t == AV_NOPTS_VALUE || t <= rs.skipVideoUntil)) {
                    avlib::av_packet_unref(pkt);
                    continue;
                }
                rs.skipVideo = false;
                if (rs.awaitVideoKey && HoldForKeyFrame(p, rs, pkt, vst)) {
                    avlib::av_packet_unref(pkt);
                    continue;
                }
                if (t != AV_NOPTS_VALUE) rs.lastVideoTime = t;
                p->FVideoQ->Put(pkt);
                FLastPktType.store(2);
            } else if (sst && pkt->stream_index == sst->index && in_range && !p->FDisableSubtitle.load()) {
                const int64_t t = PacketTime(pkt);
                if (rs.skipSubtitle && (t == AV_NOPTS_VALUE || t <= rs.skipSubtitleUntil)) {
                    avlib::av_packet_unref(pkt);
                    continue;
                }
                rs.skipSubtitle = false;
                if (t != AV_NOPTS_VALUE) rs.lastSubtitleTime = t;
                p->FSubtitleQ->Put(pkt);
            } else {
                avlib::av_packet_unref(pkt);
            }
        }
        avlib::av_packet_free(&pkt);
    }
    // Reading has stopped: the thread waits for the close.
    for (;;) {
        ticket = p->continue_read_thread.Ticket();
        if (p->FAbortRequest.load()) break;
        waitForWork();
    }
}
