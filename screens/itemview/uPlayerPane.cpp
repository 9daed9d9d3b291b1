#include "uPlayerPane.h"

#include "AVPlayer.h"
#include "AVView.h"
#include "frmCustomPlayer.h"
#include "frmPlayerSettings.h"
#include "uControls.h"
#include "uFormatText.h"
#include "uFrameAnimation.h"
#include "uLoadingSpinner.h"
#include "uMultiLang.h"
#include "uPlatformLib.h"
#include "uPlayerFault.h"
#include "uProLib.h"
#include "uProSettings.h"
#include "uQLog.h"
#include "uTrackBar.h"

#include <QAction>
#include <QCursor>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>

namespace {

qint64 MonotonicTicks()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() / 100;
}

// Rounds halves to the even neighbour.
int RoundEven(double v)
{
    return int(std::nearbyint(v));
}

} // namespace

TPlayerPane::TPlayerPane(QWidget* parent, IPlayerPaneHost* host) : QWidget(parent), FHost(host)
{
    SetupDesign(this);
    // With a picture the view paints its whole area; without one it is black here.
    AVView1->OnPaint = [](QObject* sender, QPainter& canvas, const QRectF& area) {
        if (static_cast<TAVView*>(sender)->Bitmap().isNull()) canvas.fillRect(area, Qt::black);
    };
    FCursor = std::make_shared<TWinCursorService>();
    CursorService(); // the platform's service is saved on first use
    ConnectDesign();
    FLastVolumeKeyDown = Now();
    txtSkipTime->hide();
    lytStoppedHint->hide();
    lytVolumeHint->hide();
    crclPlayBtn->hide();
    lytPlayError->hide();
    lytExternalPlayer->hide();
    txtFSMovieTitle->hide();
    tbVolumeHint->SetThumbVisible(false);
    tbPlayProgress->SetThumbVisible(false);
}

TPlayerPane::~TPlayerPane()
{
    Shutdown();
}

qint64 TPlayerPane::Now() const
{
    return FClock ? FClock() : MonotonicTicks();
}

void TPlayerPane::ConnectDesign()
{
    connect(actPlayBtn, &QAction::triggered, this, [this] { actPlayBtnExecute(); });
    connect(btnPlayMaxBtn, &QToolButton::clicked, this, [this] { btnPlayMaxBtnClick(); });
    connect(actVoiceBtn, &QAction::triggered, this, [this] { actVoiceBtnExecute(); });
    connect(actFullScreen, &QAction::triggered, this, [this] { actFullScreenExecute(); });
    connect(actSettings, &QAction::triggered, this, [this] { actSettingsExecute(); });
    connect(actCustomPlayer, &QAction::triggered, this, [this] { actCustomPlayerExecute(); });
    connect(txtCustomPlayer, &TClickLabel::clicked, this, [this] { txtCustomPlayerClick(); });
    connect(btnDownload, &QToolButton::clicked, this, [this] {
        if (FHost) FHost->PaneDownloadClicked();
    });
    connect(tmrUpdate, &QTimer::timeout, this, [this] { tmrUpdateTimer(); });
    connect(tmr1, &QTimer::timeout, this, [this] { tmr1Timer(); });

    connect(tbPlayProgress, &TTrackBar::MouseDown, this,
            [this](Qt::MouseButton b, double x, bool onThumb) { tbPlayProgressMouseDown(b, x, onThumb); });
    connect(tbPlayProgress, &TTrackBar::MouseUp, this, [this] { tbPlayProgressMouseUp(); });
    connect(tbPlayProgress, &TTrackBar::Changed, this, [this] { tbPlayProgressChange(); });
    connect(tbPlayProgress, &TTrackBar::MouseEnter, this, [this](double x) { tbPlayProgressMouseEnter(x); });
    connect(tbPlayProgress, &TTrackBar::MouseLeave, this, [this] { tbPlayProgressMouseLeave(); });
    connect(tbPlayProgress, &TTrackBar::MouseMove, this, [this](double x) { tbPlayProgressMouseMove(x); });
    connect(tbVolume, &TTrackBar::Changed, this, [this] { tbVolumeChange(); });
    connect(tbVolume, &TTrackBar::MouseDown, this, [this](Qt::MouseButton b, double x, bool) {
        if (b == Qt::LeftButton) tbVolumeMouseDown(x);
    });
    lytBtnBar->installEventFilter(this);
    btnFullScreen->installEventFilter(this);
    btnDownload->installEventFilter(this);
}

