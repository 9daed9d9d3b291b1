#pragma once
// The player component and the types every engine module shares: frame queues, clocks,
// audio parameters, the thread base class, and TAVPlayer itself.
#include "AVPacketQue.h"
#include "avlib.h"
#include "fftools.h"
#include "rational.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QTimer;
class TAVPlayer;
class TDecoder;
class TAVStreamProperties;

enum class TAVClock { clAudio, clVideo, clExternal };
enum class TAVAudioChannel { Stero, Left, Right };
enum class TAVSeekMode { smKeyFrame, smAnyFrame };
enum class TAVSeekPositionMode { spDefault, spForwardRequest, spBackwardRequest };

using TVideoDisplayEvent = std::function<void(QObject* Sender, AVFrame* AFrame)>;
using TOnSubtitleEvent = std::function<void(QObject* Sender, const QString& text, const QString& ass)>;

// A colour as 0xAARRGGBB.
using TAlphaColor = uint32_t;

// What a view must do for the player (the player does not own its views).
// {6108CB77-83D2-4461-9FE9-0FE0F930C1D4}
class IAVView {
public:
    virtual ~IAVView() = default;
    // Copies a 32-bit RGB picture into the view.
    virtual void DisplayFrame(AVFrame* frame) = 0;
    // Sizes the view's bitmap (0 x 0 when a movie is closed).
    virtual void SetVideoSize(int width, int height) = 0;
    // Fills the view's bitmap with one colour.
    virtual void ClearFrame(TAlphaColor color) = 0;
};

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
    explicit TAVThread(TAVPlayer* Player);
    virtual ~TAVThread();
    TAVThread(const TAVThread&) = delete;
    TAVThread& operator=(const TAVThread&) = delete;

    void Start();
    // Waits for the thread to end (on the main thread the engine's main-thread calls keep
    // being served meanwhile). Does nothing for a thread never started.
    void WaitFor();
    bool Started() const { return FStarted.load(); }
    bool Finished() const { return FFinished.load(); }
    uint64_t ThreadID() const { return FThreadID.load(); }
    bool IsCurrentThread() const;

protected:
    virtual void Execute() = 0;
    TAVPlayer* FPlayer;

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
    explicit TAVReadThread(TAVPlayer* Player) : TAVThread(Player) {}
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
// The player component
// ---------------------------------------------------------------------------------------

enum class TAVPlayerState { Idle, Opening, Open, Closing };

class TAVPlayer : public QObject, public IAVLogger {
public:
    explicit TAVPlayer(QObject* AOwner = nullptr);
    ~TAVPlayer() override;

    // Sets FPlaybackFinished (the end of playback was reached).
    virtual void MarkPlaybackFinished();

    // IAVLogger
    void Log(int level, const QString& Msg) override;
    int GetLogLevel() override;

    // --- operations -------------------------------------------------------------------
    void RegisterView(IAVView* AView);
    void UnRegisterView(IAVView* AView);
    void OpenMovie(const QString& AMovie, bool Paused = false, bool Block = false);
    void CloseMovie();
    void Pause();
    void Play();
    void StepForward();
    void* GetProtocol() const;
    QString GetShoutcastMetaHeader() const;
    QString GetShoutcastMeta() const;
    void SetProgramIndex(int Value);
    QString GetProgramName(int index) const;
    void DrawVideo(QImage& Surface, AVFrame* AFrame);

    // --- published properties ----------------------------------------------------------
    QString InputFormat() const { return FInputFormat; }
    void SetInputFormat(const QString& v) { FInputFormat = v; }
    int ThreadCount() const { return FThreadCount; }
    void SetThreadCount(int v) { FThreadCount = v; }
    QString VideoFilters() const;
    void SetVideoFilters(const QString& v);
    QString AudioFilters() const;
    void SetAudioFilters(const QString& v);
    bool FrameDrop() const { return FFrameDrop.load(); }
    void SetFrameDrop(bool v) { FFrameDrop.store(v); }
    double Volume() const { return FVolume.load(); }
    void SetVolume(double v);
    TAVLogLevel LogLevel() const { return FLogLevel.load(); }
    void SetLogLevel(TAVLogLevel v) { FLogLevel.store(v); }
    QStringList Options() const { return FOptions; }
    void SetOptions(const QStringList& v) { FOptions = v; }
    QImage CoverImage() const;
    void SetCoverImage(const QImage& v);
    TAVClock ClockType() const { return FClockType.load(); }
    void SetClockType(TAVClock v) { FClockType.store(v); }
    bool DisableVideo() const { return FDisableVideo.load(); }
    void SetDisableVideo(bool v) { FDisableVideo.store(v); }
    bool DisableAudio() const { return FDisableAudio.load(); }
    void SetDisableAudio(bool v) { FDisableAudio.store(v); }
    bool DisableSubtitle() const { return FDisableSubtitle.load(); }
    void SetDisableSubtitle(bool v) { FDisableSubtitle.store(v); }
    bool RGBMode() const { return FRGBMode.load(); }
    void SetRGBMode(bool v) { FRGBMode.store(v); }
    bool HardwareAccelerated() const { return FHardwareAccelerated.load(); }
    void SetHardwareAccelerated(bool v) { FHardwareAccelerated.store(v); }
    bool Loop() const { return FLoop.load(); }
    void SetLoop(bool v) { FLoop.store(v); }
    int Timeout() const { return FTimeout.load(); }
    void SetTimeout(int v) { FTimeout.store(v); }
    QString VideoDecoderName() const { return FVideoDecoderName; }
    void SetVideoDecoderName(const QString& v) { FVideoDecoderName = v; }
    bool ForceYv12() const { return FForceYv12; }
    void SetForceYv12(bool v) { FForceYv12 = v; }
    int AudioDevice() const { return FAudioDevice; }
    void SetAudioDevice(int v) { FAudioDevice = v; }
    TAVAudioChannel AudioChannel() const { return FAudioChannel.load(); }
    void SetAudioChannel(TAVAudioChannel v);

