/*
 * General helpers of the client: splitting and joining paths and URLs, resolving the server's name
 * to an IPv4 address, fetching files from the media server into a folder, deleting folders,
 * formatting sizes and durations, and fitting pictures to an aspect ratio. Server addresses come
 * from the HLS settings through ResolveHostToIP. A name that does not resolve becomes
 * kUnresolvedAddress, which HostUnresolved detects so that no connection is tried. DownloadURLFile
 * turns a server path into a URL with JoinServerURL, which keeps every result on the base's
 * origin. It then streams the body through an atomic file writer that is either committed or
 * discarded. DownloadSubtitles calls DownloadURLFile once per distinct subtitle file name.
 */
#include "uProLib.h"

#include "uAtomicFile.h"
#include "uHttpClient.h"
#include "uMultiLang.h"
#include "uProSettings.h"
#include "uQLog.h"
#include "uSafePath.h"
#include "uTextCut.h"
#include "uUIHooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <filesystem>
#include <limits>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>

namespace {

// Trims characters at or below the blank from both ends.
QString TrimBlank(const QString& s)
{
    // Anything at or below U+0020 counts as blank, so tab, CR, LF and NUL are trimmed as well.
    // Non-breaking and other Unicode spaces are kept.
    qsizetype a = 0, b = s.size();
    while (a < b && s.at(a).unicode() <= 0x20) ++a;
    while (b > a && s.at(b - 1).unicode() <= 0x20) --b;
    return s.mid(a, b - a);
}

// Round to the nearest integer, halves to even (independent of the FPU rounding mode).
double RoundHalfEven(double x)
{
    // Works on the floor and the fraction: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. For -2.5
    // the floor is -3, and fmod(-3, 2) is -1, which fails the == 0 test and so moves up to the
    // even -2.
    const double f = std::floor(x);
    const double d = x - f;
    if (d > 0.5) return f + 1;
    if (d < 0.5) return f;
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// Creates folder with its parents; folders made here are readable by their owner only.
bool MakeFolders(const QString& folder)
{
    // Cleaning first removes doubled and trailing slashes, so the split yields one part per
    // folder. A folder that already exists returns at once, with its permissions untouched.
    const QString clean = QDir::cleanPath(folder);
    if (QFileInfo(clean).isDir()) return true;
    const QStringList parts = clean.split(QLatin1Char('/'));
    QString path;
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) path += QLatin1Char('/');
        path += parts[i];
        // An absolute path splits into an empty first part, which is skipped; path then grows to
        // "/a", "/a/b" and so on. Existing levels are skipped, so only the levels created here get
        // owner-only permissions.
        if (path.isEmpty() || QFileInfo(path).isDir()) continue;
        // A failed mkdir still counts when the folder exists afterwards, which covers another
        // process creating it between the check and the call.
        if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) != 0 && !QFileInfo(path).isDir()) return false;
    }
    return QFileInfo(clean).isDir();
}

// The host of a URL when the server's name did not resolve.
bool HostUnresolved(const QString& url)
{
    // Compares with kUnresolvedAddress, the text that ResolveHostToIP returns for a host it could
    // not resolve. URLs built by GetServerAddress or GetHLSBaseURL can thus be refused before any
    // connection is attempted.
    return QUrl(url).host() == QLatin1String(kUnresolvedAddress);
}

void LogDownloadError(const QString& url, const QString& error)
{
    // Every download failure goes to the error log in this one format, keyed by the URL that was
    // tried.
    PostLog(llError, QStringLiteral("DownloadURLFile, URL=%1, Error=%2").arg(url, error));
}

} // namespace

// ---------------------------------------------------------------- paths and URLs

QString ExtractNameFromPath(const QString& path)
{
    // Both slash kinds count as separators, whichever comes last: "C:\a/b\c.mkv" gives "c.mkv". A
    // path with neither is returned whole.
    const qsizetype i = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return i < 0 ? path : path.mid(i + 1);
}

QString ExtractFolderPath(const QString& path)
{
    const qsizetype i = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // The folder keeps a trailing "/" even when the path used backslashes: "a\b\c" gives "a\b/". A
    // path without a separator gives an empty string.
    return i < 0 ? QString() : path.left(i) + QLatin1Char('/');
}

