/*
 * Writes a file through a hidden temporary file in the target's folder and renames it over the
 * target, so a reader finds either the old content or the new. TAtomicFileWriter holds the
 * descriptor, the temporary name and the first error. Open comes first, then Write, and the cycle
 * ends with Commit or Discard; the destructor discards anything not committed. Once an error is
 * recorded, every later Write fails and Commit removes the temporary file instead of renaming it.
 * The AtomicFile helpers recognise temporary names, probe folders, wrap a whole write and rename
 * one file over another.
 */
#include "uAtomicFile.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The folder part of an encoded path ("." when there is none).
QByteArray FolderOf(const QByteArray& path)
{
    // For "/d/a" this gives "/d", for "/a" the root "/" (slash at index 0), and for "a" the
    // current folder.
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return ".";
    if (slash == 0) return "/";
    return path.left(slash);
}

void SyncFolder(const QByteArray& folder)
{
    // O_DIRECTORY makes the open fail for anything but a folder, and then nothing is synced.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd); // best effort: some file systems refuse it on folders
    ::close(fd);
}

} // namespace

TAtomicFileWriter::TAtomicFileWriter(const QString& path, bool sync) : FPath(path), FSync(sync)
{
}

TAtomicFileWriter::~TAtomicFileWriter()
{
    Discard();
}

void TAtomicFileWriter::SetError(const char* what, const QString& path, int err)
{
    // Only the first failure is kept, so errors from later cleanup steps never hide the cause.
    if (!FError.isEmpty()) return;
    FError = QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, ErrText(err));
}

void TAtomicFileWriter::Fail(const QString& reason)
{
    if (FError.isEmpty()) FError = reason.isEmpty() ? QStringLiteral("Write %1: discarded").arg(FPath) : reason;
}

bool TAtomicFileWriter::Open()
{
    // A second Open keeps the temporary file already made.
    if (FFd >= 0) return true;
    const QByteArray target = QFile::encodeName(FPath);
    // An empty path or one ending in a slash names no file, so it is refused before anything is
    // created.
    if (target.isEmpty() || target.endsWith('/')) {
        SetError("Write", FPath, EISDIR);
        return false;
    }
    // ".<name>.XXXXXX" beside the target, so the rename stays on one file system; a long
    // name is shortened to keep the temporary name within the limit of one segment.
    const QByteArray folder = FolderOf(target);
    // For example, "/d/b.txt" gives "/d/.b.txt.XXXXXX"; mkostemp replaces the X's in place, so
    // FTempName then holds the real name.
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1).left(AtomicFile::kTemporaryNameKeep);
    FTempName = (folder == "/" ? QByteArray("/") : folder + '/') + '.' + name + ".XXXXXX";
    const int fd = ::mkostemp(FTempName.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // Cleared so that CloseAndRemove never unlinks the unfilled template.
        FTempName.clear();
        SetError("Create a temporary file for", FPath, err);
        return false;
    }
    ::fchmod(fd, S_IRUSR | S_IWUSR); // mkostemp already gives 0600; the umask cannot widen it
    FFd = fd;
    FWritten = 0;
    return true;
}

