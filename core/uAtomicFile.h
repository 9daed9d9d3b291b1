#pragma once
// Checked, atomic replacement of a file: the one way the client writes its own files
// (settings, reply buffers, downloaded posters and subtitles, converted subtitles).
//
// The new content goes to a temporary file in the target's folder (created 0600, never
// through a link); every write, the flush to disk and the close are checked, and only
// when all of them succeeded is the temporary file renamed over the target. On any
// error the temporary file is removed and the old file stays exactly as it was: nothing
// half-written ever stands under the final name. A target that is a symbolic link is
// replaced by the new file; the link is never followed, so its target is not touched.
//
// The writer does not log: the caller logs ErrorString() with its own context.
//
// Whole content at once:
//     QString error;
//     if (!AtomicFile::WriteAll(path, data, &error)) PostLog(llError, ... + error);
// Streamed content (a download):
//     TAtomicFileWriter out(path);
//     if (!out.Open()) ...;
//     while (...) if (!out.Write(block)) break;    // each write checked
//     if (!out.Commit()) ... out.ErrorString();    // flush + close + rename checked
//     (a writer destroyed without Commit discards its temporary file)
#include <QByteArray>
#include <QString>

class TAtomicFileWriter {
public:
    // sync: flush the content to the disk before the rename (and the folder after it),
    // so that a power cut leaves the old or the new file, never an empty one. Caches
    // that can be fetched again may skip it.
    explicit TAtomicFileWriter(const QString& path, bool sync = true);
    ~TAtomicFileWriter(); // discards the temporary file unless committed
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

    // Creates the temporary file. False (with ErrorString) when it cannot be created.
    bool Open();
    // Appends data; false on the first failed write (every later call fails too).
    bool Write(const char* data, qint64 len);
    bool Write(const QByteArray& data) { return Write(data.constData(), data.size()); }
    // Flushes, closes and renames over the target. False when anything failed before or
    // now; the temporary file is then removed and the target left unchanged.
    bool Commit();
    // Drops what was written; the target stays unchanged.
    void Discard();

    bool IsOpen() const { return FFd >= 0; }
    bool Failed() const { return !FError.isEmpty(); }
    qint64 Written() const { return FWritten; }
    QString FileName() const { return FPath; }
    // The first failure: "<what> <path>: <reason>"; empty while nothing failed.
    QString ErrorString() const { return FError; }
    // Marks the content as unusable (for example a reply that grew past its limit): the
    // next Commit fails with this reason and keeps the old file.
    void Fail(const QString& reason);

private:
    void SetError(const char* what, const QString& path, int err);
    void CloseAndRemove();

    QString FPath;
    QByteArray FTempName; // encoded name of the temporary file
    int FFd = -1;
    bool FSync;
    qint64 FWritten = 0;
    QString FError;
};

namespace AtomicFile {

// The temporary file of a target lies beside it as "." + the target's file name + "." +
// six letters or digits, the name cut to its first kTemporaryNameKeep bytes when it is
// longer (a file name holds at most 255 bytes).
constexpr qsizetype kTemporaryNameKeep = 200;

// What a temporary file of that (encoded) file name keeps of its target's file name;
// empty when the name is not one of a temporary file.
QByteArray TemporaryTargetName(const QByteArray& fileName);

// Whether kept (as TemporaryTargetName gives it) is what a temporary file of a target
// named targetName (encoded) keeps of that name.
bool KeepsTargetName(const QByteArray& kept, const QByteArray& targetName);

// Whether a file can be created in the folder now: a probe file is made there and removed
// again (a read-only file system or a folder the user may not write to says no, whoever
// the user is).
bool FolderWritable(const QString& folder);

// Replaces the file at path with data through TAtomicFileWriter. False with the reason
// in *error when anything failed; the old file then stays as it was.
bool WriteAll(const QString& path, const QByteArray& data, QString* error = nullptr, bool sync = true);

// Puts the file at from in place of the one at to in one step: whoever looks at to finds
// the old file or the new one, never none, and several replacements of one target at
// once all succeed (the last one stays). Both must lie on one file system (one folder
// always does). A link at to is replaced, never followed; from and to naming the same
// file changes nothing. False with the reason in *error when it fails; from then stays.
bool Replace(const QString& from, const QString& to, QString* error = nullptr);

} // namespace AtomicFile
