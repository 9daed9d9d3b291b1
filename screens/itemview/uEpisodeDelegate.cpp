/*
 * Draws each row of a TGroupListModel as a rounded button centred in its cell and shows the row's
 * whole label as a tool tip over that button. SetButtonWidth sets FButtonWidth, which ButtonRect,
 * sizeHint and LabelRoom all read, so one width applies to every button the delegate paints.
 * ButtonWidthFor derives such a width from a group's labels, and LabelLook fits one label into the
 * room: first by shrinking its font, then by cutting it in the middle. paint reads the display,
 * pressed and clicked roles of the model.
 */
#include "uEpisodeDelegate.h"

#include "uControls.h"
#include "uGroupListModel.h"
#include "uPalette.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

TEpisodeDelegate::TEpisodeDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QRect TEpisodeDelegate::ButtonRect(const QRect& cell) const
{
    // Integer division puts an odd leftover on the right and bottom: a 61×37 cell and a 50-pixel
    // button give left + 5 and top + 3.
    return QRect(cell.left() + (cell.width() - FButtonWidth) / 2, cell.top() + (cell.height() - ButtonSize) / 2,
                 FButtonWidth, ButtonSize);
}

int TEpisodeDelegate::ButtonWidthFor(const QStringList& labels)
{
    // Measuring at MinLabelPixels, the smallest size LabelLook tries, gives the least width at
    // which each short label still fits whole.
    QFont font = DesignFont(14);
    font.setPixelSize(MinLabelPixels);
    const QFontMetrics metrics(font);
    // A longer label gets the room of so many digits: its start, "…" and its last few
    // characters.
    const int longRoom = metrics.horizontalAdvance(QString(LongLabelDigits, QLatin1Char('0')));
    int room = 0;
    for (const QString& label : labels)
        room = std::max(room, label.size() <= WholeLabelChars ? metrics.horizontalAdvance(label) : longRoom);
    // Adding LabelMargin here makes LabelRoom() come back to exactly the measured room.
    return std::max(int(ButtonSize), room + LabelMargin);
}

TEpisodeDelegate::TLabelLook TEpisodeDelegate::LabelLook(const QString& label, int room)
{
    TLabelLook look;
    look.Font = DesignFont(14);
    // Tries 14 px, then 13, 12 and 11, and stops at the first size that fits; when none fits, the
    // loop ends at 11 px.
    for (int px = 14; px >= MinLabelPixels; --px) {
        look.Font.setPixelSize(px);
        if (QFontMetrics(look.Font).horizontalAdvance(label) <= room) break;
    }
    // elidedText returns the label unchanged when it already fits, so eliding only happens at 11
    // px.
    look.Text = QFontMetrics(look.Font).elidedText(label, Qt::ElideMiddle, room);
    return look;
}

bool TEpisodeDelegate::ShowsMark(const QModelIndex& index)
{
    // A row without the role gives an invalid variant, which reads as false, so the mark shows.
    return !index.data(TGroupListModel::ClickedRole).toBool();
}

void TEpisodeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool pressed = index.data(TGroupListModel::PressedRole).toBool();
    const bool hover = option.state & QStyle::State_MouseOver;
    // The half-pixel inset keeps the 1-pixel antialiased outline inside the button and on whole
    // pixels.
    const QRectF r = QRectF(ButtonRect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(ArgbColor(Palette::EpisodeOutline), 1));
    painter->setBrush(hover ? ArgbColor(Palette::EpisodeHover) : QColor(Qt::white));
    painter->drawRoundedRect(r, 3, 3);
    if (pressed) {
        // The inner glow of the pressed button.
        for (int i = 1; i <= 3; ++i) {
            QColor c = ArgbColor(Palette::EpisodePressedGlow);
            c.setAlphaF(0.9 / i);
            painter->setPen(QPen(c, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(r.adjusted(i, i, -i, -i), 3, 3);
        }
    }

    // The room follows the current button width, so labels fit again on the next paint after
    // SetButtonWidth.
    const TLabelLook look = LabelLook(index.data(Qt::DisplayRole).toString(), LabelRoom());
    painter->setFont(look.Font);
    painter->setPen(pressed ? ArgbColor(Palette::EpisodePressedText) : QColor(Qt::black));
    painter->drawText(r, Qt::AlignCenter, look.Text);

    if (ShowsMark(index)) {
        // The red corner mark of an episode not watched yet.
        const QRectF mark(r.right() - MarkSize + 2, r.top() - 2, MarkSize, MarkSize);
        QPainterPath corner;
        corner.moveTo(mark.topLeft());
        corner.lineTo(mark.topRight());
        corner.lineTo(mark.bottomRight());
        corner.closeSubpath();
        painter->setPen(QPen(Qt::white, 1));
        painter->setBrush(ArgbColor(Palette::UnwatchedMark));
        painter->drawPath(corner);
    }
    painter->restore();
}

QSize TEpisodeDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The cell is 5 px wider and 6 px taller than the button, which leaves gaps between
    // neighbours.
    return QSize(FButtonWidth + 5, ButtonSize + 6);
}

bool TEpisodeDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The whole label over its button; nothing beside it.
    const QRect button = ButtonRect(option.rect);
    const QString label = index.data(Qt::DisplayRole).toString();
    // Outside the button any tool tip left from a neighbour is hidden, and the event is reported
    // as not handled.
    if (label.isEmpty() || !button.contains(event->pos())) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    // Passing the button's rectangle hides the tip once the mouse leaves the button.
    QToolTip::showText(event->globalPos(), label, view->viewport(), button);
    return true;
}
