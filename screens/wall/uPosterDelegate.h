#pragma once
// Painting of one poster item ("MovieItemStyle") and the delegate of the wall's list.
#include <QPixmap>
#include <QSize>
#include <QStyledItemDelegate>

#include <functional>

class TPosterCache;
class TPosterModel;
struct TPosterRow;

// Paints one poster item of the wall into its cell.
void PaintPosterItem(QPainter& p, const QRectF& cell, const TPosterRow& row, const QPixmap* picture, bool landscape);

class TPosterDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TPosterDelegate(TPosterModel* model, TPosterCache* cache, QObject* parent = nullptr);

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void SetCellSize(const QSize& s) { FCell = s; }
    QSize CellSize() const { return FCell; }
    // Asked when a row is painted that was not filled yet (the item's style is applied).
    std::function<void(const QString& pid)> OnApplyStyle;
    // Asked for the generation and the aspect ratio of pictures to request.
    std::function<int()> CurrentGen;

private:
    TPosterModel* FModel;
    TPosterCache* FCache;
    QSize FCell{203, 322};
};
