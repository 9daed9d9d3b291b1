/*
 * Runs the inside of one player: a fixed ring of decoded frames between a decoder thread and its
 * consumer, a base class for the engine's threads, and TAVPlayerEngine's open/close state machine,
 * position and seek bookkeeping, pause and step requests and main-thread events. OpenMovie moves
 * the state from Idle to Opening and opens either on the caller's thread or on a TAVOpenThread.
 * CloseMovie waits through EnterClosing until it may close, then runs TearDown. TearDown raises
 * the abort, joins the playback threads and only then frees queues, decoders, graphs and the
 * input, in that order. Events raised from engine threads reach the owner through PostToOwner,
 * which drops them once the movie they belong to is closed.
 */
#include "AVPlayerEngine.h"

#include "AVAudio.h"
#include "AVClock.h"
#include "AVDecoder.h"
#include "AVFilters.h"
#include "AVInvoker.h"
#include "AVOpen.h"
#include "AVReadThread.h"
#include "AVInputWatch.h"
#include "AVView.h"
#include "cruntime.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>

// ---------------------------------------------------------------------------------------
// TFrameQueue
// ---------------------------------------------------------------------------------------

namespace {
// Waits for room or a frame are woken by the other side and by an abort; the limit only
// bounds a wait whose wake-up went astray.
constexpr std::chrono::seconds kFrameQueueWaitLimit{1};
} // namespace

// Amax_size is clamped to kMaxSlots (20 gives 16), and keep_last becomes 0 or 1. If one frame
// fails to allocate, the frames made before it are freed, so a throwing constructor leaves nothing
// behind.
TFrameQueue::TFrameQueue(TAVPacketQueue* Apktq, int Amax_size, int Akeep_last)
{
    pktq = Apktq;
    max_size = std::min(Amax_size, kMaxSlots);
    keep_last = Akeep_last ? 1 : 0;
    for (int i = 0; i < max_size; ++i) {
        queue[i].frame = avlib::av_frame_alloc();
        if (!queue[i].frame) {
            for (int j = 0; j < i; ++j) avlib::av_frame_free(&queue[j].frame);
            throw std::bad_alloc();
        }
    }
}

// Only the first max_size slots were allocated, so only those are released here, together with any
// converted bitmap a slot still holds.
TFrameQueue::~TFrameQueue()
{
    for (int i = 0; i < max_size; ++i) {
        unref_item(&queue[i]);
        avlib::av_frame_free(&queue[i].frame);
        if (queue[i].bmp) avlib::av_frame_free(&queue[i].bmp);
    }
}

// The AVFrame itself stays allocated so the slot can be reused; only its data references and the
// subtitle are released.
void TFrameQueue::unref_item(TVideoFrame* vp)
{
    if (vp->frame) avlib::av_frame_unref(vp->frame);
    avlib::avsubtitle_free(&vp->sub);
}

// Notifying under the mutex means a waiter that has just checked its condition cannot miss this
// wake-up before it starts to wait.
void TFrameQueue::signal()
{
    std::lock_guard<std::mutex> lk(mutex);
    cond.notify_all();
}

// The first unshown frame: with a kept, shown frame at rindex it is the slot after it, so rindex
// 15, rindex_shown 1 and max_size 16 give slot 0.
TVideoFrame* TFrameQueue::peek() { return &queue[(rindex + rindex_shown.load()) % max_size]; }

TVideoFrame* TFrameQueue::peek_next() { return &queue[(rindex + rindex_shown.load() + 1) % max_size]; }

// The slot at the read index: with keep_last, the frame last shown, which stays until the next one
// replaces it.
TVideoFrame* TFrameQueue::peek_last() { return &queue[rindex]; }

// windex is moved only by the producer, so it is read without the lock. On abort the result is
// nullptr, including when room was found at the same moment.
TVideoFrame* TFrameQueue::peek_writable()
{
    {
        std::unique_lock<std::mutex> lk(mutex);
        while (size.load() >= max_size && !pktq->AbortRequest())
            cond.wait_for(lk, kFrameQueueWaitLimit);
    }
    if (pktq->AbortRequest()) return nullptr;
    return &queue[windex];
}

// The count excludes a kept, shown frame. A non-blocking call returns nullptr at once when nothing
// new is queued.
TVideoFrame* TFrameQueue::peek_readable(bool block)
{
    {
        std::unique_lock<std::mutex> lk(mutex);
        if (block) {
            while (size.load() - rindex_shown.load() <= 0 && !pktq->AbortRequest())
                cond.wait_for(lk, kFrameQueueWaitLimit);
        } else if (size.load() - rindex_shown.load() <= 0 && !pktq->AbortRequest()) {
            return nullptr;
        }
    }
    if (pktq->AbortRequest()) return nullptr;
    return peek();
}

