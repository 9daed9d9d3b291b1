/*
 * Forwards the player component's calls and properties to its TAVPlayerEngine, which holds all the
 * shared state; the player itself keeps only the engine pointer. Most properties are plain reads
 * or atomic stores of engine fields. View registration, the cover image and stream selection
 * coordinate through the engine's locks and change flags. Stream-index writes store the new index,
 * raise a changed flag and then wake the read thread, in that order. Shoutcast metadata and
 * program details are read straight from the open demuxer context, and view surfaces are sized to
 * widths rounded by round_width16.
 */
#include "AVPlayer.h"

#include "AVAudio.h"
#include "AVInvoker.h"
#include "AVPlayerEngine.h"
#include "AVView.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

int round_width16(int width)
{
    // Adding 8 before clearing the low four bits rounds to the nearest multiple of 16, halves up:
    // 100 gives 96 and 104 gives 112. Widths below 8, zero included, give 0 and are raised to 16.
    const int w = (width + 8) & ~15;
    return w <= 16 ? 16 : w;
}

// Gives friend access to the private engine pointer; a null player yields null.
TAVPlayerEngine* EngineOf(const TAVPlayer* player) { return player ? player->FEngine.get() : nullptr; }

TAVPlayer::TAVPlayer(QObject* AOwner) : QObject(nullptr)
{
    // The component lives on the main thread (its timers and main-thread steps).
    if (QCoreApplication::instance() && !AVInvoker::IsMainThread())
        moveToThread(QCoreApplication::instance()->thread());
    // Qt refuses a parent that lives on another thread, so the owner is adopted only when it and
    // the player share a thread after the move; otherwise the player has no parent.
    if (AOwner && AOwner->thread() == thread()) setParent(AOwner);
    // The engine is created only after the move, so it sees the player already on its final
    // thread.
    FEngine = std::make_unique<TAVPlayerEngine>(this);
}

// reset() clears the pointer before it deletes the engine, so while the engine tears down,
// EngineOf on this player returns null instead of a half-destroyed engine.
TAVPlayer::~TAVPlayer() { FEngine.reset(); }

void TAVPlayer::MarkPlaybackFinished()
{
    FEngine->FPlaybackFinished.store(true);
    FEngine->EnableStateTimer(true);
}

// --- operations --------------------------------------------------------------------------

void TAVPlayer::RegisterView(IAVView* AView)
{
    if (!AView) return;
    // The mutex is recursive because ViewSizeChanged, called below with the lock held, locks it
    // again.
    std::lock_guard<std::recursive_mutex> lk(FEngine->FMutex);
    auto& views = FEngine->FViewList;
    // A view already in the list is not added twice, though it is still sized and the wanted size
    // is recomputed.
    if (std::find(views.begin(), views.end(), AView) == views.end()) views.push_back(AView);
    const int w = VideoWidth(), h = VideoHeight();
    // A view registered while a movie is open is sized at once, with its width rounded the same
    // way DrawVideo rounds its surface.
    if (w > 0 && h > 0) AView->SetVideoSize(round_width16(w), h);
    ViewSizeChanged();
}

void TAVPlayer::UnRegisterView(IAVView* AView)
{
    std::lock_guard<std::recursive_mutex> lk(FEngine->FMutex);
    auto& views = FEngine->FViewList;
    // Removes every occurrence of the view; a view that was never registered changes nothing
    // except the recomputed size.
    views.erase(std::remove(views.begin(), views.end(), AView), views.end());
    ViewSizeChanged();
}

void TAVPlayer::ViewSizeChanged()
{
    std::lock_guard<std::recursive_mutex> lk(FEngine->FMutex);
    const auto& views = FEngine->FViewList;
    // Views that show the pictures at different sizes all get the picture's own size.
    const QSize wanted = views.size() == 1 ? views.front()->PictureSizeWanted() : QSize();
    FEngine->FViewPictureSize.store(pack_view_size(wanted.width(), wanted.height()));
}

void TAVPlayer::OpenMovie(const QString& AMovie, bool Paused, bool Block) { FEngine->OpenMovie(AMovie, Paused, Block); }
void TAVPlayer::CloseMovie() { FEngine->CloseMovie(); }
void TAVPlayer::Pause() { FEngine->Pause(); }
void TAVPlayer::Play() { FEngine->Play(); }
void TAVPlayer::StepForward() { FEngine->StepForward(); }

