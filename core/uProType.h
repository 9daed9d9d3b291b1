#pragma once
// Shared records, enumerations and events of the client, its folders and file names,
// the process-wide flags and the map of download records.
#include "uJsonHelper.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <QHash>
#include <utility>
#include <vector>

// ---------------------------------------------------------------- enumerations

enum TGroupKind { gkTV, gkSeries };
enum TVideoQualityType { qtLow, qt480, qt720, qt1080, qtHigh, qtError, qtUnknown };
enum TSubtitleType { stExternal, stBuildIn };
enum TPEActionKind { peakClose, peakClear, peakDone, peakSettings, peakWorkOffine, peakDownloadTasks };
enum TLastKeyDownKind { lkdkNormal, lkdkVolume, lkdkProgress };
enum TClientIDKind { cidPC, cidMAC, cidIOS, cidAndroid, cidAndroidTV };

// ---------------------------------------------------------------- events

using TPEActionEvent = std::function<void(QObject* Sender, TPEActionKind Action)>;
using TOnConnectServerEvent = std::function<void(QObject* Sender, bool Connected)>;

// ---------------------------------------------------------------- ordinals from outside

// The enumerations travel as ordinals (server replies, the store, the reply buffers), and
// an ordinal from there may be anything. Every one becomes an enumeration value through
// these, never by a cast: a value out of range maps to a sound one.
// The group kind: 1 a series of movies, anything else a TV series.
TGroupKind GroupKindFromOrdinal(qint64 ordinal);
// The quality: anything out of range is qtUnknown.
TVideoQualityType QualityFromOrdinal(qint64 ordinal);

// ---------------------------------------------------------------- quality tables

extern const char* const VideoQualityCaptions[7];
extern const quint32 VideoQualityColors[7];
QString VideoQualityCaption(qint64 ordinal);
quint32 VideoQualityColor(qint64 ordinal);

// ---------------------------------------------------------------- records

struct TWebData {
    QString genres;
    QString alt;
    QString images_medium;
    QString directors;
    QString images_large;
    QString original_title;
    QString ID;
    QString summary;
    QString title;
    QString countries;
    QString year;
    QString casts;
    QString rating_douban;

    Json::JsonOut ToJsonOut() const;
    static TWebData FromJsonObject(const QJsonObject& o);
    bool operator==(const TWebData&) const = default;
};

struct TFileData {
    QString AddTime;
    QString ext;
    QString AID;
    QString FileModifyTime;
    QString GroupID;
    qint32 GroupKind = 0;
    qint32 OrderIndexByGroup = 0;
    qint32 Duration = 0;
    bool Clicked = false;
    bool FileExists = false;
    QString Caption;
    QString PrivatePwd;
    QString StoreSite;
    QString SubCaptionByGroup;
    bool Skip = false;
    qint64 Size = 0;
    bool Love = false;
    QString FileName;

    Json::JsonOut ToJsonOut() const;
    static TFileData FromJsonObject(const QJsonObject& o);
    bool operator==(const TFileData&) const = default;
};

struct TDownloadedDataRec {
    qint64 FileSize = 0;
    QString FileName;
    bool Done = false;
    QString Sub;

    Json::JsonOut ToJsonOut() const;
    static TDownloadedDataRec FromJsonObject(const QJsonObject& o);
    bool operator==(const TDownloadedDataRec&) const = default;
};

struct TMovieRecord {
    // Serialised part.
    QString VideoFormat;
    TWebData WebData;
    QString AudioFormat;
    QString PID;
    QString AID;
    QString MemoText;
    qint32 PosterKind = 0;
    QString PosterURL;
    QString GroupCaption;
    qint32 Quality = 0;
    QString SHA1;
    QString Labels;
    TFileData FileData;
    TDownloadedDataRec DownloadedData;
    // Download service and download page only; never serialised.
    QString SpeedText;
    QString TimeRemainingText;
    double ProgressValue = 0;
    qint64 TotalSize = 0;
    qint64 DownloadedSize = 0;
    QPointer<QObject> UIObj; // the list item showing this record; not owned
    qint32 TaskID = 0;
    qint32 Status = 0;
    QString ErrorMsg;

    // The record's JSON form, pretty-printed (two spaces per level, line feeds).
    QString ToJSON() const;
    Json::JsonOut ToJsonOut() const;
    // "" reads as "{}"; a text that is not a JSON object gives an empty record.
    static TMovieRecord FromJSON(const QString& text);
    // As FromJSON, but false for a text that is not a JSON object.
    static bool TryFromJSON(const QString& text, TMovieRecord& out);
    static TMovieRecord FromJsonObject(const QJsonObject& o);
    // True when the serialised fields of both records are equal.
    bool SameData(const TMovieRecord& other) const;
};

struct TOfflineDataRec {
    qint64 DownloadedFileSize = 0;
    QString DownloadedFileName;
    bool DownloadedDone = false;
    QString DownloadedSub;
};

struct TMovieListBoxItemDataRec {
    QString PID;
    QString AID;
    QString PosterURL;
    QString Title;
    // The item's JSON texts: parts of the one shared text of the item (SourceJson), which
    // is itself a part of the list reply it came in; never copied per field.
    Json::Text WebJsonData;
    Json::Text FileJsonData;
    QString CustomClassText;
    QString Labels;
    QString VideoFormat;
    QString AudioFormat;
    TVideoQualityType Quality = qtUnknown;
    bool Love = false;
    QString Year;
    bool Clicked = false;
    TGroupKind GroupKind = gkTV;
    QString GroupCaption;
    QPointer<QObject> UIObj; // the list item showing the poster; not owned
    qint32 Tag = 0;
    QString PosterFileName;
    Json::Text SourceJson;
    qint32 Count = 0;
    TOfflineDataRec OfflineData;

