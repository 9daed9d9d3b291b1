#pragma once
// The detail page's picture area ("rtView") and how the user drives its player: the play
// action, the update timer with the position text and the end of playback, seeking by
// click, drag and keys, the progress bar's time preview, volume and mute with their saved
// settings, the hint box, full screen with its idle timer and hidden cursor, the control
// bar that follows the mouse, the side panels' toggles and the layers of a request.
//
// The pane talks to the player through its API only and hands what belongs to the page
// (starting, pausing or resuming a request, placing the pane for full screen, the
// download button, error reports) to its host.
//
// At rest: the update timer runs only while a movie plays (not paused), a seek is on its
// way (or waits to be asked for) or the hint box is up; the full-screen timer only in
// full screen, and in the window while a movie is open, until it has hidden the controls.
// Main thread only.
#include "AVPlayer.h"
#include "uPlayerPaneDesign.h"
#include "uProType.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ICursorService;
class TCustomPlayerFrame;
class TPlayerSettingsFrame;
class QVariantAnimation;

class IPlayerPaneHost {
public:
    virtual ~IPlayerPaneHost() = default;
    // The play action: a new request or a resume (pause false), or a pause.
    virtual void PanePlayAction(bool pause) = 0;
    // Full screen: the pane goes over the whole page (true) or back into its place.
    virtual void PanePlace(bool fullScreen) = 0;
    virtual void PaneDownloadClicked() = 0;
    virtual void PaneReportError(const QString& text) = 0;
};

class TPlayerPane : public QWidget, public TPlayerPaneDesign {
    Q_OBJECT
public:
    TPlayerPane(QWidget* parent, IPlayerPaneHost* host);
    ~TPlayerPane() override;

    // Constants of the controls.
    static constexpr double SeekStep = 10;
    static constexpr double VolumeStep = 5;
    static constexpr qint64 HintLifetime = 30000000;   // 3 s in 100 ns ticks
    static constexpr qint64 FullScreenIdle = 50000000; // 5 s
    static constexpr int IdleBottomMargin = 60;

    void SetPlayer(TAVPlayer* player);
    TAVPlayer* Player() const { return FPlayer.data(); }
    void SetPanels(TPlayerSettingsFrame* settings, TCustomPlayerFrame* customPlayer);
    // The clock of the time stamps (100 ns ticks); tests put their own in its place.
    void SetClock(std::function<qint64()> clock) { FClock = std::move(clock); }
    qint64 Now() const;

    // ---- state
    bool IsPlaying() const { return FPlaying; } // the play action's state
    bool FullScreen() const { return FFullScreen; }
    bool UserDrag() const { return FUserDrag; }
    bool MovieOpened() const { return FOpened; }
    TLastKeyDownKind LastKeyDownKind() const { return FLastKeyDownKind; }
    double LastVolume() const { return FLastVolume; }
    bool UpdateTimerActive() const;

    // ---- what a request shows (the page's steps)
    // The play action's state and its text and icon.
    void SetPlayState(bool playing);
    void ShowLoading(bool show);
    // The waiting sign over an open movie, shown while the player waits for its input.
    void ShowWaiting(bool waiting);
    // A new request: the stopped hint, the error layer, the external layer and the
    // progress bar's thumb go.
    void PrepareRequest();
    void ShowPlayError();
    void ShowExternal(const QString& text = QString());
    // The movie is open and playing.
    void MovieOpened(double duration);
    // The movie was closed by the page (not at its end).
    void MovieClosed();
    // Reading stopped before the end of the movie (the page closes it): the error layer
    // shows, the play action reads Play, the time text keeps the place it stopped at.
    void MovieFailed();
    void SetLockUI(bool lock) { FLockUI = lock; }
    // The saved volume (0 to 100) and mute flag, applied as the page is filled.
    void RestoreVolume(double volume, bool quiet);