void TPlayerPane::SetPlayer(TAVPlayer* player)
{
    FPlayer = player;
    AVView1->SetPlayer(player);
    if (player) player->SetVolume(tbVolume->Max() > 0 ? tbVolume->Value() / tbVolume->Max() : 1.0);
}

void TPlayerPane::SetPanels(TPlayerSettingsFrame* settings, TCustomPlayerFrame* customPlayer)
{
    FSettingsPanel = settings;
    FCustomPlayerPanel = customPlayer;
    for (QWidget* p : Panels()) {
        // Over the view, not in it: the view lets every press through to the pane, and so
        // would anything inside it. A press on a panel stays there: only a press on the
        // picture closes the panels.
        p->setParent(this);
        p->setAttribute(Qt::WA_NoMousePropagation);
        p->hide();
    }
}

QList<QWidget*> TPlayerPane::Panels() const
{
    QList<QWidget*> out;
    for (QWidget* p : {static_cast<QWidget*>(FSettingsPanel.data()), static_cast<QWidget*>(FCustomPlayerPanel.data())})
        if (p) out << p;
    return out;
}

QRect TPlayerPane::PanelRect() const
{
    // At the right of the picture, down to the control bar's place (the panels scroll
    // what does not fit).
    const int w = std::min(TPlayerSettingsDesign::PanelWidth, width());
    const int h = std::clamp(height() - BarHeight, 0, TPlayerSettingsDesign::PanelHeight);
    return QRect(width() - w, 0, w, h);
}

void TPlayerPane::RaiseLayer(QWidget* layer)
{
    layer->raise();
    // The side panels stay over every layer of the picture.
    for (QWidget* p : Panels())
        if (p->isVisible()) p->raise();
}

bool TPlayerPane::PlayerPlaying() const
{
    return FPlayer && FPlayer->Playing();
}

bool TPlayerPane::UpdateTimerActive() const
{
    return tmrUpdate->isActive();
}

void TPlayerPane::UpdateTimerState()
{
    // While a seek is on its way (paused or not) the time text follows it to its place.
    const bool seeking = FPlayer && (FPlayer->SeekInFlight() || FSeekWanted);
    const bool needed = (FOpened && PlayerPlaying() && (!FPlayer->Paused() || seeking)) || lytVolumeHint->isVisible();
    if (needed && !tmrUpdate->isActive()) tmrUpdate->start();
    if (!needed && tmrUpdate->isActive()) {
        tmrUpdate->stop();
        // (Paused, nothing waits for the server.)
        if (FOpened) ShowWaiting(false);
    }
}

bool TPlayerPane::SeekTo(double value, bool tell)
{
    if (!FPlayer) return false;
    if (!FPlayer->CanSeek()) {
        // Read straight through from its server: the bar and the text stay where it plays.
        if (tell && FHost) FHost->PaneReportError(SeekRefusedText());
        RefreshProgress();
        return false;
    }
    // Asked for now, or kept while the seek before still waits for the player.
    FSeekWanted = value;
    SeekToWantedPlace();
    // The time text (and the bar, unless it is being dragged) shows the place asked for
    // at once; the update timer then follows the seek until its place is on the clock.
    RefreshProgress();
    if (!FUserDrag) tbPlayProgress->SetValue(ShownPosition());
    UpdateTimerState();
    return true;
}

void TPlayerPane::SeekToWantedPlace()
{
    if (!FSeekWanted) return;
    if (!PlayerPlaying() || !FPlayer->CanSeek()) {
        FSeekWanted.reset();
        return;
    }
    if (FPlayer->SeekPending()) return;
    const double value = *FSeekWanted;
    FSeekWanted.reset();
    FPlayer->SetPosition(value);
}

double TPlayerPane::ShownPosition() const
{
    if (!FPlayer) return 0;
    if (!FSeekWanted) return FPlayer->Position();
    const double duration = FPlayer->Duration();
    return std::max(0.0, duration > 0 ? std::min(*FSeekWanted, duration) : *FSeekWanted);
}

