#pragma once
// Inside the player: the types every engine module shares (frame queues, clocks, audio
// parameters, the thread base class) and TAVPlayerEngine, the state of one player that
// its threads share. Only the engine's modules (and its tests) include this header; pages
// use TAVPlayer (AVPlayer.h).
//
// Threads of one player: the main thread (the page, the timers and every view call), the
// opening thread (a non-blocking open; the caller's thread for a blocking one), the read
// thread, the refresh thread, the video, audio and subtitle decoder threads, and the
// shared audio device's callback thread.
#include "AVPacketQue.h"
#include "AVWakeup.h"
#include "AVPlayer.h"
#include "AVViewScale.h"
#include "avlib.h"
#include "fftools.h"

#include <QPointer>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QTimer;
class TAVPlayerEngine;
class TDecoder;

// ---------------------------------------------------------------------------------------
// Frame queue
// ---------------------------------------------------------------------------------------

struct TVideoFrame {
    AVFrame* frame = nullptr;
    AVSubtitle sub{};
    AVSubtitleRect** subrects = nullptr; // not used
    int serial = 0;
    double pts = 0;
    double duration = 0;
    int64_t pos = -1;
    AVFrame* bmp = nullptr;
    int width = 0;
    int height = 0;
    uint64_t seq = 0; // push number, for flushes carried out by the consumer
};

// A fixed ring of decoded frames from one producer (a decoder thread) to one consumer (the
// refresh thread or the audio output).
class TFrameQueue {
public:
    static constexpr int kMaxSlots = 16;

    TFrameQueue(TAVPacketQueue* Apktq, int Amax_size, int Akeep_last);
    ~TFrameQueue();
    TFrameQueue(const TFrameQueue&) = delete;
    TFrameQueue& operator=(const TFrameQueue&) = delete;

    void unref_item(TVideoFrame* vp);
    void signal();
    TVideoFrame* peek();
    TVideoFrame* peek_next();
    TVideoFrame* peek_last();
    TVideoFrame* peek_writable();
    TVideoFrame* peek_readable(bool block);
    void push();
    void next();
    // Consumer side: drops everything unshown (a kept last slot stays).
    void flush();
    int nb_remaining() const;
    int64_t last_pos();

    // Producer side: asks the consumer to drop what was pushed so far. The consumer
    // carries it out in apply_pending_flush, so the read index is only ever moved by it.
    void request_flush();
    // Consumer side: carries out a pending flush; true when one was carried out.
    bool apply_pending_flush();
    bool flush_pending() const { return flush_upto.load() > flushed_upto.load(); }

    TVideoFrame queue[kMaxSlots];
    int rindex = 0;
    int windex = 0;
    std::atomic<int> size{0};
    int max_size = 0;
    int keep_last = 0;
    std::atomic<int> rindex_shown{0};
    std::mutex mutex;
    std::condition_variable cond;
    TAVPacketQueue* pktq = nullptr;
    std::atomic<uint64_t> pushed{0};
    std::atomic<uint64_t> flush_upto{0};
    std::atomic<uint64_t> flushed_upto{0};
};

// ---------------------------------------------------------------------------------------
// Clocks and audio parameters
// ---------------------------------------------------------------------------------------

struct TClock {
    double pts = 0;
    double pts_drift = 0;
    double last_updated = 0;
    double speed = 1.0;
    int serial = -1;
    bool paused = false;
    const std::atomic<int>* queue_serial = nullptr;
    bool own_serial = false; // the clock follows its own serial (the external clock)
    mutable std::mutex lock; // the fields above are read and written from several threads
};

// Decoded frames of one packet-queue serial that lie before a point are not shown or
// played: after a seek the decoders run forward from the key frame to the target.
// Written by the read thread right after it flushed the queue (before it queues a
// packet of the new serial), read by the decoder thread.
struct TDropBefore {
    std::atomic<int> serial{-1};
    std::atomic<double> until{0}; // seconds of the stream's time line
    // Audio after a track switch: also drop what lies before the picture on screen.
    std::atomic<bool> followVideo{false};
};

// The filter texts of one kind that last built a graph (the fall-back when a new text
// does not) and that last failed (not tried again).
struct TFilterTexts {
    QString working;
    QString failed;
};