    // Reads one item of a list buffer (TRESTAPIDataModule::GetMovieListItemTexts) into
    // the data of its poster: every field but Tag, Count and the on-screen item;
    // OfflineData only when withOfflineData. The item's JSON texts share the item's text.
    // False when the item is no JSON object or has no "WebData" or "FileData" object.
    static bool FromListItem(const Json::Text& item, const QString& baseURL, bool withOfflineData,
                             TMovieListBoxItemDataRec& rec);
};

using TArrMovieListBoxItemData = std::vector<TMovieListBoxItemDataRec>;

// ---------------------------------------------------------------- folders and files

extern QString AppPath;              // executable folder, ending in "/"
extern QString DataPath;             // Documents/TarvexClient/, ending in "/"
extern QString AppImagesDir;         // AppPath + "Images"
extern QString ImagesDir;            // DataPath + "Images"
extern QString TempDir;              // DataPath + "Temp"
extern QString gSubtitleDir;         // DataPath + "Subtitles"
extern QString SubCfgFile;           // AppPath + "sub.cfg"
extern QString BufferFile;           // DataPath + "buffer.json"
extern QString BufferGroupsFile;     // DataPath + "buffer_groups.json"
extern QString OfflineBufferFile;    // DataPath + "offline_buffer.json"
extern QString OfflineBufferGroupsFile; // DataPath + "offline_buffer_groups.json"
extern QString WorkOfflineDB;        // DataPath + "WorkOffline.db"
extern QString gWorkOfflineDataPath; // DataPath + "WorkOfflineData/"

// Computes every folder and file name above and creates the folders (readable by their
// owner only). Called once at start-up, before any window or worker thread exists. A
// data folder that cannot be written to is logged, and the user told once the window is
// up (UIHooks::StartNotice).
void InitAppPaths();
// "本机的数据文件夹 %1 无法写入：…", translated, with the folder's name.
QString DataFolderNotWritableText(const QString& folder);
// The module's start-up: InitAppPaths, then an empty download-task map.
void ProTypeStartup();
// The module's shut-down: the map is emptied, then the names are cleared.
void ProTypeShutdown();

// ---------------------------------------------------------------- process-wide state

extern std::atomic<bool> AppClosing;
extern std::atomic<qint64> LastDidaTick;
extern std::atomic<bool> AppLocked;
extern std::atomic<bool> TestingConnection;
extern std::atomic<bool> OfflineMode;
extern std::atomic<bool> PosterLandscape;

// The cancel flag of one record of the map: it is set when that record is removed (or the
// map cleared), so a worker that began with the record learns that its work is no longer
// wanted. A record added again under the same key gets a new flag.
using TDownloadTaskToken = std::shared_ptr<const std::atomic<bool>>;
// A change of some fields of a record, made under the map's lock: it assigns fields and
// calls nothing else (no other map operation, no event, no wait).
using TDownloadTaskChange = std::function<void(TMovieRecord&)>;

// Download records by PID, in the order their keys were first added. Every operation
// holds the map's own lock for that one operation; walks work on a copy, so no lock is
// held across a call out of the map. Records handed out are copies; Update changes the
// stored record itself, field by field, so writers of different fields never undo each
// other's changes.
class TDownloadTaskMap {
public:
    void AddOrSet(const QString& key, const TMovieRecord& rec);
    // Removes the record and sets its cancel flag.
    bool Remove(const QString& key);
    // Applies change to the stored record under the lock. Nothing happens (false) when the
    // key has no record, or when token is given and the record is no longer the one the
    // token was taken from (it was removed, perhaps added again since). after, when given,
    // gets a copy of the changed record.
    bool Update(const QString& key, const TDownloadTaskChange& change, TMovieRecord* after = nullptr,
                const TDownloadTaskToken& token = {});
    // The same for the first record (in order) with that task id.
    bool UpdateByTaskID(qint32 TaskID, const TDownloadTaskChange& change, TMovieRecord* after = nullptr);
    // A copy of the first record (in order) with that task id.
    bool FindByTaskID(qint32 TaskID, TMovieRecord& rec) const;
    // The cancel flag of the key's record; empty when there is none.
    TDownloadTaskToken Token(const QString& key) const;
    bool TryGetValue(const QString& key, TMovieRecord& rec) const;
    bool ContainsKey(const QString& key) const;
    int Count() const;
    void Clear();
    // A copy of every pair, in order.
    std::vector<std::pair<QString, TMovieRecord>> Pairs() const;
    // Copies the first record (in order) for which pred is true; pred runs without the lock.
    bool FindFirst(const std::function<bool(const TMovieRecord&)>& pred, TMovieRecord& rec) const;

private:
    void CancelLocked(const QString& key);
    // Keeps the index of task ids when a record's id changes.
    void TaskIDChangedLocked(const QString& key, qint32 before, qint32 after);
    // The first record (in order) with that task id: found through the index, so the
    // bridge's events of thousands of downloads do not walk the map each.
    // Its position, -1 when none has it.
    qsizetype ByTaskIDLocked(qint32 TaskID) const;

    mutable std::mutex m_mutex;
    std::vector<std::pair<QString, TMovieRecord>> m_items;
    QHash<QString, size_t> m_index;
    QHash<qint32, QString> m_byTask; // task id (above 0) -> key of the record with it
    QHash<QString, std::shared_ptr<std::atomic<bool>>> m_tokens;
};

extern TDownloadTaskMap DownloadTasks;