// The slot is stamped with its push number before windex moves on. apply_pending_flush compares
// these numbers against the request. size grows under the mutex so that a waiting consumer sees
// the change.
void TFrameQueue::push()
{
    queue[windex].seq = pushed.fetch_add(1);
    if (++windex == max_size) windex = 0;
    std::lock_guard<std::mutex> lk(mutex);
    size.fetch_add(1);
    cond.notify_all();
}

// With keep_last, the first call after a frame becomes current only marks it shown and releases
// nothing. From then on, each call releases the slot at rindex, so one shown frame always stays in
// the ring.
void TFrameQueue::next()
{
    if (keep_last && !rindex_shown.load()) {
        rindex_shown.store(1);
        return;
    }
    unref_item(&queue[rindex]);
    if (++rindex == max_size) rindex = 0;
    std::lock_guard<std::mutex> lk(mutex);
    size.fetch_sub(1);
    cond.notify_all();
}

// A kept, shown frame is not counted by nb_remaining, so it survives the flush. The loop also ends
// early on an abort.
void TFrameQueue::flush()
{
    while (nb_remaining() > 0 && !pktq->AbortRequest()) next();
}

int TFrameQueue::nb_remaining() const { return size.load() - rindex_shown.load(); }

// A byte position is returned only when a frame has been shown and it belongs to the packet
// queue's current serial; otherwise the result is -1.
int64_t TFrameQueue::last_pos()
{
    TVideoFrame* fp = &queue[rindex];
    if (rindex_shown.load() && fp->serial == pktq->Serial()) return fp->pos;
    return -1;
}

// Records how many frames have been pushed so far; every frame whose seq is below this count is to
// be dropped.
void TFrameQueue::request_flush() { flush_upto.store(pushed.load()); }

// Drops unshown frames in order until the first one pushed after the request. For example, a
// request made when pushed was 10, with frames 7 to 11 queued, drops 7, 8 and 9 and keeps 10 and
// 11. A repeated request at the same count is carried out only once.
bool TFrameQueue::apply_pending_flush()
{
    const uint64_t upto = flush_upto.load();
    if (upto <= flushed_upto.load()) return false;
    while (nb_remaining() > 0 && !pktq->AbortRequest() && peek()->seq < upto) next();
    flushed_upto.store(upto);
    return true;
}

// ---------------------------------------------------------------------------------------
// TAVThread
// ---------------------------------------------------------------------------------------

TAVThread::TAVThread(TAVPlayerEngine* Player) : FPlayer(Player) {}

// Destroying a started thread always waits for it first, so Execute never outlives its object.
TAVThread::~TAVThread() { WaitFor(); }

// exchange makes every call after the first a no-op, so a thread is never started twice.
void TAVThread::Start()
{
    if (FStarted.exchange(true)) return;
    FThread = std::thread([this] { Run(); });
}

// The id is recorded before anything else so that IsCurrentThread holds inside Execute. An
// exception is logged only when av_log is loaded. FFinished is set last, so WaitFor returns only
// after the logger is unregistered.
void TAVThread::Run() noexcept
{
    const uint64_t id = avlib_thread_id();
    FThreadID.store(id);
    avlib_register_logger(id, FPlayer);
    try {
        Execute();
    } catch (const std::exception& e) {
        if (avlib::av_log) avlib::av_log(nullptr, AV_LOG_ERROR, "%s\n", e.what());
    } catch (...) {
    }
    avlib_unregister_logger(id);
    FFinished.store(true);
}

bool TAVThread::IsCurrentThread() const
{
    // The id the thread itself records (the std::thread object may not be assigned yet
    // when the new thread already runs).
    return FStarted.load() && FThreadID.load() == avlib_thread_id();
}

void TAVThread::WaitFor()
{
    // Returns at once for a thread that was never started or that has already been joined or
    // detached.
    if (!FStarted.load() || !FThread.joinable()) return;
    if (IsCurrentThread()) {
        FThread.detach(); // a thread cannot wait for itself; it is ending anyway
        return;
    }
    // Waits on the main thread's loop, serving main-thread calls meanwhile, so a thread blocked in
    // a synchronous main-thread step can still finish before the join.
    MainThread::WaitOnMain([this] { return FFinished.load(); }, -1);
    FThread.join();
}

void TAVOpenThread::Execute() { open_movie_sync(FPlayer); }

// ---------------------------------------------------------------------------------------
// TAVPlayerEngine
// ---------------------------------------------------------------------------------------