    // Events (assign before opening a movie).
    TNotifyEvent OnPlaybackFinished;
    TAVLogEvent OnLog;
    TAVErrorEvent OnConnectionError;
    TAVOnAudioBufferEvent OnAudioBuffer;
    TVideoDisplayEvent OnVideoDisplay;
    TNotifyEvent OnStart;
    TOnSubtitleEvent OnSubtitle;

    // --- public properties -------------------------------------------------------------
    AVCodecContext* VideoCodecCtx() const { return FVideoCodecCtx; }
    AVCodecContext* AudioCodecCtx() const { return FAudioCodecCtx; }
    int VideoStreamCount() const { return static_cast<int>(FVideoIdxList.size()); }
    int AudioStreamCount() const { return static_cast<int>(FAudioIdxList.size()); }
    int SubtitleStreamCount() const { return static_cast<int>(FSubtitleIdxList.size()); }
    double Duration() const { return FDuration.load(); }
    void SetDuration(double v) { FDuration.store(v); }
    double Position() const;
    void SetPosition(double Value);
    int VideoHeight() const;
    int VideoWidth() const;
    bool Paused() const { return FPaused.load(); }
    bool Playing() const;
    int VideoStreamIndex() const { return FVideoStreamIndex.load(); }
    void SetVideoStreamIndex(int Value);
    int AudioStreamIndex() const { return FAudioStreamIndex.load(); }
    void SetAudioStreamIndex(int Value);
    int SubtitleStreamIndex() const { return FSubtitleStreamIndex.load(); }
    void SetSubtitleStreamIndex(int Value);
    QStringList Metadatas() const;
    int64_t StartTime() const { return FStartTime.load(); }
    void SetStartTime(int64_t v) { FStartTime.store(v); }
    int64_t EndTime() const { return FEndTime.load(); }
    void SetEndTime(int64_t v) { FEndTime.store(v); }
    TAVSeekMode SeekMode() const { return FSeekMode.load(); }
    void SetSeekMode(TAVSeekMode v) { FSeekMode.store(v); }
    TAVSeekPositionMode SeekPositionMode() const { return FSeekPositionMode.load(); }
    void SetSeekPositionMode(TAVSeekPositionMode v) { FSeekPositionMode.store(v); }
    bool Infinite() const { return FInfinite.load(); }
    double VideoFrameRate() const;
    const std::vector<TAVStreamProperties*>& VideoStreamProperties() const { return FVideoPropList; }
    const std::vector<TAVStreamProperties*>& AudioStreamProperties() const { return FAudioPropList; }
    const std::vector<TAVStreamProperties*>& SubtitleStreamProperties() const { return FSubtitlePropList; }
    bool FilterChanged() const { return FVideoFiltersChanged.load() || FAudioFiltersChanged.load(); }
    double FPS() const { return FFps.load(); }
    bool IsStreamed() const;
    int64_t AudioCallbackTime() const { return FAudioCallbackTime.load(); }
    int AudioWriteBufSize() const { return audio_write_buf_size.load(); }
    int ProgramCount() const;
    QString ProgramName(int index) const { return GetProgramName(index); }
    QStringList AudioDevices() const { return FAudioDevices; }
    TAVRational SAR() const;
    TAVPlayerState State() const;
    // The text of the last error that ended reading (an I/O error), empty when none.
    QString ReadError() const;

