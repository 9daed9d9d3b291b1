/*
 * Builds the whole poster wall: its geometry, the row model, off-thread decoding and caching of
 * poster pictures, the painting of one item, its delegate and the list view. A paint goes through
 * TPosterDelegate::paint, which reads the row, takes the picture from TPosterCache and, when it is
 * missing or too small, calls Request; the cache queues a decode in TPosterWorkers, which runs it
 * on TaskPool threads and posts the image back to the main thread. There it is cached and
 * PictureReady is emitted, unless CurrentGen has moved on since the request. An unfilled row that
 * gets painted asks OnApplyStyle to fill it.
 */
#include "uPosterWall.h"

#include "uProLib.h"
#include "uProType.h"
#include "uRippleRectangle.h"
#include "uTaskPool.h"
#include "uMainThread.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <condition_variable>
#include <unordered_set>

// ---------------------------------------------------------------- geometry

TPosterSize PosterSizeOf(bool landscape)
{
    // ItemWidth and ItemHeight size the list's cells; Aspect is the width over height of the
    // picture the poster shows, not of the cell.
    if (landscape) return {294, 201, 1.7777778};
    return {203, 318, 0.8333333};
}

double PosterItemWidth() { return PosterSizeOf(PosterLandscape.load()).ItemWidth; }
double PosterItemHeight() { return PosterSizeOf(PosterLandscape.load()).ItemHeight; }
double PosterAspect() { return PosterSizeOf(PosterLandscape.load()).Aspect; }

double WallRound(double v)
{
    // nearbyint rounds in the current mode, which is to nearest with ties to even.
    const int old = std::fegetround();
    // The mode is changed only when it differs and restored after, so callers keep theirs; 2.5
    // gives 2 and 3.5 gives 4.
    if (old != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    if (old != FE_TONEAREST) std::fesetround(old);
    return r;
}

int WallColumns(bool landscape, double listWidth)
{
    // Portrait, width 1015: 1015 / 203 = 5 columns; landscape, width 1029: 3.5 rounds to 4; width
    // 100: 0 is raised to 1.
    const int c = int(WallRound(listWidth / PosterSizeOf(landscape).ItemWidth));
    return std::max(c, 1);
}

double WallItemHeight(bool landscape, double listWidth, int columns)
{
    // Landscape, width 1176 in 4 columns: (294 - 14) * 9 / 16 + 47 = 204.5. Portrait, or no
    // columns, gives 318 + 4 = 322.
    if (landscape && columns > 0) return (listWidth / columns - 14) * 9 / 16 + 47;
    return PosterSizeOf(landscape).ItemHeight + 4;
}

int WallPageSize(bool landscape, double listHeight, int columns)
{
    // Portrait, height 700: 700 / 333 + 10 = 12.1, so 12 rows, and with 5 columns 60 posters.
    const double rows = WallRound(listHeight / (PosterSizeOf(landscape).ItemHeight + 15) + 10);
    return int(rows) * std::max(columns, 1);
}

namespace {
// Design values of "MovieItemStyle".
constexpr double kStyleWidth = 209;
constexpr double kStyleHeight = 281;
constexpr double kCardGap = 4;        // free space left between neighbouring cards
constexpr double kPosterMargin = 7;
constexpr double kCaptionHeight = 33;
constexpr double kCardRadius = 14;
constexpr double kCircleHeight = 70;
constexpr double kCircleTopMargin = 33;
} // namespace

TPosterItemRects PosterItemRects(const QRectF& cell, bool landscape)
{
    TPosterItemRects r;
    if (landscape) {
        // The card fills its cell (the cell height follows the poster's 16:9 picture).
        r.Card = cell.adjusted(kCardGap, kCardGap / 2, -kCardGap, -kCardGap / 2);
    } else {
        // The design's card, centred, made smaller when the cell is narrower.
        const double s = std::min({1.0, (cell.width() - 2 * kCardGap) / kStyleWidth,
                                   (cell.height() - 2 * kCardGap) / kStyleHeight});
        const QSizeF size(kStyleWidth * s, kStyleHeight * s);
        r.Card = QRectF(cell.center().x() - size.width() / 2, cell.center().y() - size.height() / 2, size.width(),
                        size.height());
    }
    const QRectF c = r.Card;
    r.BottomCaption = QRectF(c.left() + kPosterMargin, c.bottom() - kCaptionHeight, c.width() - 2 * kPosterMargin,
                             kCaptionHeight);
    // The poster fills the card inside a 7 margin, less the caption's 33 at the bottom: a 262 high
    // card gives a 215 high poster.
    r.Poster = QRectF(c.left() + kPosterMargin, c.top() + kPosterMargin, c.width() - 2 * kPosterMargin,
                      c.height() - kCaptionHeight - 2 * kPosterMargin);
    // "Circle1Style" is centred in the poster below its top margin; its full width is 50.
    const double top = r.Poster.top() + kCircleTopMargin;
    // The circle centres between that margin and the poster's bottom: a poster from 0 to 200 gives
    // cy = 33 + 83.5 = 116.5.
    const double cy = top + (r.Poster.bottom() - top) / 2;
    r.PlayCircle = QRectF(r.Poster.center().x() - 25, cy - kCircleHeight / 2, 50, kCircleHeight);
    return r;
}

// ---------------------------------------------------------------- the model

int TPosterModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FRows.size());
}