namespace {
// Counts the live engines; it is raised at the end of the constructor and lowered at the end of
// the destructor.
std::atomic<int> gPlayerCount{0};
}

int engine_player_count() { return gPlayerCount.load(); }

// The three allocations are checked together. On failure each pointer is freed (FFmpeg's free
// functions accept a null pointer) and EAVError is thrown before the player is counted.
TAVPlayerEngine::TAVPlayerEngine(TAVPlayer* AOwner) : Owner(AOwner)
{
    load_sdl_libraries();
    engine_unit_initialize();
    watch_http_requests();
    FFrameRGB = avlib::av_frame_alloc();
    sw_frame = avlib::av_frame_alloc();
    FEofPkt = alloc_eof_marker_packet();
    if (!FFrameRGB || !sw_frame || !FEofPkt) {
        avlib::av_frame_free(&FFrameRGB);
        avlib::av_frame_free(&sw_frame);
        avlib::av_packet_free(&FEofPkt);
        throw EAVError("Fail to alloc memory");
    }
    // Both timers are children of Owner and fire on its thread; this one calls TimerTick every 30
    // s.
    FTimer = new QTimer(Owner);
    FTimer->setInterval(30000);
    QObject::connect(FTimer, &QTimer::timeout, Owner, [this] { TimerTick(); });
    FTimer->start();
    FStateTimer = new QTimer(Owner);
    FStateTimer->setInterval(50);
    // Started when the end is seen (and by an open), so that nothing ticks while a movie
    // plays or stands still.
    FStateTimer->setSingleShot(true);
    QObject::connect(FStateTimer, &QTimer::timeout, Owner, [this] { StateTimerTick(); });

    if (avlib::SDL_GetNumAudioDevices && avlib::SDL_GetAudioDeviceName) {
        // A negative device count is treated as 0, and a device without a name is listed as an
        // empty string so that list positions still match device indexes.
        FAudioDeviceCount = std::max(0, avlib::SDL_GetNumAudioDevices(0));
        for (int i = 0; i < FAudioDeviceCount; ++i) {
            const char* name = avlib::SDL_GetAudioDeviceName(i, 0);
            FAudioDevices << QString::fromUtf8(name ? name : "");
        }
    }
    gPlayerCount.fetch_add(1);
}

// The close and the join of the open thread come before anything is freed, because engine threads
// still use the timers, buffers and frames until they have ended.
TAVPlayerEngine::~TAVPlayerEngine()
{
    if (FTimer) FTimer->stop();
    CloseMovie();
    JoinOpenThread();
    if (FStateTimer) FStateTimer->stop();
    delete FTimer;
    FTimer = nullptr;
    delete FStateTimer;
    FStateTimer = nullptr;
    if (avlib::av_freep) avlib::av_freep(&FAudioBuf1);
    audio_buf1_size = 0;
    free_hw_device(this);
    {
        std::lock_guard<std::recursive_mutex> lk(FMutex);
        FViewList.clear();
    }
    avlib_unregister_logger_all(this);
    ReleaseSystemActivity(this);
    avlib::av_frame_free(&FFrameRGB);
    avlib::av_frame_free(&sw_frame);
    avlib::av_frame_free(&tmp_frame);
    avlib::av_packet_free(&FEofPkt);
    for (auto* l : {&FVideoPropList, &FAudioPropList, &FSubtitlePropList}) {
        for (auto* p : *l) delete p;
        l->clear();
    }
    gPlayerCount.fetch_sub(1);
}

void TAVPlayerEngine::Log(int level, const QString& Msg)
{
    // Only lines logged on this player's own threads describe its failures.
    if (level <= AV_LOG_ERROR && avlib_logger_owns_current_thread(this)) SetLastErrorMessage(Msg);
    if (Owner->OnLog) Owner->OnLog(Owner, level, Msg);
}

int TAVPlayerEngine::GetLogLevel() { return AVLogLevelToFFmpeg(FLogLevel.load()); }

void TAVPlayerEngine::SetLastErrorMessage(const QString& msg)
{
    std::lock_guard<std::mutex> lk(FLastErrorMutex);
    FLastErrorMessage = msg;
}

QString TAVPlayerEngine::LastErrorMessage() const
{
    std::lock_guard<std::mutex> lk(FLastErrorMutex);
    return FLastErrorMessage;
}

void TAVPlayerEngine::SetReadError(const QString& msg)
{
    std::lock_guard<std::mutex> lk(FReadErrorMutex);
    FReadError = msg;
}

