#pragma once
// The design of the player settings panel: the subtitle section (size buttons, the
// external subtitle button, the list of the movie's built-in subtitle streams) and the
// table of the player's keys, over a dark translucent rounded background.
#include "uSvgIcons.h"

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;
class TRoundRect;

class TPlayerSettingsDesign {
public:
    static constexpr int PanelWidth = 354, PanelHeight = 619;

    TRoundRect* rt1 = nullptr;
    QScrollArea* vsBox1 = nullptr;
    QWidget* lyt31 = nullptr;
    QLabel* txt22 = nullptr;
    QLabel* txt23 = nullptr;
    QToolButton* btnSubtitleSize_Min = nullptr;
    QToolButton* btnSubtitleSize_Normal = nullptr;
    QToolButton* btnSubtitleSize_Max = nullptr;
    QLabel* txt24 = nullptr;
    QToolButton* btnAddSubtitleFile = nullptr;
    QLabel* txt25 = nullptr;
    QWidget* lstBuilt_inSubtitles = nullptr;  // the list: its items are laid out in lstItems
    QVBoxLayout* lstItems = nullptr;
    QWidget* lytNoSubtitleStreamHint = nullptr;
    QWidget* lyt1 = nullptr;
    QLabel* txt27 = nullptr;
    TIconList svgcnmglst1;

    void SetupDesign(QWidget* panel);
    // A subtitle stream's button, as the design's template "btnSubtitleItem" gives it.
    QToolButton* MakeSubtitleItem(const QString& text) const;
};
