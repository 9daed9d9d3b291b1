#pragma once
// Paints the rows of the download page ("DownloadListItemStyle"): background (every
// other row a shade darker, the row under the mouse highlighted), title and file name,
// sizes, the progress ring from "template_progress.svg" beside the executable with the
// percentage inside it, kind, episode, speed, time left and the three buttons with their
// icons from the main window's icon list.
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

class TDownloadListView;
class TSVGIconImageList;
struct TDownloadRowView;

// The title and the file name of a row as they are drawn: each whole where it fits, else
// cut with "…" at the width it has.
struct TDownloadRowTexts {
    QRect TitleRect, FileRect;
    QString Title, FileName; // FileName: the file name, or a failed row's reason in its place
    bool IsReason = false;
};

class TDownloadListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TDownloadListDelegate(TDownloadListView* view);
    ~TDownloadListDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The ring's picture for a progress (cached by the length written into the template);
    // a null picture when the template cannot be read.
    QPixmap Ring(double progress, int size, qreal dpr) const;
    // Rings drawn since the delegate was made (each length once; the benchmark reads it).
    int RingsRendered() const { return FRingsRendered; }
    // Forgets the pictures (after a language or style change).
    void ClearCache();
    // Where the title and the file name of a row in rowRect go and what of them shows.
    static TDownloadRowTexts RowTexts(const QRect& rowRect, const TDownloadRowView& v);

private:
    QPixmap Icon(int index, quint32 argb, int size, qreal dpr) const;
    const QString& RingTemplate() const;

    TDownloadListView* FView;
    TSVGIconImageList* FIcons;
    mutable bool FTemplateRead = false;
    mutable QString FTemplate;
    mutable QHash<QString, QPixmap> FRings;
    mutable QHash<QString, QPixmap> FIconCache;
    mutable int FRingsRendered = 0;
};
