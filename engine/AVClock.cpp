/*
 * Keeps the playback clocks and decides when each picture is shown and how many sound samples each
 * audio frame should become. A clock stores a time and the drift from the wall clock, so it can be
 * read at any moment; audio, video and an external clock are set by the audio callback, by
 * video_refresh and by each other through sync_clock_to_slave, and get_master_clock picks the one
 * the others follow. TAVRefreshThread::Execute loops calling video_refresh, which returns how long
 * to sleep before the next picture is due. Steps (single-frame advance) are tracked as bits in
 * FStep and end in a pause through update_step and stream_toggle_pause.
 */
#include "AVClock.h"

#include "AVAudio.h"
#include "AVDecoder.h"
#include "AVView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {
// Seconds, except the counts: the frame count of the averaging, a percentage of samples, and
// packet counts of the queues.
constexpr double kSyncThresholdMin = 0.04;
constexpr double kSyncThresholdMax = 0.1;
constexpr double kFrameDupThreshold = 0.1;
constexpr double kNoSyncThreshold = 10.0;
constexpr int kAudioDiffAvgNb = 20;
constexpr int kSampleCorrectionPercentMax = 10;
constexpr double kExternalClockSpeedMin = 0.900;
constexpr double kExternalClockSpeedMax = 1.010;
constexpr double kExternalClockSpeedStep = 0.001;
constexpr int kExternalClockMinFrames = 2;
constexpr int kExternalClockMaxFrames = 10;
// Refresh steps: a real-time input's clock speed is adapted every 10 ms; the cover of a
// movie without pictures is shown every 20 ms.
constexpr double kExternalClockRefresh = 0.010;
constexpr double kCoverRefresh = 0.020;
// Infinity means nothing is due; Execute then waits until it is signalled rather than for a time.
constexpr double kNothingDue = INFINITY;

double GetLocked(const TClock& c, double time)
{
    if (c.paused) return c.pts;
    if (!c.own_serial && (!c.queue_serial || c.queue_serial->load() != c.serial)) return NAN;
    return c.pts_drift + time - (time - c.last_updated) * (1.0 - c.speed);
}

// pts_drift is what lets GetLocked extrapolate without storing the start value separately.
void SetLocked(TClock& c, double pts, int serial, double time)
{
    c.pts = pts;
    c.last_updated = time;
    c.pts_drift = pts - time;
    c.serial = serial;
}
} // namespace

double now_seconds() { return avlib::av_gettime_relative() / 1000000.0; }

void init_clock(TClock& c, const std::atomic<int>* queue_serial)
{
    std::lock_guard<std::mutex> lk(c.lock);
    c.speed = 1.0;
    c.paused = false;
    c.queue_serial = queue_serial;
    c.own_serial = false;
    SetLocked(c, NAN, -1, now_seconds());
}

void init_clock_own(TClock& c)
{
    std::lock_guard<std::mutex> lk(c.lock);
    c.speed = 1.0;
    c.paused = false;
    c.queue_serial = nullptr;
    c.own_serial = true;
    SetLocked(c, NAN, -1, now_seconds());
}

void set_clock_at(TClock& c, double pts, int serial, double time)
{
    std::lock_guard<std::mutex> lk(c.lock);
    SetLocked(c, pts, serial, time);
}

void set_clock(TClock& c, double pts, int serial) { set_clock_at(c, pts, serial, now_seconds()); }

// The current reading is stored first so the new speed applies only from now on and the clock does
// not jump.
void set_clock_speed(TClock& c, double speed)
{
    std::lock_guard<std::mutex> lk(c.lock);
    const double t = now_seconds();
    SetLocked(c, GetLocked(c, t), c.serial, t);
    c.speed = speed;
}

double get_clock(const TClock& c) { return get_clock_at(c, now_seconds()); }

double get_clock_at(const TClock& c, double time)
{
    std::lock_guard<std::mutex> lk(c.lock);
    return GetLocked(c, time);
}

// The clock is moved only when it has no value or is more than 10 seconds away from the slave, so
// small drift is left to the speed adjustment.
void sync_clock_to_slave(TClock& c, const TClock& slave)
{
    const double clock = get_clock(c);
    const double slave_clock = get_clock(slave);
    if (!std::isnan(slave_clock) && (std::isnan(clock) || std::fabs(clock - slave_clock) > kNoSyncThreshold))
        set_clock(c, slave_clock, clock_serial(slave));
}

void set_clock_paused(TClock& c, bool paused)
{
    std::lock_guard<std::mutex> lk(c.lock);
    c.paused = paused;
}

void detach_clock(TClock& c)
{
    std::lock_guard<std::mutex> lk(c.lock);
    c.queue_serial = nullptr;
}

int clock_serial(const TClock& c)
{
    std::lock_guard<std::mutex> lk(c.lock);
    return c.serial;
}

