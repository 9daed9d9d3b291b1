#pragma once
// Paints the TV series page's episode buttons ("TV_EPBtnStyle"): a white rounded button
// with a light outline, tinted while the mouse is over it; the pressed one glows inside
// and shows its label in red; a red corner mark at the top right while the episode is not
// watched yet.
#include <QFont>
#include <QStyledItemDelegate>

class TEpisodeDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int ButtonSize = 30; // the button inside its cell
    static constexpr int MarkSize = 9;

    explicit TEpisodeDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The button's rectangle inside a cell.
    static QRect ButtonRect(const QRect& cell);
    // How a label is drawn in a button: at the design size, smaller (down to 9 px) while
    // it is wider than the room inside the button, and when even that is too wide, cut
    // at its end with "…" so that it still starts as it should.
    struct TLabelLook {
        QFont Font;
        QString Text;
    };
    static TLabelLook LabelLook(const QString& label);
    // The room a label has: the button less a margin on each side.
    static constexpr int LabelRoom = ButtonSize - 5;
    // Whether a row shows the unwatched mark.
    static bool ShowsMark(const QModelIndex& index);
};
