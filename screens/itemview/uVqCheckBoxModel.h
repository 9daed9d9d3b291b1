#pragma once
// The tiles of the episode picker, without widgets: one tile per element of a group's
// item array, numbered in the array's order. A tile of an element that is already
// downloaded carries no JSON and cannot be picked; the others carry the element's compact
// JSON text and a pick that the user toggles.
#include <QAbstractListModel>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct TVqCheckItem {
    int Tag = 0;       // the element's 0-based position in the array
    QString TagString; // the element as compact JSON; empty when it is already downloaded
    bool IsChecked = false;

    bool Pickable() const { return !TagString.isEmpty(); }
};

// One element of a group's item array as the picker builds its tile from it.
struct TVqElement {
    int Tag = 0;  // its 0-based position in the array
    QString AID;  // "FileData"."AID"
    QString Json; // the element as compact JSON
};

class TVqCheckBoxModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        TagRole = Qt::UserRole + 1, // int
        TagStringRole,              // QString
        CheckedRole,                // bool
        PickableRole,               // bool
    };

    // Of the episode ids ("FileData"."AID") of a group's elements, those that are a
    // finished download whose file is present: asked once for the whole group. May raise;
    // see ReloadItems.
    using TDownloadedCheck = std::function<QSet<QString>(const QStringList& AIDs)>;

    explicit TVqCheckBoxModel(QObject* parent = nullptr);

    // Rebuilds every tile from the text (an empty text counts as "{}"; a text that is not
    // a JSON array gives no tile; elements that are not objects are left out). All picks
    // start cleared, downloaded tiles checked. When the check raises, the list is left
    // empty and the failure is raised again to the caller.
    void ReloadItems(const QString& JsonData, const TDownloadedCheck& downloaded);
    // The same from the elements of the text, read already (Elements).
    void ReloadItems(const std::vector<TVqElement>& Elements, const TDownloadedCheck& downloaded);
    // The elements of an item array text that give tiles, in its order (see ReloadItems).
    // Any thread.
    static std::vector<TVqElement> Elements(const QString& JsonData);
    void Clear();

    // A pickable tile flips its pick; a downloaded one stays as it is. False when nothing
    // changed.
    bool Toggle(int row);
    // Every tile, downloaded ones included, gets the pick.
    void SetAllChecked(bool value);

    const std::vector<TVqCheckItem>& Items() const { return FItems; }
    // The JSON texts of the picked pickable tiles, with their positions, in list order.
    std::vector<TVqCheckItem> CheckedItems() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<TVqCheckItem> FItems;
};