QVariant TPosterModel::data(const QModelIndex& index, int role) const
{
    const TPosterRow* r = Row(index.row());
    if (!r) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return r->Title;
    case PIDRole: return r->PID;
    case YearTextRole: return r->YearText;
    case ClickedDotRole: return r->ShowClickedDot;
    case FilledRole: return r->Filled;
    case PosterFileRole: return r->PosterFile;
    default: return {};
    }
}

int TPosterModel::AppendRows(std::vector<TPosterRow> rows)
{
    std::vector<TPosterRow> add;
    add.reserve(rows.size());
    QSet<QString> seen;
    for (TPosterRow& r : rows) {
        // Rows whose PID is listed or was already met in this batch are skipped, so each PID gets
        // one row.
        if (FIndex.contains(r.PID) || seen.contains(r.PID)) continue;
        seen.insert(r.PID);
        add.push_back(std::move(r));
    }
    if (add.empty()) return 0;
    const int first = int(FRows.size());
    beginInsertRows(QModelIndex(), first, first + int(add.size()) - 1);
    for (TPosterRow& r : add) {
        FIndex.insert(r.PID, int(FRows.size()));
        FRows.push_back(std::move(r));
    }
    endInsertRows();
    return int(add.size());
}

void TPosterModel::Clear()
{
    if (FRows.empty()) return;
    beginResetModel();
    FRows.clear();
    FIndex.clear();
    endResetModel();
}

int TPosterModel::RowOf(const QString& pid) const
{
    return FIndex.value(pid, -1);
}

const TPosterRow* TPosterModel::Row(int row) const
{
    if (row < 0 || row >= int(FRows.size())) return nullptr;
    return &FRows[size_t(row)];
}

TPosterRow* TPosterModel::MutableRow(int row)
{
    if (row < 0 || row >= int(FRows.size())) return nullptr;
    return &FRows[size_t(row)];
}

void TPosterModel::RowChanged(int row)
{
    if (row < 0 || row >= int(FRows.size())) return;
    const QModelIndex i = index(row);
    emit dataChanged(i, i);
}

void TPosterModel::ReapplyStyle(const QString& pid)
{
    const int row = RowOf(pid);
    if (row < 0) return;
    // Clearing Filled and repainting makes the delegate call OnApplyStyle again on the row's next
    // paint.
    FRows[size_t(row)].Filled = false;
    RowChanged(row);
}

QList<int> TPosterModel::RowsWithFile(const QString& file) const
{
    QList<int> out;
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].PosterFile == file) out.append(int(i));
    return out;
}

QStringList TPosterModel::PIDs() const
{
    QStringList out;
    out.reserve(int(FRows.size()));
    for (const TPosterRow& r : FRows) out.append(r.PID);
    return out;
}

