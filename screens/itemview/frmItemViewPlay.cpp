// The detail page's playback requests: pause, resume or a new request, the request's
// steps on the page, the open in the page's player, and the side panels' changes.
#include "frmItemView.h"

#include "AVPlayer.h"
#include "AVView.h"
#include "dbRESTAPI.h"
#include "frmPlayerSettings.h"
#include "uElidedLabel.h"
#include "uFormatText.h"
#include "uMainThread.h"
#include "uMultiLang.h"
#include "uPlayerFault.h"
#include "uProLib.h"
#include "uProSettings.h"
#include "uQLog.h"
#include "uSubtitleFilter.h"

#include <QLabel>
#include <QToolButton>

#include <utility>

TPlayTarget TItemViewFrame::PlayTarget() const
{
    return {FData.PID, FSrcFileName, FSrcStoreSite};
}

void TItemViewFrame::PanePlayAction(bool pause)
{
    const TPlayTarget t = PlayTarget();
    // A group page has nothing to play until its list is there: the action stays as it was.
    if (t.ID.isEmpty() && !pause) {
        rtView->SetPlayState(false);
        if (!rtView->lytExternalPlayer->isVisible()) rtView->btnPlayMaxBtn->show();
        return;
    }
    if (!pause && FOpenPaused && FLoadingID == t.ID) {
        // Pressed again while the request still loads: the movie opens playing, and the
        // request goes on (no new one).
        FOpenPaused = false;
        rtView->btnPlayMaxBtn->hide();
        PostLog(llMessage, QStringLiteral("开始播放影片：") + txtTitle->text());
        return;
    }
    PlayMovie(t.ID, t.SrcFileName, t.SrcStoreSite, pause);
}

void TItemViewFrame::PlayMovie(const QString& AID, const QString& SrcFileName, const QString& SrcStoreSite, bool APause)
{
    if (Closing()) return;
    rtView->btnPlayMaxBtn->hide();
    const QString title = txtTitle->text();
    if (APause) {
        FFirstPictureStep = false;
        if (avplyr1->Playing())
            avplyr1->Pause();
        else if (!FLoadingID.isEmpty())
            FOpenPaused = true; // kept: the movie that loads opens paused
        rtView->SetPlayState(false);
        PostLog(llMessage, QStringLiteral("暂停播放影片：") + title);
        return;
    }
    // A movie opened paused reads as playing while it steps to its first picture: a resume
    // then too.
    if (avplyr1->Playing() && (avplyr1->Paused() || std::exchange(FFirstPictureStep, false))) {
        avplyr1->Play();
        rtView->SetPlayState(true);
        PostLog(llMessage, QStringLiteral("开始播放影片：") + title);
        return;
    }

    // A new request: every older one becomes stale.
    TPlayTicket ticket;
    ticket.Generation = NewGeneration();
    ticket.ID = AID;
    ticket.SrcFileName = SrcFileName;
    ticket.SrcStoreSite = SrcStoreSite;
    ticket.SubtitleFolderID = AID;
    ticket.Offline = OfflineMode.load();
    ticket.UseCustomPlayer = ProSettings()->Player()->UseCustomPlayer();
    ticket.CustomPlayerFileName = ProSettings()->Player()->CustomPlayerFileName();
    if (!ticket.Offline) {
        ticket.ServerAddress = GetServerAddress(true);
        PostLog(llMessage, FormatText::Fill(QStringLiteral("开始向服务器[%s]请求播放影片：%s"), {ticket.ServerAddress, title}));
    }
    FLoadingID = AID;
    FUrlFileName.clear();
    FSubtitleFileName.clear();
    // What played before stops now; the loading layer covers the picture meanwhile.
    if (avplyr1->State() != TAVPlayerState::Idle) avplyr1->CloseMovie();
    rtView->MovieClosed();
    rtView->SetPlayState(true);
    rtView->PrepareRequest();
    txtFileName->setText(ExtractNameFromPath(SrcFileName));

    QPointer<TItemViewFrame> self(this);
    std::weak_ptr<TState> state = FState;
    TPlayRequest::TSteps steps;
    steps.OfflineMark = [self](bool show) {
        if (self) self->ShowOfflineMark(show);
    };
    steps.AskLocalCopy = [] {
        return ConfirmDialog(TranslateText(QStringLiteral("该影片已为您下载缓存到本地设备，要直接观看吗？"))) == 6;
    };
    auto isCurrent = [state](quint64 g) {
        auto s = state.lock();
        return s && !s->Closing.load() && s->Generation.load() == g;
    };
    auto request = std::make_shared<TPlayRequest>(ticket, RESTAPIDataModule, isCurrent, steps);
    FRequest = request;
    StartTask([self, request] {
        const TPlayOutcome outcome = request->Run();
        OnPage(self, [outcome](TItemViewFrame* p) { p->ApplyOutcome(outcome); });
    });
}

