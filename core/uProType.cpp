/*
 * Converts the client's records to and from JSON, maps ordinals from outside onto the
 * enumerations, reads list items of a reply buffer into poster data, sets up the folder and file
 * names, and keeps the download-task map. The map stores its records in a vector in order of first
 * addition. Three hashes sit beside the vector under one mutex: key to position, task id to key,
 * and key to cancel flag. Each public method takes the lock for its one operation, and the private
 * helpers ending in Locked expect it held. ProTypeStartup computes the names and then empties the
 * map; ProTypeShutdown empties the map before clearing the names.
 */
#include "uProType.h"

#include "uAtomicFile.h"
#include "uJsonDom.h"
#include "uJsonReply.h"
#include "uMultiLang.h"
#include "uProLib.h"
#include "uQLog.h"
#include "uUIHooks.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <sys/stat.h>

// ---------------------------------------------------------------- quality tables

const char* const VideoQualityCaptions[7] = {"qtLow", "480P", "720P", "1080P", "4K", "qtError", "qtUnknown"};
// Indexed by the same value as the captions, the one QualityFromOrdinal gives, so each table needs
// one entry per enumerator from qtLow to qtUnknown.
const quint32 VideoQualityColors[7] = {0xFF63656A, 0xFF3498DB, 0xFFE67E22, 0xFF9B59B6,
                                       0xFFE74C3C, 0x0000FF00, 0x0000FF00};

TGroupKind GroupKindFromOrdinal(qint64 ordinal)
{
    // Only an ordinal of exactly gkSeries (1) gives gkSeries; 0, 2 or -5 all map to gkTV.
    return ordinal == gkSeries ? gkSeries : gkTV;
}

TVideoQualityType QualityFromOrdinal(qint64 ordinal)
{
    // Example: 3 gives qt1080, while 7 or -1 give qtUnknown, so the result is always an index from
    // 0 to 6 into both quality tables.
    return (ordinal >= qtLow && ordinal <= qtUnknown) ? TVideoQualityType(ordinal) : qtUnknown;
}

QString VideoQualityCaption(qint64 ordinal)
{
    // The ordinal passes through QualityFromOrdinal first, so an out-of-range value reads the
    // qtUnknown caption instead of reading past the array.
    return QString::fromLatin1(VideoQualityCaptions[QualityFromOrdinal(ordinal)]);
}

quint32 VideoQualityColor(qint64 ordinal)
{
    return VideoQualityColors[QualityFromOrdinal(ordinal)];
}

// ---------------------------------------------------------------- JSON form

using Json::JsonOut;

// These key names are the stored form, and FromJsonObject reads back the same keys, so a key
// renamed here must be renamed there as well.
JsonOut TWebData::ToJsonOut() const
{
    JsonOut o = JsonOut::Object();
    o.Add("genres", genres)
        .Add("alt", alt)
        .Add("images_medium", images_medium)
        .Add("directors", directors)
        .Add("images_large", images_large)
        .Add("original_title", original_title)
        .Add("ID", ID)
        .Add("summary", summary)
        .Add("title", title)
        .Add("countries", countries)
        .Add("year", year)
        .Add("casts", casts)
        .Add("rating_douban", rating_douban);
    return o;
}

// Each field is read by its key through Json::Str; what a missing or non-string member yields is
// decided by that helper.
TWebData TWebData::FromJsonObject(const QJsonObject& o)
{
    TWebData w;
    w.genres = Json::Str(o, u"genres");
    w.alt = Json::Str(o, u"alt");
    w.images_medium = Json::Str(o, u"images_medium");
    w.directors = Json::Str(o, u"directors");
    w.images_large = Json::Str(o, u"images_large");
    w.original_title = Json::Str(o, u"original_title");
    w.ID = Json::Str(o, u"ID");
    w.summary = Json::Str(o, u"summary");
    w.title = Json::Str(o, u"title");
    w.countries = Json::Str(o, u"countries");
    w.year = Json::Str(o, u"year");
    w.casts = Json::Str(o, u"casts");
    w.rating_douban = Json::Str(o, u"rating_douban");
    return w;
}

