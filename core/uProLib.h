#pragma once
// Helper routines shared by the screens and the core services: pictures, URLs and host
// names, files and downloads, formatting, the confirmation dialog and the lookup in the
// download-task map. None of them keeps state between calls; all may be called from any
// thread except ConfirmDialog (main thread only).
#include "uProType.h"

#include <QImage>
#include <QString>
#include <QtGlobal>

#include <memory>

class THttpCancel;

// ---------------------------------------------------------------- paths and URLs

// The part after the last "\" or "/"; the whole text when it has neither.
QString ExtractNameFromPath(const QString& path);
// Everything before the last "\" or "/", with a trailing "/"; empty without a folder part.
QString ExtractFolderPath(const QString& path);
// The part after the last of the delimiter characters, then percent-decoded ("+" stays).
QString ExtractURLFileName(const QString& url, const QString& delimiters);
// The extension (with its ".") of ExtractURLFileName(url, "/"); empty when there is none.
QString ExtractURLFileExt(const QString& url);

// True when the text, trimmed of characters at or below the blank, begins (in any letter
// case) with "http://", "https://", "ftp://", "ftps://", "file://" or "//".
bool IsURL(const QString& text);
// Resolves a server path against a base URL ("/a" from the host, "./a", one leading
// "../", anything else relative to the base's folder); an absolute URL is returned as it
// is, a "//host/..." one gets the base's scheme.
QString CombineURL(const QString& path, const QString& base);

// The one way to turn a path the server sends (a poster's "PosterURL", a subtitle line,
// a link file's or a download's "URLFileName", a playback "URLFileName") into an
// address: use it wherever such a path meets a base URL, never plain concatenation.
//
//     const QString base = GetHLSBaseURL();            // once per batch: resolves the name
//     const QString url = JoinServerURL(base, rec.PosterURL);
//     if (url.isEmpty()) ...                           // refused: skip it, log if useful
//
// The path is joined as a path: "/x" from the server's root; "x", "./x" and one leading
// "../" from the base's folder (the media base has none, so all start at the root).
// Characters that may not stand in a path are percent-encoded (blanks, "?", "#", "",
// control characters, non-ASCII text; a valid "%XX" is kept). An absolute http/https
// address is kept (encoded) only when it names the base's own scheme, host and port.
// Refused, giving "": an empty path, a path longer than kMaxServerPathChars, a base that is
// not an http/https URL, and anything that would reach another server
// ("@127.0.0.2:5281/x.png" stays a path on the base's server; "http://other/x" is refused).
QString JoinServerURL(const QString& base, const QString& serverPath);
// No path or address of a file on the server is longer: a longer one in a reply is a bad
// reply (a real path is at most a few hundred characters, an address line of a web
// server at most 8 KiB).
inline constexpr qsizetype kMaxServerPathChars = 8192;
// False for a path or address longer than kMaxServerPathChars.
inline bool ServerPathFits(const QString& path)
{
    return path.size() <= kMaxServerPathChars;
}
// JoinServerURL(GetHLSBaseURL(), serverPath) (looks the server's name up each call).
QString MediaServerURL(const QString& serverPath);

// ---------------------------------------------------------------- client and server

QString GetClientVersion();    // "1.0"
TClientIDKind GetClientKind(); // cidMAC

// "http://<server>:<API port>" (without "http://" when NoScheme), the server resolved
// through ResolveHostToIP.
QString GetServerAddress(bool NoScheme = false);
// The media base URL "http://<server>:<media port>".
QString GetHLSBaseURL();

// True when the whole text is a dotted IPv4 address (leading zeros allowed).
bool IsIPAddress(const QString& text);
// An IP address unchanged; a host name looked up for IPv4 (first address). A name that
// does not resolve gives "0.0.0.0": callers must treat that as "not resolved" and send
// nothing. Names under ".invalid" never resolve and never reach the resolver.
QString ResolveHostToIP(const QString& host);
// Text every caller compares with: the result of ResolveHostToIP for a name that did not resolve.
inline constexpr const char* kUnresolvedAddress = "0.0.0.0";

// One GET (connect time-out 2 s, read time-out 3 s); true exactly for the status 200.
bool CheckURLReachable(const QString& url);

// ---------------------------------------------------------------- downloads

// Copies the first record of DownloadTasks (in order) with this TaskID; false and an
// empty record when none has it.
bool FindDownloadTaskByID(qint32 TaskID, TMovieRecord& rec);