QString TPlayerPane::ProgressText(double position) const
{
    const double duration = FPlayer ? FPlayer->Duration() : 0;
    return QStringLiteral("%1 / %2").arg(FormatDuration(position), FormatDuration(std::max(0.0, duration)));
}

// ---------------------------------------------------------------- layers of a request

void TPlayerPane::SetPlayState(bool playing)
{
    FPlaying = playing;
    actPlayBtn->setText(TranslateText(playing ? QStringLiteral("暂停") : QStringLiteral("播放")));
    SetActionIcon(actPlayBtn, playing ? iiPause : iiPlay);
    UpdateTimerState();
}

void TPlayerPane::ShowLoading(bool show)
{
    lytLoding->setVisible(show);
    if (show) RaiseLayer(lytLoding);
}

void TPlayerPane::PrepareRequest()
{
    btnPlayMaxBtn->hide();
    ShowLoading(true);
    lytStoppedHint->hide();
    lytPlayError->hide();
    lytExternalPlayer->hide();
    tbPlayProgress->SetThumbVisible(false);
    // Nothing of the movie before stays on the bar.
    FUserDrag = false;
    FSeekWanted.reset();
    tbPlayProgress->SetValue(0);
    txtProgress->setText(QStringLiteral("00:00:00 / 00:00:00"));
}

void TPlayerPane::ShowPlayError()
{
    ShowLoading(false);
    lytPlayError->show();
    RaiseLayer(lytPlayError);
}

void TPlayerPane::ShowExternal(const QString& text)
{
    if (!text.isEmpty()) txt40->setText(text);
    LayoutDesign(this);
    ShowLoading(false);
    lytExternalPlayer->show();
    RaiseLayer(lytExternalPlayer);
}

void TPlayerPane::MovieOpened(double duration)
{
    FOpened = true;
    FSeekWanted.reset();
    tbPlayProgress->SetMax(std::max(0.0, duration));
    tbPlayProgress->SetValue(0);
    ShowLoading(false);
    txtProgress->setText(ProgressText(0));
    UpdateTimerState();
    if (!FFullScreen) RestartIdle();
}

void TPlayerPane::MovieClosed()
{
    FOpened = false;
    FUserDrag = false;
    FSeekWanted.reset();
    UpdateTimerState();
    BringBackIdleBar();
}

void TPlayerPane::BringBackIdleBar()
{
    // In the window the controls come back when there is nothing more to watch.
    if (FFullScreen || !FBarIdle) return;
    FBarIdle = false;
    ShowBar(true);
}

void TPlayerPane::MovieFailed()
{
    RefreshProgress();
    FOpened = false;
    FUserDrag = false;
    FSeekWanted.reset();
    tbPlayProgress->SetThumbVisible(false);
    lytVolumeHint->hide(); // a seek's hint has nothing more to say
    LeaveFullScreen();
    BringBackIdleBar();
    SetPlayState(false);
    ShowPlayError();
}

void TPlayerPane::RestoreVolume(double volume, bool quiet)
{
    FLockUI = true;
    tbVolume->SetValue(volume);
    tbVolumeChange();
    if (quiet && FVoiceTag == 0) actVoiceBtnExecute();
    FLockUI = false;
}

// ---------------------------------------------------------------- play action and timer

void TPlayerPane::actPlayBtnExecute()
{
    SetPlayState(!FPlaying);
    if (FHost) FHost->PanePlayAction(!FPlaying);
}

void TPlayerPane::btnPlayMaxBtnClick()
{
    btnPlayMaxBtn->hide();
    actPlayBtnExecute();
}

void TPlayerPane::PausePlay()
{
    actPlayBtnExecute();
}

void TPlayerPane::RefreshProgress()
{
    if (!PlayerPlaying()) return;
    const double pos = ShownPosition();
    if (!FUserDrag && pos > 0) tbPlayProgress->SetValue(pos);
    txtProgress->setText(ProgressText(pos));
}

