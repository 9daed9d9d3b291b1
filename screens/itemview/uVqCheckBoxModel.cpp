/*
 * Holds one tile per object element of a JSON array and serves the tiles to a list view through
 * custom roles. Elements parses the text into numbered elements and touches no model state.
 * ReloadItems asks the downloaded check once for all episode ids and rebuilds the whole list with
 * a model reset. Toggle, SetAllChecked and CheckedItems then work on that list, and each pick
 * change is announced through dataChanged on CheckedRole.
 */
#include "uVqCheckBoxModel.h"

#include "uJsonHelper.h"

#include <QJsonArray>
#include <QJsonDocument>

TVqCheckBoxModel::TVqCheckBoxModel(QObject* parent) : QAbstractListModel(parent) {}

std::vector<TVqElement> TVqCheckBoxModel::Elements(const QString& JsonData)
{
    bool ok = false;
    // A failed parse or a value that is not an array yields an empty array and so no tiles. An
    // empty or blank text is parsed as "{}", which is an object, not an array.
    const QJsonValue v = Json::Parse(JsonData.trimmed().isEmpty() ? QByteArray("{}") : JsonData.toUtf8(), &ok);
    const QJsonArray array = ok && v.isArray() ? v.toArray() : QJsonArray();
    std::vector<TVqElement> out;
    out.reserve(size_t(array.size()));
    for (qsizetype j = 0; j < array.size(); ++j) {
        if (!array[j].isObject()) continue;
        const QJsonObject element = array[j].toObject();
        // Tag keeps the element's index in the whole array, so skipped non-objects leave gaps. For
        // [{…},5,{…}] the tags are 0 and 2 and the tiles read "1" and "3".
        out.push_back({int(j), Json::Str(Json::Obj(element, u"FileData"), u"AID"), Json::Compact(element)});
    }
    return out;
}

void TVqCheckBoxModel::ReloadItems(const QString& JsonData, const TDownloadedCheck& downloaded)
{
    ReloadItems(Elements(JsonData), downloaded);
}

void TVqCheckBoxModel::ReloadItems(const std::vector<TVqElement>& Elements, const TDownloadedCheck& downloaded)
{
    std::vector<TVqCheckItem> items;
    items.reserve(Elements.size());
    // The list is rebuilt also when the check fails: it is left empty then.
    auto commit = [&] {
        beginResetModel();
        FItems = std::move(items);
        endResetModel();
    };
    QSet<QString> done;
    try {
        // The check is skipped when no callback is given or there are no elements; then no tile
        // counts as downloaded.
        if (downloaded && !Elements.empty()) {
            QStringList aids;
            aids.reserve(qsizetype(Elements.size()));
            for (const TVqElement& e : Elements) aids << e.AID;
            done = downloaded(aids);
        }
    } catch (...) {
        // Commits the still empty list before rethrowing, so the view resets to no tiles instead
        // of keeping the previous group's tiles.
        commit();
        throw;
    }
    for (const TVqElement& e : Elements) {
        TVqCheckItem item;
        item.Tag = e.Tag;
        // A downloaded element gets its pick set and no JSON, which makes it unpickable. Every
        // other element starts unpicked with its JSON.
        if (done.contains(e.AID))
            item.IsChecked = true;
        else
            item.TagString = e.Json;
        items.push_back(item);
    }
    commit();
}

void TVqCheckBoxModel::Clear()
{
    beginResetModel();
    FItems.clear();
    endResetModel();
}

bool TVqCheckBoxModel::Toggle(int row)
{
    // Out-of-range rows and downloaded tiles are refused without emitting a signal.
    if (row < 0 || row >= int(FItems.size()) || !FItems[size_t(row)].Pickable()) return false;
    FItems[size_t(row)].IsChecked = !FItems[size_t(row)].IsChecked;
    const QModelIndex i = index(row);
    emit dataChanged(i, i, {CheckedRole});
    return true;
}

void TVqCheckBoxModel::SetAllChecked(bool value)
{
    if (FItems.empty()) return;
    for (TVqCheckItem& item : FItems) item.IsChecked = value;
    // One signal spans the whole list, from the first row to the last.
    emit dataChanged(index(0), index(int(FItems.size()) - 1), {CheckedRole});
}

std::vector<TVqCheckItem> TVqCheckBoxModel::CheckedItems() const
{
    std::vector<TVqCheckItem> out;
    for (const TVqCheckItem& item : FItems)
        if (item.Pickable() && item.IsChecked) out.push_back(item);
    return out;
}

int TVqCheckBoxModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(FItems.size());
}

QVariant TVqCheckBoxModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(FItems.size())) return {};
    const TVqCheckItem& item = FItems[size_t(index.row())];
    switch (role) {
    // The shown number is 1-based, so Tag 0 shows "1".
    case Qt::DisplayRole: return QString::number(item.Tag + 1);
    case TagRole: return item.Tag;
    case TagStringRole: return item.TagString;
    case CheckedRole: return item.IsChecked;
    case PickableRole: return item.Pickable();
    default: return {};
    }
}
