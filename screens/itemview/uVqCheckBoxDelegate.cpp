#include "uVqCheckBoxDelegate.h"

#include "uControls.h"
#include "uPalette.h"
#include "uProType.h"
#include "uVqCheckBoxModel.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// The picture's own proportions (a 300 x 100 view).
constexpr double kPictureAspect = 3.0;
// The design width of a tile; the downloaded tile's number sits 15 of these to the right.
constexpr double kDesignTileWidth = 120.0;
constexpr double kDownloadedCaptionShift = 15.0;
// Where the number goes inside the picture: the box (from 50 of 300) up to the mark at its
// right end (from 195 of 300).
constexpr double kCaptionLeft = 50.0 / 300.0, kCaptionRight = 195.0 / 300.0;

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QByteArray& CheckBoxSvg()
{
    static const QByteArray svg = ReadFile(QStringLiteral(":/styles/VqCheckBoxItem.svg"));
    return svg;
}

// The largest rectangle of the picture's proportions centred in r.
QRectF FitPicture(const QRectF& r)
{
    double w = r.width(), h = w / kPictureAspect;
    if (h > r.height()) {
        h = r.height();
        w = h * kPictureAspect;
    }
    return QRectF(r.center().x() - w / 2, r.center().y() - h / 2, w, h);
}

} // namespace

QImage GreyScaled(const QImage& picture)
{
    QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            const int g = qGray(p);
            line[x] = qRgba(g, g, g, qAlpha(p));
        }
    }
    return img;
}

TVqCheckBoxDelegate::TVqCheckBoxDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

TVqCheckBoxDelegate::TTileLook TVqCheckBoxDelegate::LookOf(const QModelIndex& index)
{
    if (!index.data(TVqCheckBoxModel::PickableRole).toBool()) return TTileLook::Downloaded;
    return index.data(TVqCheckBoxModel::CheckedRole).toBool() ? TTileLook::Checked : TTileLook::Unchecked;
}

bool TVqCheckBoxDelegate::HasDownloadedPicture() const
{
    if (!FDownloadedRead) {
        FDownloadedRead = true;
        const QByteArray svg = ReadFile(AppPath + QStringLiteral("downloaded.svg"));
        if (QSvgRenderer(svg).isValid()) FDownloadedSvg = svg;
    }
    return !FDownloadedSvg.isEmpty();
}

QByteArray TVqCheckBoxDelegate::PictureSource(TTileLook look) const
{
    // Without its own picture a downloaded tile keeps the check box in colour.
    if (look == TTileLook::Downloaded && HasDownloadedPicture()) return FDownloadedSvg;
    return CheckBoxSvg();
}

QPixmap TVqCheckBoxDelegate::Picture(TTileLook look, const QSize& size, qreal dpr) const
{
    if (size.isEmpty()) return {};
    const QString key = QStringLiteral("%1/%2x%3@%4").arg(int(look)).arg(size.width()).arg(size.height()).arg(dpr);
    const auto it = FCache.constFind(key);
    if (it != FCache.constEnd()) return *it;

    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QSvgRenderer renderer(PictureSource(look));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(img.size())));
    }
    if (look == TTileLook::Unchecked) img = GreyScaled(img);
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(dpr);
    if (FCache.size() > 32) FCache.clear(); // a few sizes at most; a resize starts over
    FCache.insert(key, pm);
    return pm;
}

void TVqCheckBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    const TTileLook look = LookOf(index);
    const QRectF area = FitPicture(QRectF(option.rect).adjusted(2, 2, -2, -2));
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = Picture(look, area.size().toSize(), dpr);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->drawPixmap(area.topLeft(), pm);

    const QRectF text = CaptionRect(option.rect, look);
    const QString caption = index.data(Qt::DisplayRole).toString();
    painter->setFont(CaptionFont(caption, text.width()));
    painter->setPen(ArgbColor(Palette::PickerCaption));
    painter->drawText(text, Qt::AlignCenter, caption);
    painter->restore();
}

QRectF TVqCheckBoxDelegate::CaptionRect(const QRect& tile, TTileLook look)
{
    const QRectF area = FitPicture(QRectF(tile).adjusted(2, 2, -2, -2));
    QRectF text(area.left() + area.width() * kCaptionLeft, area.top(), area.width() * (kCaptionRight - kCaptionLeft),
                area.height());
    if (look == TTileLook::Downloaded)
        text.setLeft(text.left() + kDownloadedCaptionShift * tile.width() / kDesignTileWidth);
    return text;
}

QFont TVqCheckBoxDelegate::CaptionFont(const QString& caption, qreal width)
{
    // The design's size, smaller only for a number too long for its room (a group of
    // thousands of episodes on a narrow window), down to a size still readable.
    constexpr int designSize = 14, smallest = 8;
    QFont font = DesignFont(designSize, true);
    for (int size = designSize; size >= smallest; --size) {
        font.setPixelSize(size);
        if (QFontMetricsF(font).horizontalAdvance(caption) <= width) break;
    }
    return font;
}

QSize TVqCheckBoxDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return FTileSize;
}
