#include "uEpisodeDelegate.h"

#include "uControls.h"
#include "uGroupListModel.h"
#include "uPalette.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

TEpisodeDelegate::TEpisodeDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QRect TEpisodeDelegate::ButtonRect(const QRect& cell)
{
    return QRect(cell.left() + (cell.width() - ButtonSize) / 2, cell.top() + (cell.height() - ButtonSize) / 2,
                 ButtonSize, ButtonSize);
}

TEpisodeDelegate::TLabelLook TEpisodeDelegate::LabelLook(const QString& label)
{
    TLabelLook look;
    look.Font = DesignFont(14);
    for (int px = 14; px >= 9; --px) {
        look.Font.setPixelSize(px);
        if (QFontMetrics(look.Font).horizontalAdvance(label) <= LabelRoom) break;
    }
    look.Text = QFontMetrics(look.Font).elidedText(label, Qt::ElideRight, LabelRoom);
    return look;
}

bool TEpisodeDelegate::ShowsMark(const QModelIndex& index)
{
    return !index.data(TGroupListModel::ClickedRole).toBool();
}

void TEpisodeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool pressed = index.data(TGroupListModel::PressedRole).toBool();
    const bool hover = option.state & QStyle::State_MouseOver;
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

    const TLabelLook look = LabelLook(index.data(Qt::DisplayRole).toString());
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
    return QSize(ButtonSize + 5, ButtonSize + 6);
}
