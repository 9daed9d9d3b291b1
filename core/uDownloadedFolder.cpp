#include "uDownloadedFolder.h"

#include "uAtomicFile.h"
#include "uDownloadLayout.h"
#include "uMultiLang.h"
#include "uProLib.h"
#include "uProSettings.h"
#include "uQLog.h"
#include "uSafePath.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kNotOwnFolder = "“%1”不是这部影片自己的文件夹";
const char* const kOtherContent = "文件夹“%1”里还有不属于这部影片的内容：%2";
const char* const kCannotDelete = "无法删除文件夹“%1”：%2";

// Files of other names that a download puts beside its video.
const char* const kSubtitleExts[] = {"srt", "ass", "ssa", "vtt", "sub", "idx", "sup", "smi"};

QString Text(const char* key)
{
    return TranslateText(QString::fromUtf8(key));
}

QString ErrText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

TDownloadedFolderCheck Refused(const QString& reason)
{
    TDownloadedFolderCheck c;
    c.Reason = reason;
    return c;
}

// The kind of what stands at path, links not followed: 0 nothing, else the st_mode
// type bits; -errno when it cannot be looked at.
int KindAt(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) return int(st.st_mode & S_IFMT);
    return errno == ENOENT || errno == ENOTDIR ? 0 : -errno;
}

QString LastSegment(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

const char* const kGroupPoster = "poster.jpg";

// The names the download of this record puts into its folder.
struct TOwnNames {
    QStringList Names;
    QByteArray VideoStem; // the video's encoded name up to and with the dot of its extension

    bool Owns(const QString& name) const
    {
        if (Names.contains(name)) return true;
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot > 0)
            for (const char* ext : kSubtitleExts)
                if (name.mid(dot + 1).compare(QLatin1String(ext), Qt::CaseInsensitive) == 0) return true;
        return false;
    }
    // A temporary file of a file it owns, left by a write that never ended. Of a long name
    // the writer keeps only the start, which hides a subtitle's extension: such a name is
    // the start of one of its own names, or of a subtitle named after its video.
    bool OwnsTemporary(const QByteArray& entry) const
    {
        const QByteArray kept = AtomicFile::TemporaryTargetName(entry);
        if (kept.isEmpty()) return false;
        if (Owns(QFile::decodeName(kept))) return true;
        if (kept.size() < AtomicFile::kTemporaryNameKeep) return false;
        for (const QString& n : Names)
            if (AtomicFile::KeepsTargetName(kept, QFile::encodeName(n))) return true;
        return !VideoStem.isEmpty() && kept.startsWith(VideoStem);
    }
};

TOwnNames OwnNamesOf(const TMovieRecord& Rec, const QString& video, const QString& folder)
{
    TOwnNames own;
    own.Names << LastSegment(video) << QString::fromUtf8(kGroupPoster);
    const QByteArray videoName = QFile::encodeName(LastSegment(video));
    const qsizetype dot = videoName.lastIndexOf('.');
    if (dot > 0) own.VideoStem = videoName.left(dot + 1);
    const QString sub = QDir::cleanPath(Rec.DownloadedData.Sub);
    if (!Rec.DownloadedData.Sub.isEmpty() && ExtractFolderPath(sub) == folder + QLatin1Char('/'))
        own.Names << LastSegment(sub);
    const QString poster = Rec.PosterURL.trimmed();
    if (!poster.isEmpty()) own.Names << ExtractURLFileName(QUrl(poster).path(QUrl::FullyEncoded), QStringLiteral("/"));
    return own;
}

// The video file the record's folder is known by.
QString VideoPathOf(const TMovieRecord& Rec)
{
    if (!Rec.DownloadedData.FileName.trimmed().isEmpty()) return Rec.DownloadedData.FileName;
    // Never recorded: where a start in the current download folder would have put it.
    const QString root = ProSettings()->WorkOffline()->SavePath();
    if (root.trimmed().isEmpty()) return {};
    const TDownloadPlace place = DownloadPlaceOf(Rec, root);
    return place.Ok ? place.VideoFile : QString();
}

} // namespace

TDownloadedFolderCheck CheckDownloadedMovieFolder(const TMovieRecord& Rec)
{
    const QString video = VideoPathOf(Rec);
    if (video.isEmpty()) {
        TDownloadedFolderCheck nothing; // nothing of it was ever written
        nothing.Ok = true;
        return nothing;
    }
    const QString notOwn = Text(kNotOwnFolder).arg(QDir::cleanPath(ExtractFolderPath(video)));
    if (QDir::isRelativePath(video) || QDir::fromNativeSeparators(video).split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return Refused(notOwn);
    const QString folder = QDir::cleanPath(ExtractFolderPath(QDir::cleanPath(video)));
    const QString parent = folder.left(folder.lastIndexOf(QLatin1Char('/')));
    const bool named = LastSegment(folder) == Rec.PID && SafePath::IsSafeSegment(Rec.PID);
    const bool grouped = !Rec.FileData.GroupID.isEmpty();
    // The folder of the movie's group: a real folder named for the group, holding the movie's.
    const bool inGroupFolder = grouped && LastSegment(parent) == Rec.FileData.GroupID && KindAt(parent) == S_IFDIR;
    const int kind = KindAt(folder);
    if (kind < 0) return Refused(Text(kCannotDelete).arg(folder, ErrText(-kind)));
    if (kind == 0) {
        TDownloadedFolderCheck gone; // nothing of the movie on disk any more
        gone.Ok = true;
        if (named && inGroupFolder) gone.GroupFolder = parent;
        return gone;
    }
    // The movie's own folder: a real folder named for its id, in its group's folder.
    if (kind != S_IFDIR || !named || (grouped && !inGroupFolder)) return Refused(notOwn);

    // Nothing in it but what its download puts there.
    TDownloadedFolderCheck c;
    c.Own = true;
    c.Folder = folder;
    if (grouped) c.GroupFolder = parent;
    const TOwnNames own = OwnNamesOf(Rec, video, folder);
    QStringList others;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(QFile::encodeName(folder).toStdString()), ec), end; !ec && it != end;
         it.increment(ec)) {
        const QByteArray raw = QByteArray::fromStdString(it->path().filename().string());
        const QString name = QFile::decodeName(raw);
        std::error_code sec;
        const bool regular = fs::is_regular_file(it->symlink_status(sec)) && !sec;
        if (!regular || !(own.Owns(name) || own.OwnsTemporary(raw))) others << name;
    }
    if (ec) {
        c.Reason = Text(kCannotDelete).arg(folder, QString::fromStdString(ec.message()));
        return c;
    }
    if (!others.isEmpty()) {
        others.sort();
        QString list = others.mid(0, 3).join(QStringLiteral("、"));
        if (others.size() > 3) list += QStringLiteral("…");
        c.Reason = Text(kOtherContent).arg(folder, list);
        return c;
    }
    // The folder's entries and the folder itself can be removed.
    for (const QString& f : {folder, parent})
        if (::access(QFile::encodeName(f).constData(), W_OK | X_OK) != 0) {
            c.Reason = Text(kCannotDelete).arg(folder, ErrText(errno));
            return c;
        }
    c.Ok = true;
    return c;
}

