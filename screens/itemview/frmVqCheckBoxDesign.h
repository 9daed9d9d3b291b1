#pragma once
// The design of the episode picker: the dark veil, the white box with its title row, the
// tile list and the button row. Components keep the design's names as object names.
#include "uSvgIcons.h"

class QLabel;
class QListView;
class QToolButton;
class QWidget;
class TRoundRect;

class TVqCheckBoxDesign {
public:
    // Design sizes.
    static constexpr int FrameWidth = 857, FrameHeight = 602;
    static constexpr int BoxWidth = 665, BoxHeight = 446;
    static constexpr int TitleRowHeight = 50, ButtonRowHeight = 78;
    static constexpr int Columns = 7, TileHeight = 40;

    TRoundRect* rt1 = nullptr;  // the veil
    TRoundRect* rt2 = nullptr;  // the box
    QWidget* lyt1 = nullptr;    // title row
    QWidget* lyt2 = nullptr;    // button row
    QWidget* lyt3 = nullptr;    // the list's area
    QLabel* txtTitle = nullptr;
    QToolButton* btnOK = nullptr;
    QToolButton* btnCancel = nullptr;
    QToolButton* btnSelectAll = nullptr;
    QListView* lstBox = nullptr;
    TIconList svgcnmglst1;      // check, x, check-square

    // Builds the components inside frame.
    void SetupDesign(QWidget* frame);
    // Places the veil over the whole frame and the box in its centre.
    void LayoutDesign(QWidget* frame);
    // Widens the buttons whose (translated) texts need more than the design's 110 pixels:
    // "选择全部" keeps its left edge, "确定" and "取消" their right edges.
    void FitButtons();
};