    // --- engine state, used by the engine's modules -------------------------------------
    std::atomic<bool> FTimeouted{false};
    std::atomic<int64_t> FReadTime{0};
    AVFrame* FFrameCover = nullptr;
    int64_t FFPSTime = 0; // ms since the epoch
    std::atomic<double> FFps{0};
    int FFrameNumber = 0;
    std::atomic<bool> queue_attachments_req{false};
    bool FBlockOpen = false;
    std::atomic<TAVSeekMode> FSeekMode{TAVSeekMode::smKeyFrame};
    std::atomic<TAVSeekPositionMode> FSeekPositionMode{TAVSeekPositionMode::spDefault};
    double max_frame_duration = 10.0;
    bool FIsRealTime = false;
    uint8_t chunk_buffer[1024] = {};
    Mix_Chunk* chunk_movie = nullptr;
    int mix_movie_channel = -1;
    std::atomic<double> frame_last_returned_time{0};
    std::atomic<double> frame_last_filter_delay{0};
    std::unique_ptr<std::condition_variable_any> continue_read_thread;
    std::atomic<bool> FAudioStreamChanged{false};
    std::atomic<bool> FVideoStreamChanged{false};
    double FSavedPosition = 0;
    std::atomic<bool> FRefresh{false};
    std::atomic<int> FStep{0};
    TVideoFrame* FCurrentVP = nullptr;
    std::unique_ptr<TFrameQueue> pictq;
    AVFilterGraph* video_graph = nullptr;
    AVFilterGraph* agraph = nullptr;
    AVFilterContext* filt_src = nullptr;
    AVFilterContext* filt_out = nullptr;
    std::atomic<bool> FSubtitleStreamChanged{false};
    TAudioParams audio_src;
    TAudioParams audio_tgt;
    TAudioParams audio_filter_src;
    SwrContext* FSwrCtx = nullptr;
    double audio_clock = 0;
    int audio_clock_serial = -1;
    double audio_diff_cum = 0;
    int audio_diff_avg_count = 0;
    const uint8_t* FAudioBuf = nullptr;
    unsigned int audio_buf1_size = 0;
    uint8_t FSilenceBuf[1024] = {};
    uint8_t* FAudioBuf1 = nullptr;
    std::atomic<int64_t> FAudioCallbackTime{0};
    std::atomic<bool> FSeekReq{false};
    std::atomic<int64_t> FSeekPos{0};
    std::atomic<int64_t> FSeekRel{0};
    std::atomic<bool> FAbortRequest{false};
    std::atomic<bool> FPaused{false};
    bool FLastPaused = false;
    std::atomic<int> FReadPauseReturn{0};
    std::unique_ptr<TAVPacketQueue> FAudioQ;
    std::unique_ptr<TAVPacketQueue> FVideoQ;
    std::unique_ptr<TFrameQueue> subpq;
    std::unique_ptr<TFrameQueue> sampq;
    std::unique_ptr<TDecoder> auddec;
    std::unique_ptr<TDecoder> viddec;
    std::unique_ptr<TDecoder> subdec;
    std::unique_ptr<TAVPacketQueue> FSubtitleQ;
    int FAudioHWBufSize = 0;
    // Device buffers between the callback and the speaker (1 for drivers that take each
    // buffer as it is written, 2 for the others).
    int FAudioBuffersInFlight = 2;
    unsigned int FAudioBufSize = 0;
    unsigned int audio_buf_index = 0;
    std::atomic<int> audio_write_buf_size{0};
    double audio_diff_threshold = 0;
    double audio_diff_avg_coef = 0;
    std::atomic<bool> FEof{false};
    std::atomic<int> FAudioStreamIndex{-1};
    std::atomic<int> FVideoStreamIndex{-1};
    std::atomic<int> FSubtitleStreamIndex{-1};
    std::vector<int> FVideoIdxList;
    std::vector<int> FAudioIdxList;
    std::vector<int> FSubtitleIdxList;
    std::atomic<AVStream*> FVideoStream{nullptr};
    std::atomic<AVStream*> FAudioStream{nullptr};
    std::atomic<AVStream*> FSubtitleStream{nullptr};
    AVCodecContext* FVideoCodecCtx = nullptr;
    AVCodecContext* FAudioCodecCtx = nullptr;
    AVCodecContext* FSubtitleCodecCtx = nullptr;
    AVFormatContext* FIc = nullptr;
    AVDictionary* format_opts() const { return FContext ? FContext->format_opts : nullptr; }
    AVDictionary* codec_opts() const { return FContext ? FContext->codec_opts : nullptr; }
    QString FMovie;
    bool FInitPaused = false;
    std::unique_ptr<TAVOpenThread> FOpenThread;
    std::unique_ptr<TAVRefreshThread> FRefreshThread;
    std::unique_ptr<TAVReadThread> FReadThread;
    TAVThread* FSubtitleThread = nullptr; // owned by subdec
    const AVInputFormat* FFormat = nullptr;
    AVPacket* FEofPkt = nullptr;
    QString FInputFormat;
    std::atomic<double> FDuration{0};
    int FThreadCount = 1;
    QTimer* FTimer = nullptr;
    QTimer* FStateTimer = nullptr;
    std::atomic<double> frame_timer{0};
    int FSwsFlags = 4;
    QString FVideoFilters;
    std::atomic<bool> FFrameDrop{true};
    mutable std::recursive_mutex FMutex; // the view list and the cover image
    std::vector<IAVView*> FViewList;
    std::atomic<bool> FVideoFiltersChanged{false};
    std::atomic<bool> FPlaybackFinished{false};
    std::atomic<bool> FAudioFiltersChanged{false};
    AVFilterContext* in_audio_filter = nullptr;
    AVFilterContext* out_audio_filter = nullptr;
    QString FAudioFilters;
    mutable std::mutex FFiltersMutex; // the filter texts (read by the decoder threads)
    QStringList FMetadatas;
    mutable std::mutex FMetadatasMutex;
    std::atomic<double> FVolume{1.0};
    std::atomic<TAVLogLevel> FLogLevel{TAVLogLevel::llWarning};
    QStringList FOptions;
    std::atomic<int64_t> FStartTime{AV_NOPTS_VALUE};
    std::atomic<int64_t> FEndTime{AV_NOPTS_VALUE};
    QImage FCoverImage;
    std::atomic<bool> FInfinite{false};
    QString FLastErrorMessage;
    mutable std::mutex FLastErrorMutex;
    std::atomic<TAVClock> FClockType{TAVClock::clAudio};
    std::atomic<bool> FDisableVideo{false};
    std::vector<TAVStreamProperties*> FVideoPropList;
    std::vector<TAVStreamProperties*> FAudioPropList;
    std::vector<TAVStreamProperties*> FSubtitlePropList;
    std::atomic<bool> FDisableAudio{false};
    std::atomic<bool> FDisableSubtitle{false};
    AVFrame* FFrameRGB = nullptr;
    TClock audclk;
    TClock vidclk;
    TClock extclk;
    std::atomic<int32_t> FSarNum{0};
    std::atomic<int32_t> FSarDen{1};
    std::atomic<bool> FRGBMode{true};
    std::atomic<bool> FLoop{false};
    std::atomic<bool> FClosed{true};
    std::atomic<bool> FHardwareAccelerated{false};
    std::atomic<int> FTimeout{30};
    bool FForceYv12 = false;
    int FAudioDevice = -1;
    int FAudioDeviceCount = 0;
    std::atomic<TAVAudioChannel> FAudioChannel{TAVAudioChannel::Stero};
    QStringList FAudioDevices;
    const AVCodec* FVideoDecoder = nullptr;
    std::atomic<int> FHWFormat{-1};
    AVBufferRef* hw_device_ctx = nullptr;
    AVFrame* sw_frame = nullptr;
    AVFrame* tmp_frame = nullptr;
    QString FVideoDecoderName;
    fftools::OptionContextPtr FContext;

