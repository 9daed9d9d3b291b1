/*
 * Computes the rectangle of each part of a row from the row's rectangle alone. The start button is
 * placed from the left edge; the remaining columns are placed from the right edge inward; the
 * texts get the width left between them. Example: a row at x 0, 752 wide and 60 high, gives Start
 * at 16, Delete at 696, OpenDir at 656, Time 550, Speed 450, SE 400, Kind 300, the ring at 245 and
 * Sizes at 104. That leaves Texts 32 wide from 64.
 */
#include "uDownloadRowGeometry.h"

TDownloadRowGeometry TDownloadRowGeometry::Of(const QRect& row)
{
    TDownloadRowGeometry g;
    g.Background = row.adjusted(Margin, 0, -Margin, 0);
    const int top = row.top(), h = row.height();
    const int buttonTop = top + (h - ButtonSize) / 2;
    int x = g.Background.left() + 6;
    g.Start = QRect(x, buttonTop, ButtonSize, ButtonSize);
    // QRect::right is the last pixel, so +1 makes right the first column past the padding. Each
    // fromRight then subtracts a width from it.
    int right = g.Background.right() - 6 + 1;
    auto fromRight = [&](int w) {
        right -= w;
        return QRect(right, top, w, h);
    };
    g.Delete = fromRight(ButtonSize);
    // The buttons keep their column's left edge but get the square size, centred vertically.
    g.Delete = QRect(g.Delete.left(), buttonTop, ButtonSize, ButtonSize);
    g.OpenDir = fromRight(ButtonSize);
    g.OpenDir = QRect(g.OpenDir.left(), buttonTop, ButtonSize, ButtonSize);
    right -= 6;
    g.Time = fromRight(TimeWidth);
    g.Speed = fromRight(SpeedWidth);
    g.SE = fromRight(SEWidth);
    g.Kind = fromRight(KindWidth);
    const QRect ring = fromRight(RingSize + 2 * RingMargin);
    g.Ring = QRect(ring.left() + RingMargin, top + (h - RingSize) / 2, RingSize, RingSize);
    g.Sizes = fromRight(SizesWidth);
    x = g.Start.right() + 1 + 8;
    // qMax keeps the text width at 0 when the row is too narrow for the fixed columns.
    g.Texts = QRect(x, top, qMax(0, g.Sizes.left() - 8 - x), h);
    return g;
}

QRect TDownloadRowGeometry::ButtonRect(TRowButton b) const
{
    switch (b) {
    case rbStart: return Start;
    case rbDelete: return Delete;
    case rbOpenDir: return OpenDir;
    default: return {};
    }
}

TRowButton TDownloadRowGeometry::ButtonAt(const QPoint& p) const
{
    for (TRowButton b : {rbStart, rbDelete, rbOpenDir})
        if (ButtonRect(b).contains(p)) return b;
    return rbNone;
}