void TPlayerPane::tmrUpdateTimer()
{
    SeekToWantedPlace();
    if (PlayerPlaying()) {
        const double duration = FPlayer->Duration();
        const bool progressHint = lytVolumeHint->isVisible() && FLastKeyDownKind == lkdkProgress;
        // Not the end while a place the user asked for still waits: the movie goes there.
        if (!FUserDrag && !FPlayer->Paused() && !FSeekWanted) {
            const double pos = FPlayer->Position();
            // A movie without a known length (a live stream) never ends here.
            if (FOpened && duration > 0 && pos >= duration) {
                HandlePlaybackEnd();
                return;
            }
        }
        // The position bar and the time text follow only while they show (or the hint
        // shows the bar's position); the bar catches up when it shows again.
        if (lytBtnBar->isVisible() || progressHint) RefreshProgress();
        if (progressHint) {
            tbVolumeHint->SetMax(tbPlayProgress->Max());
            tbVolumeHint->SetValue(tbPlayProgress->Value());
            txtVolumeHint->setText(FormatText::Tr(QStringLiteral("进度：%s"), {FormatDuration(ShownPosition())}));
        }
        if (!FFullScreen && FBarTag == 1) ShowBar(!FBarIdle && rect().contains(mapFromGlobal(QCursor::pos())));
        // The picture stands still while the player waits for the server (a stall, a
        // seek that is slow or that the server refused and is asked again): the waiting
        // sign says so.
        if (FOpened) ShowWaiting(FPlayer->WaitingForInput());
    }
    if (lytVolumeHint->isVisible() && Now() - FLastVolumeKeyDown > HintLifetime) lytVolumeHint->hide();
    UpdateTimerState();
}

void TPlayerPane::ShowWaiting(bool waiting)
{
    if (waiting != lytLoding->isVisible()) ShowLoading(waiting);
}

void TPlayerPane::HandlePlaybackEnd()
{
    SetPlayState(false);
    tbPlayProgress->SetThumbVisible(false);
    tbPlayProgress->SetValue(0);
    const double duration = FPlayer ? FPlayer->Duration() : 0;
    txtProgress->setText(QStringLiteral("%1 / %2").arg(FormatDuration(0.0), FormatDuration(std::max(0.0, duration))));
    FOpened = false;
    FSeekWanted.reset();
    if (FPlayer) {
        FPlayer->CloseMovie();
        FPlayer->SetPosition(0);
    }
    ShowLoading(false);
    lytStoppedHint->show();
    RaiseLayer(lytStoppedHint);
    if (!FFullScreen) FBarIdle = false;
    ShowBar(true);
    FBarTag = 0;
    UpdateTimerState();
}

// ---------------------------------------------------------------- the progress bar

void TPlayerPane::tbPlayProgressMouseDown(Qt::MouseButton button, double x, bool onThumb)
{
    if (!PlayerPlaying() || button != Qt::LeftButton) return;
    if (!FPlayer->CanSeek()) {
        SeekTo(FPlayer->Position(), true); // says why nothing moves
        return;
    }
    FUserDrag = true;
    if (onThumb) return;
    const double w = tbPlayProgress->width();
    const double duration = FPlayer->Duration();
    FUserDrag = false;
    if (w <= 0 || duration <= 0) return;
    SeekTo(duration * std::clamp(x / w, 0.0, 1.0), false);
}

void TPlayerPane::tbPlayProgressChange()
{
    if (PlayerPlaying() && FUserDrag) SeekTo(tbPlayProgress->Value(), false);
}

void TPlayerPane::tbPlayProgressMouseUp()
{
    if (!FUserDrag) {
        if (PlayerPlaying()) RefreshProgress(); // a drag that sought nothing: back to the position
        return;
    }
    FUserDrag = false;
    SeekTo(tbPlayProgress->Value(), false);
}

void TPlayerPane::tbPlayProgressMouseEnter(double x)
{
    if (!PlayerPlaying()) return;
    tbPlayProgress->SetThumbVisible(true);
    tbPlayProgress->SetTrackHeight(5);
    txtSkipTime->show();
    // Placed where the pointer came in: a click may follow before any move.
    tbPlayProgressMouseMove(x);
}

void TPlayerPane::tbPlayProgressMouseLeave()
{
    if (!PlayerPlaying()) return;
    tbPlayProgress->SetTrackHeight(3);
    tbPlayProgress->SetThumbVisible(false);
    txtSkipTime->hide();
}