JsonOut TFileData::ToJsonOut() const
{
    JsonOut o = JsonOut::Object();
    o.Add("AddTime", AddTime)
        .Add("ext", ext)
        .Add("AID", AID)
        .Add("FileModifyTime", FileModifyTime)
        .Add("GroupID", GroupID)
        .Add("GroupKind", GroupKind)
        .Add("OrderIndexByGroup", OrderIndexByGroup)
        .Add("Duration", Duration)
        .Add("Clicked", Clicked)
        .Add("FileExists", FileExists)
        .Add("Caption", Caption)
        .Add("PrivatePwd", PrivatePwd)
        .Add("StoreSite", StoreSite)
        .Add("SubCaptionByGroup", SubCaptionByGroup)
        .Add("Skip", Skip)
        .Add("Size", Size)
        .Add("Love", Love)
        .Add("FileName", FileName);
    return o;
}

// Integers and booleans use their own Json helpers; Size is read as a 64-bit value, matching its
// qint64 field.
TFileData TFileData::FromJsonObject(const QJsonObject& o)
{
    TFileData f;
    f.AddTime = Json::Str(o, u"AddTime");
    f.ext = Json::Str(o, u"ext");
    f.AID = Json::Str(o, u"AID");
    f.FileModifyTime = Json::Str(o, u"FileModifyTime");
    f.GroupID = Json::Str(o, u"GroupID");
    f.GroupKind = Json::Int(o, u"GroupKind");
    f.OrderIndexByGroup = Json::Int(o, u"OrderIndexByGroup");
    f.Duration = Json::Int(o, u"Duration");
    f.Clicked = Json::Bool(o, u"Clicked");
    f.FileExists = Json::Bool(o, u"FileExists");
    f.Caption = Json::Str(o, u"Caption");
    f.PrivatePwd = Json::Str(o, u"PrivatePwd");
    f.StoreSite = Json::Str(o, u"StoreSite");
    f.SubCaptionByGroup = Json::Str(o, u"SubCaptionByGroup");
    f.Skip = Json::Bool(o, u"Skip");
    f.Size = Json::Int64(o, u"Size");
    f.Love = Json::Bool(o, u"Love");
    f.FileName = Json::Str(o, u"FileName");
    return f;
}

JsonOut TDownloadedDataRec::ToJsonOut() const
{
    JsonOut o = JsonOut::Object();
    o.Add("FileName", FileName).Add("FileSize", FileSize).Add("Done", Done).Add("Sub", Sub);
    return o;
}

TDownloadedDataRec TDownloadedDataRec::FromJsonObject(const QJsonObject& o)
{
    TDownloadedDataRec d;
    d.FileName = Json::Str(o, u"FileName");
    d.FileSize = Json::Int64(o, u"FileSize");
    d.Done = Json::Bool(o, u"Done");
    d.Sub = Json::Str(o, u"Sub");
    return d;
}

// Only the serialised part is written: SpeedText, progress and sizes, UIObj, TaskID, Status and
// ErrorMsg never enter the JSON, so a record read back has them at their defaults.
JsonOut TMovieRecord::ToJsonOut() const
{
    JsonOut o = JsonOut::Object();
    o.Add("VideoFormat", VideoFormat)
        .Add("AudioFormat", AudioFormat)
        .Add("PID", PID)
        .Add("AID", AID)
        .Add("MemoText", MemoText)
        .Add("PosterKind", PosterKind)
        .Add("PosterURL", PosterURL)
        .Add("GroupCaption", GroupCaption)
        .Add("Quality", Quality)
        .Add("SHA1", SHA1)
        .Add("Labels", Labels)
        .Add("WebData", WebData.ToJsonOut())
        .Add("FileData", FileData.ToJsonOut())
        .Add("DownloadedData", DownloadedData.ToJsonOut());
    return o;
}

QString TMovieRecord::ToJSON() const
{
    // Passing true asks JsonOut for the pretty-printed form that ToJSON promises.
    return ToJsonOut().ToString(true);
}