void* TAVPlayer::GetProtocol() const
{
    const AVFormatContext* ic = FEngine->FIc;
    return ic && ic->pb ? ic->pb->opaque : nullptr;
}

static QString IcyOption(const AVFormatContext* ic, const char* name)
{
    if (!ic || !ic->pb || !ic->pb->opaque) return {};
    uint8_t* value = nullptr;
    // With AV_OPT_SEARCH_CHILDREN, av_opt_get also looks in the I/O context's child objects. On
    // success it hands back an allocated string that must be released with av_free, which is done
    // after the copy into a QString. A missing input, a failure or a null value all give an empty
    // string.
    if (avlib::av_opt_get(ic->pb, name, AV_OPT_SEARCH_CHILDREN, &value) < 0 || !value) return {};
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(value));
    avlib::av_free(value);
    return s;
}

QString TAVPlayer::GetShoutcastMetaHeader() const { return IcyOption(FEngine->FIc, "icy_metadata_headers"); }
QString TAVPlayer::GetShoutcastMeta() const { return IcyOption(FEngine->FIc, "icy_metadata_packet"); }

static int PositionIn(const std::vector<int>& list, int number)
{
    auto it = std::find(list.begin(), list.end(), number);
    // The first position of number in list, or -1 when it is absent.
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TAVPlayer::SetProgramIndex(int Value)
{
    const AVFormatContext* ic = FEngine->FIc;
    if (!ic || Value < 0 || Value >= static_cast<int>(ic->nb_programs)) return;
    const AVProgram* prog = ic->programs[Value];
    int v = -1, a = -1, s = -1;
    // Stream numbers the container does not have are skipped; if a program lists two streams of
    // one kind, the last one wins.
    for (unsigned i = 0; i < prog->nb_stream_indexes; ++i) {
        const int n = static_cast<int>(prog->stream_index[i]);
        if (n < 0 || n >= static_cast<int>(ic->nb_streams)) continue;
        switch (ic->streams[n]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO: v = PositionIn(FEngine->FVideoIdxList, n); break;
        case AVMEDIA_TYPE_AUDIO: a = PositionIn(FEngine->FAudioIdxList, n); break;
        case AVMEDIA_TYPE_SUBTITLE: s = PositionIn(FEngine->FSubtitleIdxList, n); break;
        default: break;
        }
    }
    // A kind the program lacks is refused by the writers below (nothing changes for it).
    try { SetAudioStreamIndex(a); } catch (const EAVError&) {}
    try { SetVideoStreamIndex(v); } catch (const EAVError&) {}
    SetSubtitleStreamIndex(s);
}

QString TAVPlayer::GetProgramName(int index) const
{
    const AVFormatContext* ic = FEngine->FIc;
    if (!ic || index < 0 || index >= static_cast<int>(ic->nb_programs)) return {};
    AVDictionary* md = ic->programs[index]->metadata;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches any entry, so the name is the value of the
    // program's first metadata entry, whatever its key.
    const AVDictionaryEntry* e = md ? avlib::av_dict_get(md, "", nullptr, AV_DICT_IGNORE_SUFFIX) : nullptr;
    return e && e->value ? QString::fromUtf8(e->value) : QString();
}

void TAVPlayer::DrawVideo(QImage& Surface, AVFrame* AFrame)
{
    // Only frames converted to 32-bit RGB can be drawn; otherwise EAVError is thrown before the
    // frame is even checked for null.
    if (!FEngine->FRGBMode.load()) throw EAVError("TAVView only support RGB Mode");
    if (!AFrame) return;
    const int w = round_width16(AFrame->width);
    if (Surface.width() != w || Surface.height() != AFrame->height || Surface.format() != QImage::Format_RGB32) {
        Surface = QImage(w, AFrame->height, QImage::Format_RGB32);
        // A new QImage has uninitialised pixels, so it is filled opaque black before the frame is
        // copied in. The rounded width can differ from the frame's in either direction; for
        // example, 100 becomes 96.
        Surface.fill(0xFF000000);
    }
    copy_frame_to_image(this, AFrame, Surface);
}

// --- published properties ----------------------------------------------------------------

QString TAVPlayer::InputFormat() const { return FEngine->FInputFormat; }
void TAVPlayer::SetInputFormat(const QString& v) { FEngine->FInputFormat = v; }
int TAVPlayer::ThreadCount() const { return FEngine->FThreadCount; }
void TAVPlayer::SetThreadCount(int v) { FEngine->FThreadCount = v; }
QString TAVPlayer::VideoFilters() const { return FEngine->VideoFilters(); }

void TAVPlayer::SetVideoFilters(const QString& v)
{
    {
        // The text is written under FFiltersMutex and the changed flag is set only after
        // unlocking, so a reader that sees the flag and then takes the mutex gets the new text.
        std::lock_guard<std::mutex> lk(FEngine->FFiltersMutex);
        FEngine->FVideoFilters = v;
    }
    FEngine->FVideoFiltersChanged.store(true);
}

QString TAVPlayer::AudioFilters() const { return FEngine->AudioFilters(); }

void TAVPlayer::SetAudioFilters(const QString& v)
{
    {
        std::lock_guard<std::mutex> lk(FEngine->FFiltersMutex);
        FEngine->FAudioFilters = v;
    }
    FEngine->FAudioFiltersChanged.store(true);
}

bool TAVPlayer::FrameDrop() const { return FEngine->FFrameDrop.load(); }
void TAVPlayer::SetFrameDrop(bool v) { FEngine->FFrameDrop.store(v); }
double TAVPlayer::Volume() const { return FEngine->FVolume.load(); }

void TAVPlayer::SetVolume(double v)
{
    // NaN is mapped to silence and every other value is clamped to 0..1: 1.5 becomes 1.0 and -0.2
    // becomes 0.0.
    if (std::isnan(v)) v = 0.0;
    FEngine->FVolume.store(v > 1.0 ? 1.0 : (v < 0.0 ? 0.0 : v));
}

TAVLogLevel TAVPlayer::LogLevel() const { return FEngine->FLogLevel.load(); }
void TAVPlayer::SetLogLevel(TAVLogLevel v) { FEngine->FLogLevel.store(v); }
QStringList TAVPlayer::Options() const { return FEngine->FOptions; }
void TAVPlayer::SetOptions(const QStringList& v) { FEngine->FOptions = v; }
QImage TAVPlayer::CoverImage() const { return FEngine->CoverImage(); }

void TAVPlayer::SetCoverImage(const QImage& v)
{
    // Held because the view list is also changed under this lock by RegisterView and
    // UnRegisterView.
    std::lock_guard<std::recursive_mutex> lk(FEngine->FMutex);
    QImage& cover = FEngine->FCoverImage;
    // A null image clears the cover; any other image is stored as RGB32, the format DrawVideo
    // paints. Every view is then resized to the cover, or to 0 x 0 when it was cleared.
    cover = v.isNull() ? QImage() : v.convertToFormat(QImage::Format_RGB32);
    for (IAVView* view : FEngine->FViewList) view->SetVideoSize(cover.width(), cover.height());
}

TAVClock TAVPlayer::ClockType() const { return FEngine->FClockType.load(); }
void TAVPlayer::SetClockType(TAVClock v) { FEngine->FClockType.store(v); }
bool TAVPlayer::DisableVideo() const { return FEngine->FDisableVideo.load(); }
void TAVPlayer::SetDisableVideo(bool v) { FEngine->FDisableVideo.store(v); }
bool TAVPlayer::DisableAudio() const { return FEngine->FDisableAudio.load(); }
void TAVPlayer::SetDisableAudio(bool v) { FEngine->FDisableAudio.store(v); }
bool TAVPlayer::DisableSubtitle() const { return FEngine->FDisableSubtitle.load(); }
void TAVPlayer::SetDisableSubtitle(bool v) { FEngine->FDisableSubtitle.store(v); }
bool TAVPlayer::RGBMode() const { return FEngine->FRGBMode.load(); }
void TAVPlayer::SetRGBMode(bool v) { FEngine->FRGBMode.store(v); }
bool TAVPlayer::HardwareAccelerated() const { return FEngine->FHardwareAccelerated.load(); }
void TAVPlayer::SetHardwareAccelerated(bool v) { FEngine->FHardwareAccelerated.store(v); }
bool TAVPlayer::Loop() const { return FEngine->FLoop.load(); }
void TAVPlayer::SetLoop(bool v) { FEngine->FLoop.store(v); }
int TAVPlayer::Timeout() const { return FEngine->FTimeout.load(); }
void TAVPlayer::SetTimeout(int v) { FEngine->FTimeout.store(v); }
QString TAVPlayer::VideoDecoderName() const { return FEngine->FVideoDecoderName; }
void TAVPlayer::SetVideoDecoderName(const QString& v) { FEngine->FVideoDecoderName = v; }
bool TAVPlayer::ForceYv12() const { return FEngine->FForceYv12; }
void TAVPlayer::SetForceYv12(bool v) { FEngine->FForceYv12 = v; }
int TAVPlayer::AudioDevice() const { return FEngine->FAudioDevice; }
void TAVPlayer::SetAudioDevice(int v) { FEngine->FAudioDevice = v; }
TAVAudioChannel TAVPlayer::AudioChannel() const { return FEngine->FAudioChannel.load(); }

void TAVPlayer::SetAudioChannel(TAVAudioChannel v)
{
    FEngine->FAudioChannel.store(v);
    apply_audio_channel(FEngine.get());
}

// --- public properties -------------------------------------------------------------------

AVCodecContext* TAVPlayer::VideoCodecCtx() const { return FEngine->FVideoCodecCtx; }
AVCodecContext* TAVPlayer::AudioCodecCtx() const { return FEngine->FAudioCodecCtx; }
int TAVPlayer::VideoStreamCount() const { return static_cast<int>(FEngine->FVideoIdxList.size()); }
int TAVPlayer::AudioStreamCount() const { return static_cast<int>(FEngine->FAudioIdxList.size()); }
int TAVPlayer::SubtitleStreamCount() const { return static_cast<int>(FEngine->FSubtitleIdxList.size()); }
double TAVPlayer::Duration() const { return FEngine->FDuration.load(); }
void TAVPlayer::SetDuration(double v) { FEngine->FDuration.store(v); }
double TAVPlayer::Position() const { return FEngine->Position(); }
void TAVPlayer::SetPosition(double Value) { FEngine->SetPosition(Value); }
int TAVPlayer::VideoHeight() const { return FEngine->VideoHeight(); }
int TAVPlayer::VideoWidth() const { return FEngine->VideoWidth(); }
bool TAVPlayer::Paused() const { return FEngine->FPaused.load(); }
bool TAVPlayer::Playing() const { return FEngine->Playing(); }
int TAVPlayer::VideoStreamIndex() const { return FEngine->FVideoStreamIndex.load(); }

void TAVPlayer::SetVideoStreamIndex(int Value)
{
    TAVPlayerEngine* e = FEngine.get();
    const int cur = e->FVideoStreamIndex.load();
    // Writing the current value does nothing, even when that value is out of range.
    if (Value == cur) return;
    const int count = VideoStreamCount();
    // A switch needs both the current and the new index inside the video stream list, so it throws
    // when no video stream is selected (current -1) or the new one does not exist.
    if (cur < 0 || cur >= count || Value < 0 || Value >= count) throw EAVError("Invalid Video Stream Index");
    // The position is saved before the index changes, while it still reflects the old stream.
    e->FSavedPosition = Position();
    e->FVideoStreamIndex.store(Value);
    e->FVideoStreamChanged.store(true);
    // The index is stored before the changed flag, and the read thread is woken last, so by the
    // time it sees the flag the new index is already in place.
    e->continue_read_thread.Signal();
}

int TAVPlayer::AudioStreamIndex() const { return FEngine->FAudioStreamIndex.load(); }

void TAVPlayer::SetAudioStreamIndex(int Value)
{
    TAVPlayerEngine* e = FEngine.get();
    const int cur = e->FAudioStreamIndex.load();
    if (Value == cur) return;
    const int count = AudioStreamCount();
    // Applies the same checks as the video setter, but no position is saved for an audio switch.
    if (cur < 0 || cur >= count || Value < 0 || Value >= count) throw EAVError("Invalid Audio Stream Index");
    e->FAudioStreamIndex.store(Value);
    e->FAudioStreamChanged.store(true);
    e->continue_read_thread.Signal();
}

int TAVPlayer::SubtitleStreamIndex() const { return FEngine->FSubtitleStreamIndex.load(); }

void TAVPlayer::SetSubtitleStreamIndex(int Value)
{
    TAVPlayerEngine* e = FEngine.get();
    if (Value == e->FSubtitleStreamIndex.load()) return;
    // Unlike the audio and video setters, a bad index here never throws, which lets
    // SetProgramIndex call it outside a try.
    if (Value < 0 || Value >= SubtitleStreamCount()) return; // refused: no such subtitle stream
    e->FSubtitleStreamIndex.store(Value);
    e->FSubtitleStreamChanged.store(true);
    e->continue_read_thread.Signal();
}

QStringList TAVPlayer::Metadatas() const
{
    // The list is copied out under FMetadatasMutex, so the caller gets a snapshot.
    std::lock_guard<std::mutex> lk(FEngine->FMetadatasMutex);
    return FEngine->FMetadatas;
}

int64_t TAVPlayer::StartTime() const { return FEngine->FStartTime.load(); }
void TAVPlayer::SetStartTime(int64_t v) { FEngine->FStartTime.store(v); }
int64_t TAVPlayer::EndTime() const { return FEngine->FEndTime.load(); }
void TAVPlayer::SetEndTime(int64_t v) { FEngine->FEndTime.store(v); }
TAVSeekMode TAVPlayer::SeekMode() const { return FEngine->FSeekMode.load(); }
void TAVPlayer::SetSeekMode(TAVSeekMode v) { FEngine->FSeekMode.store(v); }
TAVSeekPositionMode TAVPlayer::SeekPositionMode() const { return FEngine->FSeekPositionMode.load(); }
void TAVPlayer::SetSeekPositionMode(TAVSeekPositionMode v) { FEngine->FSeekPositionMode.store(v); }
bool TAVPlayer::Infinite() const { return FEngine->FInfinite.load(); }

double TAVPlayer::VideoFrameRate() const
{
    const AVStream* st = FEngine->FVideoStream.load();
    // Returns zero when no video stream is open or its rate has a zero denominator; 30000/1001
    // gives about 29.97.
    if (!st || !st->r_frame_rate.den) return 0;
    return st->r_frame_rate.num / static_cast<double>(st->r_frame_rate.den);
}

const std::vector<TAVStreamProperties*>& TAVPlayer::VideoStreamProperties() const { return FEngine->FVideoPropList; }
const std::vector<TAVStreamProperties*>& TAVPlayer::AudioStreamProperties() const { return FEngine->FAudioPropList; }
const std::vector<TAVStreamProperties*>& TAVPlayer::SubtitleStreamProperties() const
{
    return FEngine->FSubtitlePropList;
}

bool TAVPlayer::FilterChanged() const
{
    return FEngine->FVideoFiltersChanged.load() || FEngine->FAudioFiltersChanged.load();
}

double TAVPlayer::FPS() const { return FEngine->FFps.load(); }

bool TAVPlayer::IsStreamed() const
{
    const AVFormatContext* ic = FEngine->FIc;
    // True only for an open input whose I/O context does not report normal seeking; false when no
    // input is open.
    return ic && ic->pb && !(ic->pb->seekable & AVIO_SEEKABLE_NORMAL);
}

bool TAVPlayer::CanSeek() const { return FEngine->FCanSeek.load(); }
bool TAVPlayer::SeekInFlight() const { return FEngine->SeekInFlight(); }
bool TAVPlayer::SeekPending() const { return FEngine->FSeekReq.load(); }

int64_t TAVPlayer::AudioCallbackTime() const { return FEngine->FAudioCallbackTime.load(); }
int TAVPlayer::AudioWriteBufSize() const { return FEngine->audio_write_buf_size.load(); }
int TAVPlayer::ProgramCount() const { return FEngine->FIc ? static_cast<int>(FEngine->FIc->nb_programs) : 0; }
QStringList TAVPlayer::AudioDevices() const { return FEngine->FAudioDevices; }
TAVRational TAVPlayer::SAR() const { return TAVRational{FEngine->FSarNum.load(), FEngine->FSarDen.load()}; }

TAVPlayerState TAVPlayer::State() const
{
    std::lock_guard<std::mutex> lk(FEngine->FStateMutex);
    return FEngine->FState;
}

QString TAVPlayer::ReadError() const { return FEngine->ReadError(); }
TAVInputFault TAVPlayer::InputFault() const { return FEngine->FInputFault.load(); }
int TAVPlayer::RefusedStatus() const
{
    // Any stored status is hidden unless the fault is Refused, so every other fault reports 0.
    return FEngine->FInputFault.load() == TAVInputFault::Refused ? FEngine->FRefusedStatus.load() : 0;
}
bool TAVPlayer::WaitingForInput() const { return FEngine->WaitingForInput(); }
