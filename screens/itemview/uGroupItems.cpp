/*
 * Reads a group's item array into TGroupEntry values, each carrying a list record made by
 * RecordOf. It builds the pages' translated titles through FormatText::Tr. For download, it merges
 * a picked element's JSON into the group's or page's source JSON. Finish then sets the group
 * caption from FileData's GroupID and the PID from its AID. SetMember keeps one spelling per
 * member name, so a later case-insensitive read sees only the value just written.
 */
#include "uGroupItems.h"

#include "uFormatText.h"
#include "uJsonHelper.h"
#include "uProLib.h"

#include <QJsonArray>

namespace {

// Sets a member, dropping any member whose name differs from it in letter case only
// (members are read without regard to case, so a stale twin must not win).
void SetMember(QJsonObject& o, const QString& key, const QJsonValue& v)
{
    // keys() returns a copy, so removing inside the loop does not disturb it. Inserting "FileData"
    // drops an existing "filedata", and insert replaces an exact "FileData".
    for (const QString& k : o.keys())
        if (k != key && k.compare(key, Qt::CaseInsensitive) == 0) o.remove(k);
    o.insert(key, v);
}

QJsonObject ParseOrEmpty(const QString& text)
{
    bool ok = false;
    const QJsonObject o = Json::ParseObject(text, &ok);
    // Unreadable text yields an empty object, so the record is built from the other object's data
    // alone.
    return ok ? o : QJsonObject();
}

TMovieRecord Finish(QJsonObject g)
{
    const QJsonObject file = Json::Obj(g, u"FileData");
    // GroupCaption is set before FromJsonObject reads g; PID is set afterwards, so it overrides
    // whatever that read gave.
    SetMember(g, QStringLiteral("GroupCaption"), Json::Str(file, u"GroupID"));
    TMovieRecord rec = TMovieRecord::FromJsonObject(g);
    rec.PID = Json::Str(file, u"AID");
    return rec;
}

} // namespace

TMovieListBoxItemDataRec TGroupItems::RecordOf(const QJsonObject& item, const QString& mediaBase, bool offline)
{
    TMovieListBoxItemDataRec r;
    const QJsonObject web = Json::Obj(item, u"WebData");
    const QJsonObject file = Json::Obj(item, u"FileData");
    r.WebJsonData = Json::Compact(web);
    r.FileJsonData = Json::Compact(file);
    r.GroupCaption = Json::Str(item, u"GroupCaption");
    r.PID = Json::Str(item, u"PID");
    r.AID = Json::Str(item, u"AID");
    const QString poster = Json::Str(item, u"PosterURL").trimmed();
    // Offline there is no media base: the server's path stays as it is.
    r.PosterURL = poster.isEmpty() || mediaBase.isEmpty() ? poster : JoinServerURL(mediaBase, poster);
    r.Title = Json::Str(web, u"title");
    r.Year = Json::Str(web, u"year");
    r.Labels = Json::Str(item, u"Labels");
    r.VideoFormat = Json::Str(item, u"VideoFormat");
    r.AudioFormat = Json::Str(item, u"AudioFormat");
    // Quality and GroupKind are stored as ordinal numbers and mapped to their types here.
    r.Quality = QualityFromOrdinal(Json::Int64(item, u"Quality"));
    r.Love = Json::Bool(file, u"Love");
    r.Clicked = Json::Bool(file, u"Clicked");
    r.GroupKind = GroupKindFromOrdinal(Json::Int(file, u"GroupKind"));
    r.SourceJson = Json::Compact(item);
    // The download fields are read only when offline; otherwise they keep their defaults.
    if (offline) {
        const QJsonObject d = Json::Obj(item, u"DownloadedData");
        r.OfflineData.DownloadedFileSize = Json::Int64(d, u"FileSize");
        r.OfflineData.DownloadedFileName = Json::Str(d, u"FileName");
        r.OfflineData.DownloadedDone = Json::Bool(d, u"Done");
        r.OfflineData.DownloadedSub = Json::Str(d, u"Sub");
    }
    return r;
}