QString TAVPlayerEngine::ReadError() const
{
    std::lock_guard<std::mutex> lk(FReadErrorMutex);
    return FReadError;
}

// The abort flag is passed along, so once a close has begun the step is dropped and the call
// returns RunSync's result.
bool TAVPlayerEngine::SyncOnMain(const std::function<void()>& step)
{
    return AVInvoker::RunSync(step, &FAbortRequest, this);
}

void TAVPlayerEngine::SyncOnMainAlways(const std::function<void()>& step)
{
    AVInvoker::RunSync(step, nullptr, this);
}

void TAVPlayerEngine::EnableStateTimer(bool enable)
{
    // On the main thread the timer is switched directly. From other threads the switch is queued
    // to the timer's thread, and the QPointer skips it if the timer was deleted before it ran.
    if (AVInvoker::IsMainThread()) {
        if (enable)
            FStateTimer->start();
        else
            FStateTimer->stop();
        return;
    }
    QPointer<QTimer> t(FStateTimer);
    QMetaObject::invokeMethod(FStateTimer, [t, enable] {
        if (!t) return;
        if (enable)
            t->start();
        else
            t->stop();
    }, Qt::QueuedConnection);
}

QImage TAVPlayerEngine::CoverImage() const
{
    std::lock_guard<std::recursive_mutex> lk(FMutex);
    return FCoverImage;
}

void TAVPlayerEngine::SizeViewsToCover()
{
    std::lock_guard<std::recursive_mutex> lk(FMutex);
    // Without a cover image the views keep their current size.
    if (FCoverImage.isNull()) return;
    for (IAVView* view : FViewList) view->SetVideoSize(FCoverImage.width(), FCoverImage.height());
}

QString TAVPlayerEngine::VideoFilters() const
{
    std::lock_guard<std::mutex> lk(FFiltersMutex);
    return FVideoFilters;
}

QString TAVPlayerEngine::AudioFilters() const
{
    std::lock_guard<std::mutex> lk(FFiltersMutex);
    return FAudioFilters;
}

int TAVPlayerEngine::VideoWidth() const
{
    // Prefers the filter graph's output size, then the decoder's size; without a video stream the
    // result is 0.
    if (!FVideoStream.load()) return 0;
    if (FGraphWidth.load() > 0) return FGraphWidth.load();
    if (FVideoCodecCtx) return FVideoCodecCtx->width;
    return 0;
}

int TAVPlayerEngine::VideoHeight() const
{
    if (!FVideoStream.load()) return 0;
    if (FGraphHeight.load() > 0) return FGraphHeight.load();
    if (FVideoCodecCtx) return FVideoCodecCtx->height;
    return 0;
}

// --- events ------------------------------------------------------------------------------

void TAVPlayerEngine::DoStart()
{
    if (Owner->OnStart) Owner->OnStart(Owner);
}

void TAVPlayerEngine::DoConnectionError()
{
    if (Owner->OnConnectionError) Owner->OnConnectionError(Owner, LastErrorMessage());
}

void TAVPlayerEngine::DoSubtitle(const QString& text, const QString& ass)
{
    if (Owner->OnSubtitle) Owner->OnSubtitle(Owner, text, ass);
}

void TAVPlayerEngine::TimerTick()
{
    // Every 30 s while playing, the system is told to stay awake.
    if (Playing()) UpdateSystemActivity(this);
}

void TAVPlayerEngine::StateTimerTick()
{
    // The finish event fires only while still playing; with looping on, playback then seeks to 0.
    // The flag is cleared in every case, so an end seen after playback stopped raises nothing.
    if (FPlaybackFinished.load() && Playing()) {
        FPlaybackFinished.store(false);
        if (Owner->OnPlaybackFinished) Owner->OnPlaybackFinished(Owner);
        if (FLoop.load()) SetPosition(0);
    }
    FPlaybackFinished.store(false);
}

void TAVPlayerEngine::PostToOwner(std::function<void()> step)
{
    // Dropped when the player is gone or the movie it belongs to was closed meanwhile.
    QPointer<TAVPlayer> owner(Owner);
    // The open count is captured now, so a step posted for one movie never runs after another
    // movie has been opened.
    const int open = FOpenGen.load();
    MainThread::RunOnMainQueued([owner, open, this, step = std::move(step)] {
        if (!owner || FOpenGen.load() != open || FClosed.load()) return;
        step();
    });
}

void TAVPlayerEngine::RaiseFilterError(const QString& message)
{
    avlib::av_log(nullptr, AV_LOG_ERROR, "%s\n", message.toUtf8().constData());
    PostToOwner([this, message] {
        if (Owner->OnFilterError) Owner->OnFilterError(Owner, message);
    });
}