double clock_last_updated(const TClock& c)
{
    std::lock_guard<std::mutex> lk(c.lock);
    return c.last_updated;
}

double clock_speed(const TClock& c)
{
    std::lock_guard<std::mutex> lk(c.lock);
    return c.speed;
}

double clock_pts(const TClock& c)
{
    std::lock_guard<std::mutex> lk(c.lock);
    return c.pts;
}

// A chosen master that has no stream falls back: video to audio, audio to external.
TSyncType get_master_sync_type(TAVPlayerEngine* player)
{
    switch (player->FClockType.load()) {
    case TAVClock::clVideo: return player->FVideoStream.load() ? TSyncType::Video : TSyncType::Audio;
    case TAVClock::clAudio: return player->FAudioStream.load() ? TSyncType::Audio : TSyncType::External;
    case TAVClock::clExternal: return TSyncType::External;
    }
    return TSyncType::External;
}

double get_master_clock(TAVPlayerEngine* player)
{
    switch (get_master_sync_type(player)) {
    case TSyncType::Video: return get_clock(player->vidclk);
    case TSyncType::Audio: return get_clock(player->audclk);
    case TSyncType::External: return get_clock(player->extclk);
    }
    return NAN;
}

void update_video_pts(TAVPlayerEngine* player, double pts, int serial)
{
    set_clock(player->vidclk, pts, serial);
    sync_clock_to_slave(player->extclk, player->vidclk);
}

// For real-time input the external clock slows by 0.001 (down to 0.9) when any present queue has 2
// packets or fewer, speeds up (up to 1.01) when every present queue has more than 10, and
// otherwise steps back toward 1.0: 1.003 becomes 1.002.
void check_external_clock_speed(TAVPlayerEngine* player)
{
    const bool video = player->FVideoStream.load() && player->FVideoQ;
    const bool audio = player->FAudioStream.load() && player->FAudioQ;
    const int vq = video ? player->FVideoQ->NbPackets() : 0;
    const int aq = audio ? player->FAudioQ->NbPackets() : 0;
    const double speed = clock_speed(player->extclk);
    double next = speed;
    if ((video && vq <= kExternalClockMinFrames) || (audio && aq <= kExternalClockMinFrames)) {
        next = std::max(kExternalClockSpeedMin, speed - kExternalClockSpeedStep);
    } else if ((!video || vq > kExternalClockMaxFrames) && (!audio || aq > kExternalClockMaxFrames)) {
        next = std::min(kExternalClockSpeedMax, speed + kExternalClockSpeedStep);
    } else if (speed != 1.0) {
        next = speed + kExternalClockSpeedStep * (1.0 - speed) / std::fabs(1.0 - speed);
        if (std::fabs(next - 1.0) < kExternalClockSpeedStep / 2) next = 1.0; // lands on 1.0
    }
    if (next != speed) set_clock_speed(player->extclk, next);
}

// Frames of different serials are 0 apart; a gap that is NaN, non-positive or longer than
// max_frame_duration falls back to the frame's own duration.
double vp_duration(TAVPlayerEngine* player, const TVideoFrame* vp, const TVideoFrame* nextvp)
{
    if (vp->serial != nextvp->serial) return 0.0;
    const double duration = nextvp->pts - vp->pts;
    if (std::isnan(duration) || duration <= 0 || duration > player->max_frame_duration) return vp->duration;
    return duration;
}

double compute_target_delay(TAVPlayerEngine* player, double delay)
{
    if (get_master_sync_type(player) != TSyncType::Video) {
        const double diff = get_clock(player->vidclk) - get_master_clock(player);
        const double sync_threshold = std::max(kSyncThresholdMin, std::min(kSyncThresholdMax, delay));
        if (!std::isnan(diff) && std::fabs(diff) < player->max_frame_duration) {
            if (diff <= -sync_threshold)
                delay = std::max(0.0, delay + diff);
            else if (diff >= sync_threshold && delay > kFrameDupThreshold)
                delay = delay + diff;
            else if (diff >= sync_threshold)
                delay = 2 * delay;
        }
    }
    return delay;
}