// ---------------------------------------------------------------- pictures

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

// Owned jointly by TPosterWorkers and each running Work loop, so a loop still running keeps its
// state alive after the owner is gone.
struct TPosterWorkers::State {
    std::mutex m;
    std::condition_variable idle;
    std::deque<std::pair<QString, std::function<void()>>> queue; // newest first
    // A key stays from Submit until its job has run or been dropped, so one file is never queued
    // or decoded twice at once.
    std::unordered_set<QString> keys;                            // queued or running
    int running = 0;
    int maxWorkers = 4;
    size_t maxQueued = 512;
    bool stopped = false;
};

TPosterWorkers::TPosterWorkers(int maxWorkers, size_t maxQueued) : S(std::make_shared<State>())
{
    S->maxWorkers = std::max(1, maxWorkers);
    S->maxQueued = std::max<size_t>(1, maxQueued);
}

TPosterWorkers::~TPosterWorkers()
{
    Clear();
}

bool TPosterWorkers::Submit(const QString& key, std::function<void()> job)
{
    bool spawn = false;
    {
        std::lock_guard<std::mutex> lk(S->m);
        // After Stop, or while the key is queued or running, the job is dropped and false
        // returned.
        if (S->stopped || S->keys.count(key)) return false;
        S->keys.insert(key);
        // Workers take from the front, so the most recent request, the row just painted, is
        // decoded first.
        S->queue.emplace_front(key, std::move(job));
        // The oldest jobs go first when too many wait: their rows have long scrolled away
        // and are asked for again when painted again.
        while (S->queue.size() > S->maxQueued) {
            // With 256 allowed, the 257th submit drops the oldest and frees its key, so that file
            // can be asked for again.
            S->keys.erase(S->queue.back().first);
            S->queue.pop_back();
        }
        // A new loop starts only below maxWorkers; otherwise a running loop takes the job once it
        // finishes its current one.
        if (S->running < S->maxWorkers) {
            ++S->running;
            spawn = true;
        }
    }
    if (spawn) {
        std::shared_ptr<State> s = S;
        TaskPool::Run([s] { Work(s); });
    }
    return true;
}

void TPosterWorkers::Work(const std::shared_ptr<State>& s)
{
    for (;;) {
        std::pair<QString, std::function<void()>> item;
        {
            std::lock_guard<std::mutex> lk(s->m);
            // Each loop exits here, counted down under the lock, and wakes any Stop waiting for
            // running to reach zero.
            if (s->queue.empty() || s->stopped) {
                --s->running;
                s->idle.notify_all();
                return;
            }
            item = std::move(s->queue.front());
            s->queue.pop_front();
        }
        try {
            if (item.second) item.second();
        } catch (...) {
            // A poster job that fails leaves its poster as it is.
        }
        std::lock_guard<std::mutex> lk(s->m);
        // The key is freed only after the job ran, so Busy reports it while decoding and a second
        // Submit of it is refused.
        s->keys.erase(item.first);
    }
}

void TPosterWorkers::Clear()
{
    std::lock_guard<std::mutex> lk(S->m);
    // Only queued jobs and their keys are dropped; running jobs finish and free their keys, and
    // later Submit calls still work.
    for (auto& q : S->queue) S->keys.erase(q.first);
    S->queue.clear();
}

void TPosterWorkers::Stop(int timeoutMs)
{
    std::unique_lock<std::mutex> lk(S->m);
    // Set under the lock, so no loop takes another job and Submit refuses everything from now on.
    S->stopped = true;
    for (auto& q : S->queue) S->keys.erase(q.first);
    S->queue.clear();
    // On the main thread the lock is released and WaitOnMain is given a predicate that takes the
    // lock itself; elsewhere the condition variable is waited on.
    if (MainThread::IsMainThread()) {
        lk.unlock();
        std::shared_ptr<State> s = S;
        WaitOnMain(
            [s] {
                std::lock_guard<std::mutex> g(s->m);
                return s->running == 0;
            },
            timeoutMs);
        return;
    }
    // Returns after timeoutMs even if jobs still run; those jobs keep the shared state alive.
    S->idle.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return S->running == 0; });
}