    // ---- the design's handlers
    void actPlayBtnExecute();
    void btnPlayMaxBtnClick();
    void tmrUpdateTimer();
    void HandlePlaybackEnd();
    void tbPlayProgressMouseDown(Qt::MouseButton button, double x, bool onThumb);
    void tbPlayProgressMouseUp();
    void tbPlayProgressChange();
    void tbPlayProgressMouseEnter(double x);
    void tbPlayProgressMouseLeave();
    void tbPlayProgressMouseMove(double x);
    void actVoiceBtnExecute();
    void tbVolumeChange();
    void tbVolumeMouseDown(double x);
    void actFullScreenExecute();
    void tmr1Timer();
    void rtMainMouseMove();
    void rtMainMouseEnter();
    void rtMainClick();
    void lytBtnBarMouseMove();
    void actSettingsExecute();
    void actCustomPlayerExecute();
    void txtCustomPlayerClick() { actCustomPlayerExecute(); }
    // Closes the side panels that are open, as a click on the picture does (the panel
    // keeps what was chosen in it); false when none was.
    bool CloseOpenPanels();

    void FastForward();
    void FastRewind();
    void RaiseVolume();
    void LowerVolume();
    void PausePlay();
    // Return, Space (once per press); true when the key was used. The page passes the
    // other keys to its DialogKey, which hands them to PlayerKey.
    bool FrameKeyDown(int& Key, QChar& KeyChar, Qt::KeyboardModifiers Shift);
    // Escape in full screen, the arrows.
    void PlayerKey(int& Key);
    // Leaves full screen when the page is in it.
    void LeaveFullScreen();
    // The end of everything: timers, full screen and the cursor (the page is going).
    void Shutdown();

    // The control bar's Tag (the bar follows the mouse) and the panels' toggles.
    int BarTag() const { return FBarTag; }
    int SettingsTag() const { return FSettingsTag; }
    int CustomPlayerTag() const { return FCustomPlayerTag; }
    int VoiceTag() const { return FVoiceTag; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ConnectDesign();
    void UpdateTimerState();
    void ShowBar(bool show);
    // The position bar and the time text at the player's position.
    void RefreshProgress();
    void ShowTitle(bool show);
    void ShowHint(TLastKeyDownKind kind);
    void ShowCentreIcon();
    void SetCursorHidden(bool hidden);
    // The idle time of the controls starts again (the full-screen timer runs in full
    // screen, and in the window while a movie is open).
    void RestartIdle();
    void BringBackIdleBar();
    bool PlayerPlaying() const;
    // Asks the player for a place in the movie; false when the movie cannot be sought,
    // which the user is told of when `tell` is set.
    bool SeekTo(double value, bool tell);
    // The player takes one seek at a time and ignores a request made while another waits
    // for it: the place asked for last is kept and asked for here once no seek waits (at
    // once from SeekTo, else from the update timer, which runs while one is kept).
    void SeekToWantedPlace();
    // Whether a seek key may seek now; a movie that cannot be sought says so.
    bool SeekKeyUsable();
    // The place the time text, the bar and the seek keys start from: the one kept for the
    // player, else the player's position.
    double ShownPosition() const;
    void TogglePanel(QWidget* panel, int& tag, bool settings);
    QList<QWidget*> Panels() const;
    // Where a side panel lies while it is shown.
    QRect PanelRect() const;
    // Brings a layer of the picture to the front, under the side panels.
    void RaiseLayer(QWidget* layer);
    void HidePanel(QWidget* panel, int& tag);
    QString ProgressText(double position) const;

    IPlayerPaneHost* FHost;
    QPointer<TAVPlayer> FPlayer;
    QPointer<TPlayerSettingsFrame> FSettingsPanel;
    QPointer<TCustomPlayerFrame> FCustomPlayerPanel;
    std::shared_ptr<ICursorService> FCursor;
    std::function<qint64()> FClock;

    bool FPlaying = false;
    bool FUserDrag = false;
    bool FFullScreen = false;
    bool FLockUI = false;
    bool FOpened = false;
    bool FCursorHidden = false;
    bool FPressed = false;
    bool FBarIdle = false; // the bar hid for want of pointer moves
    std::optional<double> FSeekWanted;
    double FLastVolume = 1.0;
    qint64 FLastVolumeKeyDown = 0;
    qint64 FLastMouseMove = 0;
    TLastKeyDownKind FLastKeyDownKind = lkdkNormal;
    int FBarTag = 0;
    int FVoiceTag = 0;
    int FSettingsTag = 0;
    int FCustomPlayerTag = 0;
    QPointer<QVariantAnimation> FBarFade;
    QPointer<QVariantAnimation> FTitleSlide;
    QPointer<QVariantAnimation> FCentreGrow;
};
