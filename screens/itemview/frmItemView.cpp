#include "frmItemView.h"

#include "AVPlayer.h"
#include "dbRESTAPI.h"
#include "frmCustomPlayer.h"
#include "frmPlayerSettings.h"
#include "uControls.h"
#include "uDownloadTaskLib.h"
#include "uDownloadedFolder.h"
#include "uElidedLabel.h"
#include "uFailureReason.h"
#include "uLockAppLib.h"
#include "uMainThread.h"
#include "uMultiLang.h"
#include "uPickedDownloads.h"
#include "uPlayerFault.h"
#include "uProLib.h"
#include "uProSettings.h"
#include "uQLog.h"
#include "uRoundPicture.h"
#include "uSQLiteManager.h"
#include "uToast.h"
#include "uTrackBar.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

std::function<TFrameView*(TFrameView* from)> TItemViewFrame::OpenDownloadPage;

// ---------------------------------------------------------------- creation and freeing

TItemViewFrame::TItemViewFrame(QWidget* parent) : TSubBaseFrame(parent)
{
    setObjectName(QStringLiteral("ItemViewFrame"));
    resize(PageWidth, PageHeight);
    lyt1->hide(); // the page's own close button takes the go-back button's place
    SetupDesign(this);

    // The side panels belong to the page: made with it, freed with it, their events bound
    // to it.
    FSettingsPanel = new TPlayerSettingsFrame(this);
    FCustomPanel = new TCustomPlayerFrame(this);
    rtView = new TPlayerPane(rtMain, this);
    rtView->SetPanels(FSettingsPanel, FCustomPanel);
    QPointer<TItemViewFrame> self(this);
    FSettingsPanel->OnSubtitleChanged = [self](QObject* s, TSubtitleType t, int i, const QString& f) {
        if (self) self->SubtitleChanged(s, t, i, f);
    };
    FCustomPanel->OnPlayerChanged = [self](QObject* s) {
        if (self) self->PlayerChanged(s);
    };
    CreatePlayer();

    connect(btnClose, &QToolButton::clicked, this, [this] { btnCloseClick(); });
    connect(txtDeleteDownloadFiles, &TClickLabel::clicked, this, [this] { txtDeleteDownloadFilesClick(); });
    rctnglBg->installEventFilter(this);
    rctnglClient->installEventFilter(this);
    lytOfflineMode->hide();
    txtDeleteDownloadFiles->hide();

    AddLockSignalEvent(TLockSignalEvent::Bind(this, &TItemViewFrame::OnLockSignal));
    AddLangChangedEvent(this, [this] {
        MeasureLabelBoxes();
        rtView->LayoutDesign(rtView);
    });
}

TItemViewFrame::~TItemViewFrame()
{
    ShutdownPage();
}

void TItemViewFrame::CreatePlayer()
{
    avplyr1 = new TAVPlayer(this);
    avplyr1->setObjectName(QStringLiteral("avplyr1"));
    avplyr1->SetVolume(1.0);
    avplyr1->SetClockType(TAVClock::clAudio);
    avplyr1->SetDisableVideo(false);
    avplyr1->SetDisableAudio(false);
    avplyr1->SetDisableSubtitle(true);
    avplyr1->SetHardwareAccelerated(true);
    avplyr1->SetTimeout(OpenTimeoutSeconds);
    avplyr1->SetForceYv12(false);
    QPointer<TItemViewFrame> self(this);
    avplyr1->OnConnectionError = [self](QObject*, const QString& error) {
        OnPage(self, [error](TItemViewFrame* p) { p->PlaybackFailed(error); }, false);
    };
    avplyr1->OnPlaybackFinished = [self](QObject*) {
        // Handled from the event loop: the end closes the movie.
        OnPage(self, [](TItemViewFrame* p) {
            if (p->rtView->MovieOpened()) p->rtView->HandlePlaybackEnd();
        }, false);
    };
    avplyr1->OnSubtitle = [](QObject*, const QString&, const QString&) {};
    // The page's only video filter burns the external subtitle in: when it does not
    // build, the movie goes on without it, and the user is told so.
    avplyr1->OnFilterError = [self](QObject*, const QString& error) {
        OnPage(self, [error](TItemViewFrame* p) { p->avplyr1FilterError(error); }, false);
    };
    // The engine's warnings and errors go to the log (any thread).
    avplyr1->SetLogLevel(TAVLogLevel::llWarning);
    avplyr1->OnLog = [](QObject*, int level, const QString& text) {
        if (level <= AVLogLevelToFFmpeg(TAVLogLevel::llWarning))
            PostLog(level <= AVLogLevelToFFmpeg(TAVLogLevel::llError) ? llError : llWarning,
                    QStringLiteral("FFmpeg: ") + text.trimmed());
    };
    rtView->SetPlayer(avplyr1);
}