void TPlayerPane::tbPlayProgressMouseMove(double x)
{
    if (!PlayerPlaying()) return;
    const double w = tbPlayProgress->width();
    const double lw = txtSkipTime->width();
    const double barLeft = lytBtnBar->x();
    double lx = std::clamp(x - lw / 2, 0.0, std::max(0.0, lytBtnBar->width() - lw));
    txtSkipTime->move(int(barLeft + lx), lytBtnBar->y() - txtSkipTime->height());
    RaiseLayer(txtSkipTime);
    const double duration = FPlayer->Duration();
    txtSkipTime->setText(w > 0 && duration > 0 ? FormatDuration(std::clamp(x / w, 0.0, 1.0) * duration)
                                               : FormatDuration(0.0));
}

// ---------------------------------------------------------------- seek and volume steps

bool TPlayerPane::SeekKeyUsable()
{
    if (!PlayerPlaying()) return false;
    // A movie read straight through from its server: the user is told why nothing moves,
    // as on a click on the bar (its length may not even be known).
    if (!FPlayer->CanSeek()) {
        SeekTo(ShownPosition(), true);
        return false;
    }
    return FPlayer->Duration() > 0; // nothing to seek in a stream without a length
}

void TPlayerPane::FastForward()
{
    if (!SeekKeyUsable()) return;
    const double duration = FPlayer->Duration();
    double target = ShownPosition() + SeekStep;
    if (target > duration) target = duration - 1;
    if (!SeekTo(target, true)) return;
    // The hint shows the place asked for (the player's position until it is there).
    ShowHint(lkdkProgress);
    txtVolumeHint->setText(FormatText::Tr(QStringLiteral("进度：%s"), {FormatDuration(ShownPosition())}));
}

void TPlayerPane::FastRewind()
{
    if (!SeekKeyUsable()) return;
    double target = ShownPosition() - SeekStep;
    if (target < 0) target = 1;
    if (!SeekTo(target, true)) return;
    ShowHint(lkdkProgress);
    txtVolumeHint->setText(FormatText::Tr(QStringLiteral("进度：%s"), {FormatDuration(ShownPosition())}));
}

void TPlayerPane::ShowHint(TLastKeyDownKind kind)
{
    FLastKeyDownKind = kind;
    FLastVolumeKeyDown = Now();
    if (kind == lkdkProgress) RefreshProgress();
    TTrackBar* source = kind == lkdkProgress ? tbPlayProgress : tbVolume;
    tbVolumeHint->SetMax(source->Max());
    lytVolumeHint->show();
    RaiseLayer(lytVolumeHint);
    tbVolumeHint->SetValue(source->Value());
    UpdateTimerState();
}

void TPlayerPane::RaiseVolume()
{
    tbVolume->SetValue(tbVolume->Value() + VolumeStep);
    ShowHint(lkdkVolume);
    txtVolumeHint->setText(FormatText::Tr(QStringLiteral("音量：%d"), {QString::number(RoundEven(tbVolume->Value()))}));
}

void TPlayerPane::LowerVolume()
{
    tbVolume->SetValue(tbVolume->Value() - VolumeStep);
    ShowHint(lkdkVolume);
    txtVolumeHint->setText(FormatText::Tr(QStringLiteral("音量：%d"), {QString::number(RoundEven(tbVolume->Value()))}));
}

// ---------------------------------------------------------------- volume and mute

void TPlayerPane::tbVolumeChange()
{
    const double max = tbVolume->Max();
    const double v = max > 0 ? tbVolume->Value() / max : 0;
    if (FPlayer) FPlayer->SetVolume(v);
    const double playerVolume = FPlayer ? FPlayer->Volume() : v;
    SetActionIcon(actVoiceBtn, playerVolume == 0 ? iiVolumeOff : iiVolume);
    ProSettings()->Player()->SetVolume(tbVolume->Value());
    if (!FLockUI) ProSettings()->Player()->SetQuiet(RoundEven(tbVolume->Value()) == 0);
}

void TPlayerPane::tbVolumeMouseDown(double x)
{
    const double w = tbVolume->width();
    if (w <= 0) return;
    tbVolume->SetValue(std::clamp(x / w, 0.0, 1.0) * 100);
}