// Audio as master is never corrected. Otherwise the difference is summed with geometric weighting;
// after 20 measurements its average, once at or above audio_diff_threshold, adds diff seconds of
// samples, clamped to ±10%: 1024 samples, diff 0.01 at 48000 Hz asks 1504, clamped to 1126. A
// difference of 10 seconds or more resets the average.
int synchronize_audio(TAVPlayerEngine* player, int nb_samples)
{
    int wanted = nb_samples;
    if (get_master_sync_type(player) == TSyncType::Audio) return wanted;
    const double diff = get_clock(player->audclk) - get_master_clock(player);
    if (!std::isnan(diff) && std::fabs(diff) < kNoSyncThreshold) {
        player->audio_diff_cum = diff + player->audio_diff_avg_coef * player->audio_diff_cum;
        if (player->audio_diff_avg_count < kAudioDiffAvgNb) {
            player->audio_diff_avg_count++;
        } else {
            const double avg = player->audio_diff_cum * (1.0 - player->audio_diff_avg_coef);
            if (std::fabs(avg) >= player->audio_diff_threshold) {
                wanted = nb_samples + static_cast<int>(diff * player->audio_src.freq);
                const int lo = nb_samples * (100 - kSampleCorrectionPercentMax) / 100;
                const int hi = nb_samples * (100 + kSampleCorrectionPercentMax) / 100;
                wanted = std::clamp(wanted, lo, hi);
            }
        }
    } else {
        player->audio_diff_avg_count = 0;
        player->audio_diff_cum = 0;
    }
    return wanted;
}

// Resuming pushes frame_timer on by the time since the video clock was last set, so the pause does
// not count as lateness of the next picture. The external clock is set to its current reading
// before the flag flips, so it freezes or resumes from where it stood.
void stream_toggle_pause(TAVPlayerEngine* player)
{
    std::lock_guard<std::recursive_mutex> lk(player->FPauseMutex);
    if (player->FPaused.load()) {
        player->frame_timer.store(player->frame_timer.load() + now_seconds() - clock_last_updated(player->vidclk));
        if (player->FReadPauseReturn.load() != AVERROR(ENOSYS)) set_clock_paused(player->vidclk, false);
        set_clock(player->vidclk, get_clock(player->vidclk), clock_serial(player->vidclk));
        // The sound clock goes on from where it stood (the output took no buffers while
        // the device was paused, so its last setting is as old as the pause).
        set_clock(player->audclk, clock_pts(player->audclk), clock_serial(player->audclk));
    }
    set_clock(player->extclk, get_clock(player->extclk), clock_serial(player->extclk));
    const bool paused = !player->FPaused.load();
    player->FPaused.store(paused);
    set_clock_paused(player->extclk, paused);
    set_clock_paused(player->vidclk, paused);
    set_clock_paused(player->audclk, paused);
    player->FRefreshWake.Signal();
    player->continue_read_thread.Signal();
}

// Bit 1 is the sound's part of a step, bit 2 the picture's. With FStep 3, audio first clears bit 1
// and pauses only audclk; video then clears bit 2, finds no bit left and toggles the pause.
// fetch_and makes the clearing atomic so only one caller sees the last bit go.
void update_step(TAVPlayerEngine* player, bool is_video)
{
    const int bit = is_video ? 2 : 1;
    // Under the pause lock: a seek served meanwhile sees either the step still on its way
    // or the pause it ended in, never the moment between.
    std::lock_guard<std::recursive_mutex> lk(player->FPauseMutex);
    const int old = player->FStep.fetch_and(~bit);
    // Only the call that cleared the last bit pauses again.
    if ((old & bit) && (old & ~bit) == 0) {
        stream_toggle_pause(player);
    } else if (old & bit) {
        // This stream's part of the step is done; while the other's is still on its way,
        // this one and its clock wait.
        set_clock_paused(is_video ? player->vidclk : player->audclk, true);
    }
}

// The flush is only requested here; video_refresh applies it on the refresh thread, which the
// signal wakes.
void flush_picture_queue(TAVPlayerEngine* player)
{
    if (player->pictq) player->pictq->request_flush();
    player->FRefreshWake.Signal();
}

// audio_decode_frame applies this request inside the callback.
void flush_sample_queue(TAVPlayerEngine* player)
{
    if (player->sampq) player->sampq->request_flush();
}

namespace {
// A dropped picture becomes the queue's last slot but is never shown.
void drop_picture(TFrameQueue* pictq)
{
    TVideoFrame* vp = pictq->peek();
    if (vp->bmp) avlib::av_frame_free(&vp->bmp);
    pictq->next();
}
} // namespace

// Without video the cover is shown for sound-only playback.
void refresh_display(TAVPlayerEngine* player)
{
    if (player->FVideoStream.load())
        video_display(player);
    else if (player->FAudioStream.load())
        display_cover(player);
}

