#include "AVPlayer.h"

#include "AVAudio.h"
#include "AVClock.h"
#include "AVDecoder.h"
#include "AVFilters.h"
#include "AVInvoker.h"
#include "AVOpen.h"
#include "AVReadThread.h"
#include "AVView.h"
#include "cruntime.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>

int round_width16(int width)
{
    const int w = (width + 8) & ~15;
    return w <= 16 ? 16 : w;
}

// ---------------------------------------------------------------------------------------
// TFrameQueue
// ---------------------------------------------------------------------------------------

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

TFrameQueue::~TFrameQueue()
{
    for (int i = 0; i < max_size; ++i) {
        unref_item(&queue[i]);
        avlib::av_frame_free(&queue[i].frame);
        if (queue[i].bmp) avlib::av_frame_free(&queue[i].bmp);
    }
}

void TFrameQueue::unref_item(TVideoFrame* vp)
{
    if (vp->frame) avlib::av_frame_unref(vp->frame);
    avlib::avsubtitle_free(&vp->sub);
}

void TFrameQueue::signal()
{
    std::lock_guard<std::mutex> lk(mutex);
    cond.notify_all();
}

TVideoFrame* TFrameQueue::peek() { return &queue[(rindex + rindex_shown.load()) % max_size]; }

TVideoFrame* TFrameQueue::peek_next() { return &queue[(rindex + rindex_shown.load() + 1) % max_size]; }

TVideoFrame* TFrameQueue::peek_last() { return &queue[rindex]; }

TVideoFrame* TFrameQueue::peek_writable()
{
    {
        std::unique_lock<std::mutex> lk(mutex);
        while (size.load() >= max_size && !pktq->AbortRequest())
            cond.wait_for(lk, std::chrono::milliseconds(100));
    }
    if (pktq->AbortRequest()) return nullptr;
    return &queue[windex];
}

TVideoFrame* TFrameQueue::peek_readable(bool block)
{
    {
        std::unique_lock<std::mutex> lk(mutex);
        if (block) {
            while (size.load() - rindex_shown.load() <= 0 && !pktq->AbortRequest())
                cond.wait_for(lk, std::chrono::milliseconds(100));
        } else if (size.load() - rindex_shown.load() <= 0 && !pktq->AbortRequest()) {
            return nullptr;
        }
    }
    if (pktq->AbortRequest()) return nullptr;
    return peek();
}

void TFrameQueue::push()
{
    queue[windex].seq = pushed.fetch_add(1);
    if (++windex == max_size) windex = 0;
    std::lock_guard<std::mutex> lk(mutex);
    size.fetch_add(1);
    cond.notify_all();
}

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

void TFrameQueue::flush()
{
    while (nb_remaining() > 0 && !pktq->AbortRequest()) next();
}

int TFrameQueue::nb_remaining() const { return size.load() - rindex_shown.load(); }

int64_t TFrameQueue::last_pos()
{
    TVideoFrame* fp = &queue[rindex];
    if (rindex_shown.load() && fp->serial == pktq->Serial()) return fp->pos;
    return -1;
}

void TFrameQueue::request_flush() { flush_upto.store(pushed.load()); }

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

TAVThread::TAVThread(TAVPlayer* Player) : FPlayer(Player) {}

TAVThread::~TAVThread() { WaitFor(); }

void TAVThread::Start()
{
    if (FStarted.exchange(true)) return;
    FThread = std::thread([this] { Run(); });
}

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
    if (!FStarted.load() || !FThread.joinable()) return;
    if (IsCurrentThread()) {
        FThread.detach(); // a thread cannot wait for itself; it is ending anyway
        return;
    }
    AVInvoker::WaitOnMain([this] { return FFinished.load(); });
    FThread.join();
}

void TAVOpenThread::Execute() { open_movie_sync(FPlayer); }

// ---------------------------------------------------------------------------------------
// TAVPlayer
// ---------------------------------------------------------------------------------------

namespace {
std::atomic<int> gPlayerCount{0};
}

int engine_player_count() { return gPlayerCount.load(); }