struct TAudioParams {
    int freq = 0;
    AVChannelLayout ch_layout{};
    AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
    int frame_size = 0;
    int bytes_per_sec = 0;
};

// ---------------------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------------------

// One engine thread: created idle, started once, registered as the player's log thread
// while it runs; no exception leaves it.
class TAVThread {
public:
    explicit TAVThread(TAVPlayerEngine* Player);
    virtual ~TAVThread();
    TAVThread(const TAVThread&) = delete;
    TAVThread& operator=(const TAVThread&) = delete;

    void Start();
    // Waits for the thread to end (on the main thread the main-thread calls keep being
    // served meanwhile). Does nothing for a thread never started.
    void WaitFor();
    bool Started() const { return FStarted.load(); }
    bool Finished() const { return FFinished.load(); }
    uint64_t ThreadID() const { return FThreadID.load(); }
    bool IsCurrentThread() const;

protected:
    virtual void Execute() = 0;
    TAVPlayerEngine* FPlayer;

private:
    void Run() noexcept;
    std::thread FThread;
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FFinished{false};
    std::atomic<uint64_t> FThreadID{0};
};

class TAVVideoThread : public TAVThread {
public:
    using TAVThread::TAVThread;
protected:
    void Execute() override;
};
class TAVAudioThread : public TAVThread {
public:
    using TAVThread::TAVThread;
protected:
    void Execute() override;
};
class TAVSubtitleThread : public TAVThread {
public:
    using TAVThread::TAVThread;
protected:
    void Execute() override;
};
class TAVReadThread : public TAVThread {
public:
    explicit TAVReadThread(TAVPlayerEngine* Player) : TAVThread(Player) {}
    bool last_pkt_in_range = false;
    int infinite_buffer = -1;
    std::atomic<int> FLastPktType{0};
protected:
    void Execute() override;
};
class TAVRefreshThread : public TAVThread {
public:
    using TAVThread::TAVThread;
protected:
    void Execute() override;
};
class TAVOpenThread : public TAVThread {
public:
    using TAVThread::TAVThread;
protected:
    void Execute() override;
};

// ---------------------------------------------------------------------------------------
// The state of one player
// ---------------------------------------------------------------------------------------

class TAVPlayerEngine : public IAVLogger {
public:
    explicit TAVPlayerEngine(TAVPlayer* AOwner);
    ~TAVPlayerEngine() override;
    TAVPlayerEngine(const TAVPlayerEngine&) = delete;
    TAVPlayerEngine& operator=(const TAVPlayerEngine&) = delete;

    // The component the page holds: the sender of every event, and the object the timers
    // and the deferred close live on.
    TAVPlayer* const Owner;

    // IAVLogger
    void Log(int level, const QString& Msg) override;
    int GetLogLevel() override;

    // --- operations (the component's, and what the threads call) -----------------------
    void OpenMovie(const QString& AMovie, bool Paused, bool Block);
    void CloseMovie();
    void Pause();
    void Play();
    void StepForward();
    // A seek was served: while paused, or while a step is still on its way (its picture
    // may be shown and its sound not yet played), a step of its own shows the new place.
    void StepToSeekTarget();
    double Position() const;
    void SetPosition(double Value);
    // A seek was asked for and its place is not on the clock yet.
    bool SeekInFlight() const { return FSeekAwaitGen.load() != 0; }
    // TAVPlayer::WaitingForInput.
    bool WaitingForInput() const;
    // The start of the play range on the input's time line (µs).
    int64_t PlayRangeStart() const;
    // Refresh thread: keeps the master clock's last value and ends a seek's wait.
    void NoteClock();
    int VideoWidth() const;
    int VideoHeight() const;
    QString VideoFilters() const;
    QString AudioFilters() const;
    QImage CoverImage() const;
    bool Playing() const { return FPlayingFlag.load(); }

    void SetLastErrorMessage(const QString& msg);
    QString LastErrorMessage() const;
    void SetReadError(const QString& msg);
    QString ReadError() const;

    // Fire the component's events (called on the main thread).
    void DoStart();
    void DoConnectionError();
    void DoSubtitle(const QString& text, const QString& ass);
    void SizeViewsToCover();

    // Report on the main thread (queued; dropped once this movie is closed): a filter
    // text that did not build, and reading that stopped for a fault of the input.
    void RaiseFilterError(const QString& message);
    void RaiseConnectionError(TAVInputFault fault, const QString& message);
    void PostToOwner(std::function<void()> step);

