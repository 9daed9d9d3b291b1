#pragma once
// Decoded poster pictures and their decoding.
#include <QCache>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <functional>
#include <memory>

class TPosterWorkers;

// Decodes a poster file for painting: read at about the size it is painted at, then
// brought to the aspect ratio by cropping. A null image when the file is not a picture.
QImage DecodePosterImage(const QString& file, double aspect, const QSize& paintSize);

// Decoded poster pictures, main thread only, bounded by memory (least recently used out).
class TPosterCache : public QObject {
    Q_OBJECT
public:
    explicit TPosterCache(QObject* parent = nullptr, int maxKiB = 96 * 1024);
    ~TPosterCache() override;

    // The picture of a file, or null; Request fetches it when missing or too small.
    const QPixmap* Find(const QString& file) const;
    void Insert(const QString& file, const QImage& image);
    // Decodes the file in a worker; PictureReady follows on the main thread.
    void Request(const QString& file, double aspect, const QSize& paintSize, int gen);
    void Clear();
    int Count() const { return FCache.count(); }
    int TotalKiB() const { return FCache.totalCost(); }
    TPosterWorkers& Workers() { return *FWorkers; }
    // The generation of the list; pictures decoded for an older one are dropped.
    std::function<int()> CurrentGen;

signals:
    void PictureReady(const QString& file);

private:
    QCache<QString, QPixmap> FCache;
    std::shared_ptr<TPosterWorkers> FWorkers;
};