TMovieRecord TMovieRecord::FromJsonObject(const QJsonObject& o)
{
    TMovieRecord r;
    r.VideoFormat = Json::Str(o, u"VideoFormat");
    r.AudioFormat = Json::Str(o, u"AudioFormat");
    r.PID = Json::Str(o, u"PID");
    r.AID = Json::Str(o, u"AID");
    r.MemoText = Json::Str(o, u"MemoText");
    r.PosterKind = Json::Int(o, u"PosterKind");
    r.PosterURL = Json::Str(o, u"PosterURL");
    r.GroupCaption = Json::Str(o, u"GroupCaption");
    r.Quality = Json::Int(o, u"Quality");
    r.SHA1 = Json::Str(o, u"SHA1");
    r.Labels = Json::Str(o, u"Labels");
    r.WebData = TWebData::FromJsonObject(Json::Obj(o, u"WebData"));
    r.FileData = TFileData::FromJsonObject(Json::Obj(o, u"FileData"));
    r.DownloadedData = TDownloadedDataRec::FromJsonObject(Json::Obj(o, u"DownloadedData"));
    return r;
}

// out is assigned whether or not parsing succeeded; only the returned flag tells the caller that
// the text was a JSON object.
bool TMovieRecord::TryFromJSON(const QString& text, TMovieRecord& out)
{
    bool ok = false;
    const QJsonObject o = Json::ParseObject(text, &ok);
    out = FromJsonObject(o);
    return ok;
}

// The parse flag is dropped here, so a broken text and an empty object produce the same record.
TMovieRecord TMovieRecord::FromJSON(const QString& text)
{
    TMovieRecord r;
    TryFromJSON(text, r);
    return r;
}

// Compares exactly the fields ToJsonOut writes, using the defaulted operator== of the nested
// records; runtime fields such as TaskID or ProgressValue do not count.
bool TMovieRecord::SameData(const TMovieRecord& b) const
{
    return VideoFormat == b.VideoFormat && WebData == b.WebData && AudioFormat == b.AudioFormat && PID == b.PID &&
           AID == b.AID && MemoText == b.MemoText && PosterKind == b.PosterKind && PosterURL == b.PosterURL &&
           GroupCaption == b.GroupCaption && Quality == b.Quality && SHA1 == b.SHA1 && Labels == b.Labels &&
           FileData == b.FileData && DownloadedData == b.DownloadedData;
}

// ---------------------------------------------------------------- list items