void TItemViewFrame::StopTasks()
{
    NewGeneration(); // the play request's server request and downloads are cancelled with it
    FState->Closing = true;
    if (FCaptionTask.IsValid() && !FCaptionTask.Finished() && RESTAPIDataModule)
        RESTAPIDataModule->RReqGetFieldValue->Cancel();
}

void TItemViewFrame::DoFinish()
{
    // The page is hidden now: what its tasks wait for is given up at once, so the free
    // that follows does not wait for a server that does not answer.
    StopTasks();
    TSubBaseFrame::DoFinish();
}

void TItemViewFrame::PlaybackFailed(const QString& error)
{
    // The movie did not end: the page closes it and shows its error layer. The user reads
    // the reason in their language; the engine's own words go to the log.
    const QString reason = PlayerFailureReason(*avplyr1, error);
    rtView->MovieFailed();
    if (avplyr1->State() != TAVPlayerState::Idle) avplyr1->CloseMovie();
    ReportError(TranslateText(QStringLiteral("播放时出现异常：")) + reason,
                QStringLiteral("播放时出现异常：") + error);
}

void TItemViewFrame::ShutdownPage()
{
    if (FShutDown) return;
    FShutDown = true;
    StopTasks();
    RemoveLockSignalEvent(TLockSignalEvent::Bind(this, &TItemViewFrame::OnLockSignal));
    // A panel still open keeps what was chosen in it, as when it is closed.
    rtView->CloseOpenPanels();
    rtView->Shutdown();
    // The player first: its close also aborts an open in flight.
    if (avplyr1) avplyr1->CloseMovie();
    if (FRequest) FRequest->Cancel();
    std::vector<TTask> tasks;
    {
        std::lock_guard<std::mutex> lk(FTasksLock);
        tasks.swap(FTasks);
    }
    for (TTask& t : tasks) t.Cancel();
    for (TTask& t : tasks) t.Wait(); // serves the tasks' main-thread steps meanwhile
    rtView->SetPlayer(nullptr);
    delete avplyr1;
    avplyr1 = nullptr;
}

void TItemViewFrame::DoFree()
{
    ShutdownPage();
    TSubBaseFrame::DoFree();
}

TTask TItemViewFrame::StartTask(std::function<void()> work)
{
    std::lock_guard<std::mutex> lk(FTasksLock);
    FTasks.erase(std::remove_if(FTasks.begin(), FTasks.end(), [](const TTask& t) { return t.Finished(); }),
                 FTasks.end());
    if (FState->Closing.load()) return {};
    FTasks.push_back(TaskPool::Run(std::move(work)));
    return FTasks.back();
}

int TItemViewFrame::TasksRunning() const
{
    std::lock_guard<std::mutex> lk(const_cast<std::mutex&>(FTasksLock));
    int n = 0;
    for (const TTask& t : FTasks)
        if (!t.Finished()) ++n;
    return n;
}

void TItemViewFrame::OnPage(const QPointer<TItemViewFrame>& page, const std::function<void(TItemViewFrame*)>& step,
                            bool wait)
{
    auto run = [page, step] {
        TItemViewFrame* p = page.data();
        if (!p || p->Closing()) return;
        step(p);
    };
    if (wait)
        RunOnMainSync(run);
    else
        RunOnMainQueued(run);
}

quint64 TItemViewFrame::NewGeneration()
{
    if (FRequest) FRequest->Cancel();
    FLoadingID.clear();
    FOpenPaused = false;
    FFirstPictureStep = false;
    return ++FState->Generation;
}

// ---------------------------------------------------------------- showing and filling

void TItemViewFrame::DoShow()
{
    TSubBaseFrame::DoShow();
    MeasureLabelBoxes();
    rtView->LayoutDesign(rtView); // the translated texts take their own widths
}

