/*
 * Builds the detail page's texts from one list record. The file data and web data JSON are parsed,
 * the poster is resolved to an existing picture, and every shown text is bounded through
 * ShownText. The file also writes the two-call caption request and reads its reply into the custom
 * class list and the site caption.
 */
#include "uItemDetails.h"

#include "uMultiLang.h"
#include "uProLib.h"
#include "uSafePath.h"
#include "uTextCut.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QStringList>

namespace {

// Upper-cases the letters a to z only.
QString AsciiUpper(QString s)
{
    // Only ASCII letters change: c.unicode() - 32 maps 'a' (97) to 'A' (65), and other scripts are
    // left as they are.
    for (QChar& c : s)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    return s;
}

// One item of a "/"-delimited text: quoted (inner quotes doubled) when it holds the
// delimiter or a quote.
QString DelimitedItem(const QString& item)
{
    // Example: a"b becomes "a""b" with outer quotes, and a text with no slash or quote comes back
    // unchanged.
    if (!item.contains(QLatin1Char('/')) && !item.contains(QLatin1Char('"'))) return item;
    QString q = item;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

bool IsFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

QString TItemDetails::TitleOf(const QString& title, const QString& originalTitle)
{
    if (originalTitle.isEmpty()) return title;
    // Only the first comma-separated original title is used: an original title of "A, B" gives
    // title（A）, in full-width brackets.
    return title + QStringLiteral("（") + originalTitle.section(QLatin1Char(','), 0, 0) + QStringLiteral("）");
}

QString TItemDetails::InformationLine(const QJsonObject& file, const TMovieListBoxItemDataRec& rec)
{
    QStringList items;
    const QString ext = Json::Str(file, u"ext");
    if (!ext.isEmpty()) items << ext;
    const qint64 duration = Json::Int64(file, u"Duration");
    if (duration > 0) items << FormatDuration(duration);
    const qint64 size = Json::Int64(file, u"Size");
    if (size > 0) items << FormatFileSize(size);
    if (!rec.VideoFormat.isEmpty()) items << rec.VideoFormat;
    if (!rec.AudioFormat.isEmpty()) items << rec.AudioFormat;
    if (rec.Quality != qtUnknown) items << VideoQualityCaption(rec.Quality);
    for (QString& i : items) i = AsciiUpper(i);
    // The facts in capitals; the added time's caption in the user's language as it is.
    items << TranslateText(QStringLiteral("加入时间：")) + AsciiUpper(Json::Str(file, u"AddTime"));

    QStringList quoted;
    for (const QString& i : items) quoted << DelimitedItem(i);
    // The items are joined with a bare "/" and then every "/" is widened to " / ". For example,
    // MKV and 1.5 GB give "MKV / 1.5 GB".
    QString line = quoted.join(QLatin1Char('/'));
    line.replace(QLatin1String("/"), QLatin1String(" / "));
    return line;
}

QString TItemDetails::DefaultPoster()
{
    return AppImagesDir + QStringLiteral("/mi_default_logo.jpg");
}

QString TItemDetails::EntryPosterFolder(const QString& aid)
{
    return SafePath::JoinSegment(ImagesDir, aid);
}

QString TItemDetails::PosterFileOf(const TMovieListBoxItemDataRec& rec, const QJsonObject& file)
{
    // The file the wall (or the series page) already saved the poster to.
    if (IsFile(rec.PosterFileName)) return rec.PosterFileName;
    // Lookup order: the file the record already names, then the poster URL's last file name inside
    // the images folder, then the default picture. The URL name is used only when IsSafeSegment
    // accepts it as a single segment.
    const QString name = ExtractURLFileName(rec.PosterURL, QStringLiteral("/"));
    if (SafePath::IsSafeSegment(name)) {
        QString folder = ImagesDir;
        // Series entries (a non-blank GroupID whose GroupKind is gkSeries) look in a folder named
        // by their AID. All other items look in ImagesDir itself.
        if (!Json::Str(file, u"GroupID").trimmed().isEmpty() && GroupKindFromOrdinal(Json::Int(file, u"GroupKind")) == gkSeries)
            folder = EntryPosterFolder(Json::Str(file, u"AID"));
        // An empty folder gives an empty path, which IsFile rejects, so the default poster
        // follows. This happens for an AID that EntryPosterFolder refuses or for an empty
        // ImagesDir.
        const QString path = folder.isEmpty() ? QString() : SafePath::JoinSegment(folder, name);
        if (IsFile(path)) return path;
    }
    return DefaultPoster();
}

TItemDetails TItemDetails::FromRecord(const TMovieListBoxItemDataRec& rec)
{
    TItemDetails d;
    bool fileOk = false, webOk = false;
    QJsonObject file = Json::ParseObject(rec.FileJsonData, &fileOk);
    // A failed parse leaves an empty object, so the file fields below are read from nothing and
    // the information line holds only record facts and the added-time caption.
    if (!fileOk) file = QJsonObject();
    const QJsonObject web = Json::ParseObject(rec.WebJsonData, &webOk);

    d.Title = TitleOf(rec.Title, webOk ? Json::Str(web, u"original_title") : QString());
    d.SrcFileName = Json::Str(file, u"FileName");
    d.SrcStoreSite = Json::Str(file, u"StoreSite");
    d.FileName = ExtractNameFromPath(d.SrcFileName);
    d.PosterFile = PosterFileOf(rec, file);
    d.Labels = rec.Labels;
    d.StoreSite = d.SrcStoreSite;
    d.QualityCaption = VideoQualityCaption(rec.Quality);
    d.QualityColor = VideoQualityColor(rec.Quality);
    d.Information = InformationLine(file, rec);
    d.WebParsed = webOk;
    if (webOk) {
        d.Year = Json::Str(web, u"year");
        d.Directors = Json::Str(web, u"directors");
        d.Genres = Json::Str(web, u"genres");
        d.Countries = Json::Str(web, u"countries");
        d.Summary = Json::Str(web, u"summary");
        d.Casts = Json::Str(web, u"casts");
        const QString rating = Json::Str(web, u"rating_douban");
        // A missing rating shows the translated no-rating caption; for example, "7.8" becomes "7.8
        // / 10".
        d.Score = rating.isEmpty() ? TranslateText(QStringLiteral("未评分")) : rating + QStringLiteral(" / 10");
    }
    // What the server sent is shown, up to a bound: a text of megabytes would hold the
    // window for every layout of its label.
    for (QString* shown : {&d.Title, &d.FileName, &d.Labels, &d.StoreSite, &d.Information, &d.Year, &d.Directors,
                           &d.Genres, &d.Countries, &d.Summary, &d.Casts, &d.Score})
        *shown = ShownText(*shown);
    return d;
}

QString TItemDetails::CaptionRequest(const QString& pid, const QString& storeSite)
{
    // The array holds two calls in a fixed order: the PID's custom class text first, the storage
    // site's caption second. ParseCaptionReply reads the reply by those positions.
    return Json::JsonOut::Array()
        .Append(Json::JsonOut::Object().Add("Method", "GetCustomClassText").Add("PID", pid))
        .Append(Json::JsonOut::Object().Add("Method", "GetStoreSiteCustomCaption").Add("StoreSite", storeSite))
        .ToString();
}

bool TItemDetails::ParseCaptionReply(const QString& reply, QString& customClass, QString& siteCaption)
{
    bool ok = false;
    const QJsonValue v = Json::Parse(reply.toUtf8(), &ok);
    if (!ok || !v.isArray()) return false;
    const QJsonArray arr = v.toArray();
    QStringList classes;
    // An empty array still counts as a reply, and both outputs are set from empty text. With only
    // one element, the site caption is empty too.
    if (!arr.isEmpty()) {
        // The first reply's Items values are joined with commas; values A and B give "A,B".
        for (const QJsonValue& item : Json::Arr(arr.at(0).toObject(), u"Items"))
            classes << Json::Str(item.toObject(), u"Value");
    }
    customClass = ShownText(classes.join(QLatin1Char(',')));
    siteCaption = ShownText(arr.size() > 1 ? Json::Str(arr.at(1).toObject(), u"Value") : QString());
    return true;
}
