/*
 * Builds and places the play-list column. SetupPlayList creates the heading row, the list view and
 * a hidden loading box under a parent, and keeps the names record. LayoutPlayList puts the column
 * at the right edge of an area and sizes its children. The cells' grid width is the list's width
 * less a scroll bar's extent, split over the column count. SetupPlayList must run before
 * LayoutPlayList or SetListCells, since both reach the widgets it creates. Both end in
 * UpdateCells, so the grid follows the list's size and the cell settings alike.
 */
#include "frmItemViewGroupDesign.h"

#include "uControls.h"
#include "uPalette.h"
#include "uSvgIcons.h"

#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

void TItemViewGroupDesign::SetupPlayList(QWidget* parent, const TNames& names)
{
    // Kept for LayoutPlayList, which reads the column width and the loading box's left edge from
    // it.
    FNames = names;
    lytPlayList = new QWidget(parent);
    lytPlayList->setObjectName(QStringLiteral("lytPlayList"));

    HeadingRow = new QWidget(lytPlayList);
    HeadingRow->setObjectName(QString::fromLatin1(names.headingRow));
    HeadingIcon = new QLabel(HeadingRow);
    HeadingIcon->setObjectName(QString::fromLatin1(names.icon));
    HeadingIcon->setPixmap(SvgIcons::Pixmap(QStringLiteral("bookmark"), ArgbColor(Palette::TextStrong), QSize(20, 20)));
    HeadingIcon->setGeometry(0, 0, 20, 20);
    txtPlaylistTitle = new QLabel(QString::fromUtf8("播放列表"), HeadingRow);
    txtPlaylistTitle->setObjectName(QStringLiteral("txtPlaylistTitle"));
    txtPlaylistTitle->setFont(DesignFont(15));
    txtPlaylistTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SetTextColor(txtPlaylistTitle, Palette::TextStrong);

    lstPlayList = new QListView(lytPlayList);
    lstPlayList->setObjectName(QStringLiteral("lstPlayList"));
    lstPlayList->setProperty("styleLookup", QStringLiteral("transparentlistboxstyle"));
    lstPlayList->setFrameShape(QFrame::NoFrame);
    lstPlayList->setFocusPolicy(Qt::NoFocus);
    lstPlayList->setSelectionMode(QAbstractItemView::NoSelection);
    lstPlayList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstPlayList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstPlayList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    lstPlayList->setMouseTracking(true);
    lstPlayList->setUniformItemSizes(true);
    // Icon mode with left-to-right flow and wrapping fills cells row by row; Adjust lays them out
    // again whenever the list is resized.
    lstPlayList->setViewMode(QListView::IconMode);
    lstPlayList->setFlow(QListView::LeftToRight);
    lstPlayList->setWrapping(true);
    lstPlayList->setResizeMode(QListView::Adjust);
    lstPlayList->setMovement(QListView::Static);
    lstPlayList->setSpacing(0);

    // A child of the list, so its geometry is relative to the list; it stays hidden until
    // something shows it.
    rtLoading = new TRoundRect(lstPlayList, ArgbColor(Palette::PlaylistLoadingBox), Qt::transparent, 6);
    rtLoading->setObjectName(QStringLiteral("rtLoading"));
    txt2 = new QLabel(QString::fromUtf8("列表加载中..."), rtLoading);
    txt2->setObjectName(QStringLiteral("txt2"));
    txt2->setFont(DesignFont(14));
    txt2->setAlignment(Qt::AlignCenter);
    SetTextColor(txt2, Palette::TextStrong);
    rtLoading->hide();
}

void TItemViewGroupDesign::LayoutPlayList(int areaWidth, int areaHeight)
{
    const int w = FNames.columnWidth;
    const int inner = w - ColumnGap;
    // Example: areaWidth 1000 and a 183 column put the column at x 817, at full height.
    lytPlayList->setGeometry(areaWidth - w, 0, w, areaHeight);
    HeadingRow->setGeometry(ColumnGap, 0, inner, HeadingHeight);
    // The title starts 24 px in, past the 20 px icon at the row's left.
    txtPlaylistTitle->setGeometry(24, 0, inner - 24, HeadingHeight);
    const int top = HeadingHeight + ListTopMargin;
    // The max keeps the height from going negative when the area is shorter than 23 px.
    lstPlayList->setGeometry(ColumnGap, top, inner, std::max(0, areaHeight - top));
    rtLoading->setGeometry(FNames.loadingLeft, LoadingTop, LoadingWidth, LoadingHeight);
    txt2->setGeometry(0, 0, LoadingWidth, LoadingHeight);
    UpdateCells();
}

void TItemViewGroupDesign::SetListCells(int columns, int cellHeight)
{
    // At least one column, so UpdateCells never divides by zero.
    FColumns = std::max(1, columns);
    FCellHeight = cellHeight;
    UpdateCells();
}

int TItemViewGroupDesign::CellsRoom() const
{
    // The list lays its rows out in the room left beside a scroll bar it may need.
    QScrollBar* bar = lstPlayList->verticalScrollBar();
    return lstPlayList->width() - lstPlayList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
}

void TItemViewGroupDesign::UpdateCells()
{
    // Example: 175 px of room left and 5 columns give 35 px cells; the max keeps the width
    // positive when the list is narrower than a scroll bar.
    const int w = std::max(1, CellsRoom() / FColumns);
    lstPlayList->setGridSize(QSize(w, FCellHeight));
}