bool TAtomicFileWriter::Write(const char* data, qint64 len)
{
    if (!FError.isEmpty()) return false;
    if (FFd < 0) {
        SetError("Write", FPath, EBADF);
        return false;
    }
    qint64 done = 0;
    // write() may take only part of the buffer, so this loops until all len bytes are written;
    // EINTR retries the same chunk.
    while (done < len) {
        const ssize_t n = ::write(FFd, data + done, size_t(len - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            SetError("Write", FPath, errno);
            return false;
        }
        if (n == 0) { // nothing written and no reason given: treat as a full disk
            SetError("Write", FPath, ENOSPC);
            return false;
        }
        done += n;
    }
    FWritten += done;
    return true;
}

bool TAtomicFileWriter::Commit()
{
    // A Commit without a successful Open records EBADF, so the failure path runs.
    if (FFd < 0 && FError.isEmpty()) SetError("Write", FPath, EBADF);
    if (!FError.isEmpty()) {
        CloseAndRemove();
        return false;
    }
    // The content reaches the disk before the rename, so a crash never leaves the final name
    // pointing to unflushed data.
    if (FSync && ::fsync(FFd) != 0) {
        SetError("Flush", FPath, errno);
        CloseAndRemove();
        return false;
    }
    const int fd = FFd;
    // FFd is reset before close, so a failed close is not closed a second time by CloseAndRemove.
    FFd = -1;
    if (::close(fd) != 0) {
        SetError("Close", FPath, errno);
        ::unlink(FTempName.constData());
        FTempName.clear();
        return false;
    }
    // rename() replaces the name itself: a link standing there is replaced, not followed.
    const QByteArray target = QFile::encodeName(FPath);
    if (::rename(FTempName.constData(), target.constData()) != 0) {
        SetError("Replace", FPath, errno);
        ::unlink(FTempName.constData());
        FTempName.clear();
        return false;
    }
    FTempName.clear();
    // Syncing the folder makes the rename itself durable; a failure there is ignored because the
    // new content is already in place.
    if (FSync) SyncFolder(FolderOf(target));
    return true;
}

void TAtomicFileWriter::Discard()
{
    CloseAndRemove();
}

void TAtomicFileWriter::CloseAndRemove()
{
    // Does nothing when nothing is open, so a Discard after Commit, or a repeated call, changes
    // nothing.
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTempName.isEmpty()) {
        ::unlink(FTempName.constData());
        FTempName.clear();
    }
}

namespace AtomicFile {

QByteArray TemporaryTargetName(const QByteArray& fileName)
{
    // ".", at least one byte of the name, ".", the six characters mkostemp chose.
    constexpr qsizetype kSuffix = 7;
    // Example: ".movie.ab12CD" has size 13, so kept = 5; the byte at index 6 is '.', indexes 7 to
    // 12 are checked, and "movie" is returned.
    const qsizetype kept = fileName.size() - 1 - kSuffix;
    if (!fileName.startsWith('.') || kept < 1 || kept > kTemporaryNameKeep || fileName.at(1 + kept) != '.') return {};
    for (qsizetype i = fileName.size() - kSuffix + 1; i < fileName.size(); ++i) {
        const char c = fileName.at(i);
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return {};
    }
    return fileName.mid(1, kept);
}

bool KeepsTargetName(const QByteArray& kept, const QByteArray& targetName)
{
    // An empty kept never matches, so a name that is not a temporary file matches no target.
    return !kept.isEmpty() && kept == targetName.left(kTemporaryNameKeep);
}

bool FolderWritable(const QString& folder)
{
    QByteArray probe = QFile::encodeName(folder);
    if (probe.isEmpty()) return false;
    if (!probe.endsWith('/')) probe += '/';
    probe += ".write-probe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.constData());
    return true;
}

bool WriteAll(const QString& path, const QByteArray& data, QString* error, bool sync)
{
    TAtomicFileWriter out(path, sync);
    // Commit runs only after Open and Write succeed; otherwise the destructor removes the
    // temporary file.
    const bool ok = out.Open() && out.Write(data) && out.Commit();
    if (error) *error = ok ? QString() : out.ErrorString();
    return ok;
}

bool Replace(const QString& from, const QString& to, QString* error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // EINVAL is reported when either path encodes to an empty name.
    int err = EINVAL;
    if (!source.isEmpty() && !target.isEmpty()) {
        // rename() swaps the name in one step and replaces a link without following it.
        if (::rename(source.constData(), target.constData()) == 0) {
            if (error) error->clear();
            return true;
        }
        err = errno;
    }
    if (error) *error = QStringLiteral("Replace %1 with %2: %3").arg(to, from, ErrText(err));
    return false;
}

} // namespace AtomicFile