    // Runs a step of this player on the main thread and waits; dropped once the player
    // is closing.
    bool SyncOnMain(const std::function<void()>& step);
    // Runs a step on the main thread and waits, even while the player is closing.
    void SyncOnMainAlways(const std::function<void()>& step);
    // Starts or stops the end-of-playback timer from any thread.
    void EnableStateTimer(bool enable);

    // Every step of closing; never throws, always runs to the end. Runs on the thread
    // that closes (or on the opening thread when an open fails).
    void TearDown() noexcept;

    // --- settings: written by the main thread (the page), read by every thread ----------
    // Atomics, or guarded by the lock named beside them; the rest is read only by the
    // opening thread.
    QString FInputFormat;
    int FThreadCount = 1;
    QStringList FOptions;
    QString FVideoDecoderName;
    bool FForceYv12 = false;
    int FAudioDevice = -1;
    QString FVideoFilters; // FFiltersMutex
    QString FAudioFilters; // FFiltersMutex
    mutable std::mutex FFiltersMutex;
    QImage FCoverImage; // FMutex
    std::atomic<bool> FFrameDrop{true};
    std::atomic<double> FVolume{1.0};
    std::atomic<TAVLogLevel> FLogLevel{TAVLogLevel::llWarning};
    std::atomic<TAVClock> FClockType{TAVClock::clAudio};
    std::atomic<bool> FDisableVideo{false};
    std::atomic<bool> FDisableAudio{false};
    std::atomic<bool> FDisableSubtitle{false};
    std::atomic<bool> FRGBMode{true};
    std::atomic<bool> FHardwareAccelerated{false};
    std::atomic<bool> FLoop{false};
    std::atomic<int> FTimeout{30};
    std::atomic<TAVAudioChannel> FAudioChannel{TAVAudioChannel::Stero};
    std::atomic<TAVSeekMode> FSeekMode{TAVSeekMode::smKeyFrame};
    std::atomic<TAVSeekPositionMode> FSeekPositionMode{TAVSeekPositionMode::spDefault};
    std::atomic<int64_t> FStartTime{AV_NOPTS_VALUE};
    std::atomic<int64_t> FEndTime{AV_NOPTS_VALUE};

    // --- requests: raised by the main thread, served by the read thread ------------------
    // (seeks, pause, steps, stream switches, new filters). Atomics; FSavedPosition is
    // written before its switch flag is raised.
    std::atomic<bool> FSeekReq{false};
    std::atomic<int64_t> FSeekPos{0};
    std::atomic<int64_t> FSeekRel{0};
    std::atomic<bool> FPaused{false};       // also toggled by the refresh and audio threads (FPauseMutex)
    std::atomic<int> FStep{0};              // bit 1 audio, bit 2 video; cleared by the refresh and audio threads
    std::recursive_mutex FPauseMutex;       // serialises pause toggles
    std::atomic<bool> FVideoStreamChanged{false};
    std::atomic<bool> FAudioStreamChanged{false};
    std::atomic<bool> FSubtitleStreamChanged{false};
    double FSavedPosition = 0;
    std::atomic<bool> FVideoFiltersChanged{false}; // cleared by the video decoder thread
    std::atomic<bool> FAudioFiltersChanged{false}; // cleared by the audio decoder thread
    std::atomic<bool> queue_attachments_req{false};
    // Seeks are numbered: the last accepted request, the one the read thread served last,
    // and the one whose new position is not on the clock yet (0: none; from the request on
    // Position reports FSeekTarget, until the refresh thread sees the new place on the
    // clock or the read thread finds that the input could not go there).
    std::atomic<int> FSeekGen{0};
    std::atomic<int> FSeekReqGen{0};
    std::atomic<int> FSeekServedGen{0};
    std::atomic<int> FSeekAwaitGen{0};
    std::atomic<double> FSeekTarget{0}; // s from the start of the play range