QString ExtractURLFileName(const QString& url, const QString& delimiters)
{
    qsizetype last = -1;
    // Takes the last position of any delimiter; with none found, last stays -1 and the whole text
    // is used. Escapes are decoded, so "x/My%20Film.srt" gives "My Film.srt".
    for (QChar d : delimiters) last = qMax(last, url.lastIndexOf(d));
    return Http::PercentDecode(url.mid(last + 1));
}

QString ExtractURLFileExt(const QString& url)
{
    const QString name = ExtractURLFileName(url, QStringLiteral("/"));
    // The extension includes its dot and starts at the last dot of the decoded name: "a/b.en.srt"
    // gives ".srt". A name with no dot gives an empty string.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

bool IsURL(const QString& text)
{
    // Trimmed first, so a leading space or line break does not hide a scheme.
    const QString t = TrimBlank(text);
    if (t.isEmpty()) return false;
    for (const char* scheme : {"http://", "https://", "ftp://", "ftps://", "file://", "//"})
        if (t.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return true;
    return false;
}

QString CombineURL(const QString& pathIn, const QString& baseIn)
{
    const QString path = TrimBlank(pathIn);
    const QString base = TrimBlank(baseIn);
    // An empty path resolves to the base itself.
    if (path.isEmpty()) return base;
    const qsizetype sep = base.indexOf(QLatin1String("://"));
    // A scheme-relative URL takes the scheme of the base.
    if (path.startsWith(QLatin1String("//")) && IsURL(base) && sep > 0) return base.left(sep + 1) + path;
    if (IsURL(path)) return path;
    // A relative path without a usable base is returned unchanged instead of being resolved
    // against nothing.
    if (base.isEmpty() || !IsURL(base)) return path;
    if (sep < 0) return path;

    const QString scheme = base.left(sep + 3);
    // The host part runs from after "://" to the first "/" and may include a port. basePath starts
    // at that "/" and also keeps any query that follows it.
    const qsizetype hostEnd = base.indexOf(QLatin1Char('/'), sep + 3);
    const QString host = hostEnd < 0 ? base.mid(sep + 3) : base.mid(sep + 3, hostEnd - sep - 3);
    const QString basePath = hostEnd < 0 ? QString() : base.mid(hostEnd);
    const QString root = scheme + host;
    // Keeps everything up to and including the last "/": "/a/b.m3u8" gives "/a/".
    auto folderOf = [](const QString& p) { return p.left(p.lastIndexOf(QLatin1Char('/')) + 1); };

    if (path.startsWith(QLatin1Char('/'))) return root + path;
    if (path.startsWith(QLatin1String("./"))) {
        const QString rest = path.mid(2);
        return basePath.isEmpty() ? root + QLatin1Char('/') + rest : root + folderOf(basePath) + rest;
    }
    if (path.startsWith(QLatin1String("../"))) {
        const QString rest = path.mid(3);
        if (basePath.isEmpty()) return root + QLatin1Char('/') + rest;
        // Only one leading "../" is consumed, and dropping the last character first makes it climb
        // a level only when the base path ends in "/": "/a/b/" gives "/a/". For "/a/b.m3u8" the
        // result is the file's own folder "/a/", the same as for "./".
        const QString trimmed = basePath.left(basePath.size() - 1);
        const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
        return root + basePath.left(slash + 1) + rest;
    }
    return basePath.isEmpty() ? root + QLatin1Char('/') + path : root + folderOf(basePath) + path;
}

namespace {

bool IsHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A path with every character that may not stand in a URL path percent-encoded (UTF-8):
// kept are letters, digits, "-._~", "!$&'()*+,;=", ":", "@", "/" and a "%" that starts a
// valid pair; "?", "#", "\", blanks, control characters and non-ASCII text are encoded.
QString EncodePath(const QString& path)
{
    // Works byte by byte on the UTF-8 form, so one non-ASCII character becomes several escapes.
    static const QByteArray kKeep = "-._~!$&'()*+,;=:@/";
    QString out;
    const QByteArray bytes = path.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum || kKeep.contains(c)) {
            out += QLatin1Char(c);
        } else if (c == '%' && i + 2 < bytes.size() && IsHex(QLatin1Char(bytes[i + 1])) &&
                   IsHex(QLatin1Char(bytes[i + 2]))) {
            // An existing escape such as "%2F" is kept as it is, so an already encoded path is not
            // encoded twice. A lone "%", or one followed by non-hex characters, becomes "%25".
            out += QLatin1Char('%');
        } else {
            // The uchar cast makes bytes above 0x7F positive before formatting, and toUpper makes
            // the hex upper case: "é" is C3 A9 in UTF-8 and becomes "%C3%A9", and a space becomes
            // "%20".
            out += QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

} // namespace

QString JoinServerURL(const QString& baseIn, const QString& serverPath)
{
    if (!ServerPathFits(serverPath)) return {};
    const QString base = TrimBlank(baseIn);
    const QString path = TrimBlank(serverPath);
    const QUrl b(base, QUrl::StrictMode);
    // The base must be an http or https URL with a host. An empty return value means the join was
    // refused.
    if (path.isEmpty() || !Http::IsHttpUrl(base) || !b.isValid() || b.host().isEmpty()) return {};

    // An absolute address is kept only when it names the base's own server.
    if (IsURL(path)) {
        // A scheme-relative path borrows the base's scheme before it is checked.
        const QString abs = path.startsWith(QLatin1String("//")) ? b.scheme() + QLatin1Char(':') + path : path;
        if (!Http::IsHttpUrl(abs)) return {};
        const QString encoded = Http::EncodeUrl(abs);
        const QUrl u(encoded, QUrl::StrictMode);
        // User info in the address is refused, and so is any scheme, host or port other than the
        // base's. The encoded form is returned.
        if (!u.isValid() || !u.userInfo().isEmpty() || !Http::SameOrigin(u, b)) return {};
        return encoded;
    }

    // A path, resolved as CombineURL does: "/x" from the root, "./x", one leading "../"
    // and anything else from the base's folder.
    const QString basePath = b.path(QUrl::FullyEncoded);
    // The base's folder, up to its last "/". For a base without a path it is empty, and "/" is
    // used in its place.
    const QString baseFolder = basePath.left(basePath.lastIndexOf(QLatin1Char('/')) + 1);
    QString full;
    if (path.startsWith(QLatin1Char('/'))) {
        full = path;
    } else if (path.startsWith(QLatin1String("./"))) {
        full = (baseFolder.isEmpty() ? QStringLiteral("/") : baseFolder) + path.mid(2);
    } else if (path.startsWith(QLatin1String("../"))) {
        if (basePath.isEmpty()) {
            full = QLatin1Char('/') + path.mid(3);
        } else {
            const QString cut = basePath.left(basePath.size() - 1);
            // As in CombineURL, one "../" climbs a level only when the base path ends in "/". A
            // result without a leading "/" gets one, so the path stays rooted.
            full = basePath.left(cut.lastIndexOf(QLatin1Char('/')) + 1) + path.mid(3);
            if (!full.startsWith(QLatin1Char('/'))) full.prepend(QLatin1Char('/'));
        }
    } else {
        full = (baseFolder.isEmpty() ? QStringLiteral("/") : baseFolder) + path;
    }
    const QString joined = b.scheme() + QStringLiteral("://") + b.authority(QUrl::FullyEncoded) + EncodePath(full);
    // The path starts with "/", so the server cannot change; checked all the same.
    const QUrl u(joined, QUrl::StrictMode);
    if (!u.isValid() || !Http::SameOrigin(u, b) || u.userInfo() != b.userInfo()) return {};
    return joined;
}

QString MediaServerURL(const QString& serverPath)
{
    // The base is rebuilt on each call, so a name lookup runs every time unless the setting is
    // already an IPv4 address.
    return JoinServerURL(GetHLSBaseURL(), serverPath);
}

// ---------------------------------------------------------------- client and server

QString GetClientVersion()
{
    return QStringLiteral("1.0");
}

TClientIDKind GetClientKind()
{
    return cidMAC;
}

QString GetServerAddress(bool NoScheme)
{
    TProSettings_HLS* hls = ProSettings()->HLS();
    const QString address = ResolveHostToIP(hls->Server()) + QLatin1Char(':') + hls->Port_API();
    return NoScheme ? address : QStringLiteral("http://") + address;
}

QString GetHLSBaseURL()
{
    TProSettings_HLS* hls = ProSettings()->HLS();
    // Same host as GetServerAddress but with the HLS port, and always with http.
    return QStringLiteral("http://") + ResolveHostToIP(hls->Server()) + QLatin1Char(':') + hls->Port_HLS();
}

bool IsIPAddress(const QString& text)
{
    static const QString octet = QStringLiteral("(?:(?:2(?:5[0-5]|[0-4][0-9]))|[0-1]?[0-9]{1,2})");
    // The anchored pattern is compiled once per thread and then reused.
    thread_local const QRegularExpression re(
        QRegularExpression::anchoredPattern(octet + QStringLiteral("\\.") + octet + QStringLiteral("\\.") + octet +
                                            QStringLiteral("\\.") + octet));
    return re.match(text).hasMatch();
}

QString ResolveHostToIP(const QString& host)
{
    // A dotted IPv4 address needs no lookup. Anything else, an IPv6 literal included, goes through
    // the IPv4-only lookup below.
    if (IsIPAddress(host)) return host;
    const QString unresolved = QString::fromLatin1(kUnresolvedAddress);
    if (host.isEmpty()) return unresolved;
    // Names under the reserved top-level "invalid" never resolve; they are not asked for.
    QString name = host.toLower();
    if (name.endsWith(QLatin1Char('.'))) name.chop(1);
    // The check uses the lower-cased name with one trailing dot removed, so "Host.INVALID." is
    // caught too.
    if (name == QLatin1String("invalid") || name.endsWith(QLatin1String(".invalid"))) return unresolved;

    // International names are converted to their ASCII form for getaddrinfo. If the conversion
    // gives nothing, the raw UTF-8 bytes are tried.
    QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty()) ace = host.toUtf8();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    // A lookup failure or an empty result both give kUnresolvedAddress, never an empty string.
    if (::getaddrinfo(ace.constData(), nullptr, &hints, &res) != 0 || !res) return unresolved;
    QString out = unresolved;
    for (addrinfo* p = res; p; p = p->ai_next) {
        if (p->ai_family != AF_INET || !p->ai_addr) continue;
        char buf[INET_ADDRSTRLEN] = {0};
        const auto* sin = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
        if (::inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) out = QString::fromLatin1(buf);
        // Only the first IPv4 entry is used, even if inet_ntop fails on it; later entries are
        // never tried.
        break;
    }
    ::freeaddrinfo(res);
    return out;
}

bool CheckURLReachable(const QString& url)
{
    // A host that did not resolve counts as unreachable without any network call.
    if (HostUnresolved(url)) return false;
    THttpRequest req;
    req.url = url;
    req.connectTimeoutMs = 2000;
    // Short limits (2000 ms to connect, 3000 ms to read) keep a check against a dead server brief.
    req.readTimeoutMs = 3000;
    req.onData = [](const char*, size_t) { return true; }; // the body is discarded
    const THttpResponse r = Http::Perform(req);
    // Only a completed transfer with status exactly 200 counts; any other status gives false.
    return r.TransportOk() && r.status == 200;
}

// ---------------------------------------------------------------- downloads

bool FindDownloadTaskByID(qint32 TaskID, TMovieRecord& rec)
{
    rec = TMovieRecord();
    if (DownloadTasks.FindByTaskID(TaskID, rec)) return true;
    // rec is reset both before and after the search, so a failed search never leaves a partly
    // filled record behind.
    rec = TMovieRecord();
    return false;
}

QString DownloadURLFile(const QString& url, const QString& folder, qint64 maxBytes,
                        const std::shared_ptr<THttpCancel>& cancel)
{
    // An absolute URL needs no media base (and no look-up of the server's name); it is
    // only brought into valid percent-encoding. A server path is joined to the media base.
    if (!ServerPathFits(url)) {
        // Only the first 200 characters of an overlong address go into the log.
        LogDownloadError(TextHead(url, 200), QStringLiteral("the address is %1 characters long (at most %2)")
                                                .arg(url.size())
                                                .arg(kMaxServerPathChars));
        return {};
    }
    const QString trimmed = TrimBlank(url);
    QString full;
    // A scheme-relative "//..." is not taken as absolute here. It goes through JoinServerURL,
    // which accepts it only on the media server's own origin.
    if (IsURL(trimmed) && !trimmed.startsWith(QLatin1String("//"))) {
        // Non-http absolute addresses are kept unchanged here, then refused by the scheme check
        // below.
        full = Http::IsHttpUrl(trimmed) ? Http::EncodeUrl(trimmed) : trimmed;
    } else {
        const QString base = GetHLSBaseURL();
        full = JoinServerURL(base, url);
        if (full.isEmpty()) {
            LogDownloadError(base + trimmed, QStringLiteral("the server path would leave the media server"));
            return {};
        }
    }
    if (!Http::IsHttpUrl(full)) {
        LogDownloadError(full, QStringLiteral("only http and https URLs are fetched"));
        return {};
    }
    if (HostUnresolved(full)) {
        LogDownloadError(full, QStringLiteral("the server address is not resolved"));
        return {};
    }
    const QString name = ExtractURLFileName(QUrl(full).path(QUrl::FullyEncoded), QStringLiteral("/"));
    // A URL with an empty path has no name to save under. SafePath::IsSafeSegment decides whether
    // the decoded name may stand as one path segment.
    if (QUrl(full).path().isEmpty() || !SafePath::IsSafeSegment(name)) {
        LogDownloadError(full, QStringLiteral("the URL does not end in a usable file name"));
        return {};
    }
    if (folder.trimmed().isEmpty()) {
        LogDownloadError(full, QStringLiteral("no target folder"));
        return {};
    }
    // A relative folder is made absolute against the current working directory before it is
    // created.
    const QString dir = QDir::cleanPath(QDir(folder).absolutePath());
    if (!MakeFolders(dir)) {
        LogDownloadError(full, QStringLiteral("cannot create the folder ") + dir);
        return {};
    }
    // An empty join result is treated as a name that would leave the folder.
    const QString target = SafePath::JoinSegment(dir, name);
    if (target.isEmpty()) {
        LogDownloadError(full, QStringLiteral("the file name leaves the folder: ") + name);
        return {};
    }

    // From here on, every failure calls Discard and success calls Commit, so the writer alone
    // decides what ends up at target.
    TAtomicFileWriter out(target);
    if (!out.Open()) {
        LogDownloadError(full, out.ErrorString());
        // Nothing can be written in the folder (a read-only data folder): the copy an
        // earlier run kept there serves, as it needs no writing.
        if (QFileInfo(target).isFile() && !AtomicFile::FolderWritable(dir)) {
            PostLog(llWarning, QStringLiteral("DownloadURLFile: %1 is used as it is").arg(target));
            return target;
        }
        return {};
    }
    // A maxBytes of zero or less means no limit, since both checks below require maxBytes > 0.
    const QString tooLarge = QStringLiteral("the file is larger than the %1 bytes allowed").arg(maxBytes);
    THttpRequest req;
    req.url = full;
    // Redirects only on the server asked (its scheme, address and port).
    req.followRedirects = true;
    req.cancel = cancel;
    // Redirects are allowed only within the origin of full.
    req.allowRedirect = Http::SameOriginOnly(full);
    req.onHeaders = [&](int status, const THttpHeaders& headers) {
        // A non-2xx status stops the transfer before any body is written, so an error page never
        // reaches the file.
        if (status < 200 || status >= 300) return false;
        for (const auto& h : headers) {
            if (h.first.compare("Content-Length", Qt::CaseInsensitive) != 0) continue;
            bool ok = false;
            const qint64 announced = h.second.trimmed().toLongLong(&ok);
            // An unparsable Content-Length is ignored here, and the running check in onData still
            // applies. Example: with maxBytes 1048576, a header of 2000000 stops the request
            // before the body arrives.
            if (ok && maxBytes > 0 && announced > maxBytes) {
                out.Fail(tooLarge);
                return false;
            }
        }
        return true;
    };
    // Checked while receiving: a body that grows past the limit stops at once. A failed
    // write stops the transfer too; the writer keeps the reason.
    req.onData = [&](const char* data, size_t len) {
        // Counts the bytes already written plus this chunk. A server that sends more than it
        // announced, or announces nothing, is cut off at the first chunk that would pass the
        // limit.
        if (maxBytes > 0 && out.Written() + qint64(len) > maxBytes) {
            out.Fail(tooLarge);
            return false;
        }
        // A false return from Write stops the transfer; the writer keeps the reason for the error
        // chain below.
        return out.Write(data, qint64(len));
    };
    const THttpResponse r = Http::Perform(req);

    QString error;
    // The checks run in order of cause. First comes an HTTP status outside 2xx, unless the client
    // ended on a refused redirect, which its own error text reports. Then the writer's failure
    // (size limit or write error), then a transport error.
    if (r.status > 0 && (r.status < 200 || r.status >= 300) && r.error != THttpError::Redirect)
        error = QStringLiteral("HTTP %1 %2").arg(r.status).arg(QString::fromLatin1(r.reason)).trimmed();
    else if (out.Failed())
        error = out.ErrorString();
    else if (!r.TransportOk())
        error = r.errorText;
    // Commit runs only when everything before it succeeded, and its own failure takes the same
    // cleanup path.
    if (error.isEmpty() && !out.Commit()) error = out.ErrorString();
    if (!error.isEmpty()) {
        // Discard runs for every error after Open, a failed Commit included.
        out.Discard();
        LogDownloadError(full, error);
        return {};
    }
    // A committed file that is missing afterwards is still reported as a failure, with an empty
    // string.
    return QFileInfo::exists(target) ? target : QString();
}

QString DownloadSubtitles(const QString& prefix, const QString& list, const QString& folder,
                          const std::shared_ptr<THttpCancel>& cancel)
{
    // An empty list downloads nothing and returns an empty path.
    if (list.isEmpty()) return {};
    QString text = list;
    // CRLF is folded first so that it does not become two line breaks; lone CRs are handled after
    // that.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Only one trailing empty line, left by a final line break, is dropped; empty lines inside the
    // list stay.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    // Each file once (a name the list repeats would only be written over again), and no
    // more files than a movie ever has: a list of thousands is the server's fault, and
    // fetching it all would keep the download (and the quit) waiting for minutes.
    QStringList wanted;
    QSet<QString> names;
    int leftOut = 0;
    for (const QString& line : lines) {
        const QString name = ExtractURLFileName(line, QStringLiteral("/"));
        // Duplicates are judged by decoded file name alone. Two lines in different folders that
        // name the same file count once, and only the first is fetched, since both would be
        // written to the same target.
        if (names.contains(name)) continue;
        names.insert(name);
        if (wanted.size() < kMaxSubtitleFiles)
            wanted << line;
        else
            ++leftOut;
    }
    // names.size() includes the names left out, so with N distinct names and a limit of L the log
    // reports N, L and N - L.
    if (leftOut > 0)
        PostLogFmt(llWarning, "字幕列表中有 %d 个文件，只下载前 %d 个，其余 %d 个不下载", int(names.size()),
                   kMaxSubtitleFiles, leftOut);
    QString first;
    for (int i = 0; i < wanted.size(); ++i) {
        // Cancellation is checked between files; a file already in progress is stopped through the
        // same cancel token inside DownloadURLFile.
        if (cancel && cancel->Cancelled()) break;
        // A line that would leave prefix's server gives an empty URL, which DownloadURLFile then
        // logs and refuses.
        const QString path = DownloadURLFile(JoinServerURL(prefix, wanted[i]), folder, kSubtitleSizeCap, cancel);
        // Only the first file's path is returned. It is empty when that file failed, even if later
        // ones succeeded; the others are written to folder but not reported.
        if (i == 0) first = path;
    }
    return first;
}

// ---------------------------------------------------------------- files

void ShellOpenFile(const QString&)
{
}

bool ForceDeleteDirectory(const QString& folder)
{
    namespace fs = std::filesystem;
    // An empty name counts as success, and so does a path that does not exist or cannot be
    // examined.
    if (folder.isEmpty()) return true;
    const fs::path p(QFile::encodeName(folder).toStdString());
    std::error_code ec;
    // symlink_status examines the link itself rather than its target.
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec || !fs::exists(st)) return true;
    if (fs::is_symlink(st)) {
        // A link to a folder: only the link goes, never what it points to.
        if (!fs::is_directory(fs::status(p, ec))) return true;
        if (fs::remove(p, ec)) return true;
    } else if (!fs::is_directory(st)) {
        // A plain file at this path is not deleted, and the call still returns true.
        return true;
    } else {
        fs::remove_all(p, ec); // removes links inside the tree without following them
        if (!ec) return true;
    }
    // The reason from the failed remove is logged with the folder's path; the caller only sees
    // false.
    PostLog(llError, QStringLiteral("ForceDeleteDirectory Error: ") + QString::fromStdString(ec.message()) +
                         QStringLiteral(" (") + folder + QLatin1Char(')'));
    return false;
}

// ---------------------------------------------------------------- formatting

QString FormatFileSize(qint64 size, QString& value, QString& unit)
{
    // Binary units, each starting at its own size: 1023 stays in bytes and 1024 becomes "1.00 KB".
    constexpr qint64 KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
    if (size >= TB) {
        // Terabytes get three decimals, and GB, MB and KB get two. Bytes are shown as a whole
        // number: 5 gives "5 Byte", 1536 gives "1.50 KB".
        value = QString::number(double(size) / double(TB), 'f', 3);
        unit = QStringLiteral("TB");
    } else if (size >= GB) {
        value = QString::number(double(size) / double(GB), 'f', 2);
        unit = QStringLiteral("GB");
    } else if (size >= MB) {
        value = QString::number(double(size) / double(MB), 'f', 2);
        unit = QStringLiteral("MB");
    } else if (size < KB) {
        value = QString::number(size);
        unit = QStringLiteral("Byte");
    } else {
        value = QString::number(double(size) / double(KB), 'f', 2);
        unit = QStringLiteral("KB");
    }
    // The locale's decimal separator, never a group separator.
    const QString point = QLocale().decimalPoint();
    // The dot from QString::number is replaced by the default locale's decimal point, so with a
    // comma locale 1536 gives "1,50 KB".
    if (point != QLatin1String(".")) value.replace(QLatin1Char('.'), point);
    return value + QLatin1Char(' ') + unit;
}

QString FormatFileSize(qint64 size)
{
    QString value, unit;
    return FormatFileSize(size, value, unit);
}

QString FormatDuration(qint64 seconds)
{
    // Negative input is shown as zero. Hours have no upper limit, so 3725 gives "01:02:05" and
    // 360000 gives "100:00:00".
    const qint64 s = qMax<qint64>(seconds, 0);
    // A precision of 2 pads an integer with zeros to two digits.
    return QString::asprintf("%.2lld:%.2lld:%.2lld", (long long)(s / 3600), (long long)((s % 3600) / 60),
                             (long long)(s % 60));
}

QString FormatDuration(double seconds)
{
    // NaN fails the > 0 test, as do zero and negative values, giving "00:00:00".
    if (!(seconds > 0)) return FormatDuration(qint64(0)); // negative or not a number
    // Halves go to the even second: 1.5 gives 2, 2.5 gives 2, and 59.5 gives 60, shown as
    // "00:01:00".
    const double r = RoundHalfEven(seconds);
    // Converting a double outside qint64's range is undefined, so anything from 9.0e18 up,
    // infinity included, is clamped to the largest qint64 first.
    if (r >= 9.0e18) return FormatDuration(std::numeric_limits<qint64>::max());
    return FormatDuration(qint64(r));
}

QString StripBidiControls(const QString& text)
{
    const auto isControl = [](QChar c) {
        const char16_t u = c.unicode();
        // The explicit embeddings and overrides U+202A to U+202E, the isolates U+2066 to U+2069,
        // the left-to-right and right-to-left marks, and the Arabic letter mark; each can reorder
        // how the text around it is displayed.
        return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F ||
               u == 0x061C;
    };
    // Text without any of these characters is returned as it came, with no new string built.
    if (std::none_of(text.begin(), text.end(), isControl)) return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!isControl(c)) out.append(c);
    return out;
}

