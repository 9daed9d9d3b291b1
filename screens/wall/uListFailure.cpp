#include "uListFailure.h"

#include "dbRESTAPI.h"
#include "uMultiLang.h"

namespace {

const char16_t* const kPrefix = u"获取影片列表信息出错: ";

// The reason in the user's language; empty when none fits (the message stands then).
QString Reason(const ERESTError& e)
{
    const auto t = [](const char16_t* text) { return TranslateText(QString::fromUtf16(text)); };
    switch (e.Kind()) {
    case TRESTFailure::Timeout: return t(u"连接超时,请检查网络或服务器是否运行。");
    case TRESTFailure::Unreachable: return t(u"无法连接到指定的点播服务器,请检查IP和端口设置是否正确。");
    case TRESTFailure::Cancelled:
    case TRESTFailure::Network: return t(u"服务器连接失败,请检查网络或服务器状态。");
    case TRESTFailure::NoAddress: return t(u"连接失败,请检查配置。");
    case TRESTFailure::HttpStatus: return t(u"HTTP错误:") + QLatin1Char(' ') + QString::number(e.Code());
    case TRESTFailure::BadReply: return t(u"服务器返回格式错误");
    case TRESTFailure::ServerCode: return t(u"API请求失败,错误代码:") + QLatin1Char(' ') + QString::number(e.Code());
    case TRESTFailure::Other: break;
    }
    return {};
}

} // namespace

QString ListFailureText(const std::exception& e, bool offline)
{
    QString reason;
    if (auto* r = dynamic_cast<const ERESTError*>(&e)) reason = Reason(*r);
    if (reason.isEmpty())
        reason = TranslateText(offline ? QStringLiteral("无法读取本机的离线影片数据，详情已写入日志。")
                                       : QStringLiteral("发生了意外的错误，详情已写入日志。"));
    return TranslateText(QString::fromUtf16(kPrefix)) + reason;
}

QString ListFailureLogText(const std::exception& e)
{
    return QString::fromUtf16(kPrefix) + QString::fromUtf8(e.what());
}
