/*
 * Holds decoded posters as pixmaps in a QCache whose costs are KiB, and decodes files on a
 * TPosterWorkers pool. Picture serves a cached pixmap and, when there is none or it is too small,
 * Request submits a decode keyed by the file. The result returns on the main queue, is checked
 * against FStopped and CurrentGen, and is stored by Insert or recorded in FNoPicture before
 * PictureReady is emitted. Stop must run before whatever CurrentGen reads goes away.
 */
#include "uPosterCache.h"

#include "uMainThread.h"
#include "uPosterWorkers.h"
#include "uProLib.h"
#include "uProType.h"

#include <QImageReader>
#include <QPointer>

#include <algorithm>
#include <cmath>

QImage DecodePosterImage(const QString& file, double aspect, const QSize& paintSize, bool* readFull)
{
    if (readFull) *readFull = true;
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // With an unknown size, no paint size or no aspect, the file is read whole.
    if (full.isValid() && paintSize.isValid() && !paintSize.isEmpty() && aspect > 0) {
        // Read at the smallest size whose crop still covers the painted poster.
        const double cropW = std::min<double>(full.width(), full.height() * aspect);
        // E.g. a 1000x1500 file at aspect 2/3 painted at 200x300: cropW = min(1000, 1000) = 1000,
        // scale = max(0.2, 0.2) = 0.2, so it is read at 200x300 and marked not full; a scale of 1
        // or more reads it whole.
        const double scale = std::max(paintSize.width() / cropW, paintSize.height() / (cropW / aspect));
        if (scale < 1.0) {
            const QSize scaled(std::max(1, int(std::ceil(full.width() * scale))),
                               std::max(1, int(std::ceil(full.height() * scale))));
            reader.setScaledSize(scaled);
            if (readFull) *readFull = false;
        }
    }
    QImage img = reader.read();
    if (img.isNull()) return {};
    FitBitmapToRatio(img, true, aspect);
    // ARGB32_Premultiplied and RGB32 images are kept as they are; every other format is converted.
    if (img.format() != QImage::Format_ARGB32_Premultiplied && img.format() != QImage::Format_RGB32)
        img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return img;
}

TPosterCache::TPosterCache(QObject* parent, int maxKiB)
    : QObject(parent), FWorkers(std::make_shared<TPosterWorkers>(3, 256))
{
    // The limit is in KiB, the same unit Insert gives each entry's cost in.
    FCache.setMaxCost(maxKiB);
}

TPosterCache::~TPosterCache()
{
    Stop();
}

void TPosterCache::Stop()
{
    FStopped = true;
    // Cleared so that no result still queued calls into it after Stop.
    CurrentGen = nullptr;
    // Decodes under way end before the cache goes (their results are dropped).
    FWorkers->Stop(-1);
}

const QPixmap* TPosterCache::Find(const QString& file) const
{
    const TEntry* e = FCache.object(file);
    return e ? &e->pixmap : nullptr;
}

const QPixmap* TPosterCache::Picture(const QString& file, double aspect, const QSize& need, int gen)
{
    if (file.isEmpty()) return nullptr;
    const TEntry* e = FCache.object(file);
    // Only a partial read narrower than 80% of the need is decoded again; e.g. at a need of 300, a
    // 230-wide pixmap is, a 250-wide one is not.
    const bool tooSmall = e && !e->full && e->pixmap.width() < need.width() * 0.8;
    if ((!e || tooSmall) && !FNoPicture.contains(file)) Request(file, aspect, need, gen);
    return e ? &e->pixmap : nullptr;
}

void TPosterCache::Insert(const QString& file, const QImage& image, bool full)
{
    if (file.isEmpty() || image.isNull()) return;
    auto* e = new TEntry{QPixmap::fromImage(image), full};
    // Cost is the pixmap's bytes at 4 per pixel in KiB, at least 1; e.g. 200x300 costs 234.
    const int cost = std::max<qint64>(1, qint64(e->pixmap.width()) * e->pixmap.height() * 4 / 1024);
    FCache.insert(file, e, cost);
    FNoPicture.remove(file);
}

void TPosterCache::Request(const QString& file, double aspect, const QSize& paintSize, int gen)
{
    if (file.isEmpty() || FStopped) return;
    // The main-thread step checks this pointer to learn whether the cache is gone.
    QPointer<TPosterCache> self(this);
    FWorkers->Submit(file, [self, file, aspect, paintSize, gen] {
        if (AppClosing.load()) return;
        bool full = true;
        QImage img = DecodePosterImage(file, aspect, paintSize, &full);
        RunOnMainQueued([self, file, img, full, gen] {
            if (!self || self->FStopped) return;
            // A result for an older generation is dropped entirely, without even a FNoPicture
            // entry.
            if (self->CurrentGen && self->CurrentGen() != gen) return;
            if (img.isNull())
                self->FNoPicture.insert(file);
            else
                self->Insert(file, img, full);
            // Emitted for a file with no picture too, so listeners hear of every decode that is
            // kept.
            emit self->PictureReady(file);
        });
    });
}

void TPosterCache::Clear()
{
    FWorkers->Clear();
    FCache.clear();
    FNoPicture.clear();
}
