#pragma once
// The items of a TV series or a series as the group pages use them, without widgets: the
// entries of the group's item array (an episode's label, a series movie's record and
// year), the texts of the pages' headings and titles, and the records that a download of
// picked entries puts into the offline store.
#include "uProType.h"

#include <QJsonObject>
#include <QString>

#include <vector>

// One element of a group's item array.
struct TGroupEntry {
    int Index = 0;         // 0-based position in the list
    int Position = 0;      // 0-based position in the item array (elements that are no
                           // objects counted)
    QString ItemJson;      // the whole element, compact
    QString FileJson;      // its "FileData" object, compact
    QString AID;           // "AID" of the file data: the id the pages play, report and store
    QString FileName;      // "FileName" of the file data
    QString StoreSite;     // "StoreSite" of the file data
    QString Label;         // an episode's label: "SubCaptionByGroup", else Index + 1
    QString Caption;       // a series entry's caption: the trimmed year of its web data
                           // (both as shown: without direction controls)
    bool Clicked = false;  // "Clicked" of the file data
    TMovieListBoxItemDataRec Rec; // the entry's record (the series page shows it)
};

class TGroupItems {
public:
    // The entries of an item array text, in its order. A text that is not a JSON array
    // gives none; elements that are not objects are left out. mediaBase goes before each
    // poster path; offline, the records carry their download facts.
    static std::vector<TGroupEntry> Parse(const QString& itemsJson, const QString& mediaBase, bool offline);
    // The record of one element (the series page's play-list record). Its SourceJson is the
    // element, so a record stored from it is never a skeleton.
    static TMovieListBoxItemDataRec RecordOf(const QJsonObject& item, const QString& mediaBase, bool offline);

    // "播放列表(%d)" (TV) or "播放列表 (%d)" (series), translated and filled. The titles
    // show the captions without direction controls.
    static QString PlaylistTitle(bool tv, int count);
    // The TV page's "%s(剧集)" and "%s (剧集: %d / %d 集)".
    static QString TVTitle(const QString& groupCaption);
    static QString TVTitle(const QString& groupCaption, int position, int count);
    // The series page's "%s (系列: %s)".
    static QString SeriesTitle(const QString& groupCaption, const QString& caption);

    // The record a picked episode (row j of the picker) is stored as: the group page's
    // record with the episode's file and web data, its position j + 1 as its caption
    // within the group, the group id as its group caption and its file id as its PID.
    static TMovieRecord EpisodeRecord(const QString& groupSourceJson, const QString& elementJson, int j);
    // The record a picked movie of a series is stored as: the page's record overlaid with
    // every member of the picked element (its file and web data and its poster path among
    // them), the group id as its group caption and its file id as its PID.
    static TMovieRecord SeriesRecord(const QString& pageSourceJson, const QString& elementJson);
};
