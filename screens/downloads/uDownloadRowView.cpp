/*
 * Turns a download record into the texts, icon, flags and tips that one row shows. It also holds
 * the ring helpers the delegate draws with: the percentage label, the ring's stroke length for a
 * progress, and the template with that length written in. Visible words are translated when the
 * row is built, so rows must be rebuilt to show another language. The filter test and the
 * per-filter counts use the same three states.
 */
#include "uDownloadRowView.h"

#include "uFailureReason.h"
#include "uFormatText.h"
#include "uMultiLang.h"
#include "uProLib.h"

#include <cmath>

namespace {

// Circumference of the ring (radius 45).
constexpr double kRingLength = 282.74;

// The time left as the download bridge words it, in the active language: "未知", and
// the day count of the long form ("1天01:01:01").
QString TimeRemainingShown(const QString& text)
{
    // Only the exact unknown-time text is translated; other texts without the day mark pass
    // through unchanged.
    if (text == QStringLiteral("未知")) return TranslateText(text);
    const qsizetype day = text.indexOf(QStringLiteral("天"));
    // day > 0 requires at least one character before the day mark. "1天01:01:01" splits into "1"
    // and "01:01:01", which are rebuilt through the translated pattern.
    if (day > 0) return FormatText::Tr(QStringLiteral("%s天%s"), {text.left(day), text.mid(day + 1)});
    return text;
}

// A size as FormatFileSize writes it, sizes below 1 KB with the unit in the user's
// language ("0 bytes", "1 byte" in English).
QString SizeShown(qint64 size)
{
    QString value, unit;
    const QString text = FormatFileSize(size, value, unit);
    // Only results in bytes are rewritten, through a count-aware translation so that 1 and other
    // counts can read differently. Larger units keep the formatted text.
    if (unit != QLatin1String("Byte")) return text;
    return TranslateCount(QStringLiteral("%1 Byte"), size).arg(value);
}

// What a click on the start button does, by state.
QString StartTipOf(qint32 status, const QString& reason)
{
    switch (status) {
    case dsWaiting:
    case dsDownloading: return TranslateText(QStringLiteral("停止下载"));
    case dsCompleted: return TranslateText(QStringLiteral("下载已完成"));
    case dsWorking: return TranslateText(QStringLiteral("正在准备下载…"));
    case dsError:
        // The error tip is the formatted reason followed by a second translated line.
        return FormatText::Tr(QStringLiteral("下载失败：%s"), {reason}) + QLatin1Char('\n') +
               TranslateText(QStringLiteral("点击重新下载"));
    default: return TranslateText(QStringLiteral("开始下载"));
    }
}

} // namespace

int StartIconOf(qint32 status)
{
    switch (status) {
    case dsWaiting: return riClock;
    case dsDownloading: return riPause;
    case dsCompleted: return riCheck;
    case dsError: return riAlert;
    case dsWorking: return riActivity;
    default: return riPlay; // created, paused, removed
    }
}

QString ProgressPercentText(double progress, qint32 status)
{
    // A completed download shows 100% whatever progress is stored. Other states get one decimal,
    // so 7 gives "7.0%".
    if (status == dsCompleted) return QStringLiteral("100%");
    return QString::number(progress, 'f', 1) + QLatin1Char('%');
}

QString ProgressLengthText(double progress)
{
    // Progress 50 gives 282.74 × 50 / 100 = 141.37. The same two-decimal text is both the value
    // written into the SVG and the ring cache key.
    return QString::number(progress * kRingLength / 100.0, 'f', 2);
}

QString ProgressSvgText(const QString& templateText, double progress)
{
    QString svg = templateText;
    // Every occurrence of the placeholder is replaced.
    svg.replace(QStringLiteral("%PROGRESS_LENGTH%"), ProgressLengthText(progress));
    return svg;
}

TDownloadRowView MakeDownloadRowView(const TMovieRecord& rec)
{
    TDownloadRowView v;
    v.PID = rec.PID;
    const QString fileName = ExtractNameFromPath(rec.FileData.FileName);
    if (rec.WebData.title.isEmpty()) {
        // Without a web title, the file name becomes the title and FileName stays empty, so the
        // title may use the whole text area.
        v.Title = fileName;
    } else {
        v.Title = rec.WebData.title;
        // An empty year or a year of "0" adds nothing to the title.
        if (!rec.WebData.year.isEmpty() && rec.WebData.year != QLatin1String("0"))
            v.Title += QStringLiteral(" (%1)").arg(rec.WebData.year);
        v.FileName = fileName;
    }
    // The file's real size once a reply (or the file itself) told it, else the library's.
    v.TotalSize = SizeShown(rec.TotalSize > 0 ? rec.TotalSize : rec.FileData.Size);
    v.DownloadedSize = SizeShown(rec.DownloadedSize);

    v.SE = QStringLiteral("-");
    // A record without a group is counted as a film, and a series group shows no episode text. Any
    // other group shows the record's group subcaption, else an episode tag matched in the file
    // name, else the file name itself.
    if (rec.FileData.GroupID.isEmpty()) {
        v.Kind = TranslateText(QStringLiteral("电影"));
    } else if (GroupKindFromOrdinal(rec.FileData.GroupKind) == gkSeries) {
        v.Kind = TranslateText(QStringLiteral("系列"));
    } else {
        v.Kind = TranslateText(QStringLiteral("剧集"));
        QString tag;
        if (!rec.FileData.SubCaptionByGroup.isEmpty())
            v.SE = rec.FileData.SubCaptionByGroup;
        else if (MatchEpisodeTag(fileName, tag))
            v.SE = tag;
        else
            v.SE = fileName;
    }

    v.Status = rec.Status;
    // Non-finite progress becomes 0, and anything else is clamped to 0–100 (120 gives 100), so the
    // ring length never exceeds one circumference.
    v.Progress = std::isfinite(rec.ProgressValue) ? qBound(0.0, rec.ProgressValue, 100.0) : 0.0;
    v.ProgressText = ProgressPercentText(v.Progress, rec.Status);
    v.Speed = rec.SpeedText;
    v.TimeRemaining = TimeRemainingShown(rec.TimeRemainingText);
    v.StartIcon = StartIconOf(rec.Status);
    // Start is disabled only while working. Open-folder is also disabled while downloading, and
    // delete additionally while waiting.
    v.StartEnabled = rec.Status != dsWorking;
    v.OpenDirEnabled = rec.Status != dsDownloading && rec.Status != dsWorking;
    v.DeleteEnabled = v.OpenDirEnabled && rec.Status != dsWaiting;
    // Only failed records carry a reason, which makes the delegate draw it in the file name's
    // place.
    if (rec.Status == dsError) v.Reason = UserReason(rec.ErrorMsg);
    v.StartTip = StartTipOf(rec.Status, v.Reason);
    v.OpenDirTip = TranslateText(QStringLiteral("打开所在文件夹"));
    v.DeleteTip = TranslateText(QStringLiteral("删除下载任务"));
    return v;
}

bool FilterShows(int filter, qint32 status)
{
    switch (filter) {
    // Filter 0, and any number other than 1 to 3, shows every row.
    case 1: return status == dsDownloading;
    case 2: return status == dsWaiting;
    case 3: return status == dsCompleted;
    default: return true;
    }
}

void TDownloadFilterCounts::Add(qint32 status, int delta)
{
    // Every row counts in All, and at most one state bucket changes with it. A delta of −1 undoes
    // a row's earlier +1.
    All += delta;
    if (status == dsDownloading) Downloading += delta;
    if (status == dsWaiting) Waiting += delta;
    if (status == dsCompleted) Completed += delta;
}