void TPlayerPane::actVoiceBtnExecute()
{
    if (FVoiceTag != 0) {
        FVoiceTag = 0;
        SetActionIcon(actVoiceBtn, iiVolume);
        if (FPlayer) FPlayer->SetVolume(FLastVolume);
    } else {
        FVoiceTag = 1;
        FLastVolume = FPlayer ? FPlayer->Volume() : tbVolume->Value() / std::max(1.0, tbVolume->Max());
        SetActionIcon(actVoiceBtn, iiVolumeOff);
        if (FPlayer) FPlayer->SetVolume(0);
    }
    btnVoice->setProperty("Tag", FVoiceTag);
    ProSettings()->Player()->SetQuiet(FVoiceTag == 1);
}

// ---------------------------------------------------------------- keys

bool TPlayerPane::FrameKeyDown(int& Key, QChar& KeyChar, Qt::KeyboardModifiers)
{
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        Key = 0;
        KeyChar = QChar();
        actFullScreenExecute();
        return true;
    }
    // Qt gives the key and its character in one event: one press, one toggle.
    if (Key == Qt::Key_Space || KeyChar == QLatin1Char(' ')) {
        Key = 0;
        KeyChar = QChar();
        imgPause->setVisible(FPlaying);
        imgPlay->setVisible(!FPlaying);
        ShowCentreIcon();
        PausePlay();
        return true;
    }
    return false;
}

void TPlayerPane::PlayerKey(int& Key)
{
    FLastKeyDownKind = lkdkNormal;
    switch (Key) {
    case Qt::Key_Escape:
        // An open side panel goes first (what was chosen in it is kept), then full screen;
        // only then does Escape reach the page.
        if (CloseOpenPanels()) {
            Key = 0;
        } else if (FFullScreen) {
            actFullScreenExecute();
            Key = 0;
        }
        break;
    case Qt::Key_Left: FastRewind(); Key = 0; break;
    case Qt::Key_Up: RaiseVolume(); Key = 0; break;
    case Qt::Key_Right: FastForward(); Key = 0; break;
    case Qt::Key_Down: LowerVolume(); Key = 0; break;
    default: break;
    }
}

void TPlayerPane::ShowCentreIcon()
{
    if (FCentreGrow) FrameAni::Complete(FCentreGrow.data());
    crclPlayBtn->resize(40, 40);
    LayoutDesign(this);
    crclPlayBtn->show();
    RaiseLayer(crclPlayBtn);
    QPointer<TPlayerPane> self(this);
    FCentreGrow = FrameAni::Run(
        this, 200, QEasingCurve::OutQuad,
        [self](qreal t) {
            if (!self) return;
            const int d = int(40 + 40 * t);
            self->crclPlayBtn->SetRadius(d / 2.0);
            self->crclPlayBtn->resize(d, d);
            self->LayoutDesign(self);
        },
        [self] {
            if (self) self->crclPlayBtn->hide();
        });
}

// ---------------------------------------------------------------- full screen

void TPlayerPane::actFullScreenExecute()
{
    ShowBar(true);
    FFullScreen = !FFullScreen;
    QWidget* win = window();
    if (FFullScreen) {
        PostLog(llMessage, QStringLiteral("进入全屏"));
        SetActionIcon(actFullScreen, iiMinimize);
        if (win && win->isWindow()) win->showFullScreen();
        if (FHost) FHost->PanePlace(true);
        ShowTitle(true);
        FLastMouseMove = Now();
        tmr1->start();
    } else {
        if (win && win->isWindow()) {
            win->showNormal();
            win->showMaximized();
        }
        PostLog(llMessage, QStringLiteral("退出全屏"));
        SetActionIcon(actFullScreen, iiMaximize);
        if (FHost) FHost->PanePlace(false);
        ShowTitle(false);
        // Nothing of full screen stays behind: a hidden cursor or bar. In the window the
        // bar hides again after the same idle time.
        tmr1->stop();
        SetCursorHidden(false);
        ShowBar(true);
        RestartIdle();
    }
}

void TPlayerPane::LeaveFullScreen()
{
    if (FFullScreen) actFullScreenExecute();
}

void TPlayerPane::RestartIdle()
{
    FBarIdle = false;
    FLastMouseMove = Now();
    if (FFullScreen || FOpened) {
        if (!tmr1->isActive()) tmr1->start();
    } else {
        tmr1->stop();
    }
}