TAVPlayer::TAVPlayer(QObject* AOwner) : QObject(nullptr)
{
    // The component lives on the main thread (its timers and main-thread steps).
    if (QCoreApplication::instance() && !AVInvoker::IsMainThread())
        moveToThread(QCoreApplication::instance()->thread());
    if (AOwner && AOwner->thread() == thread()) setParent(AOwner);

    load_sdl_libraries();
    engine_unit_initialize();
    FFrameRGB = avlib::av_frame_alloc();
    sw_frame = avlib::av_frame_alloc();
    FEofPkt = alloc_eof_marker_packet();
    if (!FFrameRGB || !sw_frame || !FEofPkt) {
        avlib::av_frame_free(&FFrameRGB);
        avlib::av_frame_free(&sw_frame);
        avlib::av_packet_free(&FEofPkt);
        throw EAVError("Fail to alloc memory");
    }
    FTimer = new QTimer(this);
    FTimer->setInterval(30000);
    QObject::connect(FTimer, &QTimer::timeout, this, [this] { TimerTick(); });
    FTimer->start();
    FStateTimer = new QTimer(this);
    FStateTimer->setInterval(50);
    QObject::connect(FStateTimer, &QTimer::timeout, this, [this] { StateTimerTick(); });

    if (avlib::SDL_GetNumAudioDevices && avlib::SDL_GetAudioDeviceName) {
        FAudioDeviceCount = std::max(0, avlib::SDL_GetNumAudioDevices(0));
        for (int i = 0; i < FAudioDeviceCount; ++i) {
            const char* name = avlib::SDL_GetAudioDeviceName(i, 0);
            FAudioDevices << QString::fromUtf8(name ? name : "");
        }
    }
    gPlayerCount.fetch_add(1);
}