void TItemViewFrame::MeasureLabelBoxes()
{
    // From the design's width each time, so that a switch back from English narrows them.
    for (QWidget* box : findChildren<QWidget*>())
        if (box->property("captionBox").toBool()) box->setFixedWidth(CaptionBoxWidth);
    if (CurrentLanguage() == alEnglish) WidenLabelBoxes(this);
}

void TItemViewFrame::WidenLabelBoxes(QWidget* AControl)
{
    if (!AControl) return;
    if (AControl->property("captionBox").toBool() && AControl->width() < 100) {
        if (auto* text = AControl->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QString t = text->text();
            const int needed = int(t.size() * 7.8 + 16);
            if (!t.isEmpty() && needed > AControl->width()) AControl->setFixedWidth(needed);
        }
    }
    for (QObject* c : AControl->children())
        if (auto* w = qobject_cast<QWidget*>(c)) WidenLabelBoxes(w);
}

void TItemViewFrame::SetData(const TMovieListBoxItemDataRec& AData)
{
    DoSetData(AData);
    rtView->RestoreVolume(ProSettings()->Player()->Volume(), ProSettings()->Player()->Quiet());
    if (ProSettings()->Player()->UseCustomPlayer() && !AData.GroupCaption.isEmpty()) {
        rtView->ShowExternal(TranslateText(QStringLiteral("请点击播放列表中的条目开始播放")));
        rtView->btnPlayMaxBtn->hide();
    } else {
        rtView->ShowLoading(false);
    }
    ShowOfflineMark(HasLocalCopy(AData.PID, AData.OfflineData.DownloadedFileName));
    rtView->btnDownload->setVisible(!OfflineMode.load());
}

bool TItemViewFrame::HasLocalCopy(const QString& pid, const QString& downloadedFileName) const
{
    if (OfflineMode.load()) return !downloadedFileName.isEmpty() && QFileInfo(downloadedFileName).isFile();
    if (!RESTAPIDataModule || !RESTAPIDataModule->SQLiteDBManager()) return false;
    try {
        return RESTAPIDataModule->SQLiteDBManager()->DownloadedMovie(pid);
    } catch (const std::exception& e) {
        PostLogFmt(llError, "TItemViewFrame.SetData: %s", e.what());
    }
    return false;
}

void TItemViewFrame::ShowOfflineMark(bool show)
{
    lytOfflineMode->setVisible(show);
    txtDeleteDownloadFiles->setVisible(show);
}

void TItemViewFrame::DoSetData(const TMovieListBoxItemDataRec& AData)
{
    FData = AData;
    FDetails = TItemDetails::FromRecord(AData);
    txtTitle->setText(FDetails.Title);
    rtView->txtFSMovieTitle->setText(FDetails.Title);
    txtFileName->setText(FDetails.FileName);
    QImage poster;
    if (LoadBitmapFitted(poster, FDetails.PosterFile, true, rctnglPoster->Ratio())) rctnglPoster->SetPicture(poster);
    txtLabels->setText(FDetails.Labels);
    txtStoreSite->setText(FDetails.StoreSite);
    FSrcFileName = FDetails.SrcFileName;
    FSrcStoreSite = FDetails.SrcStoreSite;
    txtQuality->setText(FDetails.QualityCaption);
    rtQuality->SetFill(ArgbColor(FDetails.QualityColor));
    txtInformation->setText(FDetails.Information);
    txtCustomClass->clear();
    if (FDetails.WebParsed) {
        txtYear->setText(FDetails.Year);
        txtDirectors->setText(FDetails.Directors);
        txtGenres->setText(FDetails.Genres);
        txtCountries->setText(FDetails.Countries);
        txtSummary->setText(FDetails.Summary);
        txtCasts->setText(FDetails.Casts);
        txtScoreValue->setText(FDetails.Score);
    }
    FFocusPID = AData.PID;
    if (!OfflineMode.load()) StartCaptionLookup();
    LayoutDesign(this, FPlayerAreaHeight);
    rctnglClientResized();
}

void TItemViewFrame::StartCaptionLookup()
{
    TRESTAPIDataModule* dm = RESTAPIDataModule;
    if (!dm) return;
    const QString pid = FData.PID;
    const QString request = TItemDetails::CaptionRequest(pid, FDetails.SrcStoreSite);
    QPointer<TItemViewFrame> self(this);
    FCaptionTask = StartTask([dm, self, pid, request] {
        const QString reply = dm->GetFieldValue(request);
        QString classes, site;
        if (!TItemDetails::ParseCaptionReply(reply, classes, site)) return;
        OnPage(self, [pid, classes, site](TItemViewFrame* p) {
            // Only for the item the page still shows.
            if (p->FData.PID != pid) return;
            p->FData.CustomClassText = classes;
            p->txtCustomClass->setText(classes);
            if (!site.isEmpty()) p->txtStoreSite->setText(site);
        });
    });
}

