#pragma once
// What the detail page shows of one item, worked out from its record without widgets:
// the title line, the file name, the poster file, the badge, the information line, the
// metadata rows and the score; and the request and reply of the server's caption lookup
// (the item's custom classes and its storage site's caption).
#include "uProType.h"

#include <QString>

class TItemDetails {
public:
    static TItemDetails FromRecord(const TMovieListBoxItemDataRec& rec);

    QString Title;        // also the full-screen title
    QString FileName;     // last path component of the library file name
    QString SrcFileName;  // the library file name ("FileName" of the file data)
    QString SrcStoreSite; // "StoreSite" of the file data
    QString PosterFile;   // an existing picture file (the default poster when none)
    QString Labels;
    QString StoreSite;
    QString QualityCaption;
    quint32 QualityColor = 0;
    QString Information;
    // The web data parsed: the rows below are meant to be shown.
    bool WebParsed = false;
    QString Year, Directors, Genres, Countries, Summary, Casts, Score;

    // "title（first original title）", or the title alone.
    static QString TitleOf(const QString& title, const QString& originalTitle);
    // The information line of a file data object and its record.
    static QString InformationLine(const QJsonObject& file, const TMovieListBoxItemDataRec& rec);
    // Where the page finds the item's poster (see the .cpp); the default poster when none.
    static QString PosterFileOf(const TMovieListBoxItemDataRec& rec, const QJsonObject& file);
    // The folder of a series entry's own poster inside the images folder ("" when the id
    // is not one safe folder name).
    static QString EntryPosterFolder(const QString& aid);
    static QString DefaultPoster();

    // The compact request of the caption lookup.
    static QString CaptionRequest(const QString& pid, const QString& storeSite);
    // The reply: false when it is not a JSON array (nothing to apply).
    static bool ParseCaptionReply(const QString& reply, QString& customClass, QString& siteCaption);
};