bool TPosterWorkers::Busy(const QString& key) const
{
    std::lock_guard<std::mutex> lk(S->m);
    return S->keys.count(key) != 0;
}

int TPosterWorkers::Pending() const
{
    std::lock_guard<std::mutex> lk(S->m);
    return int(S->queue.size()) + S->running;
}

TPosterCache::TPosterCache(QObject* parent, int maxKiB)
    : QObject(parent), FWorkers(std::make_shared<TPosterWorkers>(3, 256))
{
    // Costs are counted in KiB, so maxKiB bounds the estimated pixel memory of the cache.
    FCache.setMaxCost(maxKiB);
}

TPosterCache::~TPosterCache()
{
    // Queued decodes are dropped; a running one holds only a QPointer to the cache and finds it
    // null when its result arrives.
    FWorkers->Clear();
}

const QPixmap* TPosterCache::Find(const QString& file) const
{
    return FCache.object(file);
}

void TPosterCache::Insert(const QString& file, const QImage& image)
{
    if (file.isEmpty() || image.isNull()) return;
    auto* pix = new QPixmap(QPixmap::fromImage(image));
    // Four bytes per pixel in KiB, at least 1: 180 by 270 gives 194400 / 1024 = 189.
    const int cost = std::max<qint64>(1, qint64(pix->width()) * pix->height() * 4 / 1024);
    FCache.insert(file, pix, cost);
}