    // --- the open input: written by the opening thread before the read thread starts ----
    // (then read by every thread) and cleared by TearDown after every thread has ended.
    // The stream positions and stream pointers change again on a stream switch, on the
    // read thread (atomics); FMetadatas is guarded by FMetadatasMutex.
    QString FMovie;
    bool FInitPaused = false;
    bool FBlockOpen = false;
    const AVInputFormat* FFormat = nullptr;
    AVFormatContext* FIc = nullptr;
    fftools::OptionContextPtr FContext;
    AVDictionary* format_opts() const { return FContext ? FContext->format_opts : nullptr; }
    AVDictionary* codec_opts() const { return FContext ? FContext->codec_opts : nullptr; }
    std::atomic<bool> FInputOpen{false}; // FIc is set: what the main thread may read during an open
    // The input can be sought: it is read through a connection that serves byte ranges
    // (or a file), or its demuxer fetches its media itself. Set by the open.
    std::atomic<bool> FCanSeek{false};
    // The input comes through a network protocol (not a file). Set by the open.
    bool FNetworkInput = false;
    // The packet an input that cannot seek gave at the open (its first one), for the read
    // thread to hand on first.
    AVPacket* FFirstPacket = nullptr;
    bool FIsRealTime = false;
    double max_frame_duration = 10.0;
    std::atomic<double> FDuration{0};
    std::atomic<bool> FInfinite{false};
    std::vector<int> FVideoIdxList;
    std::vector<int> FAudioIdxList;
    std::vector<int> FSubtitleIdxList;
    std::vector<TAVStreamProperties*> FVideoPropList;
    std::vector<TAVStreamProperties*> FAudioPropList;
    std::vector<TAVStreamProperties*> FSubtitlePropList;
    std::atomic<int> FVideoStreamIndex{-1};
    std::atomic<int> FAudioStreamIndex{-1};
    std::atomic<int> FSubtitleStreamIndex{-1};
    std::atomic<AVStream*> FVideoStream{nullptr};
    std::atomic<AVStream*> FAudioStream{nullptr};
    std::atomic<AVStream*> FSubtitleStream{nullptr};
    const AVCodec* FVideoDecoder = nullptr;
    QStringList FMetadatas;
    mutable std::mutex FMetadatasMutex;

    // --- queues, decoders and threads: made by the opening thread ----------------------
    // A stream switch on the read thread replaces a decoder and its codec context while
    // holding FDecoderMutex (the refresh thread's end check takes it too). The queue
    // objects live until TearDown.
    std::unique_ptr<TAVPacketQueue> FVideoQ;
    std::unique_ptr<TAVPacketQueue> FAudioQ;
    std::unique_ptr<TAVPacketQueue> FSubtitleQ;
    std::unique_ptr<TFrameQueue> pictq;
    std::unique_ptr<TFrameQueue> subpq;
    std::unique_ptr<TFrameQueue> sampq;
    std::unique_ptr<TDecoder> viddec;
    std::unique_ptr<TDecoder> auddec;
    std::unique_ptr<TDecoder> subdec;
    AVCodecContext* FVideoCodecCtx = nullptr;
    AVCodecContext* FAudioCodecCtx = nullptr;
    AVCodecContext* FSubtitleCodecCtx = nullptr;
    std::mutex FDecoderMutex;
    // Wakes the read thread: a request for it, or a packet taken from a queue. Wakes the
    // refresh thread: a picture queued, a pause toggle or step, a seek served, the end of a
    // stream reached, an abort.
    TAVWakeup continue_read_thread;
    TAVWakeup FRefreshWake;
    std::unique_ptr<TAVOpenThread> FOpenThread;       // main thread
    std::unique_ptr<TAVRefreshThread> FRefreshThread; // opening thread
    std::unique_ptr<TAVReadThread> FReadThread;       // opening thread
    TAVThread* FSubtitleThread = nullptr;             // owned by subdec
    AVPacket* FEofPkt = nullptr;                      // made once by the constructor

