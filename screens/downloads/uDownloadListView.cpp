/*
 * Tracks which row and button the mouse is over or pressed on, and repaints only the affected
 * rows; the delegate reads that state while painting. A left press and release on the same enabled
 * button is a button click. Other left presses end as a list click. Button areas come from
 * TDownloadRowGeometry applied to each row's visual rectangle, the same layout the delegate
 * paints.
 */
#include "uDownloadListView.h"

#include "uDownloadListDelegate.h"
#include "uDownloadListModel.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

TDownloadListView::TDownloadListView(QWidget* parent) : QListView(parent)
{
    // Mouse tracking delivers move events with no button held, which the hover highlight needs.
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Uniform sizes match the fixed row height, so the view need not measure each row.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

TDownloadListModel* TDownloadListView::RowModel() const
{
    return qobject_cast<TDownloadListModel*>(model());
}

bool TDownloadListView::ButtonEnabled(int row, TRowButton button) const
{
    const TDownloadRowView* v = RowModel() ? RowModel()->View(row) : nullptr;
    // Hidden rows and rows outside the model have no enabled buttons.
    if (!v || isRowHidden(row)) return false;
    switch (button) {
    case rbStart: return v->StartEnabled;
    case rbDelete: return v->DeleteEnabled;
    case rbOpenDir: return v->OpenDirEnabled;
    default: return false;
    }
}

QRect TDownloadListView::ButtonRect(int row, TRowButton button) const
{
    if (!model() || row < 0) return {};
    // Without a model, or for a negative row, the result is an empty rectangle, which contains no
    // point.
    return TDownloadRowGeometry::Of(visualRect(model()->index(row, 0))).ButtonRect(button);
}

void TDownloadListView::UpdateRow(int row)
{
    // Out-of-range rows, such as −1 for no hover, are ignored. Only that row's rectangle is
    // repainted.
    if (row >= 0 && model() && row < model()->rowCount()) viewport()->update(visualRect(model()->index(row, 0)));
}

void TDownloadListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>&)
{
    if (!topLeft.isValid() || !bottomRight.isValid()) return;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) UpdateRow(row);
}

void TDownloadListView::SetHover(int row, TRowButton button)
{
    // Unchanged state does nothing, so moving within one button causes no repaint.
    if (row == FHoverRow && button == FHoverButton) return;
    const int old = FHoverRow;
    FHoverRow = row;
    FHoverButton = button;
    UpdateRow(old);
    // Moving from row 3 to row 4 repaints both rows; moving between buttons of one row repaints it
    // once.
    if (row != old) UpdateRow(row);
    // The hand cursor shows only over a button that reacts now.
    viewport()->setCursor(button != rbNone && ButtonEnabled(row, button) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TDownloadListView::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    const QModelIndex i = indexAt(p);
    const int row = i.isValid() ? i.row() : -1;
    SetHover(row, row >= 0 ? TDownloadRowGeometry::Of(visualRect(i)).ButtonAt(p) : rbNone);
    e->accept();
}

void TDownloadListView::leaveEvent(QEvent* e)
{
    SetHover(-1, rbNone);
    QListView::leaveEvent(e);
}

void TDownloadListView::mousePressEvent(QMouseEvent* e)
{
    // Presses of other mouse buttons are consumed; they neither press a row button nor count as a
    // list click.
    if (e->button() != Qt::LeftButton) {
        e->accept();
        return;
    }
    const QPoint p = e->position().toPoint();
    const QModelIndex i = indexAt(p);
    const TRowButton b = i.isValid() ? TDownloadRowGeometry::Of(visualRect(i)).ButtonAt(p) : rbNone;
    // A press on a disabled button or outside the buttons becomes a list press.
    if (b != rbNone && ButtonEnabled(i.row(), b)) {
        FPressedRow = i.row();
        FPressedButton = b;
        UpdateRow(FPressedRow);
    } else {
        FListPressed = true;
    }
    e->accept();
}

void TDownloadListView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->accept();
        return;
    }
    const QPoint p = e->position().toPoint();
    const int row = FPressedRow;
    const TRowButton b = FPressedButton;
    const bool list = FListPressed;
    // The state is cleared before any signal, so slots that query or repaint the view see nothing
    // pressed.
    FPressedRow = -1;
    FPressedButton = rbNone;
    FListPressed = false;
    e->accept();
    if (row >= 0) {
        // Repainting the row removes its pressed face.
        UpdateRow(row);
        // Released over the same button, which still reacts: a click.
        if (ButtonRect(row, b).contains(p) && ButtonEnabled(row, b)) emit ButtonClicked(RowModel()->PIDAt(row), int(b));
        // A press that began on a button never also reports a list click, even when the release
        // misses the button.
        return;
    }
    if (list) emit ListClicked();
}

void TDownloadListView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The second press of a double click is handled as an ordinary press, so its release can still
    // click a button.
    mousePressEvent(e);
}

QString TDownloadListView::ToolTipAt(const QPoint& p) const
{
    const QModelIndex i = indexAt(p);
    const TDownloadRowView* v = i.isValid() && RowModel() ? RowModel()->View(i.row()) : nullptr;
    if (!v) return {};
    const QRect row = visualRect(i);
    // Over a button, that button's tip wins over any text tip.
    switch (TDownloadRowGeometry::Of(row).ButtonAt(p)) {
    case rbStart: return v->StartTip;
    case rbOpenDir: return v->OpenDirTip;
    case rbDelete: return v->DeleteTip;
    default: break;
    }
    const TDownloadRowTexts t = TDownloadListDelegate::RowTexts(row, *v);
    // Only a failed row's reason has a tip, and only over the rectangle where the reason is drawn,
    // so a cut reason can be read in full.
    if (t.IsReason && t.FileRect.contains(p)) return v->Reason;
    return {};
}

bool TDownloadListView::viewportEvent(QEvent* e)
{
    if (e->type() != QEvent::ToolTip) return QListView::viewportEvent(e);
    auto* help = static_cast<QHelpEvent*>(e);
    const QString tip = ToolTipAt(help->pos());
    // An empty tip hides any tip still showing. The event is consumed here in both cases.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        e->ignore();
    } else {
        QToolTip::showText(help->globalPos(), tip, viewport());
    }
    return true;
}
