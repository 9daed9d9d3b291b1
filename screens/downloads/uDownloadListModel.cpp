/*
 * Keeps three things: the rows in list order in a vector, a hash from PID to row number, and the
 * per-state counts. Every change updates all three between the matching begin/end notifications,
 * so attached views stay in step with the data.
 */
#include "uDownloadListModel.h"

TDownloadListModel::TDownloadListModel(QObject* parent) : QAbstractListModel(parent) {}

void TDownloadListModel::Clear()
{
    beginResetModel();
    FRows.clear();
    FIndex.clear();
    // The counts are reset together with the rows, so they never describe rows that are gone.
    FCounts = {};
    endResetModel();
}

void TDownloadListModel::Append(const std::vector<TDownloadRowView>& rows)
{
    if (rows.empty()) return;
    const int first = int(FRows.size());
    // One notice covers the whole batch: appending 3 rows to 5 announces rows 5 to 7.
    beginInsertRows(QModelIndex(), first, first + int(rows.size()) - 1);
    for (const TDownloadRowView& r : rows) {
        // The index is taken before push_back, so it is the new row's number. A PID appended twice
        // maps to the later row.
        FIndex.insert(r.PID, int(FRows.size()));
        FRows.push_back(r);
        FCounts.Add(r.Status, 1);
    }
    endInsertRows();
}

bool TDownloadListModel::Refresh(const TDownloadRowView& row)
{
    const int i = RowOf(row.PID);
    if (i < 0) return false;
    // The old status is counted out and the new one counted in, so a row going from waiting to
    // completed moves one count between those buckets.
    FCounts.Add(FRows[size_t(i)].Status, -1);
    FCounts.Add(row.Status, 1);
    FRows[size_t(i)] = row;
    const QModelIndex at = index(i);
    emit dataChanged(at, at);
    return true;
}

bool TDownloadListModel::Remove(const QString& PID)
{
    const int i = RowOf(PID);
    if (i < 0) return false;
    beginRemoveRows(QModelIndex(), i, i);
    FCounts.Add(FRows[size_t(i)].Status, -1);
    FRows.erase(FRows.begin() + i);
    FIndex.remove(PID);
    // Erasing shifts every later row down by one, so their indexes are rewritten from the removed
    // position on; earlier rows keep theirs.
    Reindex(i);
    endRemoveRows();
    return true;
}

void TDownloadListModel::Reindex(int from)
{
    for (int i = from; i < int(FRows.size()); ++i) FIndex.insert(FRows[size_t(i)].PID, i);
}

int TDownloadListModel::RowOf(const QString& PID) const
{
    return FIndex.value(PID, -1);
}

QString TDownloadListModel::PIDAt(int row) const
{
    const TDownloadRowView* v = View(row);
    return v ? v->PID : QString();
}

const TDownloadRowView* TDownloadListModel::View(int row) const
{
    // Any row outside 0 to size − 1 gives nullptr, including −1 from an invalid index; data relies
    // on this.
    return row >= 0 && row < int(FRows.size()) ? &FRows[size_t(row)] : nullptr;
}

QStringList TDownloadListModel::PIDs() const
{
    QStringList out;
    out.reserve(qsizetype(FRows.size()));
    for (const TDownloadRowView& r : FRows) out << r.PID;
    return out;
}

int TDownloadListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(FRows.size());
}

QVariant TDownloadListModel::data(const QModelIndex& index, int role) const
{
    const TDownloadRowView* v = View(index.row());
    if (!v || !index.isValid()) return {};
    switch (role) {
    case Qt::DisplayRole: return v->Title;
    case PIDRole: return v->PID;
    case StatusRole: return v->Status;
    default: return {};
    }
}