    // --- reading: written by the read thread --------------------------------------------
    // FReadTime is stamped around every blocking call (also by the opening thread) and
    // read by the interrupt callback, which sets FTimeouted. Atomics; FReadError is
    // guarded by FReadErrorMutex.
    std::atomic<int64_t> FReadTime{0};
    std::atomic<bool> FTimeouted{false};
    std::atomic<bool> FEof{false};
    bool FLastPaused = false;
    std::atomic<int> FReadPauseReturn{0};
    TDropBefore FVideoDrop; // read by the video decoder thread
    TDropBefore FAudioDrop; // read by the audio decoder thread
    QString FReadError;
    mutable std::mutex FReadErrorMutex;
    // What failed the open or ended reading (also written by the opening thread), and the
    // HTTP status of a refusal (0 when it is not known).
    std::atomic<TAVInputFault> FInputFault{TAVInputFault::None};
    std::atomic<int> FRefusedStatus{0};
    // A seek of the input's I/O that failed while the movie plays (the server refused the
    // request, answered it from another place, or the connection failed) and the HTTP
    // status it told: noted by the seek watch (AVInputWatch.h) on the read thread, taken by
    // its loop. A demuxer may not say that its seek failed and read on from elsewhere.
    std::atomic<int> FSeekFailure{0};
    std::atomic<int> FSeekFailureStatus{0};
    // The read thread waits before it asks the input again (a refused seek, a failed read).
    std::atomic<bool> FRetryingInput{false};
    // A request of the input was redirected to another server (AVInputWatch.h): it is not
    // sent, and every blocking call of the input fails from then on. The place it went
    // to is kept under FReadErrorMutex.
    std::atomic<bool> FRedirectRefused{false};
    QString FRedirectedTo;

    // --- video filtering: written by the video decoder thread ---------------------------
    // (FGraphWidth/FGraphHeight are read by the main thread; the graph is freed by TearDown
    // and by a stream switch after the thread has ended.)
    AVFilterGraph* video_graph = nullptr;
    AVFilterContext* filt_src = nullptr;
    AVFilterContext* filt_out = nullptr;
    std::atomic<double> frame_last_returned_time{0};
    std::atomic<double> frame_last_filter_delay{0};
    TFilterTexts FVideoFilterTexts;
    std::atomic<int> FGraphWidth{0};
    std::atomic<int> FGraphHeight{0};
    // The size the only view shows its pictures at (pack_view_size; written by the main
    // thread), and the conversion to the view's layout (the video decoder thread's).
    std::atomic<int64_t> FViewPictureSize{0};
    TAVViewScaler FViewScaler;
    std::atomic<int32_t> FSarNum{0};
    std::atomic<int32_t> FSarDen{1};
    int FSwsFlags = 4;
    // Hardware decoding: set up by the decoder opener; FHWFormat is reset by the codec's
    // format callback on the video decoder thread.
    AVBufferRef* hw_device_ctx = nullptr;
    std::atomic<int> FHWFormat{-1};
    AVFrame* sw_frame = nullptr;
    AVFrame* tmp_frame = nullptr;

    // --- audio filtering: written by the audio decoder thread (and its opener) ----------
    AVFilterGraph* agraph = nullptr;
    AVFilterContext* in_audio_filter = nullptr;
    AVFilterContext* out_audio_filter = nullptr;
    TAudioParams audio_filter_src;
    TFilterTexts FAudioFilterTexts;

    // --- audio output: written by the device's callback thread (under the engine's audio
    // lock), set up by audio_open on the opening or read thread before the callback is
    // installed ---------------------------------------------------------------------------
    TAudioParams audio_src;
    TAudioParams audio_tgt;
    SwrContext* FSwrCtx = nullptr;
    double audio_clock = 0;
    int audio_clock_serial = -1;
    double audio_diff_cum = 0;
    int audio_diff_avg_count = 0;
    double audio_diff_threshold = 0;
    double audio_diff_avg_coef = 0;
    const uint8_t* FAudioBuf = nullptr;
    uint8_t* FAudioBuf1 = nullptr;
    unsigned int audio_buf1_size = 0;
    uint8_t FSilenceBuf[1024] = {};
    unsigned int FAudioBufSize = 0;
    unsigned int audio_buf_index = 0;
    std::atomic<int> audio_write_buf_size{0};
    // Audio queue serial at which the output last found nothing to play (-1: it plays).
    std::atomic<int> FAudioDrySerial{-1};
    // A stream switch is being served (the output plays silence meanwhile).
    std::atomic<bool> FAudioSwitching{false};
    std::atomic<int64_t> FAudioCallbackTime{0};
    int FAudioHWBufSize = 0;
    // Device buffers between the callback and the speaker (1 for drivers that take each
    // buffer as it is written, 2 for the others).
    int FAudioBuffersInFlight = 2;
    uint8_t chunk_buffer[1024] = {};
    Mix_Chunk* chunk_movie = nullptr;
    int mix_movie_channel = -1;
    bool FOutputPaused = false; // the device's lock (AVAudio.cpp)
    // The device list, read once by the constructor.
    int FAudioDeviceCount = 0;
    QStringList FAudioDevices;