// Returns seconds until the next call is needed: kExternalClockRefresh when the real-time clock
// speed needs adapting, kCoverRefresh without video, the time left until the current picture is
// due, 0 right after showing one, or kNothingDue.
double video_refresh(TAVPlayerEngine* player)
{
    double remaining = kNothingDue;
    if (!player->FPaused.load() && get_master_sync_type(player) == TSyncType::External && player->FIsRealTime) {
        check_external_clock_speed(player);
        remaining = kExternalClockRefresh;
    }
    if (!player->FVideoStream.load()) {
        if (player->FAudioStream.load()) refresh_display(player);
        return kCoverRefresh;
    }
    TFrameQueue* pictq = player->pictq.get();
    TAVPacketQueue* videoq = player->FVideoQ.get();
    if (!pictq || !videoq) return remaining;
    // After a flush the timer restarts at now so the first new picture is not treated as late.
    if (pictq->apply_pending_flush()) player->frame_timer.store(now_seconds());
    if (player->subpq) player->subpq->apply_pending_flush();

    for (;;) {
        if (pictq->nb_remaining() == 0) break;
        TVideoFrame* lastvp = pictq->peek_last();
        TVideoFrame* vp = pictq->peek();
        // Pictures from before a seek are discarded without being shown.
        if (vp->serial != videoq->Serial()) {
            drop_picture(pictq);
            continue;
        }
        if (lastvp->serial != vp->serial) player->frame_timer.store(now_seconds());
        if (player->FPaused.load()) break;
        const int step = player->FStep.load();
        if (step != 0 && !(step & 2)) break; // this step's picture is shown already

        const double last_duration = vp_duration(player, lastvp, vp);
        const double delay = compute_target_delay(player, last_duration);
        const double time = now_seconds();
        // Not due yet: the wait is the time left, but not longer than the external clock's refresh
        // step.
        if (time < player->frame_timer.load() + delay)
            return std::min(remaining, player->frame_timer.load() + delay - time);

        double ft = player->frame_timer.load() + delay;
        // Falling more than 0.1 s behind snaps the timer to now instead of rushing through
        // pictures to catch up.
        if (delay > 0 && time - ft > kSyncThresholdMax) ft = time;
        player->frame_timer.store(ft);

        {
            std::lock_guard<std::mutex> lk(pictq->mutex);
            if (!std::isnan(vp->pts)) update_video_pts(player, vp->pts, vp->serial);
        }

        if (pictq->nb_remaining() > 1) {
            TVideoFrame* nextvp = pictq->peek_next();
            const double duration = vp_duration(player, vp, nextvp);
            // A late picture is dropped when the next one is already due too, but never the
            // picture a step waits for.
            if (!(player->FStep.load() & 2) && player->FFrameDrop.load() && time > ft + duration) {
                drop_picture(pictq);
                continue;
            }
        }

        if (player->FSubtitleStream.load() && player->subpq && player->FSubtitleQ) {
            TFrameQueue* subpq = player->subpq.get();
            // Subtitles are dropped when from another serial, past their end, or when the next one
            // has already started; display times are in milliseconds.
            while (subpq->nb_remaining() > 0) {
                TVideoFrame* sp = subpq->peek();
                TVideoFrame* sp2 = subpq->nb_remaining() > 1 ? subpq->peek_next() : nullptr;
                const double vpts = clock_pts(player->vidclk);
                if (sp->serial != player->FSubtitleQ->Serial() ||
                    vpts > sp->pts + sp->sub.end_display_time / 1000.0 ||
                    (sp2 && vpts > sp2->pts + sp2->sub.start_display_time / 1000.0)) {
                    subpq->next();
                } else {
                    break;
                }
            }
        }

        pictq->next();
        if (player->FStep.load() != 0 && !player->FPaused.load()) update_step(player, true);
        remaining = 0; // the next picture's time is looked at right after this one
        break;
    }
    if (pictq->rindex_shown.load()) refresh_display(player);
    return remaining;
}

void TAVRefreshThread::Execute()
{
    // The thread sleeps until the next picture is due, or, with nothing due (paused, no
    // picture queued, the end reached), until it is woken.
    TAVPlayerEngine* p = FPlayer;
    while (!p->FAbortRequest.load()) {
        // The ticket is taken before the work, so a signal sent while refreshing makes the wait
        // below return at once.
        const uint64_t ticket = p->FRefreshWake.Ticket();
        p->NoteClock();
        const bool paused = p->FPaused.load();
        // The shared audio device follows the pause state on this thread, since
        // set_audio_output_paused must not run inside a mixer callback.
        set_audio_output_paused(p, paused);
        double remaining = kNothingDue;
        // FRefresh marks a refresh in progress; none runs while paused.
        if (!p->FRefresh.load() && !paused) {
            p->FRefresh.store(true);
            remaining = video_refresh(p);
            check_playback_end(p);
            end_step_without_sound(p);
            p->FRefresh.store(false);
        }
        if (p->FAbortRequest.load()) break;
        // One microsecond is added so a short remaining time never rounds to a zero wait; a
        // remaining of 0 loops at once.
        if (std::isinf(remaining))
            p->FRefreshWake.Wait(ticket);
        else if (remaining > 0)
            p->FRefreshWake.WaitFor(ticket, std::chrono::microseconds(static_cast<int64_t>(remaining * 1e6) + 1));
    }
}
