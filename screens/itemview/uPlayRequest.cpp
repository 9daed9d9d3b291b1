/*
 * Works out what to play for one play ticket, and how, away from the main thread. Run picks the
 * offline store or the server, then Open resolves .strm link files and subtitles and either starts
 * an external player or builds the embedded player's video filter. Current() is checked after each
 * slow step, so a request that was cancelled or superseded by a newer generation ends Stale. UI
 * steps such as the offline mark and the local-copy question run on the main thread through
 * OnMain.
 */
#include "uPlayRequest.h"

#include "dbRESTAPI.h"
#include "uFormatText.h"
#include "uHttpClient.h"
#include "uJsonHelper.h"
#include "uMainThread.h"
#include "uMultiLang.h"
#include "uProLib.h"
#include "uProType.h"
#include "uQLog.h"
#include "uSQLiteManager.h"
#include "uSafePath.h"
#include "uSubtitleFilter.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

void LogMessage(const QString& text)
{
    PostLog(llMessage, text);
}

bool IsFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString AsciiUpper(QString s)
{
    for (QChar& c : s)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    return s;
}

} // namespace

// FDownloads is handed to every download this request starts, so one Cancel call reaches them all.
TPlayRequest::TPlayRequest(TPlayTicket ticket, TRESTAPIDataModule* dm, TIsCurrent isCurrent, TSteps steps)
    : FTicket(std::move(ticket)), FDM(dm), FIsCurrent(std::move(isCurrent)), FSteps(std::move(steps)),
      FDownloads(std::make_shared<THttpCancel>())
{
}

bool TPlayRequest::Current() const
{
    // A request is current when it is not cancelled and, if a check was given, its generation is
    // still current. With no check, only cancellation counts.
    return !FCancelled.load() && (!FIsCurrent || FIsCurrent(FTicket.Generation));
}

void TPlayRequest::Cancel()
{
    FCancelled = true;
    FDownloads->Cancel();
    if (FDM && !FTicket.Offline) FDM->RReqPlayMovieDirectly->Cancel();
}

bool TPlayRequest::OnMain(const std::function<void()>& step)
{
    bool ran = false;
    // The step runs only if the request is still current when the main thread reaches it; ran
    // reports whether it did.
    RunOnMainSync([&] {
        if (!Current()) return;
        step();
        ran = true;
    });
    return ran;
}

QStringList TPlayRequest::LinkFileLines(const QByteArray& content)
{
    QString text = QString::fromUtf8(content);
    // A leading byte-order mark is dropped, then lines are trimmed and blank ones discarded. For
    // example, a BOM followed by "url1\r\n\r\nurl2" gives two lines.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QStringList lines;
    for (const QString& l : text.split(QLatin1Char('\n'))) {
        const QString t = l.trimmed();
        if (!t.isEmpty()) lines << t;
    }
    return lines;
}

