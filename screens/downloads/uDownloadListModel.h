#pragma once
// The rows of the download page: one per download record, in the order they were listed,
// each with the texts it shows (made from the record in DownloadTasks whenever that record
// changes). Rows are found by the record's PID. The model keeps how many of its rows are
// in each filter's state as rows come, change and go, so that the counts never need a
// walk of the rows.
#include "uDownloadRowView.h"

#include <QAbstractListModel>
#include <QHash>
#include <QStringList>

#include <vector>

class TDownloadListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles { PIDRole = Qt::UserRole + 1, StatusRole };

    explicit TDownloadListModel(QObject* parent = nullptr);

    void Clear();
    // Appends rows at the end in one step.
    void Append(const std::vector<TDownloadRowView>& rows);
    // Shows the row's new texts; false when no row has that PID.
    bool Refresh(const TDownloadRowView& row);
    bool Remove(const QString& PID);

    int RowOf(const QString& PID) const;
    QString PIDAt(int row) const;
    // The texts of a row (nullptr outside the list).
    const TDownloadRowView* View(int row) const;
    QStringList PIDs() const;
    // How many rows are in each filter's state now.
    const TDownloadFilterCounts& Counts() const { return FCounts; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void Reindex(int from);

    std::vector<TDownloadRowView> FRows;
    QHash<QString, int> FIndex;
    TDownloadFilterCounts FCounts;
};
