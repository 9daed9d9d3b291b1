#pragma once
// The model of the posters on the wall: one row per poster, keyed by its PID. A poster is
// a row, never a widget; records of the wall refer to a poster by its PID only, so a
// cleared list cannot be reached through a record.
#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QString>

#include <vector>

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