void TItemViewFrame::ApplyOutcome(const TPlayOutcome& o)
{
    ++FRequestsDone;
    if (o.Kind == TPlayOutcome::Stale || o.Generation != FState->Generation.load()) return;
    FUrlFileName = o.Address;
    FSubtitleFileName = o.Subtitle;
    if (o.Kind != TPlayOutcome::Embedded) FLoadingID.clear();
    switch (o.Kind) {
    case TPlayOutcome::Failed:
        if (o.HideOfflineMark) ShowOfflineMark(false);
        if (o.LeaveFullScreen) rtView->LeaveFullScreen();
        rtView->ShowPlayError();
        rtView->SetPlayState(false);
        for (const QString& e : o.Errors) ReportError(e);
        return;
    case TPlayOutcome::External:
        if (avplyr1->State() != TAVPlayerState::Idle) avplyr1->CloseMovie();
        rtView->MovieClosed();
        rtView->ShowExternal(TranslateText(QStringLiteral("正在使用外部播放器播放此视频")));
        rtView->SetPlayState(false);
        return;
    case TPlayOutcome::Embedded:
        StartOpen(o);
        return;
    case TPlayOutcome::Stale:
        return;
    }
}

void TItemViewFrame::StartOpen(const TPlayOutcome& o)
{
    // The player's properties are set here, on the main thread; the open task only opens.
    if (avplyr1->State() != TAVPlayerState::Idle) avplyr1->CloseMovie();
    rtView->MovieClosed();
    avplyr1->SetAudioFilters(QString());
    avplyr1->SetVideoFilters(o.VideoFilter);
    avplyr1->SetOptions({QStringLiteral("icy=1")});
    TAVPlayer* player = avplyr1;
    auto state = FState;
    QPointer<TItemViewFrame> self(this);
    const quint64 generation = o.Generation;
    const QString address = o.Address;
    const bool paused = FOpenPaused;
    StartTask([self, state, player, generation, address, paused] {
        // One open at a time; the lock is held until its last step has run, so no newer
        // request opens before an older open was rolled back.
        std::lock_guard<std::mutex> lk(state->OpenLock);
        if (state->Closing.load() || state->Generation.load() != generation) return;
        bool ok = false;
        QString error;
        try {
            player->OpenMovie(address, paused, true);
            ok = true;
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        OnPage(self, [generation, ok, error, paused](TItemViewFrame* p) { p->OpenEnded(generation, ok, error, paused); });
    });
}

void TItemViewFrame::OpenEnded(quint64 generation, bool ok, const QString& error, bool openedPaused)
{
    ++FOpensDone;
    if (generation != FState->Generation.load()) {
        // A newer request, or the lock, came while this one opened: it plays nothing.
        if (ok) avplyr1->CloseMovie();
        return;
    }
    FLoadingID.clear();
    const bool paused = std::exchange(FOpenPaused, false);
    if (!ok) {
        rtView->LeaveFullScreen();
        rtView->ShowPlayError();
        rtView->SetPlayState(false);
        // A fault of the input has words of its own (the engine's go to the log).
        ReportError(FormatText::Tr(QStringLiteral("打开影片失败：%s"), {PlayerFailureReason(*avplyr1, error)}),
                    FormatText::Fill(QStringLiteral("打开影片失败：%s"), {error}));
        return;
    }
    // Reading already failed the movie (the page heard it before the end of the open).
    if (avplyr1->State() == TAVPlayerState::Idle) return;
    // The play action may have been pressed while the movie opened. A movie that opened
    // paused shows nothing yet: it steps to its first picture and pauses there by itself
    // (as after a paused seek); a pause now would cut that step short.
    if (paused && openedPaused)
        avplyr1->StepForward();
    else if (paused && !avplyr1->Paused())
        avplyr1->Pause();
    else if (!paused && avplyr1->Paused())
        avplyr1->Play();
    FFirstPictureStep = paused && openedPaused;
    if (avplyr1->Playing()) FSettingsPanel->ResetSubtitleList(&avplyr1->SubtitleStreamProperties());
    rtView->MovieOpened(avplyr1->Duration());
}

void TItemViewFrame::SubtitleChanged(QObject*, TSubtitleType SubtitleType, int, const QString& SubtitleFileName)
{
    if (SubtitleType != stExternal) return;
    FSubtitleFileName = SubtitleFileName;
    const TSubtitleFilter::TResult r = TSubtitleFilter::Build(FSubtitleFileName, gSubtitleDir);
    if (!r.Warning.isEmpty()) PostLog(llWarning, r.Warning);
    if (!r.Error.isEmpty()) {
        ReportError(r.Error, r.ErrorLog);
        return;
    }
    avplyr1->SetVideoFilters(r.Filter);
}

void TItemViewFrame::PlayerChanged(QObject*)
{
    PostLog(llMessage, QStringLiteral("手动切换播放器"));
    const bool external = ProSettings()->Player()->UseCustomPlayer();
    if (external) {
        rtView->ShowExternal(TranslateText(QStringLiteral("正在使用外部播放器播放此视频")));
        if (avplyr1->State() != TAVPlayerState::Idle) {
            avplyr1->Pause();
            avplyr1->CloseMovie();
        }
        rtView->MovieClosed();
    } else {
        rtView->lytExternalPlayer->hide();
    }
    const TPlayTarget t = PlayTarget();
    if (!t.ID.isEmpty()) PlayMovie(t.ID, t.SrcFileName, t.SrcStoreSite, false);
}
