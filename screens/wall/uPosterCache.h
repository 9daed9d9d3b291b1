#pragma once
// Decoded poster pictures and their decoding.
#include <QCache>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class TPosterWorkers;

// Decodes a poster file for painting: read at about the size it is painted at, then
// brought to the aspect ratio by cropping. A null image when the file is not a picture.
// full (when given) tells whether the picture was read at the file's own size, so that
// no decode of that file can give a larger one.
QImage DecodePosterImage(const QString& file, double aspect, const QSize& paintSize, bool* full = nullptr);

// Decoded poster pictures, main thread only, bounded by memory (least recently used out).
class TPosterCache : public QObject {
    Q_OBJECT
public:
    explicit TPosterCache(QObject* parent = nullptr, int maxKiB = 96 * 1024);
    ~TPosterCache() override;

    // The picture of a file, or null.
    const QPixmap* Find(const QString& file) const;
    // The picture of a file for painting at paintSize. When there is none, or a smaller
    // one than a decode could give, the file is decoded in a worker and PictureReady
    // follows on the main thread. A file is never asked for again while its decode runs,
    // after a decode that found no picture, or once it was read at its own full size.
    const QPixmap* Picture(const QString& file, double aspect, const QSize& paintSize, int gen);
    // full: the picture was read at the file's own size.
    void Insert(const QString& file, const QImage& image, bool full);
    // Decodes the file in a worker; PictureReady follows on the main thread.
    void Request(const QString& file, double aspect, const QSize& paintSize, int gen);
    // Forgets every picture, and which files had none.
    void Clear();
    // Takes no more work, drops results on their way and waits for running decodes
    // (main thread; the owner calls it before the things CurrentGen reads go).
    void Stop();
    int Count() const { return FCache.count(); }
    int TotalKiB() const { return FCache.totalCost(); }
    TPosterWorkers& Workers() { return *FWorkers; }
    // The generation of the list; pictures decoded for an older one are dropped.
    std::function<int()> CurrentGen;

signals:
    void PictureReady(const QString& file);

private:
    struct TEntry {
        QPixmap pixmap;
        bool full = false;
    };
    QCache<QString, TEntry> FCache;
    QSet<QString> FNoPicture; // files whose decode found no picture
    bool FStopped = false;
    std::shared_ptr<TPosterWorkers> FWorkers;
};