void TAVPlayerEngine::RaiseConnectionError(TAVInputFault fault, const QString& message)
{
    avlib::av_log(nullptr, AV_LOG_ERROR, "%s\n", message.toUtf8().constData());
    // The fault and the read error are stored before the event is posted, so a handler that
    // queries them sees this failure.
    FInputFault.store(fault);
    SetReadError(message);
    PostToOwner([this, message] {
        if (Owner->OnConnectionError) Owner->OnConnectionError(Owner, message);
    });
}

bool TAVPlayerEngine::WaitingForInput() const
{
    // Felt once a call has waited this long: the queues hold a fraction of a second then.
    constexpr int64_t kFeltAfterUs = 1000000;
    // A retry of the input counts as waiting at once. Otherwise a blocking call counts once
    // FReadTime shows it has run for 1,000,000 µs.
    if (FRetryingInput.load()) return true;
    const int64_t started = FReadTime.load();
    if (started == 0 || avlib::av_gettime_relative() - started < kFeltAfterUs) return false;
    // (Paused, reading on only fills the queues; nothing waits for it.)
    return !FPaused.load() || SeekInFlight();
}

// --- position ----------------------------------------------------------------------------

static int64_t InputStartTime(const AVFormatContext* ic)
{
    // A missing context and an unknown start both give AV_NOPTS_VALUE.
    return ic && ic->start_time != AV_NOPTS_VALUE ? ic->start_time : AV_NOPTS_VALUE;
}

int64_t TAVPlayerEngine::PlayRangeStart() const
{
    // The requested start time wins, then the input's own start; if neither is known the range
    // starts at 0.
    int64_t start = FStartTime.load();
    if (start == AV_NOPTS_VALUE) start = InputStartTime(FIc);
    return start == AV_NOPTS_VALUE ? 0 : start;
}

double TAVPlayerEngine::ClockPosition() const
{
    // get_master_clock takes a non-const engine, so the const is cast away for this read-only
    // query.
    auto* self = const_cast<TAVPlayerEngine*>(this);
    double clock = get_master_clock(self);
    // While the master clock has no value (a seek or a track switch is on its way), the
    // picture's clock, then the last value the master clock had.
    if (std::isnan(clock) && FVideoStream.load()) clock = get_clock(vidclk);
    if (std::isnan(clock)) clock = FLastClock.load();
    return clock;
}

double TAVPlayerEngine::Position() const
{
    if (!FInputOpen.load()) return 0; // no movie: no position
    const double dur = FDuration.load();
    // A negative duration means it is unknown, so the position gets no upper bound.
    const double limit = dur < 0 ? DBL_MAX : dur;
    double value;
    if (FSeekAwaitGen.load() != 0) {
        // A seek is on its way: the place asked for stands for the position until it is
        // on the clock (the queues start at the new place and the clock has no value until
        // something of it plays).
        value = FSeekTarget.load();
    } else {
        const double clock = ClockPosition();
        // For example, a clock of 12.5 s with a play-range start of 2,000,000 µs gives 10.5 s.
        value = std::isnan(clock) ? 0 : clock - PlayRangeStart() / 1000000.0;
    }
    const double result = std::min(limit, value);
    return result > 0 ? result : 0;
}

void TAVPlayerEngine::SetPosition(double Value)
{
    if (!FInputOpen.load() || !FIc) return;
    // An input read straight through cannot go back, and a search forward in it would
    // land elsewhere than asked: it is not sought at all.
    if (!FCanSeek.load()) return;
    if (FSeekReq.load()) return; // a request made while another is pending is ignored
    if (std::isnan(Value) || Value < 0) Value = 0;
    // Both the current position and Value count from the start of the play range, so the
    // distance is their difference (the input's own start time is added to both).
    const double current = Position();
    const double start = PlayRangeStart() / 1000000.0;
    const double target = start + Value;
    // For example, start 2 s, Value 30 and current 10 give a target of 32,000,000 µs and a
    // relative step of 20,000,000 µs. Each accepted request gets a new number, which both
    // FSeekAwaitGen and stream_seek carry.
    const int gen = FSeekGen.fetch_add(1) + 1;
    FSeekTarget.store(Value);
    FSeekAwaitGen.store(gen);
    if (!stream_seek(this, static_cast<int64_t>(target * 1000000.0),
                     static_cast<int64_t>((target - (start + current)) * 1000000.0), gen)) {
        // If stream_seek refuses, the wait is cleared only if no newer seek has replaced this one
        // meanwhile.
        int expected = gen;
        FSeekAwaitGen.compare_exchange_strong(expected, 0);
    }
}