    // --- clocks: each guarded by its own lock -------------------------------------------
    // audclk by the audio callback, vidclk by the refresh thread, extclk by both and the
    // read thread (seeks); the pause toggles set them paused.
    TClock audclk;
    TClock vidclk;
    TClock extclk;
    // The master clock's last valid value (absolute s, NaN: none), kept by the refresh
    // thread: what Position reports while the clock has no value.
    std::atomic<double> FLastClock{NAN};

    // --- picture output: written by the refresh thread ----------------------------------
    // (the display step runs on the main thread while the refresh thread waits for it).
    std::atomic<double> frame_timer{0};
    std::atomic<bool> FRefresh{false};
    TVideoFrame* FCurrentVP = nullptr;
    AVFrame* FFrameCover = nullptr;
    AVFrame* FFrameRGB = nullptr; // made once by the constructor
    int64_t FFPSTime = 0;         // ms since the epoch: the picture the current span starts at
    int FFrameNumber = 0;         // pictures shown since then
    std::atomic<double> FFps{0};
    // The views: the list and the cover image are guarded by FMutex (main thread, and the
    // threads that post view steps).
    mutable std::recursive_mutex FMutex;
    std::vector<IAVView*> FViewList;

    // --- life cycle: the open/close state machine ---------------------------------------
    // FState is guarded by FStateMutex; the flags are atomics written by the thread that
    // opens or closes (FPlaybackFinished by the refresh thread, cleared by the main
    // thread's end-of-playback timer).
    mutable std::mutex FStateMutex;
    TAVPlayerState FState = TAVPlayerState::Idle;
    std::atomic<bool> FAbortRequest{false};
    std::atomic<bool> FClosed{true};
    std::atomic<int> FOpenGen{0}; // numbers the opens (events queued for a closed movie are dropped)
    std::atomic<bool> FPlayingFlag{false}; // from the first decoder of an open to the end of its close
    std::atomic<bool> FPlaybackFinished{false};
    bool FCloseQueued = false; // main thread: a close asked for from inside an own step
    QString FLastErrorMessage; // FLastErrorMutex
    mutable std::mutex FLastErrorMutex;
    // Main-thread timers (children of Owner): keep-awake every 30 s, end of playback 50 ms
    // after the end was seen.
    QTimer* FTimer = nullptr;
    QTimer* FStateTimer = nullptr;

private:
    // The master clock, else the picture's clock, else the last value seen (absolute s).
    double ClockPosition() const;
    void TimerTick();
    void StateTimerTick();

    // Closing, step by step (each one never throws).
    void MarkClosedAndLogHere(uint64_t me) noexcept;
    void RequestAbort() noexcept;
    void JoinPlaybackThreads() noexcept;
    void AbortPacketQueues() noexcept;
    void CloseDecoders() noexcept;
    void FreePacketQueues() noexcept;
    void FreePictureBitmaps() noexcept;
    void EmptyViews() noexcept;
    void FreeFrameQueues() noexcept;
    void ForgetStreams() noexcept;
    void FreeFilterGraphs() noexcept;
    void CloseInput() noexcept;
    void ResetPlaybackState() noexcept;
    // A close asked for from inside one of this player's own main-thread steps.
    void CloseAfterOwnStep();
    // Waits until the state machine lets this thread close; false when there is nothing
    // to close (idle) or another thread's close takes over.
    bool EnterClosing();
    void JoinOpenThread();
};

// The engine of a player.
TAVPlayerEngine* EngineOf(const TAVPlayer* player);

// The number of players that exist (the audio unit unloads the libraries with the last).
int engine_player_count();

// --- picture output (AVView.cpp) ---------------------------------------------------------
void video_display(TAVPlayerEngine* player);
void display_cover(TAVPlayerEngine* player);
// The display step (main thread).
void display_step(TAVPlayerEngine* player);
// Counts a picture shown at nowMs (ms) for FPS.
void count_shown_picture(TAVPlayerEngine* player, int64_t nowMs);