    // Size at the output of the video graph (0 until a graph exists).
    std::atomic<int> FGraphWidth{0};
    std::atomic<int> FGraphHeight{0};
    // An input is open (FIc is set): what the main thread may read while an open runs.
    std::atomic<bool> FInputOpen{false};
    // True from the first decoder (or the read thread) of an open to the end of its close.
    std::atomic<bool> FPlayingFlag{false};
    // Held while a stream switch replaces a decoder.
    std::mutex FDecoderMutex;
    // Serialises pause toggles from the main, refresh and audio threads.
    std::recursive_mutex FPauseMutex;
    // Open/close state machine.
    mutable std::mutex FStateMutex;
    TAVPlayerState FState = TAVPlayerState::Idle;
    // The text of an I/O error that stopped reading.
    QString FReadError;
    mutable std::mutex FReadErrorMutex;
    // Deferred close asked for from inside one of the player's own main-thread steps.
    bool FCloseQueued = false;

    void SetLastErrorMessage(const QString& msg);
    QString LastErrorMessage() const;
    void SetReadError(const QString& msg);

    // Fires the events on the main thread (called there).
    void DoStart();
    void DoConnectionError();
    void SizeViewsToCover();
    void DoSubtitle(const QString& text, const QString& ass);

    // Runs a step of this player on the main thread and waits; dropped once the player
    // is closing.
    bool SyncOnMain(const std::function<void()>& step);
    // Runs a step on the main thread and waits, even while the player is closing.
    void SyncOnMainAlways(const std::function<void()>& step);
    // Starts or stops the end-of-playback timer from any thread.
    void EnableStateTimer(bool enable);

private:
    friend void open_movie_sync(TAVPlayer* player);
    void TimerTick();
    void StateTimerTick();
    // Every step of closing; never throws, always runs to the end.
    void TearDown() noexcept;
};

// Rounds a width to the nearest multiple of 16 (halves up), at least 16.
int round_width16(int width);
