/*
 * Turns the player's input fault into a message in the user's language; when the input has no
 * fault, the reason comes from the error's words instead.
 */
#include "uPlayerFault.h"

#include "uFailureReason.h"
#include "uFormatText.h"
#include "uMultiLang.h"

QString InputFaultText(TAVInputFault fault, int timeoutSeconds, int refusedStatus)
{
    switch (fault) {
    case TAVInputFault::Stalled:
        // The player's timeout, in seconds, fills the placeholder; the text reports the gap in
        // data, not elapsed play time.
        return FormatText::Tr(QStringLiteral("服务器停止发送影片数据，已有 %d 秒没有收到数据"),
                              {QString::number(timeoutSeconds)});
    case TAVInputFault::ConnectionLost:
        return TranslateText(QStringLiteral("与媒体服务器的连接中断，影片未能播放完"));
    case TAVInputFault::ReadFailed:
        return TranslateText(QStringLiteral("读取影片文件时出错，影片未能播放完"));
    case TAVInputFault::Refused:
        // The server was there and answered: it said no.
        if (refusedStatus > 0)
            return FormatText::Tr(QStringLiteral("媒体服务器拒绝了影片的请求（HTTP %s），影片未能播放完"),
                                  {QString::number(refusedStatus)});
        return TranslateText(QStringLiteral("媒体服务器拒绝了影片的请求，影片未能播放完"));
    case TAVInputFault::Misplaced:
        return TranslateText(QStringLiteral("媒体服务器发来的不是所请求位置的影片数据，影片未能播放完"));
    case TAVInputFault::Redirected:
        return TranslateText(QStringLiteral("媒体服务器把影片的请求转到了另一台服务器，为安全起见没有跟随"));
    case TAVInputFault::NeedsRanges:
        return TranslateText(QStringLiteral("媒体服务器不支持按范围读取（Range），无法播放此影片文件"));
    case TAVInputFault::None: break;
    }
    // Reached for None: the empty text tells PlayerFailureReason that the input has no fault.
    return QString();
}

QString PlayerFailureReason(const TAVPlayer& player, const QString& error)
{
    const QString reason = InputFaultText(player.InputFault(), player.Timeout(), player.RefusedStatus());
    // The input's fault wins over the error's words whenever InputFaultText has something to say.
    return reason.isEmpty() ? UserReason(error) : reason;
}

QString SeekRefusedText()
{
    return TranslateText(QStringLiteral("媒体服务器不支持按范围读取（Range），此影片无法跳转"));
}