std::vector<TGroupEntry> TGroupItems::Parse(const QString& itemsJson, const QString& mediaBase, bool offline)
{
    std::vector<TGroupEntry> out;
    bool ok = false;
    const QJsonValue v = Json::Parse(itemsJson.toUtf8(), &ok);
    if (!ok || !v.isArray()) return out;
    const QJsonArray array = v.toArray();
    for (qsizetype j = 0; j < array.size(); ++j) {
        // Non-objects are skipped but still counted by j: [ {…}, 5, {…} ] gives entries with Index
        // 0 and 1 and Position 0 and 2.
        if (!array[j].isObject()) continue;
        const QJsonObject item = array[j].toObject();
        const QJsonObject file = Json::Obj(item, u"FileData");
        TGroupEntry g;
        g.Index = int(out.size());
        g.Position = int(j);
        g.ItemJson = Json::Compact(item);
        g.FileJson = Json::Compact(file);
        g.AID = Json::Str(file, u"AID");
        g.FileName = Json::Str(file, u"FileName");
        g.StoreSite = Json::Str(file, u"StoreSite");
        const QString sub = StripBidiControls(Json::Str(file, u"SubCaptionByGroup"));
        // Bidi controls are stripped before the empty test, so a caption made only of controls
        // falls back to the number. The number counts list entries, not array slots.
        g.Label = sub.isEmpty() ? QString::number(g.Index + 1) : sub;
        g.Clicked = Json::Bool(file, u"Clicked");
        g.Rec = RecordOf(item, mediaBase, offline);
        g.Caption = StripBidiControls(Json::Str(Json::Obj(item, u"WebData"), u"Year")).trimmed();
        out.push_back(std::move(g));
    }
    return out;
}

QString TGroupItems::PlaylistTitle(bool tv, int count)
{
    // The two formats differ only by a blank, so each is a separate text to translate.
    return FormatText::Tr(tv ? QStringLiteral("播放列表(%d)") : QStringLiteral("播放列表 (%d)"),
                          {QString::number(count)});
}

QString TGroupItems::TVTitle(const QString& groupCaption)
{
    return FormatText::Tr(QStringLiteral("%s(剧集)"), {StripBidiControls(groupCaption)});
}

QString TGroupItems::TVTitle(const QString& groupCaption, int position, int count)
{
    // Fill treats "%d" like "%s", so the numbers go in as ready-made text.
    return FormatText::Tr(QStringLiteral("%s (剧集: %d / %d 集)"),
                          {StripBidiControls(groupCaption), QString::number(position), QString::number(count)});
}

QString TGroupItems::SeriesTitle(const QString& groupCaption, const QString& caption)
{
    return FormatText::Tr(QStringLiteral("%s (系列: %s)"), {StripBidiControls(groupCaption), StripBidiControls(caption)});
}

TMovieRecord TGroupItems::EpisodeRecord(const QString& groupSourceJson, const QString& elementJson, int j)
{
    QJsonObject g = ParseOrEmpty(groupSourceJson);
    const QJsonObject e = ParseOrEmpty(elementJson);
    QJsonObject file = Json::Obj(e, u"FileData");
    // Row j is stored as "j + 1" whatever label the element had.
    SetMember(file, QStringLiteral("SubCaptionByGroup"), QString::number(j + 1));
    // QJsonObject has value semantics, so file is completed before being inserted; edits made
    // after insert would not reach g.
    SetMember(g, QStringLiteral("FileData"), file);
    SetMember(g, QStringLiteral("WebData"), Json::Obj(e, u"WebData"));
    return Finish(g);
}

TMovieRecord TGroupItems::SeriesRecord(const QString& pageSourceJson, const QString& elementJson)
{
    QJsonObject g = ParseOrEmpty(pageSourceJson);
    const QJsonObject e = ParseOrEmpty(elementJson);
    // Every member of the element overrides the page's member, and case-only twins are removed
    // first.
    for (auto it = e.begin(); it != e.end(); ++it) SetMember(g, it.key(), it.value());
    return Finish(g);
}