TAVPlayer::~TAVPlayer()
{
    if (FTimer) FTimer->stop();
    CloseMovie();
    if (FOpenThread) {
        FOpenThread->WaitFor();
        FOpenThread.reset();
    }
    if (FStateTimer) FStateTimer->stop();
    if (avlib::av_freep) avlib::av_freep(&FAudioBuf1);
    audio_buf1_size = 0;
    free_hw_device(this);
    {
        std::lock_guard<std::recursive_mutex> lk(FMutex);
        while (!FViewList.empty()) FViewList.pop_back();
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

void TAVPlayer::MarkPlaybackFinished() { FPlaybackFinished.store(true); }

void TAVPlayer::Log(int level, const QString& Msg)
{
    // Only lines logged on this player's own threads describe its failures.
    if (level <= AV_LOG_ERROR && avlib_logger_owns_current_thread(this)) SetLastErrorMessage(Msg);
    if (OnLog) OnLog(this, level, Msg);
}

int TAVPlayer::GetLogLevel() { return AVLogLevelToFFmpeg(FLogLevel.load()); }

void TAVPlayer::SetLastErrorMessage(const QString& msg)
{
    std::lock_guard<std::mutex> lk(FLastErrorMutex);
    FLastErrorMessage = msg;
}

QString TAVPlayer::LastErrorMessage() const
{
    std::lock_guard<std::mutex> lk(FLastErrorMutex);
    return FLastErrorMessage;
}

void TAVPlayer::SetReadError(const QString& msg)
{
    std::lock_guard<std::mutex> lk(FReadErrorMutex);
    FReadError = msg;
}

QString TAVPlayer::ReadError() const
{
    std::lock_guard<std::mutex> lk(FReadErrorMutex);
    return FReadError;
}

bool TAVPlayer::SyncOnMain(const std::function<void()>& step)
{
    return AVInvoker::RunSync(step, &FAbortRequest, this);
}

void TAVPlayer::SyncOnMainAlways(const std::function<void()>& step)
{
    AVInvoker::RunSync(step, nullptr, this);
}

void TAVPlayer::EnableStateTimer(bool enable)
{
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

// --- views -------------------------------------------------------------------------------

void TAVPlayer::RegisterView(IAVView* AView)
{
    if (!AView) return;
    std::lock_guard<std::recursive_mutex> lk(FMutex);
    if (std::find(FViewList.begin(), FViewList.end(), AView) == FViewList.end()) FViewList.push_back(AView);
    const int w = VideoWidth(), h = VideoHeight();
    if (w > 0 && h > 0) AView->SetVideoSize(round_width16(w), h);
}

void TAVPlayer::UnRegisterView(IAVView* AView)
{
    std::lock_guard<std::recursive_mutex> lk(FMutex);
    FViewList.erase(std::remove(FViewList.begin(), FViewList.end(), AView), FViewList.end());
}

QImage TAVPlayer::CoverImage() const
{
    std::lock_guard<std::recursive_mutex> lk(FMutex);
    return FCoverImage;
}

void TAVPlayer::SetCoverImage(const QImage& v)
{
    std::lock_guard<std::recursive_mutex> lk(FMutex);
    FCoverImage = v.isNull() ? QImage() : v.convertToFormat(QImage::Format_RGB32);
    for (IAVView* view : FViewList) view->SetVideoSize(FCoverImage.width(), FCoverImage.height());
}

void TAVPlayer::SizeViewsToCover()
{
    std::lock_guard<std::recursive_mutex> lk(FMutex);
    if (FCoverImage.isNull()) return;
    for (IAVView* view : FViewList) view->SetVideoSize(FCoverImage.width(), FCoverImage.height());
}

// --- events ------------------------------------------------------------------------------

void TAVPlayer::DoStart()
{
    if (OnStart) OnStart(this);
}

void TAVPlayer::DoConnectionError()
{
    if (OnConnectionError) OnConnectionError(this, LastErrorMessage());
}

void TAVPlayer::DoSubtitle(const QString& text, const QString& ass)
{
    if (OnSubtitle) OnSubtitle(this, text, ass);
}

void TAVPlayer::TimerTick()
{
    if (Playing()) UpdateSystemActivity(this);
}

void TAVPlayer::StateTimerTick()
{
    if (FPlaybackFinished.load() && Playing()) {
        FPlaybackFinished.store(false);
        if (OnPlaybackFinished) OnPlaybackFinished(this);
        if (FLoop.load()) SetPosition(0);
    }
    FPlaybackFinished.store(false);
}

// --- properties --------------------------------------------------------------------------

QString TAVPlayer::VideoFilters() const
{
    std::lock_guard<std::mutex> lk(FFiltersMutex);
    return FVideoFilters;
}

void TAVPlayer::SetVideoFilters(const QString& v)
{
    {
        std::lock_guard<std::mutex> lk(FFiltersMutex);
        FVideoFilters = v;
    }
    FVideoFiltersChanged.store(true);
}

QString TAVPlayer::AudioFilters() const
{
    std::lock_guard<std::mutex> lk(FFiltersMutex);
    return FAudioFilters;
}

void TAVPlayer::SetAudioFilters(const QString& v)
{
    {
        std::lock_guard<std::mutex> lk(FFiltersMutex);
        FAudioFilters = v;
    }
    FAudioFiltersChanged.store(true);
}

void TAVPlayer::SetVolume(double v)
{
    if (std::isnan(v)) v = 0.0;
    FVolume.store(v > 1.0 ? 1.0 : (v < 0.0 ? 0.0 : v));
}

void TAVPlayer::SetAudioChannel(TAVAudioChannel v)
{
    FAudioChannel.store(v);
    apply_audio_channel(this);
}

QStringList TAVPlayer::Metadatas() const
{
    std::lock_guard<std::mutex> lk(FMetadatasMutex);
    return FMetadatas;
}

TAVRational TAVPlayer::SAR() const { return TAVRational{FSarNum.load(), FSarDen.load()}; }

TAVPlayerState TAVPlayer::State() const
{
    std::lock_guard<std::mutex> lk(FStateMutex);
    return FState;
}

bool TAVPlayer::Playing() const { return FPlayingFlag.load(); }

int TAVPlayer::VideoWidth() const
{
    if (!FVideoStream.load()) return 0;
    if (FGraphWidth.load() > 0) return FGraphWidth.load();
    if (FVideoCodecCtx) return FVideoCodecCtx->width;
    return 0;
}

int TAVPlayer::VideoHeight() const
{
    if (!FVideoStream.load()) return 0;
    if (FGraphHeight.load() > 0) return FGraphHeight.load();
    if (FVideoCodecCtx) return FVideoCodecCtx->height;
    return 0;
}

double TAVPlayer::VideoFrameRate() const
{
    AVStream* st = FVideoStream.load();
    if (!st || !st->r_frame_rate.den) return 0;
    return st->r_frame_rate.num / static_cast<double>(st->r_frame_rate.den);
}

bool TAVPlayer::IsStreamed() const
{
    return FIc && FIc->pb && !(FIc->pb->seekable & AVIO_SEEKABLE_NORMAL);
}

int TAVPlayer::ProgramCount() const { return FIc ? static_cast<int>(FIc->nb_programs) : 0; }

QString TAVPlayer::GetProgramName(int index) const
{
    if (!FIc || index < 0 || index >= static_cast<int>(FIc->nb_programs)) return {};
    AVDictionary* md = FIc->programs[index]->metadata;
    const AVDictionaryEntry* e = md ? avlib::av_dict_get(md, "", nullptr, AV_DICT_IGNORE_SUFFIX) : nullptr;
    return e && e->value ? QString::fromUtf8(e->value) : QString();
}

void* TAVPlayer::GetProtocol() const { return FIc && FIc->pb ? FIc->pb->opaque : nullptr; }

static QString IcyOption(const AVFormatContext* ic, const char* name)
{
    if (!ic || !ic->pb || !ic->pb->opaque) return {};
    uint8_t* value = nullptr;
    if (avlib::av_opt_get(ic->pb, name, AV_OPT_SEARCH_CHILDREN, &value) < 0 || !value) return {};
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(value));
    avlib::av_free(value);
    return s;
}

QString TAVPlayer::GetShoutcastMetaHeader() const { return IcyOption(FIc, "icy_metadata_headers"); }

QString TAVPlayer::GetShoutcastMeta() const { return IcyOption(FIc, "icy_metadata_packet"); }

static int PositionIn(const std::vector<int>& list, int number)
{
    auto it = std::find(list.begin(), list.end(), number);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TAVPlayer::SetProgramIndex(int Value)
{
    if (!FIc || Value < 0 || Value >= static_cast<int>(FIc->nb_programs)) return;
    AVProgram* prog = FIc->programs[Value];
    int v = -1, a = -1, s = -1;
    for (unsigned i = 0; i < prog->nb_stream_indexes; ++i) {
        const int n = static_cast<int>(prog->stream_index[i]);
        if (n < 0 || n >= static_cast<int>(FIc->nb_streams)) continue;
        switch (FIc->streams[n]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO: v = PositionIn(FVideoIdxList, n); break;
        case AVMEDIA_TYPE_AUDIO: a = PositionIn(FAudioIdxList, n); break;
        case AVMEDIA_TYPE_SUBTITLE: s = PositionIn(FSubtitleIdxList, n); break;
        default: break;
        }
    }
    // A kind the program lacks is refused by the writers below (nothing changes for it).
    try { SetAudioStreamIndex(a); } catch (const EAVError&) {}
    try { SetVideoStreamIndex(v); } catch (const EAVError&) {}
    SetSubtitleStreamIndex(s);
}

void TAVPlayer::SetVideoStreamIndex(int Value)
{
    const int cur = FVideoStreamIndex.load();
    if (Value == cur) return;
    const int count = VideoStreamCount();
    if (cur < 0 || cur >= count || Value < 0 || Value >= count) throw EAVError("Invalid Video Stream Index");
    FSavedPosition = Position();
    FVideoStreamIndex.store(Value);
    FVideoStreamChanged.store(true);
    if (continue_read_thread) continue_read_thread->notify_one();
}

void TAVPlayer::SetAudioStreamIndex(int Value)
{
    const int cur = FAudioStreamIndex.load();
    if (Value == cur) return;
    const int count = AudioStreamCount();
    if (cur < 0 || cur >= count || Value < 0 || Value >= count) throw EAVError("Invalid Audio Stream Index");
    FAudioStreamIndex.store(Value);
    FAudioStreamChanged.store(true);
    if (continue_read_thread) continue_read_thread->notify_one();
}

void TAVPlayer::SetSubtitleStreamIndex(int Value)
{
    if (Value == FSubtitleStreamIndex.load()) return;
    if (Value < 0 || Value >= SubtitleStreamCount()) return; // refused: no such subtitle stream
    FSubtitleStreamIndex.store(Value);
    FSubtitleStreamChanged.store(true);
    if (continue_read_thread) continue_read_thread->notify_one();
}

static int64_t InputStartTime(const AVFormatContext* ic)
{
    return ic && ic->start_time != AV_NOPTS_VALUE ? ic->start_time : AV_NOPTS_VALUE;
}

double TAVPlayer::Position() const
{
    if (!FInputOpen.load()) return 0; // no movie: no position
    int64_t start = FStartTime.load();
    if (start == AV_NOPTS_VALUE) start = InputStartTime(FIc);
    if (start == AV_NOPTS_VALUE) start = 0;
    const double dur = FDuration.load();
    const double limit = dur < 0 ? DBL_MAX : dur;
    double clock = get_master_clock(const_cast<TAVPlayer*>(this));
    if (std::isnan(clock)) clock = 0;
    const double value = clock - start / 1000000.0;
    const double result = std::min(limit, value);
    return result > 0 ? result : 0;
}

void TAVPlayer::SetPosition(double Value)
{
    if (!FInputOpen.load() || !FIc) return;
    // Both the current position and Value count from the start of the play range, so the
    // distance is their difference (the input's own start time is added to both).
    const double current = Position();
    int64_t start = FStartTime.load();
    if (start == AV_NOPTS_VALUE) start = InputStartTime(FIc);
    if (start == AV_NOPTS_VALUE) start = 0;
    const double target = start / 1000000.0 + Value;
    stream_seek(this, static_cast<int64_t>(target * 1000000.0),
                static_cast<int64_t>((target - (start / 1000000.0 + current)) * 1000000.0));
}

// --- pause and step ----------------------------------------------------------------------

void TAVPlayer::Pause()
{
    std::lock_guard<std::recursive_mutex> lk(FPauseMutex);
    if (!FPaused.load()) stream_toggle_pause(this);
    FStep.store(0);
}

void TAVPlayer::Play()
{
    std::lock_guard<std::recursive_mutex> lk(FPauseMutex);
    if (FPaused.load()) stream_toggle_pause(this);
    FStep.store(0);
}

void TAVPlayer::StepForward()
{
    std::lock_guard<std::recursive_mutex> lk(FPauseMutex);
    if (FPaused.load()) stream_toggle_pause(this);
    int bits = 0;
    if (FVideoStream.load()) bits |= 2;
    if (FAudioStream.load()) bits |= 1;
    FStep.fetch_or(bits);
}

// --- drawing -----------------------------------------------------------------------------

void TAVPlayer::DrawVideo(QImage& Surface, AVFrame* AFrame)
{
    if (!FRGBMode.load()) throw EAVError("TAVView only support RGB Mode");
    if (!AFrame) return;
    const int w = round_width16(AFrame->width);
    if (Surface.width() != w || Surface.height() != AFrame->height || Surface.format() != QImage::Format_RGB32) {
        Surface = QImage(w, AFrame->height, QImage::Format_RGB32);
        Surface.fill(0xFF000000);
    }
    copy_frame_to_image(this, AFrame, Surface);
}

// --- opening and closing -----------------------------------------------------------------

void TAVPlayer::OpenMovie(const QString& AMovie, bool Paused, bool Block)
{
    for (;;) {
        CloseMovie();
        {
            std::lock_guard<std::mutex> lk(FStateMutex);
            if (FState == TAVPlayerState::Idle) {
                FState = TAVPlayerState::Opening;
                break;
            }
        }
    }
    if (FOpenThread) {
        FOpenThread->WaitFor();
        FOpenThread.reset();
    }
    FClosed.store(false);
    FAbortRequest.store(false);
    FPlaybackFinished.store(false);
    SetReadError(QString());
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
            std::lock_guard<std::mutex> lk(FStateMutex);
            FState = TAVPlayerState::Idle;
            throw;
        }
    }
    EnableStateTimer(true);
    std::lock_guard<std::recursive_mutex> lk(FPauseMutex);
    FPaused.store(Paused);
}

void TAVPlayer::CloseMovie()
{
    if (AVInvoker::CurrentSyncOwner() == this) {
        // Called from inside one of this player's own main-thread steps, which an engine
        // thread is waiting for: stop everything now, finish the close after the step.
        FAbortRequest.store(true);
        AVInvoker::WakeWaiters();
        if (continue_read_thread) continue_read_thread->notify_all();
        if (!FCloseQueued) {
            FCloseQueued = true;
            QPointer<TAVPlayer> self(this);
            QMetaObject::invokeMethod(this, [self] {
                if (!self) return;
                self->FCloseQueued = false;
                self->CloseMovie();
            }, Qt::QueuedConnection);
        }
        return;
    }
    auto stateIs = [this](TAVPlayerState s) {
        std::lock_guard<std::mutex> lk(FStateMutex);
        return FState == s;
    };
    for (;;) {
        std::unique_lock<std::mutex> lk(FStateMutex);
        if (FState == TAVPlayerState::Idle) {
            lk.unlock();
            if (FOpenThread && !FOpenThread->IsCurrentThread()) {
                FOpenThread->WaitFor();
                FOpenThread.reset();
            }
            return;
        }
        if (FState == TAVPlayerState::Open) {
            FState = TAVPlayerState::Closing;
            break;
        }
        const TAVPlayerState waitingFor = FState;
        lk.unlock();
        if (waitingFor == TAVPlayerState::Opening) {
            // The interrupt callback sees the abort at once; main-thread steps are dropped.
            FAbortRequest.store(true);
            AVInvoker::WakeWaiters();
            if (FOpenThread && FOpenThread->IsCurrentThread()) return;
        }
        AVInvoker::WaitOnMain([&] { return !stateIs(waitingFor); });
    }
    TearDown();
    {
        std::lock_guard<std::mutex> lk(FStateMutex);
        FState = TAVPlayerState::Idle;
    }
    if (FOpenThread && !FOpenThread->IsCurrentThread()) {
        FOpenThread->WaitFor();
        FOpenThread.reset();
    }
}

void TAVPlayer::TearDown() noexcept
{
    auto step = [](auto&& f) {
        try {
            f();
        } catch (...) {
        }
    };
    const uint64_t me = avlib_thread_id();
    // 1.
    FClosed.store(true);
    step([&] { avlib_register_logger(me, this); });
    // 2.
    FAbortRequest.store(true);
    AVInvoker::WakeWaiters();
    if (continue_read_thread) continue_read_thread->notify_all();
    // 3.
    step([&] {
        if (FReadThread) {
            FReadThread->WaitFor();
            FReadThread.reset();
        }
    });
    step([&] {
        if (FRefreshThread) {
            FRefreshThread->WaitFor();
            FRefreshThread.reset();
        }
    });
    step([&] {
        if (FOpenThread && !FOpenThread->IsCurrentThread() && FOpenThread->Started()) FOpenThread->WaitFor();
    });
    // 4.
    step([&] { abort_packet_queues(this); });
    // 5.
    close_video_component(this);
    close_audio_component(this);
    close_subtitle_component(this);
    // Decoders whose stream was dropped after their opener made them.
    step([&] {
        if (viddec && pictq) viddec->abort(*pictq);
        viddec.reset();
        if (auddec && sampq) auddec->abort(*sampq);
        auddec.reset();
        if (subdec && subpq) subdec->abort(*subpq);
        subdec.reset();
        FSubtitleThread = nullptr;
    });
    // 6.
    step([&] {
        FAudioQ.reset();
        FVideoQ.reset();
        FSubtitleQ.reset();
    });
    // Clocks no longer belong to a packet queue.
    detach_clock(audclk);
    detach_clock(vidclk);
    // 7.
    step([&] {
        if (pictq) {
            for (int i = 0; i < std::min(4, pictq->max_size); ++i) {
                if (pictq->queue[i].bmp) avlib::av_frame_free(&pictq->queue[i].bmp);
                pictq->queue[i].width = 0;
                pictq->queue[i].height = 0;
            }
        }
        FCurrentVP = nullptr;
    });
    // 8.
    step([&] {
        SyncOnMainAlways([this] {
            std::lock_guard<std::recursive_mutex> lk(FMutex);
            for (IAVView* v : FViewList) v->SetVideoSize(0, 0);
        });
    });
    // 9.
    step([&] {
        pictq.reset();
        subpq.reset();
        sampq.reset();
        continue_read_thread.reset();
    });
    // 10.
    step([&] {
        FVideoIdxList.clear();
        FAudioIdxList.clear();
        FSubtitleIdxList.clear();
        for (auto* l : {&FVideoPropList, &FAudioPropList, &FSubtitlePropList}) {
            for (auto* p : *l) delete p;
            l->clear();
        }
    });
    // 11.
    step([&] { free_video_graph(this); });
    step([&] { free_audio_graph(this); });
    // 12.
    FInputOpen.store(false);
    step([&] {
        if (FIc) avlib::avformat_close_input(&FIc);
        FIc = nullptr;
        FContext.reset();
    });
    // 13.
    FStep.store(0);
    FPaused.store(false);
    step([&] { EnableStateTimer(false); });
    FAudioBufSize = 0;
    audio_buf_index = 0;
    FFps.store(0);
    FFrameNumber = 0;
    FVideoStream.store(nullptr);
    FAudioStream.store(nullptr);
    FSubtitleStream.store(nullptr);
    FGraphWidth.store(0);
    FGraphHeight.store(0);
    FSeekReq.store(false);
    FVideoStreamIndex.store(-1);
    FAudioStreamIndex.store(-1);
    FSubtitleStreamIndex.store(-1);
    step([&] { ReleaseSystemActivity(this); });
    FPlayingFlag.store(false);
    // 14.
    step([&] { avlib_unregister_logger(me); });
}