bool TMovieListBoxItemDataRec::FromListItem(const Json::Text& item, const QString& baseURL, bool withOfflineData,
                                            TMovieListBoxItemDataRec& rec)
{
    // One parser per thread: items are small, its memory stays small.
    thread_local simdjson::dom::parser parser;
    // Items of a list buffer lie inside their reply, which has room after its end: read
    // in place. Any other text is read from a copy with that room.
    Json::Text text = item;
    // simdjson needs kPadding readable bytes after the text, so text without that room is replaced
    // by a padded copy, and text refers to that copy from here on.
    if (text.Room() < TJsonReply::kPadding) text = Json::Text::FromUtf8(PaddedCopy(item.Data(), item.Size()));
    JsonDom::Element root;
    // The false argument tells the parser not to copy the input again, relying on the padding
    // ensured above; a parse error or a root that is not an object rejects the item.
    if (parser.parse(text.Data(), size_t(text.Size()), false).get(root) || root.type() != JsonDom::Type::OBJECT)
        return false;
    const auto web = JsonDom::Get(root, "WebData");
    const auto file = JsonDom::Get(root, "FileData");
    if (!JsonDom::IsObject(web) || !JsonDom::IsObject(file)) return false;

    // Where the two objects lie in the item's text (compact, as the buffers keep it; a
    // text with blanks is compacted first).
    auto span = [&](const char* key) { return JsonScan::FindMember(text.Data(), text.Size(), 0, key); };
    // FindMember gives the byte span of each member's value in the raw text, so the web and file
    // parts can be handed out as slices of the shared text rather than serialised again.
    JsonScan::Span w = span("WebData"), f = span("FileData");
    // If the scan cannot find both members, the text is minified and scanned again; an item that
    // still lacks either span is rejected.
    if (!w.Valid() || !f.Valid()) {
        QByteArray compact(text.Size() + TJsonReply::kPadding, Qt::Uninitialized);
        size_t n = 0;
        // minify returns a nonzero error code for malformed JSON and writes the compacted length
        // into n.
        if (simdjson::minify(text.Data(), size_t(text.Size()), compact.data(), n)) return false;
        compact.resize(qsizetype(n));
        text = Json::Text::FromUtf8(compact);
        // The spans are recomputed on the compacted text, so their offsets match SourceJson, which
        // is set from this same text below.
        w = span("WebData");
        f = span("FileData");
        if (!w.Valid() || !f.Valid()) return false;
    }

    // Trimmed so that a poster value of blanks only counts as empty and yields no URL.
    const QString poster = JsonDom::Str(JsonDom::Get(root, "PosterURL")).trimmed();
    rec.PID = JsonDom::Str(JsonDom::Get(root, "PID"));
    rec.AID = JsonDom::Str(JsonDom::Get(root, "AID"));
    // Joined as a path on the media server (an empty result: no poster).
    rec.PosterURL = poster.isEmpty() ? QString() : JoinServerURL(baseURL, poster);
    rec.Title = JsonDom::Str(JsonDom::Get(*web, "title"));
    rec.SourceJson = text;
    rec.WebJsonData = text.Mid(w.begin, w.Size());
    rec.FileJsonData = text.Mid(f.begin, f.Size());
    rec.Labels = JsonDom::Str(JsonDom::Get(root, "Labels"));
    rec.VideoFormat = JsonDom::Str(JsonDom::Get(root, "VideoFormat"));
    rec.AudioFormat = JsonDom::Str(JsonDom::Get(root, "AudioFormat"));
    // Ordinals from the item pass through the range-mapping helpers rather than casts, so a bad
    // value becomes qtUnknown or gkTV.
    rec.Quality = QualityFromOrdinal(JsonDom::Int64(JsonDom::Get(root, "Quality")));
    rec.Love = JsonDom::Bool(JsonDom::Get(*file, "Love"));
    rec.Clicked = JsonDom::Bool(JsonDom::Get(*file, "Clicked"));
    rec.Year = JsonDom::Str(JsonDom::Get(*web, "year"));
    rec.GroupKind = GroupKindFromOrdinal(JsonDom::Int(JsonDom::Get(*file, "GroupKind")));
    rec.GroupCaption = JsonDom::Str(JsonDom::Get(root, "GroupCaption"));
    if (withOfflineData) {
        const auto d = JsonDom::Get(root, "DownloadedData");
        const std::optional<JsonDom::Element> none;
        // When DownloadedData is missing or is not an object, each look-up returns an empty
        // optional, and the offline fields take what JsonDom's readers give for a missing value.
        auto in = [&](const char* key) { return JsonDom::IsObject(d) ? JsonDom::Get(*d, key) : none; };
        rec.OfflineData.DownloadedFileSize = JsonDom::Int64(in("FileSize"));
        rec.OfflineData.DownloadedFileName = JsonDom::Str(in("FileName"));
        rec.OfflineData.DownloadedDone = JsonDom::Bool(in("Done"));
        rec.OfflineData.DownloadedSub = JsonDom::Str(in("Sub"));
    }
    return true;
}

// ---------------------------------------------------------------- folders and files

QString AppPath;
QString DataPath;
QString AppImagesDir;
QString ImagesDir;
QString TempDir;
QString gSubtitleDir;
QString SubCfgFile;
QString BufferFile;
QString BufferGroupsFile;
QString OfflineBufferFile;
QString OfflineBufferGroupsFile;
QString WorkOfflineDB;
QString gWorkOfflineDataPath;

std::atomic<bool> AppClosing{false};
std::atomic<qint64> LastDidaTick{0};
std::atomic<bool> AppLocked{false};
std::atomic<bool> TestingConnection{false};
std::atomic<bool> OfflineMode{false};
std::atomic<bool> PosterLandscape{false};