bool MatchEpisodeTag(const QString& text, QString& tag)
{
    // Case is ignored and no word boundaries are required, so the first tag anywhere is taken as
    // written: "show.s01e02.mkv" gives "s01e02".
    thread_local const QRegularExpression re(QStringLiteral("(EP[0-9]+|S[0-9]+E[0-9]+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        // tag is cleared on failure, so the caller never keeps an earlier value.
        tag.clear();
        return false;
    }
    tag = m.captured(1);
    return true;
}

QString RandomString(int n)
{
    QString out;
    // n of zero or less gives an empty string.
    if (n <= 0) return out;
    out.reserve(n);
    // QRandomGenerator::system() draws from the operating system's source, not from a seeded
    // sequence.
    QRandomGenerator* rng = QRandomGenerator::system();
    for (int i = 0; i < n; ++i) {
        // The character class is picked first, each with chance 1/3. A given digit therefore
        // appears with chance 1/30 per position, but a given letter only 1/78.
        switch (rng->bounded(3)) {
        case 0: out += QChar(u'a' + rng->bounded(26)); break;
        case 1: out += QChar(u'A' + rng->bounded(26)); break;
        default: out += QChar(u'0' + rng->bounded(10)); break;
        }
    }
    return out;
}

// ---------------------------------------------------------------- dialog and pictures

int ConfirmDialog(const QString& message)
{
    return UIHooks::Confirm(message);
}

bool LoadBitmapFitted(QImage& bitmap, const QString& fileName, bool Crop, double Ratio)
{
    QImage loaded;
    // Loading into a local image first leaves bitmap unchanged when the file cannot be read.
    if (!loaded.load(fileName)) return false;
    bitmap = loaded;
    FitBitmapToRatio(bitmap, Crop, Ratio);
    return true;
}

void FitBitmapToRatio(QImage& bitmap, bool Crop, double Ratio)
{
    // A ratio that is not positive (NaN included) or an empty picture leaves bitmap as it is.
    if (!(Ratio > 0) || bitmap.width() == 0 || bitmap.height() == 0) return;
    const int w = bitmap.width(), h = bitmap.height();
    const double r = double(w) / double(h);
    // Cropping happens only when Crop is set and the picture is landscape exactly when the target
    // is (Ratio > 1); otherwise the picture is padded. A square picture counts as not landscape,
    // so it is cropped only when Ratio is 1 or less.
    const bool crop = Crop && ((h < w) == (Ratio > 1));
    // Converted once, so both paths draw from a premultiplied ARGB32 copy.
    const QImage old = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    if (crop) {
        // Within half a percent of the ratio, nothing is cropped.
        if (std::fabs(r - Ratio) / Ratio < 0.005) return;
        int nw = w, nh = h;
        QRectF source;
        if (Ratio > r) {
            // Example: 400x300 with Ratio 1.5 keeps the width, so nh = round(400 / 1.5) = 267. The
            // source band starts at y = (300 - 267) / 2 = 16.5, cutting equally from top and
            // bottom.
            nh = int(RoundHalfEven(w / Ratio));
            source = QRectF(0, (h - nh) / 2.0, w, nh);
        } else {
            nw = int(RoundHalfEven(Ratio * h));
            source = QRectF((w - nw) / 2.0, 0, nw, h);
        }
        // A ratio extreme enough to round a side to zero leaves the picture unchanged.
        if (nw <= 0 || nh <= 0) return;
        QImage out(nw, nh, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        // Source mode copies the pixels with their alpha instead of blending them onto the
        // transparent fill.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRectF(0, 0, nw, nh), old, source);
        p.end();
        bitmap = out;
        return;
    }

    // Padding is skipped while the shape is within 15% of the ratio.
    if (std::fabs(r - Ratio) / Ratio <= 0.15) return;
    int nw = w, nh = h;
    if (Ratio > r) nw = int(RoundHalfEven(Ratio * h));
    else nh = int(RoundHalfEven(w / Ratio));
    if (nw <= 0 || nh <= 0) return;
    QImage out(nw, nh, QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor::fromRgba(0xFF000000));
    QPainter p(&out);
    p.drawImage(QPointF((nw - w) / 2.0, (nh - h) / 2.0), old);
    p.end();
    bitmap = out;
}

quint32 GetBitmapAverageColor(const QImage& bitmap, quint8 alpha)
{
    // A null or empty picture gives 0, fully transparent black.
    if (bitmap.isNull() || bitmap.width() == 0 || bitmap.height() == 0) return 0;
    const QImage img = bitmap.format() == QImage::Format_ARGB32_Premultiplied
                           ? bitmap
                           : bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return 0;
    const int w = img.width(), h = img.height();
    // Steps chosen to sample about 32 points per row and per column. A 100x50 picture uses sx = 3
    // and sy = 1, so 34 columns times 50 rows gives 1700 pixels.
    const int sx = qMax(w / 32, 1), sy = qMax(h / 32, 1);
    quint64 sr = 0, sg = 0, sb = 0, count = 0;
    for (int y = 0; y < h; y += sy) {
        const auto* line = reinterpret_cast<const quint32*>(img.constScanLine(y));
        for (int x = 0; x < w; x += sx) {
            // Pixels are premultiplied, so a half-transparent pixel adds half its colour; the
            // pixels' own alpha is not averaged.
            const quint32 px = line[x];
            sr += (px >> 16) & 0xFF;
            sg += (px >> 8) & 0xFF;
            sb += px & 0xFF;
            ++count;
        }
    }
    if (count == 0) return 0;
    // The caller's alpha goes in the top byte, with the integer means of red, green and blue below
    // it.
    return (quint32(alpha) << 24) | (quint32(sr / count) << 16) | (quint32(sg / count) << 8) | quint32(sb / count);
}