void TAVPlayerEngine::NoteClock()
{
    // A clock without a value leaves FLastClock as it was.
    const double clock = get_master_clock(this);
    if (std::isnan(clock)) return;
    FLastClock.store(clock);
    // The clock shows the new place once the read thread has served the seek (it flushed
    // the queues, so the clock had no value until something of the new place played).
    int await = FSeekAwaitGen.load();
    // The compare-exchange clears only this seek's wait, never one that a newer request has set
    // meanwhile.
    if (await != 0 && FSeekServedGen.load() == await) FSeekAwaitGen.compare_exchange_strong(await, 0);
}

// --- pause and step ----------------------------------------------------------------------

void TAVPlayerEngine::Pause()
{
    std::lock_guard<std::recursive_mutex> lk(FPauseMutex);
    // The toggle runs only when not yet paused, so repeated calls have no further effect; a
    // pending step is cancelled either way.
    if (!FPaused.load()) stream_toggle_pause(this);
    FStep.store(0);
    FRefreshWake.Signal();
}

void TAVPlayerEngine::Play()
{
    std::lock_guard<std::recursive_mutex> lk(FPauseMutex);
    // When already playing but stepping, one stream may have paused its clock while waiting for
    // the other; both clocks are resumed.
    if (FPaused.load())
        stream_toggle_pause(this);
    else if (FStep.load() != 0) {
        set_clock_paused(vidclk, false); // one stream of a step was waiting for the other
        set_clock_paused(audclk, false);
    }
    FStep.store(0);
    FRefreshWake.Signal();
}

void TAVPlayerEngine::StepForward()
{
    std::lock_guard<std::recursive_mutex> lk(FPauseMutex);
    if (FPaused.load()) stream_toggle_pause(this);
    int bits = 0;
    // Marks a step for each open stream, bit 2 video and bit 1 audio. fetch_or adds to a step
    // already under way, and the refresh and audio threads clear their bits.
    if (FVideoStream.load()) bits |= 2;
    if (FAudioStream.load()) bits |= 1;
    FStep.fetch_or(bits);
    FRefreshWake.Signal();
}

void TAVPlayerEngine::StepToSeekTarget()
{
    std::lock_guard<std::recursive_mutex> lk(FPauseMutex);
    // While playing freely no step is needed, because the new place appears on its own.
    if (FPaused.load() || FStep.load() != 0) StepForward();
}

// --- opening and closing -----------------------------------------------------------------

void TAVPlayerEngine::JoinOpenThread()
{
    // The opening thread never waits for itself; its object is kept until another thread joins it.
    if (FOpenThread && !FOpenThread->IsCurrentThread()) {
        FOpenThread->WaitFor();
        FOpenThread.reset();
    }
}

void TAVPlayerEngine::OpenMovie(const QString& AMovie, bool Paused, bool Block)
{
    // Another thread may start an open between the close and the state check, so the loop closes
    // again until it finds Idle and claims Opening under the same lock.
    for (;;) {
        CloseMovie();
        std::lock_guard<std::mutex> lk(FStateMutex);
        if (FState == TAVPlayerState::Idle) {
            FState = TAVPlayerState::Opening;
            break;
        }
    }
    JoinOpenThread();
    // Bumping the open count makes events still queued for the previous movie be dropped by
    // PostToOwner.
    FOpenGen.fetch_add(1);
    FClosed.store(false);
    FAbortRequest.store(false);
    FPlaybackFinished.store(false);
    SetReadError(QString());
    FInputFault.store(TAVInputFault::None);
    FRefusedStatus.store(0);
    FSeekFailure.store(0);
    FSeekFailureStatus.store(0);
    FRetryingInput.store(false);
    FRedirectRefused.store(false);
    FMovie = AMovie;
    FInitPaused = Paused;
    FBlockOpen = Block;
    if (Block) {
        open_movie_sync(this); // raises on failure; the open then left nothing behind
    } else {
        try {
            FOpenThread = std::make_unique<TAVOpenThread>(this);
            FOpenThread->Start();
        } catch (...) {
            // If the open thread cannot be made or started, the state goes back to Idle so a later
            // open or close is not blocked.
            std::lock_guard<std::mutex> lk(FStateMutex);
            FState = TAVPlayerState::Idle;
            throw;
        }
    }
    EnableStateTimer(true);
    // FPaused is set under the pause lock so it cannot interleave with a pause toggle.
    std::lock_guard<std::recursive_mutex> lk(FPauseMutex);
    FPaused.store(Paused);
}

