/*
 * Holds a group's entries and a parallel vector of poster pictures, which SetEntries keeps the
 * same length. Each setter rejects rows outside the list through Entry, changes the state and
 * emits dataChanged through Changed. data answers the display role with the label and the custom
 * roles with the entry's fields, the poster and whether the row is pressed.
 */
#include "uGroupListModel.h"

TGroupListModel::TGroupListModel(QObject* parent) : QAbstractListModel(parent) {}

void TGroupListModel::SetEntries(std::vector<TGroupEntry> entries)
{
    beginResetModel();
    FEntries = std::move(entries);
    // Resizing the posters in step keeps indexing by row valid.
    FPosters.assign(FEntries.size(), QImage());
    // After a reset the first row is pressed, or none when the list is empty.
    FPressed = FEntries.empty() ? -1 : 0;
    endResetModel();
}

void TGroupListModel::Clear()
{
    SetEntries({});
}

const TGroupEntry* TGroupListModel::Entry(int row) const
{
    return row >= 0 && row < int(FEntries.size()) ? &FEntries[size_t(row)] : nullptr;
}

int TGroupListModel::RowOf(const QString& aid) const
{
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].AID == aid) return int(i);
    return -1;
}

void TGroupListModel::SetPressed(int row)
{
    // An invalid row, -1 included, is ignored, so SetPressed cannot clear the pressed row. When
    // old is -1, Changed(old) does nothing.
    if (!Entry(row) || row == FPressed) return;
    const int old = FPressed;
    FPressed = row;
    Changed(old);
    Changed(row);
}

void TGroupListModel::SetClicked(int row, bool clicked)
{
    if (!Entry(row) || FEntries[size_t(row)].Clicked == clicked) return;
    FEntries[size_t(row)].Clicked = clicked;
    // The record's flag is kept in step with the entry's flag.
    FEntries[size_t(row)].Rec.Clicked = clicked;
    Changed(row);
}

void TGroupListModel::SetPoster(int row, const QImage& picture, const QString& file)
{
    if (!Entry(row)) return;
    FPosters[size_t(row)] = picture;
    FEntries[size_t(row)].Rec.PosterFileName = file;
    Changed(row);
}

QImage TGroupListModel::Poster(int row) const
{
    return Entry(row) ? FPosters[size_t(row)] : QImage();
}

void TGroupListModel::Changed(int row)
{
    if (!Entry(row)) return;
    const QModelIndex i = index(row);
    emit dataChanged(i, i);
}

int TGroupListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent has no rows.
    return parent.isValid() ? 0 : int(FEntries.size());
}

QVariant TGroupListModel::data(const QModelIndex& index, int role) const
{
    const TGroupEntry* e = index.isValid() ? Entry(index.row()) : nullptr;
    if (!e) return {};
    switch (role) {
    case Qt::DisplayRole: return e->Label;
    case CaptionRole: return e->Caption;
    case ClickedRole: return e->Clicked;
    // The pressed state comes from FPressed and is not stored per entry.
    case PressedRole: return index.row() == FPressed;
    case PosterRole: return FPosters[size_t(index.row())];
    case AIDRole: return e->AID;
    default: return {};
    }
}