namespace {

// Whether two paths name one folder (a link or another spelling of it included).
bool SameFolder(const QString& a, const QString& b)
{
    struct stat sa {}, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return QDir::cleanPath(a) == QDir::cleanPath(b);
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Removes a group's folder that no movie of the group uses any more: it holds nothing but
// the group's poster (and a temporary file of one being written). Anything else in it
// keeps it as it is, and so does the download folder itself.
void RemoveUnusedGroupFolder(const QString& group)
{
    if (KindAt(group) != S_IFDIR || SameFolder(group, ProSettings()->WorkOffline()->SavePath())) return;
    const QByteArray poster(kGroupPoster);
    std::vector<QByteArray> posters;
    namespace fs = std::filesystem;
    std::error_code ec;
    const QByteArray folder = QFile::encodeName(group);
    for (fs::directory_iterator it(fs::path(folder.toStdString()), ec), end; !ec && it != end; it.increment(ec)) {
        const QByteArray name = QByteArray::fromStdString(it->path().filename().string());
        std::error_code sec;
        const bool regular = fs::is_regular_file(it->symlink_status(sec)) && !sec;
        if (!regular || !(name == poster || AtomicFile::KeepsTargetName(AtomicFile::TemporaryTargetName(name), poster)))
            return; // a movie folder, or something that is not the group's
        posters.push_back(folder + '/' + name);
    }
    if (ec) return;
    for (const QByteArray& p : posters)
        if (::unlink(p.constData()) != 0 && errno != ENOENT) {
            PostLogFmt(llWarning, "无法删除分组文件夹里的海报：%s: %s", p.constData(), qUtf8Printable(ErrText(errno)));
            return;
        }
    // Only an empty folder goes: a movie that arrived meanwhile keeps it.
    if (::rmdir(folder.constData()) != 0 && errno != ENOENT)
        PostLogFmt(llWarning, "无法删除分组文件夹：%s: %s", folder.constData(), qUtf8Printable(ErrText(errno)));
}

} // namespace

TDownloadedFolderCheck DeleteDownloadedMovieFolder(const TMovieRecord& Rec)
{
    TDownloadedFolderCheck c = CheckDownloadedMovieFolder(Rec);
    if (!c.Ok) {
        PostLog(llWarning, QStringLiteral("Offline_DeleteDownloadFile: nothing was deleted: ") + c.Reason);
        return c;
    }
    if (!c.Folder.isEmpty()) {
        // It holds files only (the check made sure): remove_all never follows a link.
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(c.Folder).toStdString()), ec);
        if (ec) {
            c.Ok = false;
            c.Reason = Text(kCannotDelete).arg(c.Folder, QString::fromStdString(ec.message()));
            PostLog(llError, QStringLiteral("Offline_DeleteDownloadFile: ") + c.Reason);
            return c;
        }
    }
    // The group's folder goes with the last movie that used it.
    if (!c.GroupFolder.isEmpty()) RemoveUnusedGroupFolder(c.GroupFolder);
    return c;
}

void RemoveEarlierDownload(const TMovieRecord& Rec, const QString& newFolder)
{
    const QString old = Rec.DownloadedData.FileName;
    if (old.trimmed().isEmpty()) return;
    const QString oldFolder = QDir::cleanPath(ExtractFolderPath(QDir::cleanPath(old)));
    if (KindAt(oldFolder) == 0 || SameFolder(oldFolder, newFolder)) return;
    const TDownloadedFolderCheck c = DeleteDownloadedMovieFolder(Rec);
    if (c.Ok) {
        PostLogFmt(llMessage, "已删除换到新下载文件夹之前的下载文件：%s", qUtf8Printable(oldFolder));
        return;
    }
    // The movie's own folder with other things in it: only the earlier video goes.
    if (!c.Own || KindAt(old) != S_IFREG) return;
    if (::unlink(QFile::encodeName(old).constData()) != 0)
        PostLogFmt(llWarning, "无法删除换到新下载文件夹之前的下载文件：%s: %s", qUtf8Printable(old),
                   qUtf8Printable(ErrText(errno)));
    else
        PostLogFmt(llMessage, "已删除换到新下载文件夹之前的下载文件：%s", qUtf8Printable(old));
}