void TAVPlayerEngine::CloseAfterOwnStep()
{
    // An engine thread waits for the step running now: stop everything at once, and
    // finish the close right after the step.
    FAbortRequest.store(true);
    AVInvoker::WakeWaiters();
    continue_read_thread.Signal();
    FRefreshWake.Signal();
    // Several requests during one step queue a single deferred close.
    if (FCloseQueued) return;
    FCloseQueued = true;
    QPointer<TAVPlayer> owner(Owner);
    QMetaObject::invokeMethod(Owner, [owner, this] {
        if (!owner) return;
        FCloseQueued = false;
        CloseMovie();
    }, Qt::QueuedConnection);
}

bool TAVPlayerEngine::EnterClosing()
{
    auto stateIs = [this](TAVPlayerState s) {
        std::lock_guard<std::mutex> lk(FStateMutex);
        return FState == s;
    };
    for (;;) {
        std::unique_lock<std::mutex> lk(FStateMutex);
        // Idle has nothing to close. Open is claimed at once. Any other state is waited out and
        // checked again.
        if (FState == TAVPlayerState::Idle) return false;
        if (FState == TAVPlayerState::Open) {
            FState = TAVPlayerState::Closing;
            return true;
        }
        const TAVPlayerState waitingFor = FState;
        lk.unlock();
        if (waitingFor == TAVPlayerState::Opening) {
            // The interrupt callback sees the abort at once; main-thread steps are dropped.
            FAbortRequest.store(true);
            AVInvoker::WakeWaiters();
            if (FOpenThread && FOpenThread->IsCurrentThread()) return false;
        }
        // Waits on the main loop until the state changes; then the loop sees Idle and returns
        // false, or sees Open and claims it.
        MainThread::WaitOnMain([&] { return !stateIs(waitingFor); }, -1);
    }
}

void TAVPlayerEngine::CloseMovie()
{
    // Inside one of this player's own synchronous main-thread steps, an engine thread is waiting
    // for that step, so closing here would never end; the close is deferred.
    if (AVInvoker::CurrentSyncOwner() == this) {
        CloseAfterOwnStep();
        return;
    }
    const bool closing = EnterClosing();
    if (closing) {
        TearDown();
        std::lock_guard<std::mutex> lk(FStateMutex);
        FState = TAVPlayerState::Idle;
    }
    // Also reached when there was nothing to close, so a finished open thread is always joined.
    JoinOpenThread();
}

namespace {
// Swallows every exception so that each teardown step runs even when an earlier one fails.
template <typename F> void Guarded(F&& f) noexcept
{
    try {
        f();
    } catch (...) {
    }
}
} // namespace

void TAVPlayerEngine::TearDown() noexcept
{
    // The closing thread is registered as a log thread of this player for the teardown, so errors
    // it logs become the player's last error; it is unregistered at the end.
    const uint64_t me = avlib_thread_id();
    MarkClosedAndLogHere(me);
    RequestAbort();
    // Threads are joined before their queues and decoders are freed, because they still use them
    // until they end.
    JoinPlaybackThreads();
    AbortPacketQueues();
    CloseDecoders();
    FreePacketQueues();
    FreePictureBitmaps();
    EmptyViews();
    FreeFrameQueues();
    ForgetStreams();
    FreeFilterGraphs();
    CloseInput();
    ResetPlaybackState();
    Guarded([&] { avlib_unregister_logger(me); });
}

void TAVPlayerEngine::MarkClosedAndLogHere(uint64_t me) noexcept
{
    FClosed.store(true);
    Guarded([&] { avlib_register_logger(me, this); });
}

void TAVPlayerEngine::RequestAbort() noexcept
{
    FAbortRequest.store(true);
    AVInvoker::WakeWaiters();
    continue_read_thread.Signal();
    FRefreshWake.Signal();
}

void TAVPlayerEngine::JoinPlaybackThreads() noexcept
{
    Guarded([&] {
        if (FReadThread) {
            FReadThread->WaitFor();
            FReadThread.reset();
        }
    });
    Guarded([&] {
        if (FRefreshThread) {
            FRefreshThread->WaitFor();
            FRefreshThread.reset();
        }
    });
    Guarded([&] {
        // Only waited for here; the open thread's object is reset later by JoinOpenThread on
        // another thread.
        if (FOpenThread && !FOpenThread->IsCurrentThread() && FOpenThread->Started()) FOpenThread->WaitFor();
    });
}

void TAVPlayerEngine::AbortPacketQueues() noexcept
{
    Guarded([&] { abort_packet_queues(this); });
}