// Size limits of the files fetched with DownloadURLFile, checked while receiving.
inline constexpr qint64 kPosterSizeCap = 20 * 1024 * 1024;
inline constexpr qint64 kSubtitleSizeCap = 5 * 1024 * 1024;

// Fetches one file into folder, which is created when missing. A server path is joined
// to the media base with JoinServerURL (refused when it would leave the media server);
// an absolute URL is fetched as it is, brought into valid percent-encoding. Redirects are
// followed (at most 5, http/https) only to the media server's host. Only a 2xx reply is
// kept, and only when its body is at most maxBytes (0: no limit; a larger announced
// length or body stops the transfer at once); it goes through TAtomicFileWriter
// (checked writes, then renamed over a file of that name, owner only), so a failure
// leaves the old file as it was. The file name is the percent-decoded last URL segment
// and must be one safe path segment. Returns the saved path, or "" after logging the
// error; when nothing can be written in the folder (it is read-only), a file of that
// name already there is returned as it is, unfetched. A cancel token, when given, stops the transfer from another thread (nothing is
// kept).
QString DownloadURLFile(const QString& url, const QString& folder, qint64 maxBytes = kPosterSizeCap,
                        const std::shared_ptr<THttpCancel>& cancel = nullptr);
// Subtitle files fetched for one movie at most; the rest of a longer list is left out.
inline constexpr int kMaxSubtitleFiles = 64;
// Fetches JoinServerURL(prefix, line) for each line of the list into folder (at most
// kSubtitleSizeCap each); returns the path of the first one. A file name the list repeats
// is fetched once; past kMaxSubtitleFiles names the rest is left out (one log line). A
// cancel token, when given, stops the transfer in flight and fetches no further file.
QString DownloadSubtitles(const QString& prefix, const QString& list, const QString& folder,
                          const std::shared_ptr<THttpCancel>& cancel = nullptr);

// ---------------------------------------------------------------- files

// No operation on this platform.
void ShellOpenFile(const QString& fileName);
// Deletes a folder tree without following symbolic links (a link is removed, its target
// stays). A missing folder is true; an error is logged and gives false.
bool ForceDeleteDirectory(const QString& folder);

// ---------------------------------------------------------------- formatting

// 1024-based: "<n> Byte", "%.2f KB", "%.2f MB", "%.2f GB", "%.3f TB", with the decimal
// separator of the default locale. The overload also gives the value and the unit.
QString FormatFileSize(qint64 size);
QString FormatFileSize(qint64 size, QString& value, QString& unit);
// "hh:mm:ss" (at least two digits each). The Double form rounds halves to even; a
// negative time gives "00:00:00".
QString FormatDuration(double seconds);
QString FormatDuration(qint64 seconds);
inline QString FormatDuration(int seconds) { return FormatDuration(qint64(seconds)); }

// The first "EP<digits>" or "S<digits>E<digits>" in the text (any letter case, kept as
// in the text).
bool MatchEpisodeTag(const QString& text, QString& tag);

// A text from the server as it may be shown: without the characters that change the
// direction of the text after them (the embeddings and overrides U+202A-U+202E, the
// isolates U+2066-U+2069 and the marks U+200E, U+200F and U+061C), so that it reads in
// the order it was written ("\u202Eevil" shows "evil", not "live").
QString StripBidiControls(const QString& text);

// n characters: for each, a class (lower-case letter, upper-case letter, digit) is drawn
// with equal chance, then a member of the class; from the system's secure random source.
QString RandomString(int n);

// ---------------------------------------------------------------- dialog and pictures

// Yes/No/Cancel confirmation through the screens' handler: 6 Yes, 7 No, 2 Cancel.
int ConfirmDialog(const QString& message);

// Loads the picture file into bitmap, then FitBitmapToRatio. False (bitmap unchanged)
// when the file is not a readable picture.
bool LoadBitmapFitted(QImage& bitmap, const QString& fileName, bool Crop, double Ratio);
// Brings the picture to the aspect ratio width / height = Ratio, by cutting a centred
// band (Crop, same orientation, off by 0.5 % or more) or by padding with opaque black
// (off by more than 15 %).
void FitBitmapToRatio(QImage& bitmap, bool Crop, double Ratio);
// The mean colour over a grid of at most about 32 x 32 pixels, with the given alpha;
// 0 for an empty picture.
quint32 GetBitmapAverageColor(const QImage& bitmap, quint8 alpha);
