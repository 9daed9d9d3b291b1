/*
 * Paints each series entry as a rounded poster with a caption bar, an unwatched dot, a centred
 * play button and a frame on the pressed entry, all read from the model's roles. EntryRect and
 * PlayButtonRect give painting and hit testing the same geometry, so a click lands where the
 * button is drawn. editorEvent turns a left press and release on the same row into playClicked or
 * posterClicked.
 */
#include "uSeriesEntryDelegate.h"

#include "uControls.h"
#include "uGroupListModel.h"
#include "uPalette.h"
#include "uSvgIcons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TSeriesEntryDelegate::TSeriesEntryDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The entry is centred across the cell, clamped so that a cell narrower than EntryWidth puts the
// entry at the cell's left edge.
QRect TSeriesEntryDelegate::EntryRect(const QRect& cell)
{
    return QRect(cell.left() + std::max(0, (cell.width() - EntryWidth) / 2), cell.top() + EntryMargin, EntryWidth,
                 EntryHeight);
}

// The button is centred on the entry, moved 1 px right and 1 px down.
QRect TSeriesEntryDelegate::PlayButtonRect(const QRect& cell)
{
    const QRect e = EntryRect(cell);
    return QRect(e.center().x() - PlayButtonSize / 2 + 1, e.center().y() - PlayButtonSize / 2 + 1, PlayButtonSize,
                 PlayButtonSize);
}

void TSeriesEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect e = EntryRect(option.rect);
    const bool hover = option.state & QStyle::State_MouseOver;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    QPainterPath shape;
    shape.addRoundedRect(QRectF(e), 4, 4);
    painter->setClipPath(shape);
    const QImage poster = index.data(TGroupListModel::PosterRole).value<QImage>();
    // Without a poster the entry is filled flat grey.
    if (poster.isNull())
        painter->fillRect(e, QColor(0xE6, 0xE7, 0xE9));
    else
        painter->drawImage(QRectF(e), poster);

    // The caption bar with the year.
    const QRect bar(e.left(), e.bottom() - CaptionHeight + 1, e.width(), CaptionHeight);
    // The caption bar's last row is the entry's bottom row, so the bar lies inside the rounded
    // clip.
    painter->fillRect(bar, ArgbColor(Palette::EntryCaptionBar));
    painter->setFont(DesignFont(13));
    painter->setPen(Qt::white);
    painter->drawText(bar, Qt::AlignCenter, index.data(TGroupListModel::CaptionRole).toString());
    // The dot is drawn only when ClickedRole is false.
    if (!index.data(TGroupListModel::ClickedRole).toBool()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(ArgbColor(Palette::UnwatchedMark));
        painter->drawEllipse(QRectF(bar.left() + 3, bar.center().y() - DotSize / 2.0 + 0.5, DotSize, DotSize));
    }
    // Clipping is turned off so the rounded clip does not cut the play button and the frame.
    painter->setClipping(false);

    // The play button.
    const QRect play = PlayButtonRect(option.rect);
    painter->setPen(QPen(QColor(255, 255, 255, 200), 1.5));
    painter->setBrush(QColor(0, 0, 0, hover ? 140 : 90));
    painter->drawEllipse(QRectF(play).adjusted(1, 1, -1, -1));
    // The icon is rendered at the device's pixel ratio, falling back to 1 without a device.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap icon = SvgIcons::Pixmap(QStringLiteral("play-fill"), Qt::white, QSize(22, 22), dpr);
    painter->drawPixmap(play.center().x() - 10, play.center().y() - 11, icon);

    // The entry the page shows.
    if (index.data(TGroupListModel::PressedRole).toBool()) {
        painter->setPen(QPen(ArgbColor(Palette::Brand), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(e).adjusted(1, 1, -1, -1), 4, 4);
    }
    painter->restore();
}

QSize TSeriesEntryDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The margin is added on both sides across, but only once down.
    return QSize(EntryWidth + 2 * EntryMargin, EntryHeight + EntryMargin);
}

bool TSeriesEntryDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    // Other events and other buttons return false, so default handling goes on. The method returns
    // true only after emitting a signal.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) return false;
    auto* m = static_cast<QMouseEvent*>(event);
    if (m->button() != Qt::LeftButton) return false;
    const QPoint pos = m->position().toPoint();
    if (event->type() == QEvent::MouseButtonPress) {
        // A press records its row only when it falls inside the entry; otherwise it records -1.
        FPressedRow = EntryRect(option.rect).contains(pos) ? index.row() : -1;
        return false;
    }
    // A release on a row other than the pressed one does nothing, and the stored row is cleared
    // either way. The play button is tested first because it lies inside the entry.
    const bool same = FPressedRow == index.row();
    FPressedRow = -1;
    if (!same) return false;
    if (PlayButtonRect(option.rect).contains(pos))
        emit playClicked(index.row());
    else if (EntryRect(option.rect).contains(pos))
        emit posterClicked(index.row());
    else
        return false;
    return true;
}