// ---------------------------------------------------------------- download and delete

void TItemViewFrame::PaneDownloadClicked()
{
    btnDownloadClick();
}

void TItemViewFrame::btnDownloadClick()
{
    QString error;
    try {
        TSQLiteDBManager* store = RESTAPIDataModule ? RESTAPIDataModule->SQLiteDBManager() : nullptr;
        if (!store) throw std::runtime_error("no offline store");
        // A download that waits or runs is left as it is; a stopped or failed one keeps its
        // row (and its partial file) and starts again on the download page.
        const TPickedAdd added = AddDownloads(store, {TMovieRecord::FromJSON(FData.SourceJson)});
        error = added.Error;
        if (error.isEmpty() && added.ForDownloadPage()) {
            ShowDownloadPage();
            Toast(TranslateText(QStringLiteral("当前影片已添加到离线下载任务列表！")));
        } else if (error.isEmpty() && added.Queued + added.Downloaded > 0) {
            Toast(TranslateText(QStringLiteral("当前影片已存在离线下载队列！")));
        }
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty()) ReportDownloadError(error);
}

void TItemViewFrame::ShowDownloadPage()
{
    if (OpenDownloadPage) OpenDownloadPage(this);
}

void TItemViewFrame::txtDeleteDownloadFilesClick()
{
    if (ConfirmDialog(TranslateText(QStringLiteral("确认要将已下载到本地的缓存文件删除？"))) != 6) return;
    try {
        TRESTAPIDataModule* dm = RESTAPIDataModule;
        TSQLiteDBManager* store = dm ? dm->SQLiteDBManager() : nullptr;
        if (!store) throw std::runtime_error("no offline store");
        TMovieRecord rec;
        const bool found = store->GetMovieRecord(FFocusPID, rec);
        if (found) {
            // Files that may not be deleted keep their row: without it nothing would reach
            // them any more. The user hears why.
            const TDownloadedFolderCheck check = CheckDownloadedMovieFolder(rec);
            if (!check.Ok) {
                PostLog(llWarning, QStringLiteral("删除缓存文件：%1: %2").arg(FFocusPID, check.Reason));
                Toast(TranslateText(QStringLiteral("这部影片的文件没有删除，下载记录已保留。%1")).arg(check.Reason));
                return;
            }
        }
        store->DeleteMovieRecord_Downloaded(FFocusPID, true);
        // This run's record of the finished download goes with its row.
        TMovieRecord done;
        if (DownloadTasks.TryGetValue(FFocusPID, done) && done.Status == dsCompleted) {
            if (done.TaskID > 0 && DownloadManager) DownloadManager->RemoveDownload(done.TaskID);
            DownloadTasks.Remove(FFocusPID);
        }
        if (found) dm->Offline_DeleteDownloadFile(rec);
        ShowOfflineMark(false);
    } catch (const std::exception& e) {
        const QString failure = QString::fromUtf8(e.what());
        ReportError(TranslateText(QStringLiteral("删除缓存文件出错：")) + UserReason(failure),
                    QStringLiteral("删除缓存文件出错：") + failure);
    }
}

// ---------------------------------------------------------------- closing, keys, lock

void TItemViewFrame::btnCloseClick()
{
    if (avplyr1 && avplyr1->Playing()) {
        avplyr1->Pause();
        avplyr1->CloseMovie();
    }
    btnGoBackClick();
}

void TItemViewFrame::rctnglBgClick()
{
    btnGoBackClick();
}

void TItemViewFrame::FrameKeyDown(int& Key, QChar& KeyChar, Qt::KeyboardModifiers Shift)
{
    // An edit box of the page that has the focus (the external player's path) takes what
    // is typed into it: a blank or Return there is no player key.
    const QWidget* focus = QApplication::focusWidget();
    if (focus && isAncestorOf(focus) && TakesTyping(focus)) return;
    if (rtView->FrameKeyDown(Key, KeyChar, Shift)) return;
    if (Key != 0) DialogKey(Key, Shift);
}

