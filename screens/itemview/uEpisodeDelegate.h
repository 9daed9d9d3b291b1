#pragma once
// Paints the TV series page's episode buttons ("TV_EPBtnStyle"): a white rounded button
// with a light outline, tinted while the mouse is over it; the pressed one glows inside
// and shows its label in red; a red corner mark at the top right while the episode is not
// watched yet. The whole label is each button's tool tip.
#include <QFont>
#include <QStringList>
#include <QStyledItemDelegate>

#include <algorithm>

class TEpisodeDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int ButtonSize = 30; // the button's height, and its narrowest width
    static constexpr int MarkSize = 9;
    // The room a label has: the button less a margin on each side.
    static constexpr int LabelMargin = 5;
    // Labels get smaller down to this size, not further (smaller ones are hard to read).
    static constexpr int MinLabelPixels = 11;
    // Labels of up to so many characters ("EP01", "S01E02") always show whole.
    static constexpr int WholeLabelChars = 6;
    // A longer label is given the room of so many digits, cut in its middle.
    static constexpr int LongLabelDigits = 8;

    explicit TEpisodeDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The buttons' width, the same for all buttons of a group.
    void SetButtonWidth(int width) { FButtonWidth = std::max(width, int(ButtonSize)); }
    int ButtonWidth() const { return FButtonWidth; }
    // The width a group's buttons need so that each of its labels of up to
    // WholeLabelChars characters fits whole at a readable size (a longer one gets the
    // room of LongLabelDigits digits); never narrower than ButtonSize.
    static int ButtonWidthFor(const QStringList& labels);

    // The button's rectangle inside a cell.
    QRect ButtonRect(const QRect& cell) const;
    // How a label is drawn in a room so wide: at the design size, smaller (down to
    // MinLabelPixels) while it is wider than the room, and when even that is too wide, cut
    // in its middle with "…", so that both its start and its end (where episode numbers
    // differ) still show.
    struct TLabelLook {
        QFont Font;
        QString Text;
    };
    static TLabelLook LabelLook(const QString& label, int room);
    int LabelRoom() const { return FButtonWidth - LabelMargin; }
    // Whether a row shows the unwatched mark.
    static bool ShowsMark(const QModelIndex& index);

private:
    int FButtonWidth = ButtonSize;
};
