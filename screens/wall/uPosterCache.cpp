#include "uPosterCache.h"

#include "uMainThread.h"
#include "uPosterWorkers.h"
#include "uProLib.h"
#include "uProType.h"

#include <QImageReader>
#include <QPointer>

#include <algorithm>
#include <cmath>

QImage DecodePosterImage(const QString& file, double aspect, const QSize& paintSize)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && paintSize.isValid() && !paintSize.isEmpty() && aspect > 0) {
        // Read at the smallest size whose crop still covers the painted poster.
        const double cropW = std::min<double>(full.width(), full.height() * aspect);
        const double scale = std::max(paintSize.width() / cropW, paintSize.height() / (cropW / aspect));
        if (scale < 1.0) {
            const QSize scaled(std::max(1, int(std::ceil(full.width() * scale))),
                               std::max(1, int(std::ceil(full.height() * scale))));
            reader.setScaledSize(scaled);
        }
    }
    QImage img = reader.read();
    if (img.isNull()) return {};
    FitBitmapToRatio(img, true, aspect);
    if (img.format() != QImage::Format_ARGB32_Premultiplied && img.format() != QImage::Format_RGB32)
        img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return img;
}

TPosterCache::TPosterCache(QObject* parent, int maxKiB)
    : QObject(parent), FWorkers(std::make_shared<TPosterWorkers>(3, 256))
{
    FCache.setMaxCost(maxKiB);
}

TPosterCache::~TPosterCache()
{
    // Decodes under way end before the cache goes (their results are dropped).
    FWorkers->Stop(-1);
}

const QPixmap* TPosterCache::Find(const QString& file) const
{
    return FCache.object(file);
}

void TPosterCache::Insert(const QString& file, const QImage& image)
{
    if (file.isEmpty() || image.isNull()) return;
    auto* pix = new QPixmap(QPixmap::fromImage(image));
    const int cost = std::max<qint64>(1, qint64(pix->width()) * pix->height() * 4 / 1024);
    FCache.insert(file, pix, cost);
}

void TPosterCache::Request(const QString& file, double aspect, const QSize& paintSize, int gen)
{
    if (file.isEmpty()) return;
    QPointer<TPosterCache> self(this);
    FWorkers->Submit(file, [self, file, aspect, paintSize, gen] {
        if (AppClosing.load()) return;
        QImage img = DecodePosterImage(file, aspect, paintSize);
        RunOnMainQueued([self, file, img, gen] {
            if (!self) return;
            if (self->CurrentGen && self->CurrentGen() != gen) return;
            if (!img.isNull()) self->Insert(file, img);
            emit self->PictureReady(file);
        });
    });
}

void TPosterCache::Clear()
{
    FWorkers->Clear();
    FCache.clear();
}
