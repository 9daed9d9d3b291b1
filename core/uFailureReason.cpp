#include "uFailureReason.h"

#include "uMultiLang.h"
#include "uQLog.h"
#include "uProType.h"

#include <QHash>
#include <QRegularExpression>

#include <vector>

namespace {

QString Tr(const char16_t* text)
{
    return TranslateText(QString::fromUtf16(text));
}

// Words of the technical descriptions, by the kind they tell; the first that occurs (in
// any letter case) wins.
struct TWords {
    TFailureKind kind;
    const char* words;
};
const TWords kWords[] = {
    {TFailureKind::DiskFull, "No space left on device"},
    {TFailureKind::DiskFull, "Disk quota exceeded"},
    {TFailureKind::DiskFull, "File too large"},
    {TFailureKind::DiskFull, "database or disk is full"},
    {TFailureKind::Timeout, "timed out"},
    {TFailureKind::Timeout, "Timeout was reached"},
    {TFailureKind::Timeout, "Read timeout"},
    {TFailureKind::Unreachable, "Connection refused"},
    {TFailureKind::Unreachable, "Could not resolve"},
    {TFailureKind::Unreachable, "Couldn't resolve"},
    {TFailureKind::Unreachable, "Failed to connect"},
    {TFailureKind::Unreachable, "Couldn't connect"},
    {TFailureKind::Unreachable, "No route to host"},
    {TFailureKind::Unreachable, "Network is unreachable"},
    {TFailureKind::Unreachable, "Host is unreachable"},
    {TFailureKind::Unreachable, "address is not resolved"},
    {TFailureKind::Network, "Connection reset"},
    {TFailureKind::Network, "Recv failure"},
    {TFailureKind::Network, "Send failure"},
    {TFailureKind::Network, "transfer closed"},
    {TFailureKind::Network, "Empty reply from server"},
    {TFailureKind::Network, "Failure when receiving data"},
    {TFailureKind::Network, "Broken pipe"},
    {TFailureKind::Network, "Input/output error"},
    {TFailureKind::FileMissing, "No such file or directory"},
    {TFailureKind::BadMedia, "Invalid data found when processing input"},
};

// An HTTP status named in a description: the client's "HTTP 404 Not Found" and "404 Not
// Found", libcurl's "returned error: 404", FFmpeg's "Server returned 404 Not Found" and
// "HTTP error 404 ...", and FFmpeg's classes "Server returned 4XX Client Error" and "5XX
// Server Error".
int StatusIn(const QString& text)
{
    static const QRegularExpression status(
        QStringLiteral("(?:(?:\\bHTTP(?: error)?|Server returned|returned error:) ([1-5])(\\d\\d|XX)\\b|^\\s*([1-5])(\\d\\d) [A-Za-z])"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = status.match(text);
    if (!m.hasMatch()) return 0;
    // The words before the status, or a description that starts with it ("401 Unauthorized").
    const int first = m.captured(1).isEmpty() ? 3 : 1;
    const int hundreds = m.captured(first).toInt() * 100;
    const QString rest = m.captured(first + 1);
    return rest.compare(QLatin1String("XX"), Qt::CaseInsensitive) == 0 ? hundreds : hundreds + rest.toInt();
}

// Two English words or more: a description in the words of a library or the system
// ("disk I/O error", "UpdateMovieRecord_Downloaded: ..."). The client's own messages,
// which may name a URL or a Range, are the texts of the tables and are read before this.
bool HasEnglishWords(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("(?<![A-Za-z])[A-Za-z]{2,}(?![A-Za-z])"));
    auto it = word.globalMatch(text);
    int n = 0;
    while (it.hasNext() && n < 2) {
        it.next();
        ++n;
    }
    return n >= 2;
}

// A format text of the tables ("下载的文件不完整：收到 %1 字节，应为 %2 字节") as a pattern
// that matches the texts it gives once filled; its placeholders in their order.
struct TFormatKey {
    QString Key;
    QRegularExpression Pattern;
    QStringList Placeholders; // "%1", "%s" ...
    int Literal = 0;          // characters outside the placeholders: the longer, the more telling
};

const QRegularExpression& PlaceholderPattern()
{
    static const QRegularExpression p(QStringLiteral("%(?:[1-9]|s|d)"));
    return p;
}

const std::vector<TFormatKey>& FormatKeys()
{
    static const std::vector<TFormatKey> keys = [] {
        std::vector<TFormatKey> out;
        for (auto it = EnDict().cbegin(); it != EnDict().cend(); ++it) {
            const QString& key = it.key();
            TFormatKey k;
            QString pattern = QStringLiteral("^");
            qsizetype at = 0;
            for (auto m = PlaceholderPattern().globalMatch(key); m.hasNext();) {
                const QRegularExpressionMatch p = m.next();
                pattern += QRegularExpression::escape(key.mid(at, p.capturedStart() - at)) + QStringLiteral("(.+?)");
                k.Placeholders << p.captured();
                at = p.capturedEnd();
            }
            if (k.Placeholders.isEmpty()) continue;
            pattern += QRegularExpression::escape(key.mid(at)) + QLatin1Char('$');
            k.Key = key;
            k.Pattern = QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
            k.Literal = int(key.size() - k.Placeholders.join(QString()).size());
            out.push_back(std::move(k));
        }
        return out;
    }();
    return keys;
}

// A message that is a format text of the tables filled with values, in the user's
// language with the same values; empty when it is none.
QString TranslateFilledText(const QString& message)
{
    const TFormatKey* best = nullptr;
    QRegularExpressionMatch bestMatch;
    for (const TFormatKey& k : FormatKeys()) {
        if (best && k.Literal <= best->Literal) continue;
        QRegularExpressionMatch m = k.Pattern.match(message);
        if (!m.hasMatch()) continue;
        best = &k;
        bestMatch = m;
    }
    if (!best) return {};
    // The values by placeholder: "%1" ... by number, "%s" and "%d" in turn.
    QHash<QString, QString> numbered;
    QStringList inTurn;
    for (int i = 0; i < best->Placeholders.size(); ++i) {
        const QString& p = best->Placeholders[i];
        if (p[1].isDigit())
            numbered.insert(p, bestMatch.captured(i + 1));
        else
            inTurn << bestMatch.captured(i + 1);
    }
    const QString format = TranslateText(best->Key);
    QString out;
    qsizetype at = 0;
    int next = 0;
    for (auto m = PlaceholderPattern().globalMatch(format); m.hasNext();) {
        const QRegularExpressionMatch p = m.next();
        out += format.mid(at, p.capturedStart() - at);
        const QString ph = p.captured();
        if (ph[1].isDigit())
            out += numbered.value(ph, ph);
        else
            out += next < inTurn.size() ? inTurn[next++] : ph;
        at = p.capturedEnd();
    }
    return out + format.mid(at);
}

// A full disk under the file a failure names: the store and every file of the client's
// own lie in the data folder; the videos, and every other file the client writes, in the
// download folder (by default a folder inside the data folder). Unknown without a path.
enum class TFullDisk { Unknown, DataFolder, DownloadFolder };

bool Inside(const QString& path, const QString& folder)
{
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/'))) f.chop(1);
    return !f.isEmpty() && (path == f || path.startsWith(f + QLatin1Char('/')));
}

TFullDisk FullDiskOf(const QString& message)
{
    if (message.contains(QLatin1String("database or disk is full"), Qt::CaseInsensitive)) return TFullDisk::DataFolder;
    static const QRegularExpression absolute(QStringLiteral("(?:^|[^\\w/.~-])(/[^\\s:\"']+)"));
    const QRegularExpressionMatch m = absolute.match(message);
    if (!m.hasMatch()) return TFullDisk::Unknown;
    const QString path = m.captured(1);
    if (Inside(path, gWorkOfflineDataPath)) return TFullDisk::DownloadFolder;
    if (Inside(path, DataPath)) return TFullDisk::DataFolder;
    return TFullDisk::DownloadFolder;
}

} // namespace

TFailure FailureOfText(const QString& technical)
{
    for (const TWords& w : kWords)
        if (technical.contains(QLatin1String(w.words), Qt::CaseInsensitive)) return {w.kind, 0};
    if (const int status = StatusIn(technical)) return {TFailureKind::HttpStatus, status};
    return {};
}

QString FailureReason(const TFailure& f)
{
    switch (f.Kind) {
    case TFailureKind::Timeout: return Tr(u"连接超时,请检查网络或服务器是否运行。");
    case TFailureKind::Unreachable: return Tr(u"无法连接到指定的点播服务器,请检查IP和端口设置是否正确。");
    case TFailureKind::Network: return Tr(u"服务器连接失败,请检查网络或服务器状态。");
    case TFailureKind::NoAddress: return Tr(u"连接失败,请检查配置。");
    case TFailureKind::HttpStatus: return Tr(u"HTTP错误:") + QLatin1Char(' ') + QString::number(f.Code);
    case TFailureKind::BadReply: return Tr(u"服务器返回格式错误");
    case TFailureKind::ServerCode: return Tr(u"API请求失败,错误代码:") + QLatin1Char(' ') + QString::number(f.Code);
    case TFailureKind::DiskFull: return Tr(u"磁盘空间已满，请清理磁盘空间后重试。");
    case TFailureKind::DataFolderFull: return Tr(u"本机的数据文件夹已满，请清理磁盘空间后重试。");
    case TFailureKind::FileMissing: return Tr(u"文件不存在，无法打开！");
    case TFailureKind::BadMedia: return Tr(u"视频文件损坏或格式不支持，无法播放。");
    case TFailureKind::Cancelled:
    case TFailureKind::Other: break;
    }
    return {};
}

QString UserReason(const QString& message)
{
    const TFailure failure = FailureOfText(message);
    if (failure.Kind == TFailureKind::DiskFull) {
        // Which folder's disk: the data folder may be full while the download folder has
        // room, or the other way round.
        switch (FullDiskOf(message)) {
        case TFullDisk::DataFolder: return FailureReason({TFailureKind::DataFolderFull, 0});
        case TFullDisk::DownloadFolder: return Tr(u"下载文件夹所在的磁盘已满，请清理磁盘空间后重试。");
        case TFullDisk::Unknown: break;
        }
    }
    const QString reason = FailureReason(failure);
    if (!reason.isEmpty()) return reason;
    if (!message.trimmed().isEmpty()) {
        if (EnDict().contains(message)) return TranslateText(message);
        const QString filled = TranslateFilledText(message);
        if (!filled.isEmpty()) return filled;
        if (!HasEnglishWords(message)) return TranslateText(message);
    }
    // The details are in the log, unless it cannot be written.
    return QLog::Writable() ? Tr(u"发生了意外的错误，详情已写入日志。") : Tr(u"发生了意外的错误。");
}
