#pragma once
// The pieces of the poster wall's list: its geometry, the model of the posters on the
// wall, the delegate that paints one poster ("MovieItemStyle"), the list view, and the
// bounded cache of decoded poster pictures with the workers that fetch and decode them.
//
// The list is model/view: a poster is a row of TPosterModel, never a widget. Records of
// the wall refer to a poster by its PID only, so a cleared list cannot be reached through
// a record.
#include <QAbstractListModel>
#include <QCache>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QVariantAnimation;

// ---------------------------------------------------------------- geometry

// Poster sizes of one orientation.
struct TPosterSize {
    double ItemWidth;  // PosterItemWidth
    double ItemHeight; // PosterItemHeight
    double Aspect;     // PosterAspect: width / height of the poster picture
};
TPosterSize PosterSizeOf(bool landscape);
// The sizes of the orientation PosterLandscape selects.
double PosterItemWidth();
double PosterItemHeight();
double PosterAspect();

// Round to the nearest integer, halves to even.
double WallRound(double v);
// Columns for a list this wide: width / PosterItemWidth rounded, at least 1.
int WallColumns(bool landscape, double listWidth);
// Item height: portrait PosterItemHeight + 4; landscape (width / columns - 14) * 9 / 16 + 47.
double WallItemHeight(bool landscape, double listWidth, int columns);
// Posters of a first page: the rows that fit in the height plus ten more, times columns.
int WallPageSize(bool landscape, double listHeight, int columns);

// Where the parts of one poster lie inside its cell ("MovieItemStyle").
struct TPosterItemRects {
    QRectF Card;          // "ClientBg"
    QRectF Poster;        // "Poster"
    QRectF BottomCaption; // "BottomCaption"
    QRectF PlayCircle;    // "Circle1Style" at its full width
};
TPosterItemRects PosterItemRects(const QRectF& cell, bool landscape);

// ---------------------------------------------------------------- the model

// What one poster shows. Everything is written on the main thread.
struct TPosterRow {
    QString PID;
    QString Title;         // "MovieTitle" (the group caption for groups)
    QString YearText;      // "Year"; empty: hidden
    bool ShowClickedDot = false; // "Clicked": the red dot of a movie not played yet
    bool Filled = false;   // the item was filled from its record
    QString PosterFile;    // picture file; empty: the poster has no fill
    QColor RippleColor = QColor::fromRgba(0xFFEBE2DD);
    // Interaction state of the item (hover effects).
    qreal RippleProgress = 0;
    bool Hot = false;            // "ItemHot" visible
    qreal PlayCircleWidth = 30;  // width of "Circle1Style"
    bool PlayButtonHot = false;  // the pointer is over "PlayButton"
    qreal PosterRadius = 4;      // corner radius of "Poster"
};

class TPosterModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { PIDRole = Qt::UserRole + 1, YearTextRole, ClickedDotRole, FilledRole, PosterFileRole };

    explicit TPosterModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Adds the rows in one insertion; rows whose PID is already listed are left out.
    // Returns how many were added.
    int AppendRows(std::vector<TPosterRow> rows);
    void Clear();
    int RowOf(const QString& pid) const;
    bool Contains(const QString& pid) const { return FIndex.contains(pid); }
    const TPosterRow* Row(int row) const;
    TPosterRow* MutableRow(int row);
    // Repaints one row after a change of its TPosterRow.
    void RowChanged(int row);
    // The item's style is applied again: the row is filled anew from its record.
    void ReapplyStyle(const QString& pid);
    // Rows that show this picture file.
    QList<int> RowsWithFile(const QString& file) const;
    QStringList PIDs() const;

private:
    std::vector<TPosterRow> FRows;
    QHash<QString, int> FIndex;
};

// ---------------------------------------------------------------- pictures

// Decodes a poster file for painting: read at about the size it is painted at, then
// brought to the aspect ratio by cropping. A null image when the file is not a picture.
QImage DecodePosterImage(const QString& file, double aspect, const QSize& paintSize);

// Workers for poster jobs: at most a few run at once, the most recent job first, and a
// job whose key is already queued or running is not queued again.
class TPosterWorkers {
public:
    explicit TPosterWorkers(int maxWorkers = 4, size_t maxQueued = 512);
    ~TPosterWorkers();
    // False when a job with this key is already queued or running.
    bool Submit(const QString& key, std::function<void()> job);
    // Drops the queued jobs (running ones finish).
    void Clear();
    // Drops the queued jobs and waits for the running ones (any thread but a worker).
    void Stop(int timeoutMs);
    bool Busy(const QString& key) const;
    int Pending() const;

private:
    struct State;
    static void Work(const std::shared_ptr<State>& s);
    std::shared_ptr<State> S;
};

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

// ---------------------------------------------------------------- painting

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

// ---------------------------------------------------------------- the view

// The list of the wall: a grid of equal cells, painted by TPosterDelegate, with the
// hover ripple of each item's "ClientBg".
class TPosterListView : public QListView {
    Q_OBJECT
public:
    explicit TPosterListView(QWidget* parent = nullptr);
    ~TPosterListView() override;

    TPosterModel* PosterModel() const;
    // The row under a point of the viewport and whether it lies on the item's card or its
    // play button.
    int RowAt(const QPoint& viewportPos, bool* onCard = nullptr, bool* onPlayButton = nullptr) const;
    // Starts the ripple of a row's "ClientBg" growing (enter) or shrinking (leave).
    void AnimateRipple(const QString& pid, bool enter);
    // Stops every item animation (the list is cleared).
    void StopItemAnimations();
    int RunningItemAnimations() const { return FAnimations.size(); }

    // Pointer events of the items (hover effects and clicks are handled by the wall).
    std::function<void(const QString& pid)> OnItemEnter;
    std::function<void(const QString& pid)> OnItemLeave;
    std::function<void(const QString& pid, bool playButton)> OnItemClick;
    std::function<void(const QString& pid, bool enter)> OnPlayButtonHover;

signals:
    void ViewportResized();

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void SetHover(const QString& pid, bool playButton);

    QString FHoverPID;
    bool FHoverPlay = false;
    QString FPressPID;
    QHash<QString, QPointer<QVariantAnimation>> FAnimations;
};
