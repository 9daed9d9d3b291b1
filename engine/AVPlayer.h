#pragma once
// The player component: what a page drives (open, close, pause, seek, streams, filters)
// and the events it raises. The engine's own state lives in AVPlayerEngine.h.
#include "avlib_events.h"
#include "rational.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
class TAVPlayerEngine;
class TAVStreamProperties;

enum class TAVClock { clAudio, clVideo, clExternal };
enum class TAVAudioChannel { Stero, Left, Right };
enum class TAVSeekMode { smKeyFrame, smAnyFrame };
enum class TAVSeekPositionMode { spDefault, spForwardRequest, spBackwardRequest };
enum class TAVPlayerState { Idle, Opening, Open, Closing };
// Why the input failed a movie that had not ended (InputFault()): the server stopped
// sending for longer than Timeout, the connection failed (an I/O error, a reset, a
// transfer cut short of the length it announced), a file could not be read, the server
// does not serve byte ranges and the file cannot be read without them, the server
// answered a request with an error status (RefusedStatus()), it answered a request for
// a place of the movie with data from another place, or it redirected a request to
// another server (another scheme, host or port), which is not followed.
enum class TAVInputFault { None, Stalled, ConnectionLost, ReadFailed, NeedsRanges, Refused, Misplaced, Redirected };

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
    // The size in pixels the view shows the pictures at, when it wants them made at that
    // size (only while it is its player's only view, and only when it is smaller than the
    // picture); empty for the picture's own size.
    virtual QSize PictureSizeWanted() const { return {}; }
};

class TAVPlayer : public QObject {
public:
    explicit TAVPlayer(QObject* AOwner = nullptr);
    ~TAVPlayer() override;

    // Sets the end-of-playback flag (the end of playback was reached).
    virtual void MarkPlaybackFinished();

    // --- operations -------------------------------------------------------------------
    void RegisterView(IAVView* AView);
    void UnRegisterView(IAVView* AView);
    // A view's wanted picture size changed (main thread): the pictures made from now on
    // have the size the only view wants.
    void ViewSizeChanged();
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
    QString InputFormat() const;
    void SetInputFormat(const QString& v);
    int ThreadCount() const;
    void SetThreadCount(int v);
    QString VideoFilters() const;
    void SetVideoFilters(const QString& v);
    QString AudioFilters() const;
    void SetAudioFilters(const QString& v);
    bool FrameDrop() const;
    void SetFrameDrop(bool v);
    double Volume() const;
    void SetVolume(double v);
    TAVLogLevel LogLevel() const;
    void SetLogLevel(TAVLogLevel v);
    QStringList Options() const;
    void SetOptions(const QStringList& v);
    QImage CoverImage() const;
    void SetCoverImage(const QImage& v);
    TAVClock ClockType() const;
    void SetClockType(TAVClock v);
    bool DisableVideo() const;
    void SetDisableVideo(bool v);
    bool DisableAudio() const;
    void SetDisableAudio(bool v);
    bool DisableSubtitle() const;
    void SetDisableSubtitle(bool v);
    bool RGBMode() const;
    void SetRGBMode(bool v);
    bool HardwareAccelerated() const;
    void SetHardwareAccelerated(bool v);
    bool Loop() const;
    void SetLoop(bool v);
    // Seconds an open may wait for the input in all (then it fails: "... timed out"), and
    // a seek or a packet read each (reading then stops with OnConnectionError).
    int Timeout() const;
    void SetTimeout(int v);
    QString VideoDecoderName() const;
    void SetVideoDecoderName(const QString& v);
    bool ForceYv12() const;
    void SetForceYv12(bool v);
    int AudioDevice() const;
    void SetAudioDevice(int v);
    TAVAudioChannel AudioChannel() const;
    void SetAudioChannel(TAVAudioChannel v);

    // Events (assign before opening a movie).
    TNotifyEvent OnPlaybackFinished;
    TAVLogEvent OnLog;
    // A failed non-blocking open, and reading that stopped for an error (a network stall
    // longer than Timeout, an I/O error); main thread.
    TAVErrorEvent OnConnectionError;
    TAVOnAudioBufferEvent OnAudioBuffer;
    TVideoDisplayEvent OnVideoDisplay;
    TNotifyEvent OnStart;
    TOnSubtitleEvent OnSubtitle;
    // A video or audio filter text that does not build (playback goes on with the last
    // text that did, or none); main thread.
    TAVErrorEvent OnFilterError;

    // --- public properties -------------------------------------------------------------
    AVCodecContext* VideoCodecCtx() const;
    AVCodecContext* AudioCodecCtx() const;
    int VideoStreamCount() const;
    int AudioStreamCount() const;
    int SubtitleStreamCount() const;
    double Duration() const;
    void SetDuration(double v);
    double Position() const;
    void SetPosition(double Value);
    int VideoHeight() const;
    int VideoWidth() const;
    bool Paused() const;
    bool Playing() const;
    int VideoStreamIndex() const;
    void SetVideoStreamIndex(int Value);
    int AudioStreamIndex() const;
    void SetAudioStreamIndex(int Value);
    int SubtitleStreamIndex() const;
    void SetSubtitleStreamIndex(int Value);
    QStringList Metadatas() const;
    int64_t StartTime() const;
    void SetStartTime(int64_t v);
    int64_t EndTime() const;
    void SetEndTime(int64_t v);
    TAVSeekMode SeekMode() const;
    void SetSeekMode(TAVSeekMode v);
    TAVSeekPositionMode SeekPositionMode() const;
    void SetSeekPositionMode(TAVSeekPositionMode v);
    bool Infinite() const;
    double VideoFrameRate() const;
    const std::vector<TAVStreamProperties*>& VideoStreamProperties() const;
    const std::vector<TAVStreamProperties*>& AudioStreamProperties() const;
    const std::vector<TAVStreamProperties*>& SubtitleStreamProperties() const;
    bool FilterChanged() const;
    double FPS() const;
    bool IsStreamed() const;
    // The open movie can be sought (false for an input that is read straight through: a
    // server that does not serve byte ranges). Position writes are ignored when it cannot.
    bool CanSeek() const;
    // A seek was asked for and the new place is not on the clock yet (Position reports
    // the place asked for meanwhile).
    bool SeekInFlight() const;
    // A seek waits for the read thread to take it: a Position write made now is ignored.
    bool SeekPending() const;
    int64_t AudioCallbackTime() const;
    int AudioWriteBufSize() const;
    int ProgramCount() const;
    QString ProgramName(int index) const { return GetProgramName(index); }
    QStringList AudioDevices() const;
    TAVRational SAR() const;
    TAVPlayerState State() const;
    // The text of the last error that ended reading (an I/O error), empty when none.
    QString ReadError() const;
    // What failed the last open or ended reading early; None when nothing did. Any thread.
    TAVInputFault InputFault() const;
    // The HTTP status the server refused with (InputFault() Refused): 400 ... 599, the
    // exact status when the input told it; 0 otherwise.
    int RefusedStatus() const;
    // The movie waits for its input: a read or a seek has waited a while for the server,
    // or one that the server failed is about to be tried again. Any thread.
    bool WaitingForInput() const;

private:
    friend TAVPlayerEngine* EngineOf(const TAVPlayer* player);
    std::unique_ptr<TAVPlayerEngine> FEngine;
};

// Rounds a width to the nearest multiple of 16 (halves up), at least 16.
int round_width16(int width);