void TAVPlayerEngine::CloseDecoders() noexcept
{
    close_video_component(this);
    close_audio_component(this);
    close_subtitle_component(this);
    // Decoders whose stream was dropped after their opener made them.
    Guarded([&] {
        // A decoder still present is aborted against its frame queue before it is destroyed, which
        // wakes its thread if it waits on that queue.
        if (viddec && pictq) viddec->abort(*pictq);
        viddec.reset();
        if (auddec && sampq) auddec->abort(*sampq);
        auddec.reset();
        if (subdec && subpq) subdec->abort(*subpq);
        subdec.reset();
        FSubtitleThread = nullptr;
    });
}

void TAVPlayerEngine::FreePacketQueues() noexcept
{
    Guarded([&] {
        FAudioQ.reset();
        FVideoQ.reset();
        FSubtitleQ.reset();
    });
    // Clocks no longer belong to a packet queue.
    detach_clock(audclk);
    detach_clock(vidclk);
}

void TAVPlayerEngine::FreePictureBitmaps() noexcept
{
    Guarded([&] {
        if (pictq) {
            // The pictures' bitmaps are released before the queue itself. FCurrentVP points into
            // pictq, so it is cleared here.
            for (int i = 0; i < std::min(4, pictq->max_size); ++i) {
                if (pictq->queue[i].bmp) avlib::av_frame_free(&pictq->queue[i].bmp);
                pictq->queue[i].width = 0;
                pictq->queue[i].height = 0;
            }
        }
        FCurrentVP = nullptr;
    });
}

void TAVPlayerEngine::EmptyViews() noexcept
{
    Guarded([&] {
        // The always variant is needed because the abort is already set, and SyncOnMain would drop
        // this step.
        SyncOnMainAlways([this] {
            std::lock_guard<std::recursive_mutex> lk(FMutex);
            for (IAVView* v : FViewList) v->SetVideoSize(0, 0);
        });
    });
}

void TAVPlayerEngine::FreeFrameQueues() noexcept
{
    Guarded([&] {
        pictq.reset();
        subpq.reset();
        sampq.reset();
    });
}

void TAVPlayerEngine::ForgetStreams() noexcept
{
    Guarded([&] {
        FVideoIdxList.clear();
        FAudioIdxList.clear();
        FSubtitleIdxList.clear();
        for (auto* l : {&FVideoPropList, &FAudioPropList, &FSubtitlePropList}) {
            for (auto* p : *l) delete p;
            l->clear();
        }
    });
}

void TAVPlayerEngine::FreeFilterGraphs() noexcept
{
    Guarded([&] { free_video_graph(this); });
    Guarded([&] { free_audio_graph(this); });
}

void TAVPlayerEngine::CloseInput() noexcept
{
    // FInputOpen is cleared before FIc is closed, so a main-thread Position call returns 0 instead
    // of reading a closing input.
    FInputOpen.store(false);
    FCanSeek.store(false);
    Guarded([&] {
        if (FFirstPacket) avlib::av_packet_free(&FFirstPacket);
        unwatch_input_seeks(this);
        if (FIc) avlib::avformat_close_input(&FIc);
        FIc = nullptr;
        FContext.reset();
    });
}

void TAVPlayerEngine::ResetPlaybackState() noexcept
{
    FStep.store(0);
    FPaused.store(false);
    Guarded([&] { EnableStateTimer(false); });
    FAudioBufSize = 0;
    audio_buf_index = 0;
    FFps.store(0);
    FFrameNumber = 0;
    FFPSTime = 0;
    FVideoStream.store(nullptr);
    FAudioStream.store(nullptr);
    FSubtitleStream.store(nullptr);
    FGraphWidth.store(0);
    FGraphHeight.store(0);
    FSeekReq.store(false);
    FSeekAwaitGen.store(0);
    // NaN marks that no clock value has been seen, which ClockPosition relies on for the next
    // movie.
    FLastClock.store(NAN);
    FVideoFilterTexts = {};
    FAudioFilterTexts = {};
    // A serial of -1 means no drop is pending, because queue serials start above it.
    FVideoDrop.serial.store(-1);
    FAudioDrop.serial.store(-1);
    FAudioDrySerial.store(-1);
    FVideoStreamChanged.store(false);
    FAudioStreamChanged.store(false);
    FSubtitleStreamChanged.store(false);
    FVideoStreamIndex.store(-1);
    FAudioStreamIndex.store(-1);
    FSubtitleStreamIndex.store(-1);
    Guarded([&] { ReleaseSystemActivity(this); });
    // Cleared last, so Playing stays true until the whole close is done.
    FPlayingFlag.store(false);
}
