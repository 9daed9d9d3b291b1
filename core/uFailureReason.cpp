#include "uFailureReason.h"

#include "uMultiLang.h"

#include <QRegularExpression>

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

// Two English words in a row: a description in the words of a library or the system.
bool HasEnglishWords(const QString& text)
{
    static const QRegularExpression words(QStringLiteral("[A-Za-z]{2,}[ ,:]+[A-Za-z]{2,}"));
    return words.match(text).hasMatch();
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
    const QString reason = FailureReason(FailureOfText(message));
    if (!reason.isEmpty()) return reason;
    if (!message.trimmed().isEmpty() && !HasEnglishWords(message)) return TranslateText(message);
    return Tr(u"发生了意外的错误，详情已写入日志。");
}
