#pragma once
// Paints the series page's entries: the movie's poster with rounded corners, a dark
// caption bar at its bottom with the year, a red dot at the bar's left while the movie
// is not watched yet, a round play button in the middle, and an outline around the entry
// the page shows. A click on the play button is told apart from a click on the poster.
#include <QStyledItemDelegate>

class TSeriesEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int EntryWidth = 153, EntryHeight = 199;
    static constexpr int EntryMargin = 4;
    static constexpr int CaptionHeight = 25;
    static constexpr int PlayButtonSize = 50;
    static constexpr int DotSize = 7;

    explicit TSeriesEntryDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The entry (poster) inside a cell, and its play button.
    static QRect EntryRect(const QRect& cell);
    static QRect PlayButtonRect(const QRect& cell);

signals:
    void posterClicked(int row);
    void playClicked(int row);

private:
    int FPressedRow = -1;
};
