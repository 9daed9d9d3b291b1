#pragma once
// Paints the episode picker's tiles ("VqCheckBoxItem"): the check-box picture in colour
// for a picked tile and in grey for one that is not picked, the picture of
// "downloaded.svg" beside the executable for a downloaded tile (the check-box picture in
// colour when that file is missing), and the tile's number on it.
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

class TVqCheckBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class TTileLook { Checked, Unchecked, Downloaded };

    explicit TVqCheckBoxDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The size of one tile (the list's grid cell).
    void SetTileSize(const QSize& size) { FTileSize = size; }

    // The look a tile gets for its pick and kind.
    static TTileLook LookOf(const QModelIndex& index);
    // The tile's picture for a look, fitted into size (cached).
    QPixmap Picture(TTileLook look, const QSize& size, qreal dpr) const;
    // Where a tile's number goes, and the font it is drawn in: the design's, or a smaller
    // one (down to 8 pixels) where the number would be wider than its room.
    static QRectF CaptionRect(const QRect& tile, TTileLook look);
    static QFont CaptionFont(const QString& caption, qreal width);
    // Whether "downloaded.svg" could be read (on first use).
    bool HasDownloadedPicture() const;

private:
    QByteArray PictureSource(TTileLook look) const;

    QSize FTileSize{120, 40};
    mutable QHash<QString, QPixmap> FCache;
    mutable bool FDownloadedRead = false;
    mutable QByteArray FDownloadedSvg;
};

// A copy of the picture in grey (luminance), alpha kept.
QImage GreyScaled(const QImage& picture);
