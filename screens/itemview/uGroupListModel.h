#pragma once
// The play list of a group page, without widgets: one row per entry of the group (an
// episode button of the TV series page, a poster of the series page) with its label or
// caption, its watched flag, its poster picture and which row is pressed.
#include "uGroupItems.h"

#include <QAbstractListModel>
#include <QImage>

class TGroupListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        CaptionRole = Qt::UserRole + 1, // QString: a series entry's caption (its year)
        ClickedRole,                    // bool: watched (no red mark)
        PressedRole,                    // bool: the pressed row
        PosterRole,                     // QImage: the entry's poster (null until fetched)
        AIDRole,                        // QString
    };

    explicit TGroupListModel(QObject* parent = nullptr);

    void SetEntries(std::vector<TGroupEntry> entries);
    void Clear();
    const std::vector<TGroupEntry>& Entries() const { return FEntries; }
    const TGroupEntry* Entry(int row) const;
    // The row of an episode id; -1 when none.
    int RowOf(const QString& aid) const;

    // At most one row is pressed (-1: none).
    void SetPressed(int row);
    int Pressed() const { return FPressed; }
    void SetClicked(int row, bool clicked);
    // The poster picture of a row and the file it came from.
    void SetPoster(int row, const QImage& picture, const QString& file);
    QImage Poster(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void Changed(int row);

    std::vector<TGroupEntry> FEntries;
    std::vector<QImage> FPosters;
    int FPressed = -1;
};