bool TPlayRequest::IsWebAddress(const QString& text)
{
    const QUrl u(text, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    // The address is parsed strictly, and only http or https (in any case) with a non-empty host
    // passes. A bare path or a file URL fails.
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

QString TPlayRequest::MediaUrl(const QString& serverPath)
{
    return MediaServerURL(serverPath);
}

TPlayOutcome TPlayRequest::Fail(QStringList errors, bool leaveFullScreen)
{
    TPlayOutcome out;
    // Once the request is no longer current, errors are reported as Stale rather than Failed.
    out.Kind = Current() ? TPlayOutcome::Failed : TPlayOutcome::Stale;
    out.Generation = FTicket.Generation;
    out.ID = FTicket.ID;
    out.Errors = std::move(errors);
    out.LeaveFullScreen = leaveFullScreen;
    return out;
}

bool TPlayRequest::FindOffline(TPlayOutcome& out)
{
    const QString js = FDM ? FDM->Offline_PlayMovie(FTicket.ID) : QString();
    bool ok = false;
    const QJsonObject o = Json::ParseObject(js, &ok);
    // An empty or unparsable reply, or an address that is not an existing file, clears the address
    // and fails. Only a found file sets the offline mark.
    if (!js.isEmpty() && ok) {
        out.Address = Json::Str(o, u"URLFileName");
        out.Subtitle = Json::Str(o, u"Subtitles");
        if (IsFile(out.Address)) {
            OnMain([this] {
                if (FSteps.OfflineMark) FSteps.OfflineMark(true);
            });
            return true;
        }
    }
    out.Address.clear();
    return false;
}

bool TPlayRequest::FindOnline(TPlayOutcome& out)
{
    const QString request = Json::JsonOut::Object()
                                .Add("PID", FTicket.ID)
                                .Add("FileName", FTicket.SrcFileName)
                                .Add("StoreSite", FTicket.SrcStoreSite)
                                .ToString();
    TSQLiteDBManager* store = FDM ? FDM->SQLiteDBManager() : nullptr;
    bool downloaded = false;
    try {
        // A store error is only logged, and play goes on as if nothing had been downloaded.
        downloaded = store && store->DownloadedMovie(FTicket.ID);
    } catch (const std::exception& e) {
        PostLogFmt(llError, "TItemViewFrame.PlayMovie: %s", e.what());
    }
    OnMain([this, downloaded] {
        if (FSteps.OfflineMark) FSteps.OfflineMark(downloaded);
    });

    if (downloaded && Current()) {
        bool yes = false;
        // The question is asked on the main thread. If the request stops meanwhile, yes stays
        // false and the next check returns.
        OnMain([this, &yes] { yes = FSteps.AskLocalCopy && FSteps.AskLocalCopy(); });
        if (!Current()) return false;
        if (yes) {
            TMovieRecord rec;
            bool found = false;
            try {
                found = store->GetMovieRecord(FTicket.ID, rec);
            } catch (const std::exception& e) {
                PostLogFmt(llError, "TItemViewFrame.PlayMovie: %s", e.what());
            }
            // A record whose file has gone falls back to playing from the server.
            if (found && IsFile(rec.DownloadedData.FileName)) {
                out.Address = rec.DownloadedData.FileName;
                out.Subtitle = rec.DownloadedData.Sub;
                return true;
            }
            LogMessage(QStringLiteral("从本地读取缓存内容失败，使用远程播放影片！"));
        }
    }

    if (!Current()) return false;
    const QString js = FDM ? FDM->PlayMovieDirectly(request) : QString();
    if (!Current()) return false;
    bool ok = false;
    const QJsonObject o = Json::ParseObject(js, &ok);
    if (js.isEmpty() || !ok) return false;
    const QString serverPath = Json::Str(o, u"URLFileName");
    out.Address = MediaUrl(serverPath);
    // An empty address means the server path names no file on the media server. The path is logged
    // cut to 200 characters.
    if (out.Address.isEmpty()) {
        PostLog(llError,
                QStringLiteral("TItemViewFrame.PlayMovie: the server's video path \"%1\" does not name a file on the media server")
                    .arg(serverPath.left(200)));
        return false;
    }
    const QString subs = Json::Str(o, u"Subtitles");
    if (!subs.isEmpty()) {
        // An ID that JoinSegment rejects skips the subtitle download with a warning, but the video
        // still plays.
        const QString folder = SafePath::JoinSegment(gSubtitleDir, FTicket.SubtitleFolderID);
        if (folder.isEmpty())
            PostLog(llWarning, QStringLiteral("字幕文件夹名称无效，不下载字幕：") + FTicket.SubtitleFolderID);
        else
            out.Subtitle = DownloadSubtitles(GetHLSBaseURL(), subs, folder, FDownloads);
    }
    return true;
}

TPlayOutcome TPlayRequest::Run()
{
    TPlayOutcome found;
    found.Generation = FTicket.Generation;
    found.ID = FTicket.ID;
    // A request that is already stale returns an outcome with only its generation and id set.
    if (!Current()) return found;

    if (FTicket.Offline) {
        if (!FindOffline(found)) {
            TPlayOutcome f = Fail({TranslateText(QStringLiteral("从缓存中读取失败，无法离线播放此影片！"))}, true);
            f.HideOfflineMark = true;
            return f;
        }
    } else if (!FindOnline(found)) {
        // A failure caused by cancellation returns a Stale outcome without the two messages.
        if (!Current()) return Fail({});
        return Fail({TranslateText(QStringLiteral("无法播放此影片！")),
                     FormatText::Tr(QStringLiteral("向服务器 [%s] 请求播放此影片失败！"), {FTicket.ServerAddress})},
                    true);
    }
    if (!Current()) return Fail({});
    LogMessage(QStringLiteral("获取视频URL文件成功，开始播放影片"));
    return Open(found.Address, found.Subtitle);
}

TPlayOutcome TPlayRequest::Open(const QString& address, const QString& subtitle)
{
    QString url = address;
    QString sub = subtitle;

    // A link file names the address (and a subtitle) to use instead.
    const QString ext = ExtractURLFileExt(url);
    // The extension is compared upper-cased, so .strm, .STRM and .Strm all match.
    if (AsciiUpper(ext) == QLatin1String(".STRM")) {
        LogMessage(FormatText::Fill(QStringLiteral("Ext=%s, FUrlFileName=%s "), {ext, url}));
        // A local link file is read in place. Otherwise it is downloaded to TempDir, capped at
        // kPosterSizeCap and cancellable.
        const QString saved = IsFile(url) ? url : DownloadURLFile(url, TempDir, kPosterSizeCap, FDownloads);
        if (!Current()) return Fail({});
        QFile f(saved);
        if (saved.isEmpty() || !f.open(QIODevice::ReadOnly))
            return Fail({FormatText::Tr(QStringLiteral("无法读取网盘的软链接文件：%s"), {url})}, true);
        const QStringList lines = LinkFileLines(f.readAll());
        const QString noLink =
            FormatText::Tr(QStringLiteral("在网盘的软链接 %s 文件中未找到有效的视频链接！"), {saved});
        // The first non-blank line must be a web address, and it replaces the address to play.
        if (lines.isEmpty() || !IsWebAddress(lines.at(0))) {
            PostLog(llMessage, FormatText::Fill(QStringLiteral("在网盘的软链接 %s 文件中未找到有效的视频链接！"), {saved}));
            return Fail({noLink}, true);
        }
        url = lines.at(0);
        LogMessage(QStringLiteral("网盘的视频软链接 strm 文件, 转换后：") + url);
        // A second line that is not a web address is ignored and the original subtitle is kept. A
        // valid one is replaced by the downloaded file, or by empty text when the folder ID is
        // rejected.
        if (lines.size() > 1 && !IsWebAddress(lines.at(1))) {
            // The video plays all the same; only a web address names a subtitle to fetch.
            PostLog(llWarning, FormatText::Fill(QStringLiteral("网盘的软链接 %s 文件中的字幕链接不是有效的网址，已忽略：%s"),
                                                {saved, lines.at(1).left(200)}));
        } else if (lines.size() > 1) {
            const QString folder = SafePath::JoinSegment(gSubtitleDir, FTicket.SubtitleFolderID);
            sub = folder.isEmpty() ? QString() : DownloadURLFile(lines.at(1), folder, kSubtitleSizeCap, FDownloads);
            if (!Current()) return Fail({});
            LogMessage(QStringLiteral("网盘的字幕软链接 strm 文件, 转换后：") + sub);
        }
    }

    TPlayOutcome out;
    out.Generation = FTicket.Generation;
    out.ID = FTicket.ID;
    out.Address = url;
    out.Subtitle = sub;

    if (FTicket.UseCustomPlayer) {
        LogMessage(QStringLiteral("使用自定义播放器播放=") + FTicket.CustomPlayerFileName);
        QList<TExternalPlayer::TEntry> table;
        QString why;
        // The player table is read from SubCfgFile on every play.
        if (!TExternalPlayer::ReadTable(SubCfgFile, table, &why))
            return Fail({FormatText::Tr(QStringLiteral("无法读取外部播放器配置文件：%s"), {SubCfgFile + " (" + why + ')'})},
                        true);
        out.Launch = TExternalPlayer::Build(FTicket.CustomPlayerFileName, table, url, sub);
        if (out.Launch.SubtitleArgument.isEmpty()) LogMessage(QStringLiteral("没有配置播放器加载字幕的命令行参数"));
        if (!out.Launch.Error.isEmpty())
            return Fail({FormatText::Tr(QStringLiteral("外部播放器无法使用：%s"), {FTicket.CustomPlayerFileName})}, true);
        // This check comes right before the launch, so a superseded request starts no player.
        if (!Current()) return Fail({});
        if (!TExternalPlayer::Start(out.Launch, &why))
            return Fail({FormatText::Tr(QStringLiteral("无法启动外部播放器：%s"), {why})}, true);
        out.Kind = TPlayOutcome::External;
        return out;
    }

    // Warnings from the subtitle filter are only logged. An error fails the play and logs its own
    // ErrorLog text.
    const TSubtitleFilter::TResult filter = TSubtitleFilter::Build(sub, gSubtitleDir);
    if (!filter.Warning.isEmpty()) PostLog(llWarning, filter.Warning);
    if (!filter.Error.isEmpty()) {
        PostLog(llError, filter.ErrorLog);
        return Fail({filter.Error}, true);
    }
    out.VideoFilter = filter.Filter;
    // Stale if the request stopped while the filter was being built, otherwise Embedded.
    out.Kind = Current() ? TPlayOutcome::Embedded : TPlayOutcome::Stale;
    return out;
}
