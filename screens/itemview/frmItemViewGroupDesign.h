#pragma once
// The play-list column that the TV series and series pages put beside their player: a
// heading row (bookmark icon and "播放列表"), the list under it and the loading box
// "列表加载中..." over the list. Components keep the design's names as object names (the
// two pages name the heading row and its icon differently).
class QLabel;
class QListView;
class QWidget;
class TRoundRect;

class TItemViewGroupDesign {
public:
    struct TNames {
        const char* headingRow; // "lyt3" (TV) or "Layout4" (series)
        const char* icon;       // "img11" (TV) or "sksvg5" (series)
        int columnWidth;        // 183 (TV) or 180 (series)
        int loadingLeft;        // the loading box's left edge inside the list
    };
    static constexpr int HeadingHeight = 20;
    static constexpr int ListTopMargin = 3;
    static constexpr int LoadingWidth = 118, LoadingHeight = 40, LoadingTop = 150;
    // The gap between the picture and the column.
    static constexpr int ColumnGap = 8;

    QWidget* lytPlayList = nullptr;
    QWidget* HeadingRow = nullptr;
    QLabel* HeadingIcon = nullptr;
    QLabel* txtPlaylistTitle = nullptr;
    QListView* lstPlayList = nullptr;
    TRoundRect* rtLoading = nullptr;
    QLabel* txt2 = nullptr;

    // Builds the column inside parent (the page's player area).
    void SetupPlayList(QWidget* parent, const TNames& names);
    // The column's place at the right of an area of this size; the picture takes the rest.
    void LayoutPlayList(int areaWidth, int areaHeight);
    // The list's cells: so many to a row (left to right, wrapping) beside the room of a
    // scroll bar, each this high.
    void SetListCells(int columns, int cellHeight);
    int ColumnWidth() const { return FNames.columnWidth; }
    // The width the list's cells share: the list beside the room of a scroll bar.
    int CellsRoom() const;

private:
    void UpdateCells();

    TNames FNames{"lyt3", "img11", 183, 32};
    int FColumns = 1;
    int FCellHeight = 36;
};
