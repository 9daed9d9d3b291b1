#include "uVqCheckBoxModel.h"

#include "uJsonHelper.h"

#include <QJsonArray>
#include <QJsonDocument>

TVqCheckBoxModel::TVqCheckBoxModel(QObject* parent) : QAbstractListModel(parent) {}

void TVqCheckBoxModel::ReloadItems(const QString& JsonData, const TDownloadedCheck& downloaded)
{
    bool ok = false;
    const QJsonValue v = Json::Parse(JsonData.trimmed().isEmpty() ? QByteArray("{}") : JsonData.toUtf8(), &ok);
    const QJsonArray elements = ok && v.isArray() ? v.toArray() : QJsonArray();

    std::vector<TVqCheckItem> items;
    items.reserve(size_t(elements.size()));
    // The tiles built so far are shown also when a check fails half-way.
    auto commit = [&] {
        beginResetModel();
        FItems = std::move(items);
        endResetModel();
    };
    try {
        for (qsizetype j = 0; j < elements.size(); ++j) {
            if (!elements[j].isObject()) continue;
            const QJsonObject element = elements[j].toObject();
            const QString aid = Json::Str(Json::Obj(element, u"FileData"), u"AID");
            TVqCheckItem item;
            item.Tag = int(j);
            if (downloaded && downloaded(aid)) {
                item.IsChecked = true;
            } else {
                item.TagString = Json::Compact(element);
            }
            items.push_back(item);
        }
    } catch (...) {
        commit();
        throw;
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
    return parent.isValid() ? 0 : int(FItems.size());
}

QVariant TVqCheckBoxModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(FItems.size())) return {};
    const TVqCheckItem& item = FItems[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return QString::number(item.Tag + 1);
    case TagRole: return item.Tag;
    case TagStringRole: return item.TagString;
    case CheckedRole: return item.IsChecked;
    case PickableRole: return item.Pickable();
    default: return {};
    }
}