// The one process-wide map; ProTypeStartup and ProTypeShutdown both empty it.
TDownloadTaskMap DownloadTasks;

namespace {

QString WithSlash(const QString& p)
{
    // Appends a slash only when it is missing: "a/b" and "a/b/" both give "a/b/".
    return p.endsWith(QLatin1Char('/')) ? p : p + QLatin1Char('/');
}

// Creates the folder with its missing parents, readable by its owner only.
bool ForceDirectories(const QString& path)
{
    QFileInfo fi(path);
    if (fi.isDir()) return true;
    // An existing entry at the path that is not a folder makes the call fail instead of creating
    // anything.
    if (fi.exists()) return false;
    // mkpath creates any missing parents, but the chmod that follows restricts only the final
    // folder, not those parents.
    if (!QDir().mkpath(path)) return false;
    ::chmod(QFile::encodeName(path).constData(), S_IRWXU);
    return QFileInfo(path).isDir();
}

QString ExecutableFolder()
{
    std::error_code ec;
    // Reads the Linux link to the running executable; the error-code overload reports failure
    // without throwing.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const QString p = QString::fromStdString(exe.string());
        const int slash = p.lastIndexOf(QLatin1Char('/'));
        // Keeps the trailing slash: "/opt/app/bin/client" gives "/opt/app/bin/", which AppPath +
        // "sub.cfg" relies on.
        if (slash >= 0) return p.left(slash + 1);
    }
    // Empty on any failure, which leaves AppPath empty.
    return QString();
}

QString DocumentsFolder()
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder's Documents when Qt reports no documents location.
    if (docs.isEmpty()) docs = QDir::homePath() + QStringLiteral("/Documents");
    while (docs.size() > 1 && docs.endsWith(QLatin1Char('/'))) docs.chop(1);
    // Trailing slashes are stripped but a lone "/" is kept; "/home/u/Documents/" becomes
    // "/home/u/Documents", so the caller can append "/" and a name.
    return docs;
}

} // namespace

void InitAppPaths()
{
    AppPath = ExecutableFolder();

    DataPath = WithSlash(DocumentsFolder() + QStringLiteral("/TarvexClient"));
    // The result is not checked here, because the writability test below catches both a failed
    // creation and a folder that cannot be written.
    ForceDirectories(DataPath);
    if (!AtomicFile::FolderWritable(DataPath)) {
        // The program still runs (the wall comes from the server); the user hears why
        // nothing of it is kept, once the window is up.
        PostLog(llWarning, QStringLiteral("The data folder %1 cannot be written to").arg(DataPath));
        // The name is cleaned and given native separators now and captured by value, because the
        // notice text is built later, when the window shows it.
        const QString folder = QDir::toNativeSeparators(QDir::cleanPath(DataPath));
        UIHooks::StartNotice([folder] { return DataFolderNotWritableText(folder); });
    }

    // This folder sits beside the executable and is not created, unlike the data-side folders
    // below.
    AppImagesDir = WithSlash(AppPath) + QStringLiteral("Images");

    ImagesDir = DataPath + QStringLiteral("Images");
    ForceDirectories(ImagesDir);

    TempDir = DataPath + QStringLiteral("Temp");
    ForceDirectories(TempDir);

    gSubtitleDir = DataPath + QStringLiteral("Subtitles");
    // Only the subtitle and offline-data folders log a failure to be created; Images and Temp do
    // not.
    if (!ForceDirectories(gSubtitleDir)) PostLog(llWarning, QStringLiteral("ForceDirectories gSubtitleDir Failure"));

    SubCfgFile = AppPath + QStringLiteral("sub.cfg");
    BufferFile = DataPath + QStringLiteral("buffer.json");
    BufferGroupsFile = DataPath + QStringLiteral("buffer_groups.json");
    OfflineBufferFile = DataPath + QStringLiteral("offline_buffer.json");
    OfflineBufferGroupsFile = DataPath + QStringLiteral("offline_buffer_groups.json");
    WorkOfflineDB = DataPath + QStringLiteral("WorkOffline.db");

    gWorkOfflineDataPath = DataPath + QStringLiteral("WorkOfflineData") + QStringLiteral("/");
    if (!ForceDirectories(gWorkOfflineDataPath))
        PostLog(llWarning, QStringLiteral("ForceDirectories gWorkOfflineDataPath Failure"));
}

