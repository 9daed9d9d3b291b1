#include "uPlayerFault.h"

#include "uFailureReason.h"
#include "uFormatText.h"
#include "uMultiLang.h"

QString InputFaultText(TAVInputFault fault, int timeoutSeconds)
{
    switch (fault) {
    case TAVInputFault::Stalled:
        return FormatText::Tr(QStringLiteral("服务器停止发送影片数据，已有 %d 秒没有收到数据"),
                              {QString::number(timeoutSeconds)});
    case TAVInputFault::ConnectionLost:
        return TranslateText(QStringLiteral("与媒体服务器的连接中断，影片未能播放完"));
    case TAVInputFault::ReadFailed:
        return TranslateText(QStringLiteral("读取影片文件时出错，影片未能播放完"));
    case TAVInputFault::NeedsRanges:
        return TranslateText(QStringLiteral("媒体服务器不支持按范围读取（Range），无法播放此影片文件"));
    case TAVInputFault::None: break;
    }
    return QString();
}

QString PlayerFailureReason(const TAVPlayer& player, const QString& error)
{
    const QString reason = InputFaultText(player.InputFault(), player.Timeout());
    return reason.isEmpty() ? UserReason(error) : reason;
}

QString SeekRefusedText()
{
    return TranslateText(QStringLiteral("媒体服务器不支持按范围读取（Range），此影片无法跳转"));
}
