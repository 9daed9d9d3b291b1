#pragma once
// Where the parts of a download row lie ("DownloadListItemStyle"): from left to right the
// start button, the title, the file name (taking the free width), the sizes, the progress
// ring, kind, episode, speed, time left, and the open-folder and delete buttons.
#include <QRect>

// The row buttons by the Tag the design gives them.
enum TRowButton { rbNone = -1, rbStart = 0, rbDelete = 1, rbOpenDir = 2 };

struct TDownloadRowGeometry {
    static constexpr int RowHeight = 60;
    static constexpr int Margin = 10;      // left and right of the background
    static constexpr int ButtonSize = 40;  // the buttons' area
    static constexpr int ButtonFace = 33;  // the rounded face drawn inside it
    static constexpr int SizesWidth = 135;
    static constexpr int RingSize = 49, RingMargin = 6;
    static constexpr int KindWidth = 100, SEWidth = 50, SpeedWidth = 100, TimeWidth = 100;

    QRect Background, Start, Texts, Sizes, Ring, Kind, SE, Speed, Time, OpenDir, Delete;

    static TDownloadRowGeometry Of(const QRect& row);
    // The button under a point, rbNone when none.
    TRowButton ButtonAt(const QPoint& p) const;
    QRect ButtonRect(TRowButton b) const;
};