QString DataFolderNotWritableText(const QString& folder)
{
    // The source sentence is translated first and the folder is inserted afterwards, so every
    // translation must keep its %1.
    return TranslateText(QStringLiteral("本机的数据文件夹 %1 无法写入：设置、离线下载记录、海报和日志都无法保存。")).arg(folder);
}

void ProTypeStartup()
{
    InitAppPaths();
    // Emptying the map at start-up also sets any cancel flags still left in it.
    DownloadTasks.Clear();
}

void ProTypeShutdown()
{
    // The map is emptied first, so workers see their cancel flags set while the path names are
    // still valid.
    DownloadTasks.Clear();
    for (QString* s : {&AppPath, &DataPath, &AppImagesDir, &ImagesDir, &TempDir, &gSubtitleDir, &SubCfgFile,
                       &BufferFile, &BufferGroupsFile, &OfflineBufferFile, &OfflineBufferGroupsFile, &WorkOfflineDB,
                       &gWorkOfflineDataPath})
        s->clear();
}

// ---------------------------------------------------------------- download-task map

void TDownloadTaskMap::TaskIDChangedLocked(const QString& key, qint32 before, qint32 after)
{
    // The caller holds the lock and calls this while the key's position is in m_index; AddOrSet
    // calls it after inserting the key, and Remove calls it before erasing it.
    if (before == after) return;
    // A removed entry leaves the look-up to the walk (another record may have that id).
    if (before > 0 && m_byTask.value(before) == key) m_byTask.remove(before);
    if (after <= 0) return;
    // The index names the first record in order with the id.
    const auto held = m_byTask.constFind(after);
    if (held != m_byTask.constEnd()) {
        const auto other = m_index.constFind(held.value());
        const auto mine = m_index.constFind(key);
        if (other != m_index.constEnd() && mine != m_index.constEnd() && other.value() < mine.value() &&
            m_items[other.value()].second.TaskID == after)
            return;
    }
    m_byTask.insert(after, key);
}

qsizetype TDownloadTaskMap::ByTaskIDLocked(qint32 TaskID) const
{
    // The index names the first record with the id; an id whose entry went with its
    // record is looked for by the walk, in order.
    if (TaskID > 0) {
        // A hit counts only if its key still has a position and that record still carries the id;
        // otherwise the entry is stale and the linear walk decides.
        const auto hit = m_byTask.constFind(TaskID);
        if (hit != m_byTask.constEnd()) {
            const auto at = m_index.constFind(hit.value());
            if (at != m_index.constEnd() && m_items[at.value()].second.TaskID == TaskID) return qsizetype(at.value());
        }
    }
    // The walk also serves ids of 0 or below, which are never indexed, and returns the first match
    // in vector order.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].second.TaskID == TaskID) return qsizetype(i);
    return -1;
}

void TDownloadTaskMap::AddOrSet(const QString& key, const TMovieRecord& rec)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    // An existing key keeps its position and cancel flag; only its record is replaced.
    auto it = m_index.find(key);
    if (it != m_index.end()) {
        TaskIDChangedLocked(key, m_items[it.value()].second.TaskID, rec.TaskID);
        m_items[it.value()].second = rec;
        return;
    }
    // The position is stored before the push, so it equals the new element's index and
    // TaskIDChangedLocked can find it.
    m_index.insert(key, m_items.size());
    m_items.emplace_back(key, rec);
    TaskIDChangedLocked(key, 0, rec.TaskID);
    // Each newly added key gets a fresh flag, so a token taken for an earlier record under this
    // key no longer matches it.
    m_tokens.insert(key, std::make_shared<std::atomic<bool>>(false));
}