void TPlayerPane::tmr1Timer()
{
    // In the window the bar hides only over a movie that is open; with nothing to watch
    // it stays.
    if (!FFullScreen && !FOpened) {
        tmr1->stop();
        return;
    }
    const QPoint mouse = mapFromGlobal(QCursor::pos());
    const int top = FFullScreen ? TitleHeight : 0;
    const QRect idle(0, top, width(), height() - IdleBottomMargin - top);
    // Over the title strip or the bottom band with the control bar the controls stay; in
    // the window only over that band of the picture, or while a side panel is open (a
    // pointer resting elsewhere, on the picture or beside it, lets the bar go so that
    // nothing covers the subtitle).
    const bool panelOpen = FSettingsTag == 1 || FCustomPlayerTag == 1;
    const bool keep =
        FFullScreen ? !idle.contains(mouse) : panelOpen || (rect().contains(mouse) && !idle.contains(mouse));
    if (keep) FLastMouseMove = Now();
    QScreen* mouseScreen = QGuiApplication::screenAt(QCursor::pos());
    const bool otherScreen = mouseScreen && window() && window()->screen() && mouseScreen != window()->screen();
    if (Now() - FLastMouseMove > FullScreenIdle || otherScreen) {
        tmr1->stop();
        FBarIdle = true;
        ShowBar(false);
        if (!FFullScreen) return;
        ShowTitle(false);
        SetCursorHidden(true);
    }
}

void TPlayerPane::SetCursorHidden(bool hidden)
{
    if (hidden == FCursorHidden) return;
    FCursorHidden = hidden;
    if (FCursor) FCursor->SetCursor(hidden ? crNone : crDefault);
}

void TPlayerPane::rtMainMouseMove()
{
    if (!FFullScreen) {
        // In the window a move brings back a bar that hid while the movie was watched.
        if (!FOpened) return;
        RestartIdle();
        ShowBar(true);
        return;
    }
    RestartIdle();
    ShowBar(true);
    ShowTitle(true);
    SetCursorHidden(false);
}

void TPlayerPane::rtMainMouseEnter()
{
    if (!FFullScreen) RestartIdle();
    ShowBar(true);
}

void TPlayerPane::lytBtnBarMouseMove()
{
    txtSkipTime->hide();
    FBarTag = 1;
    lytBtnBar->setProperty("Tag", FBarTag);
}

void TPlayerPane::ShowBar(bool show)
{
    if (show == lytBtnBar->isVisible()) return;
    if (FBarFade) FrameAni::Complete(FBarFade.data());
    if (!show) {
        lytBtnBar->hide();
        txtSkipTime->hide();
        return;
    }
    RefreshProgress();
    // Fades in; the effect goes at the end, so painting over the picture stays cheap.
    auto* fx = new QGraphicsOpacityEffect(lytBtnBar);
    fx->setOpacity(0);
    lytBtnBar->setGraphicsEffect(fx);
    lytBtnBar->show();
    RaiseLayer(lytBtnBar);
    QPointer<TRoundRect> bar(lytBtnBar);
    FBarFade = FrameAni::Run(
        this, 300, QEasingCurve::Linear, [fx](qreal t) { fx->setOpacity(t); },
        [bar] {
            if (bar) bar->setGraphicsEffect(nullptr);
        });
}

void TPlayerPane::ShowTitle(bool show)
{
    if (FTitleSlide) FrameAni::Complete(FTitleSlide.data());
    if (!show) {
        txtFSMovieTitle->hide();
        return;
    }
    if (txtFSMovieTitle->isVisible()) return;
    txtFSMovieTitle->setGeometry(0, -TitleHeight, width(), TitleHeight);
    txtFSMovieTitle->show();
    RaiseLayer(txtFSMovieTitle);
    QPointer<QLabel> title(txtFSMovieTitle);
    FTitleSlide = FrameAni::Run(this, 200, QEasingCurve::OutQuad, [title](qreal t) {
        if (title) title->move(0, int(-TitleHeight * (1 - t)));
    }, {});
}

// ---------------------------------------------------------------- the side panels