void TPosterCache::Request(const QString& file, double aspect, const QSize& paintSize, int gen)
{
    if (file.isEmpty()) return;
    QPointer<TPosterCache> self(this);
    // Keyed by file alone, so while one decode of a file is queued or running, requests for it at
    // any size or generation are refused.
    FWorkers->Submit(file, [self, file, aspect, paintSize, gen] {
        if (AppClosing.load()) return;
        QImage img = DecodePosterImage(file, aspect, paintSize);
        // The decoded image is posted to the main thread, where the cache is updated and the
        // signal emitted.
        RunOnMainQueued([self, file, img, gen] {
            if (!self) return;
            // A result for an older generation is dropped without caching or signalling; with no
            // CurrentGen every result is kept.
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

// ---------------------------------------------------------------- painting

namespace {

void PaintPlayButton(QPainter& p, const QRectF& circle, bool hot)
{
    // "Circle1Style": a circle of the element's width (at most its height).
    const double d = std::min(circle.width(), circle.height());
    const QRectF c(circle.center().x() - d / 2, circle.center().y() - d / 2, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(hot ? 0x40E8E5E5 : 0x40000000));
    p.drawEllipse(c);
    // "PlayButton": a white play triangle with a drop shadow, margins 10, opacity 0.8.
    const QRectF area = circle.adjusted(10, 10, -10, -10);
    // A circle 50 by 70 gives an area 30 by 50 and a centred 30 square for the triangle.
    const double side = std::min(area.width(), area.height());
    // While the circle's width grows from a small value the area can be near empty, and no
    // triangle is drawn.
    if (side <= 2) return;
    const QRectF sq(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    QPainterPath tri;
    tri.moveTo(sq.left() + side * 0.22, sq.top() + side * 0.12);
    tri.lineTo(sq.left() + side * 0.90, sq.center().y());
    tri.lineTo(sq.left() + side * 0.22, sq.bottom() - side * 0.12);
    tri.closeSubpath();
    p.save();
    p.setOpacity(p.opacity() * 0.8);
    p.fillPath(tri.translated(0, 1.5), QColor(0, 0, 0, 90));
    p.fillPath(tri, Qt::white);
    p.restore();
}

// Draws the picture over the target, cutting what exceeds the target's aspect ratio.
void DrawCovering(QPainter& p, const QRectF& target, const QPixmap& pix)
{
    if (pix.isNull() || target.isEmpty()) return;
    const double tw = target.width(), th = target.height();
    const double pw = pix.width(), ph = pix.height();
    QRectF src(0, 0, pw, ph);
    // Picture 400 by 300 into 200 by 300: 1.33 > 0.67, so w = 300 * 200 / 300 = 200 and the middle
    // strip from x = 100 to 300 is drawn.
    if (pw / ph > tw / th) {
        const double w = ph * tw / th;
        src = QRectF((pw - w) / 2, 0, w, ph);
    } else {
        const double h = pw * th / tw;
        src = QRectF(0, (ph - h) / 2, pw, h);
    }
    p.drawPixmap(target, pix, src);
}

} // namespace

void PaintPosterItem(QPainter& p, const QRectF& cell, const TPosterRow& row, const QPixmap* picture, bool landscape)
{
    const TPosterItemRects r = PosterItemRects(cell, landscape);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);

    // "ClientBg": the ripple rectangle.
    TRipplePaintParams bg;
    bg.rect = r.Card;
    // Progress is the row's RippleProgress, which the list view's hover animation moves between 0
    // and 1.
    bg.progress = row.RippleProgress;
    bg.startScale = 0.9;
    bg.rippleColor = row.RippleColor;
    bg.fill = QBrush(Qt::white);
    bg.xRadius = bg.yRadius = kCardRadius;
    PaintRipple(p, bg);

    // "Poster".
    const QPainterPath posterPath = RoundedRectPath(r.Poster, row.PosterRadius, row.PosterRadius);
    // Unfilled rows show a flat placeholder; a filled row whose picture is not cached yet shows
    // only the card.
    if (!row.Filled) {
        p.fillPath(posterPath, QColor::fromRgba(0xFFE0E0E0));
    } else if (picture && !picture->isNull()) {
        p.save();
        p.setClipPath(posterPath, Qt::IntersectClip);
        DrawCovering(p, r.Poster, *picture);
        p.restore();
    }

    // "ItemHot" with "Circle1Style" and "PlayButton".
    if (row.Hot) {
        QRectF circle = r.PlayCircle;
        // The animated width is kept within 0 to 50 and centred on the circle's middle, so it
        // grows from the centre.
        const double w = std::clamp(row.PlayCircleWidth, 0.0, 50.0);
        circle = QRectF(circle.center().x() - w / 2, circle.top(), w, circle.height());
        PaintPlayButton(p, circle, row.PlayButtonHot);
    }

    // "BottomCaption": "MovieTitle" with its "Clicked" dot, and "Year" at the right.
    const QRectF cap = r.BottomCaption;
    QFont titleFont = p.font();
    titleFont.setPixelSize(15);
    QFont yearFont = p.font();
    yearFont.setPixelSize(13);
    double right = cap.right();
    if (!row.YearText.isEmpty()) {
        const QFontMetricsF fm(yearFont);
        // The year box is at least 50 wide and ends 10 in from the caption's right; the title then
        // stops 5 before it.
        const double yw = std::max(50.0, fm.horizontalAdvance(row.YearText) + 2);
        const QRectF yr(cap.right() - 10 - yw, cap.top(), yw, cap.height());
        p.setFont(yearFont);
        p.setPen(QColor::fromRgba(0xFF9B9B9B));
        p.drawText(yr, Qt::AlignRight | Qt::AlignVCenter, row.YearText);
        right = yr.left() - 5;
    }
    double left = cap.left() + 10;
    if (row.ShowClickedDot) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(0xFFF42020));
        p.drawEllipse(QRectF(left, cap.center().y() - 3.5, 7, 7));
        left += 7 + 5;
    }
    if (right > left) {
        const QFontMetricsF fm(titleFont);
        const QString text = fm.elidedText(row.Title, Qt::ElideRight, right - left);
        p.setFont(titleFont);
        p.setPen(QColor::fromRgba(0xFF333333));
        p.drawText(QRectF(left, cap.top(), right - left, cap.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    p.restore();
}

TPosterDelegate::TPosterDelegate(TPosterModel* model, TPosterCache* cache, QObject* parent)
    : QStyledItemDelegate(parent), FModel(model), FCache(cache)
{
}

void TPosterDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row is read straight from the model rather than through data roles.
    TPosterRow* row = FModel->MutableRow(index.row());
    if (!row) return;
    const bool landscape = PosterLandscape.load();
    const QPixmap* pic = nullptr;
    if (row->Filled && !row->PosterFile.isEmpty()) {
        pic = FCache->Find(row->PosterFile);
        const TPosterItemRects r = PosterItemRects(QRectF(option.rect), landscape);
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        // Wanted size in device pixels: cell 203 by 322 gives a poster about 181 by 215, so at
        // ratio 2 it is 362 by 431.
        const QSize need(int(std::ceil(r.Poster.width() * dpr)), int(std::ceil(r.Poster.height() * dpr)));
        // A picture below 80 percent of that width is asked for again: one 300 wide is kept
        // against 362, since 300 is not below 289.6.
        if (!pic || pic->width() < need.width() * 0.8)
            FCache->Request(row->PosterFile, PosterSizeOf(landscape).Aspect, need, CurrentGen ? CurrentGen() : 0);
    }
    PaintPosterItem(*p, QRectF(option.rect), *row, pic, landscape);
    // Painted before it was filled: the item's style is applied (the wall starts at most
    // one fill per poster, so asking again while one is under way costs nothing).
    if (!row->Filled && OnApplyStyle) OnApplyStyle(row->PID);
}

QSize TPosterDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return FCell;
}

// ---------------------------------------------------------------- the view

TPosterListView::TPosterListView(QWidget* parent) : QListView(parent)
{
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    setUniformItemSizes(true);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there: a wrapping list otherwise keeps room for a scroll bar of the style's
    // width, and the cells would not fill the rows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::NoFocus); // no focus effect
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setSpacing(0);
    verticalScrollBar()->setSingleStep(40);
}

TPosterListView::~TPosterListView()
{
    StopItemAnimations();
}

TPosterModel* TPosterListView::PosterModel() const
{
    return qobject_cast<TPosterModel*>(model());
}

int TPosterListView::RowAt(const QPoint& pos, bool* onCard, bool* onPlayButton) const
{
    if (onCard) *onCard = false;
    if (onPlayButton) *onPlayButton = false;
    const QModelIndex idx = indexAt(pos);
    if (!idx.isValid()) return -1;
    const QRectF cell = QRectF(visualRect(idx));
    const TPosterItemRects r = PosterItemRects(cell, PosterLandscape.load());
    // Hit areas come from the cell as the delegate paints it, so pointer and picture agree.
    const bool card = r.Card.contains(pos);
    if (onCard) *onCard = card;
    if (onPlayButton && card) {
        TPosterModel* m = PosterModel();
        const TPosterRow* row = m ? m->Row(idx.row()) : nullptr;
        if (row && row->Hot) {
            // The button is a circle of the smaller side of PlayCircle, 50 for 50 by 70, and
            // counts only on a Hot row.
            const double d = std::min(r.PlayCircle.width(), r.PlayCircle.height());
            const QPointF c = r.PlayCircle.center();
            const QPointF dp = QPointF(pos) - c;
            *onPlayButton = (dp.x() * dp.x() + dp.y() * dp.y()) <= (d / 2) * (d / 2);
        }
    }
    return idx.row();
}

void TPosterListView::AnimateRipple(const QString& pid, bool enter)
{
    TPosterModel* m = PosterModel();
    if (!m) return;
    const int row = m->RowOf(pid);
    if (row < 0) return;
    QPointer<QVariantAnimation> a = FAnimations.value(pid);
    if (!a) {
        a = new QVariantAnimation(this);
        FAnimations.insert(pid, a);
        QPointer<TPosterModel> model(m);
        connect(a, &QVariantAnimation::valueChanged, this, [this, pid, model](const QVariant& v) {
            if (!model) return;
            const int r = model->RowOf(pid);
            if (TPosterRow* pr = model->MutableRow(r)) {
                pr->RippleProgress = v.toReal();
                model->RowChanged(r);
            }
        });
        connect(a, &QVariantAnimation::finished, this, [this, pid, a] {
            // Only a finished leave ripple is dropped; a grown one stays for the later leave.
            if (a && a->endValue().toReal() <= 0) {
                FAnimations.remove(pid);
                a->deleteLater();
            }
        });
    }
    const TPosterRow* pr = m->Row(row);
    a->stop();
    a->setStartValue(pr ? pr->RippleProgress : 0.0);
    a->setEndValue(enter ? 1.0 : 0.0);
    a->setDuration(300);
    a->setEasingCurve(QEasingCurve::Linear);
    a->start();
}

void TPosterListView::StopItemAnimations()
{
    for (auto it = FAnimations.begin(); it != FAnimations.end(); ++it) {
        if (QVariantAnimation* a = it.value().data()) {
            a->stop();
            a->deleteLater();
        }
    }
    FAnimations.clear();
    FHoverPID.clear();
    FHoverPlay = false;
    FPressPID.clear();
}

void TPosterListView::SetHover(const QString& pid, bool playButton)
{
    // Only a change of card runs the ripples and the enter and leave callbacks.
    if (pid != FHoverPID) {
        const QString old = FHoverPID;
        const bool oldPlay = FHoverPlay;
        FHoverPID = pid;
        FHoverPlay = false;
        if (!old.isEmpty()) {
            if (OnPlayButtonHover && oldPlay) OnPlayButtonHover(old, false);
            AnimateRipple(old, false);
            if (OnItemLeave) OnItemLeave(old);
        }
        if (!pid.isEmpty()) {
            AnimateRipple(pid, true);
            if (OnItemEnter) OnItemEnter(pid);
        }
    }
    if (!pid.isEmpty() && playButton != FHoverPlay) {
        FHoverPlay = playButton;
        if (OnPlayButtonHover) OnPlayButtonHover(pid, playButton);
    }
    viewport()->setCursor(FHoverPlay ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TPosterListView::mouseMoveEvent(QMouseEvent* e)
{
    bool card = false, play = false;
    const int row = RowAt(e->position().toPoint(), &card, &play);
    TPosterModel* m = PosterModel();
    const QString pid = (row >= 0 && card && m) ? m->Row(row)->PID : QString();
    SetHover(pid, play);
    QListView::mouseMoveEvent(e);
}

void TPosterListView::mousePressEvent(QMouseEvent* e)
{
    bool card = false;
    const int row = RowAt(e->position().toPoint(), &card);
    TPosterModel* m = PosterModel();
    FPressPID = (e->button() == Qt::LeftButton && row >= 0 && card && m) ? m->Row(row)->PID : QString();
    QListView::mousePressEvent(e);
}

void TPosterListView::mouseReleaseEvent(QMouseEvent* e)
{
    bool card = false, play = false;
    const int row = RowAt(e->position().toPoint(), &card, &play);
    TPosterModel* m = PosterModel();
    const QString pid = (row >= 0 && card && m) ? m->Row(row)->PID : QString();
    const QString pressed = FPressPID;
    FPressPID.clear();
    QListView::mouseReleaseEvent(e);
    // Fires only when the release lands on the card that was pressed.
    if (e->button() == Qt::LeftButton && !pid.isEmpty() && pid == pressed && OnItemClick) OnItemClick(pid, play);
}

void TPosterListView::leaveEvent(QEvent* e)
{
    SetHover(QString(), false);
    QListView::leaveEvent(e);
}

void TPosterListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // The items moved under a pointer that did not: the item under it may be another.
    if (!viewport()->underMouse()) return;
    const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
    bool card = false, play = false;
    const int row = RowAt(pos, &card, &play);
    TPosterModel* m = PosterModel();
    SetHover((row >= 0 && card && m) ? m->Row(row)->PID : QString(), play);
}

bool TPosterListView::viewportEvent(QEvent* e)
{
    const bool r = QListView::viewportEvent(e);
    // The viewport also changes size when the scroll bar comes or goes.
    if (e->type() == QEvent::Resize) emit ViewportResized();
    return r;
}