void TItemViewFrame::DialogKey(int& Key, Qt::KeyboardModifiers Shift)
{
    rtView->PlayerKey(Key);
    if (Key != 0) TSubBaseFrame::DialogKey(Key, Shift);
}

void TItemViewFrame::OnLockSignal(QObject*, bool Lock)
{
    if (!Lock) return;
    // No request of before the lock may start a movie under the lock screen.
    NewGeneration();
    rtView->LeaveFullScreen();
    if (avplyr1 && avplyr1->State() != TAVPlayerState::Idle) avplyr1->CloseMovie();
    rtView->MovieClosed();
    rtView->SetPlayState(false);
    rtView->ShowPlayError();
    ShowLoading(false);
}

void TItemViewFrame::avplyr1FilterError(const QString& error)
{
    const QString text = TranslateText(QStringLiteral("字幕无法显示，影片将继续播放（不显示字幕）"));
    PostLog(llError, text + QStringLiteral("：") + error);
    Toast(text);
}

void TItemViewFrame::ShowLoading(bool AShow)
{
    rtView->ShowLoading(AShow);
}

void TItemViewFrame::ReportError(const QString& AText)
{
    ReportError(AText, AText);
}

void TItemViewFrame::ReportError(const QString& shown, const QString& logged)
{
    PostLog(llError, logged);
    Toast(shown);
}

void TItemViewFrame::ReportDownloadError(const QString& error)
{
    ReportError(TranslateText(QStringLiteral("离线下载出错：")) + UserReason(error), QStringLiteral("离线下载出错：") + error);
}

void TItemViewFrame::Toast(const QString& text)
{
    if (TToastManager* m = ToastManager())
        m->Toast(text);
    else
        ShowToast(text);
}

void TItemViewFrame::PaneReportError(const QString& text)
{
    ReportError(text);
}

// ---------------------------------------------------------------- geometry and full screen

void TItemViewFrame::PanePlace(bool fullScreen)
{
    if (fullScreen) {
        rtView->setParent(this);
        rtView->setGeometry(rect());
        rtView->show();
        rtView->raise();
    } else {
        rtView->setParent(rtMain);
        rtView->setGeometry(PaneRect());
        rtView->show();
    }
    PlacePlayList(fullScreen);
    rtView->setFocus();
}

QRect TItemViewFrame::PaneRect() const
{
    return rtMain->rect();
}

void TItemViewFrame::rctnglClientResized()
{
    rtView->txtSkipTime->hide();
    if (rtView->FullScreen()) return;
    const int spare = vsBoxBottom->height() - (lytBottom->y() + lytBottom->height() + 1);
    const int height = std::max(PlayerHeight, FPlayerAreaHeight + spare);
    if (height != FPlayerAreaHeight) {
        FPlayerAreaHeight = height;
        LayoutDesign(this, FPlayerAreaHeight);
    }
    rtView->setGeometry(PaneRect());
}

void TItemViewFrame::resizeEvent(QResizeEvent* e)
{
    TSubBaseFrame::resizeEvent(e);
    FPlayerAreaHeight = PlayerHeight;
    LayoutDesign(this, FPlayerAreaHeight);
    DimAroundClient();
    rctnglClientResized();
    if (rtView->FullScreen()) rtView->setGeometry(rect());
}

void TItemViewFrame::DimAroundClient()
{
    // The dim shows only around the white page (its rounded corners included): a picture
    // or a control that changes on the page repaints none of it.
    const int r = ClientRadius;
    const QRect inner = rctnglClient->geometry().adjusted(r, r, -r, -r);
    rctnglBg->setMask(inner.isValid() ? QRegion(rctnglBg->rect()) - QRegion(inner) : QRegion(rctnglBg->rect()));
}

bool TItemViewFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == rctnglBg) {
        if (event->type() == QEvent::MouseButtonPress) {
            // A press beside an open side panel closes the panel first, not the page.
            FBgPressed = !rtView->CloseOpenPanels();
        }
        if (event->type() == QEvent::MouseButtonRelease && FBgPressed) {
            FBgPressed = false;
            rctnglBgClick();
        }
    }
    // A press on the page that no control took (its details, its margins).
    if (watched == rctnglClient && event->type() == QEvent::MouseButtonPress) rtView->CloseOpenPanels();
    return TSubBaseFrame::eventFilter(watched, event);
}
