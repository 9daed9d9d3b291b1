#include "uListFailure.h"

#include "dbRESTAPI.h"
#include "uMultiLang.h"
#include "uQLog.h"

namespace {

const char16_t* const kPrefix = u"获取影片列表信息出错: ";

} // namespace

QString ListFailureText(const std::exception& e, bool offline)
{
    QString reason;
    // A cancelled request is told as the connection failing (what the user sees of it).
    if (auto* r = dynamic_cast<const ERESTError*>(&e))
        reason = FailureReason({r->Kind() == TRESTFailure::Cancelled ? TRESTFailure::Network : r->Kind(), r->Code()});
    if (reason.isEmpty()) reason = FailureReason(FailureOfText(QString::fromUtf8(e.what())));
    // The details are in the log, unless it cannot be written.
    if (reason.isEmpty() && QLog::Writable())
        reason = TranslateText(offline ? QStringLiteral("无法读取本机的离线影片数据，详情已写入日志。")
                                       : QStringLiteral("发生了意外的错误，详情已写入日志。"));
    if (reason.isEmpty())
        reason = TranslateText(offline ? QStringLiteral("无法读取本机的离线影片数据。") : QStringLiteral("发生了意外的错误。"));
    return TranslateText(QString::fromUtf16(kPrefix)) + reason;
}

QString ListFailureLogText(const std::exception& e)
{
    return QString::fromUtf16(kPrefix) + QString::fromUtf8(e.what());
}