void TDownloadTaskMap::CancelLocked(const QString& key)
{
    auto t = m_tokens.find(key);
    if (t == m_tokens.end()) return;
    // The flag is set before the map drops its reference, so workers still holding the token see
    // the cancellation.
    t.value()->store(true);
    m_tokens.erase(t);
}

bool TDownloadTaskMap::Remove(const QString& key)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    auto it = m_index.find(key);
    if (it == m_index.end()) return false;
    const size_t pos = it.value();
    // The id entry is handled first, while m_index still maps the key to pos.
    TaskIDChangedLocked(key, m_items[pos].second.TaskID, 0);
    m_items.erase(m_items.begin() + qsizetype(pos));
    m_index.erase(it);
    // Later positions shift down by one: with A, B and C at 0, 1 and 2, removing B gives C
    // position 1. Each removal makes one full pass over the index.
    for (auto i = m_index.begin(); i != m_index.end(); ++i)
        if (i.value() > pos) --i.value();
    CancelLocked(key);
    return true;
}

bool TDownloadTaskMap::Update(const QString& key, const TDownloadTaskChange& change, TMovieRecord* after,
                              const TDownloadTaskToken& token)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    auto it = m_index.find(key);
    if (it == m_index.end()) return false;
    // A set flag means the record was removed or the map cleared; a flag that differs from the
    // key's current one means the key was removed and added again. Either way the change is
    // refused.
    if (token && (token->load() || m_tokens.value(key) != token)) return false;
    TMovieRecord& rec = m_items[it.value()].second;
    const qint32 before = rec.TaskID;
    // With no change given, after still receives a copy of the current record.
    if (change) change(rec);
    // Any id change made by change is mirrored in m_byTask.
    TaskIDChangedLocked(key, before, rec.TaskID);
    if (after) *after = rec;
    return true;
}

bool TDownloadTaskMap::UpdateByTaskID(qint32 TaskID, const TDownloadTaskChange& change, TMovieRecord* after)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    const qsizetype at = ByTaskIDLocked(TaskID);
    if (at < 0) return false;
    auto& item = m_items[size_t(at)];
    if (change) change(item.second);
    // TaskID is the id before the change, the one ByTaskIDLocked used to find the record.
    TaskIDChangedLocked(item.first, TaskID, item.second.TaskID);
    if (after) *after = item.second;
    return true;
}

bool TDownloadTaskMap::FindByTaskID(qint32 TaskID, TMovieRecord& rec) const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    const qsizetype at = ByTaskIDLocked(TaskID);
    if (at < 0) return false;
    rec = m_items[size_t(at)].second;
    return true;
}

TDownloadTaskToken TDownloadTaskMap::Token(const QString& key) const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    // value() returns an empty pointer for a key without a record.
    return m_tokens.value(key);
}

bool TDownloadTaskMap::TryGetValue(const QString& key, TMovieRecord& rec) const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    auto it = m_index.find(key);
    if (it == m_index.end()) return false;
    rec = m_items[it.value()].second;
    return true;
}

bool TDownloadTaskMap::ContainsKey(const QString& key) const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_index.contains(key);
}

int TDownloadTaskMap::Count() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return int(m_items.size());
}

void TDownloadTaskMap::Clear()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    // Every outstanding flag is set before the hashes are dropped, so the workers of all records
    // learn they are cancelled.
    for (auto& t : m_tokens) t->store(true);
    m_tokens.clear();
    m_items.clear();
    m_index.clear();
    m_byTask.clear();
}

std::vector<std::pair<QString, TMovieRecord>> TDownloadTaskMap::Pairs() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    // Returns a copy of the whole vector, so callers can iterate without the lock.
    return m_items;
}

bool TDownloadTaskMap::FindFirst(const std::function<bool(const TMovieRecord&)>& pred, TMovieRecord& rec) const
{
    // Iterates a snapshot, so pred may call into the map without deadlock, but changes made after
    // the snapshot are not seen.
    for (const auto& p : Pairs()) {
        if (pred(p.second)) {
            rec = p.second;
            return true;
        }
    }
    return false;
}
