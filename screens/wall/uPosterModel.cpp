/*
 * Keeps the wall's posters in a vector of TPosterRow with a hash from PID to row number beside it.
 * Both change only together, in AppendRows and Clear, and rows are never removed singly, so RowOf
 * stays in step with positions. Views read text and flags through the data roles, while the
 * delegate and the list view use Row or MutableRow directly and then RowChanged to repaint.
 */
#include "uPosterModel.h"

#include <QSet>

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
    // Display and tool tip both give the title; the list view's caption tip reads the tool-tip
    // role.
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
        // Duplicates are dropped against listed rows and within the batch: [A, B, A] on an empty
        // model adds A and B and returns 2.
        if (FIndex.contains(r.PID) || seen.contains(r.PID)) continue;
        seen.insert(r.PID);
        add.push_back(std::move(r));
    }
    if (add.empty()) return 0;
    const int first = int(FRows.size());
    // One insertion for the whole batch, from the old size to old size plus added minus one.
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