void TPlayerPane::HidePanel(QWidget* panel, int& tag)
{
    tag = 0;
    if (auto* f = qobject_cast<TFrameView*>(panel)) f->Hide(TFrameAniType::None);
    else if (panel) panel->hide();
}

void TPlayerPane::TogglePanel(QWidget* panel, int& tag, bool settings)
{
    if (!panel) return;
    if (tag == 0) {
        tag = 1;
        panel->setGeometry(PanelRect());
        if (auto* f = qobject_cast<TFrameView*>(panel)) f->Show(TFrameAniType::None);
        else panel->show();
        panel->raise();
    } else {
        HidePanel(panel, tag);
    }
    (settings ? actSettings : actCustomPlayer)->setProperty("Tag", tag);
}

void TPlayerPane::actSettingsExecute()
{
    if (!FSettingsPanel) return;
    if (!PlayerPlaying()) FSettingsPanel->ResetSubtitleList(nullptr);
    TogglePanel(FSettingsPanel, FSettingsTag, true);
}

void TPlayerPane::actCustomPlayerExecute()
{
    TogglePanel(FCustomPlayerPanel, FCustomPlayerTag, false);
}

void TPlayerPane::rtMainClick()
{
    if (FSettingsTag == 1) actSettingsExecute();
    if (FCustomPlayerTag == 1) actCustomPlayerExecute();
}

bool TPlayerPane::CloseOpenPanels()
{
    if (FSettingsTag != 1 && FCustomPlayerTag != 1) return false;
    rtMainClick();
    return true;
}

// ---------------------------------------------------------------- Qt events

void TPlayerPane::Shutdown()
{
    tmrUpdate->stop();
    tmr1->stop();
    SetCursorHidden(false);
    if (!FFullScreen) return;
    FFullScreen = false;
    // The window gets its normal state back only while it stays on the screen: a window
    // that was closed, or is being freed with the page on it, is left as it is (showing it
    // again would bring back a window that is going away).
    QWidget* win = window();
    if (win && win != this && win->isWindow() && win->isVisible() && win->isFullScreen()) {
        win->showNormal();
        win->showMaximized();
    }
}

void TPlayerPane::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    LayoutDesign(this);
    for (QWidget* p : Panels())
        if (p->isVisible()) p->setGeometry(PanelRect());
}

void TPlayerPane::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

void TPlayerPane::mouseMoveEvent(QMouseEvent* e)
{
    QWidget::mouseMoveEvent(e);
    rtMainMouseMove();
}

void TPlayerPane::mousePressEvent(QMouseEvent* e)
{
    // A click on the picture: not on the control bar around its buttons.
    const bool onBar = lytBtnBar->isVisible() && lytBtnBar->geometry().contains(e->position().toPoint());
    FPressed = e->button() == Qt::LeftButton && !onBar;
    e->accept();
}

void TPlayerPane::mouseReleaseEvent(QMouseEvent* e)
{
    if (FPressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) rtMainClick();
    FPressed = false;
    e->accept();
}

void TPlayerPane::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    rtMainMouseEnter();
}

void TPlayerPane::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    // The bar follows the mouse out of the picture as well when nothing moves it.
    if (!FFullScreen && FBarTag == 1 && !rect().contains(mapFromGlobal(QCursor::pos()))) ShowBar(false);
}

bool TPlayerPane::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    // Moves over the bar itself (not over its buttons and bars).
    if (watched == lytBtnBar && (t == QEvent::MouseMove || t == QEvent::Enter)) lytBtnBarMouseMove();
    if (t == QEvent::Enter && (watched == btnFullScreen || watched == btnDownload)) {
        // The button pulses once as the mouse comes in.
        auto* b = static_cast<QWidget*>(watched);
        const QRect from = b->geometry();
        const bool wide = watched == btnFullScreen;
        QPointer<QWidget> pb(b);
        FrameAni::Run(b, 200, QEasingCurve::InOutQuad, [pb, from, wide](qreal t) {
            if (!pb) return;
            const int grow = int(std::round(4 * (t < 0.5 ? t * 2 : (1 - t) * 2)));
            pb->resize(from.width() + (wide ? grow : 0), from.height() + (wide ? 0 : grow));
        }, [pb, from] {
            if (pb) pb->resize(from.size());
        });
    }
    return QWidget::eventFilter(watched, event);
}
