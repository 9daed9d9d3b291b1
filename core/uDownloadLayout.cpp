/*
 * Turns a movie record and the save setting into the folders and file of a download. The server's
 * PID, group id and file name are each checked before any path is built. On the first check that
 * fails, only Root and Error are set and Ok stays false.
 */
#include "uDownloadLayout.h"

#include "uMultiLang.h"
#include "uProLib.h"
#include "uSafePath.h"

namespace {

// The format is translated first and only then filled, so the server's value never passes through
// translation.
QString Refusal(const char* format, const QString& value)
{
    return TranslateText(QString::fromUtf8(format)).arg(value);
}

} // namespace

QString DownloadRootOf(const QString& savePath)
{
    QString r = savePath;
    // "/data" becomes "/data/"; an empty setting becomes "/".
    if (!r.endsWith(QLatin1Char('/'))) r += QLatin1Char('/');
    return r;
}

TDownloadPlace DownloadPlaceOf(const TMovieRecord& rec, const QString& savePath)
{
    TDownloadPlace p;
    p.Root = DownloadRootOf(savePath);
    if (!SafePath::IsSafeSegment(rec.PID)) {
        p.Error = Refusal("影片编号不能用作文件夹名称，已拒绝下载：\"%1\"", rec.PID);
        return p;
    }
    const QString group = rec.FileData.GroupID;
    // An empty group means a single movie, so only a non-empty group is checked.
    if (!group.isEmpty() && !SafePath::IsSafeSegment(group)) {
        p.Error = Refusal("影片的分组编号不能用作文件夹名称，已拒绝下载：\"%1\"", group);
        return p;
    }
    const QString name = ExtractNameFromPath(rec.FileData.FileName);
    if (!SafePath::IsSafeSegment(name)) {
        p.Error = Refusal("影片文件名不能用作本地文件名，已拒绝下载：\"%1\"", rec.FileData.FileName);
        return p;
    }
    if (group.isEmpty()) {
        p.MovieFolder = p.Root + rec.PID;
    } else {
        p.GroupFolder = p.Root + group + QLatin1Char('/');
        p.MovieFolder = p.GroupFolder + rec.PID;
    }
    p.VideoFile = p.MovieFolder + QLatin1Char('/') + name;
    p.Ok = true;
    return p;
}

QString SeriesPosterPath(const QString& posterURL, const QString& groupID)
{
    QString path = posterURL;
    const QString name = ExtractURLFileName(posterURL, QStringLiteral("/"));
    // With no file name there is nothing to replace, so the path is returned unchanged.
    if (name.isEmpty()) return path;
    const qsizetype at = path.indexOf(name, 0, Qt::CaseInsensitive);
    if (at >= 0) path.replace(at, name.size(), groupID + QStringLiteral("/poster.jpg"));
    return path;
}

QString MediaURL(const QString& base, const QString& serverPath)
{
    return JoinServerURL(base, serverPath);
}
