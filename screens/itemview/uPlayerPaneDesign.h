#pragma once
// The design of the detail page's picture area ("rtView"): the player's view, the layers
// over it (loading, stopped, error, external player, full-screen title, time label), the
// control bar, the hint box, the centre icon and the big play button, the two timers and
// the actions. Components keep the design's names as object names.
#include "uSvgIcons.h"

class QAction;
class QLabel;
class QTimer;
class QToolButton;
class QWidget;
class TAVView;
class TLoadingSpinner;
class TRoundRect;
class TTrackBar;
class TClickLabel;

class TPlayerPaneDesign {
public:
    // Indexes of the page's icon list.
    static constexpr int iiArrowLeft = 0, iiPlay = 1, iiMaximize = 7, iiPause = 8, iiVolume = 9, iiVolumeOff = 10,
                         iiMinimize = 11, iiSettings = 12, iiDownload = 14;
    static constexpr int BarHeight = 56;
    static constexpr int TitleHeight = 30;
    static constexpr int UpdateIntervalMs = 100;
    static constexpr int FullScreenIntervalMs = 500;

    TAVView* AVView1 = nullptr;
    QWidget* lytLoding = nullptr;
    TLoadingSpinner* SkAnimatedImage1 = nullptr;
    QLabel* txtSkipTime = nullptr;
    QWidget* lytStoppedHint = nullptr;
    QLabel* txtStoppedHint = nullptr;
    QWidget* lytPlayError = nullptr;
    QLabel* txtPlayError = nullptr;
    QLabel* txtFSMovieTitle = nullptr;
    QWidget* lytExternalPlayer = nullptr;
    QLabel* txt40 = nullptr;

    TRoundRect* lytBtnBar = nullptr;
    TTrackBar* tbPlayProgress = nullptr;
    QToolButton* btnPlayBtn = nullptr;
    QToolButton* btnVoice = nullptr;
    TTrackBar* tbVolume = nullptr;
    QLabel* txtProgress = nullptr;
    TClickLabel* txtCustomPlayer = nullptr;
    QToolButton* btnDownload = nullptr;
    QToolButton* btnSettings = nullptr;
    QToolButton* btnFullScreen = nullptr;

    TRoundRect* lytVolumeHint = nullptr;
    TTrackBar* tbVolumeHint = nullptr;
    QLabel* txtVolumeHint = nullptr;

    TRoundRect* crclPlayBtn = nullptr;
    QLabel* imgPlay = nullptr;
    QLabel* imgPause = nullptr;
    QToolButton* btnPlayMaxBtn = nullptr;

    QTimer* tmrUpdate = nullptr;
    QTimer* tmr1 = nullptr;

    QAction* actPlayBtn = nullptr;
    QAction* actVoiceBtn = nullptr;
    QAction* actFullScreen = nullptr;
    QAction* actSettings = nullptr;
    QAction* actCustomPlayer = nullptr;

    TIconList svgcnmglst1;

    void SetupDesign(QWidget* pane);
    // Places everything for the pane's size.
    void LayoutDesign(QWidget* pane);
    // Gives an action's button the icon of an index of the list.
    void SetActionIcon(QAction* action, int index);
};
