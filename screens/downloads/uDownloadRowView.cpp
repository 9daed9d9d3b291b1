#include "uDownloadRowView.h"

#include "uFormatText.h"
#include "uMultiLang.h"
#include "uProLib.h"

namespace {

// Circumference of the ring (radius 45).
constexpr double kRingLength = 282.74;

// The time left as the download bridge words it, in the active language: "未知", and
// the day count of the long form ("1天01:01:01").
QString TimeRemainingShown(const QString& text)
{
    if (text == QStringLiteral("未知")) return TranslateText(text);
    const qsizetype day = text.indexOf(QStringLiteral("天"));
    if (day > 0) return FormatText::Tr(QStringLiteral("%s天%s"), {text.left(day), text.mid(day + 1)});
    return text;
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
    if (status == dsCompleted) return QStringLiteral("100%");
    return QString::number(progress, 'f', 1) + QLatin1Char('%');
}

QString ProgressLengthText(double progress)
{
    return QString::number(progress * kRingLength / 100.0, 'f', 2);
}

QString ProgressSvgText(const QString& templateText, double progress)
{
    QString svg = templateText;
    svg.replace(QStringLiteral("%PROGRESS_LENGTH%"), ProgressLengthText(progress));
    return svg;
}

TDownloadRowView MakeDownloadRowView(const TMovieRecord& rec)
{
    TDownloadRowView v;
    v.PID = rec.PID;
    const QString fileName = ExtractNameFromPath(rec.FileData.FileName);
    if (rec.WebData.title.isEmpty()) {
        v.Title = fileName;
    } else {
        v.Title = rec.WebData.title;
        if (!rec.WebData.year.isEmpty() && rec.WebData.year != QLatin1String("0"))
            v.Title += QStringLiteral(" (%1)").arg(rec.WebData.year);
        v.FileName = fileName;
    }
    v.TotalSize = FormatFileSize(rec.FileData.Size);
    v.DownloadedSize = FormatFileSize(rec.DownloadedSize);

    v.SE = QStringLiteral("-");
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
    v.Progress = rec.ProgressValue;
    v.ProgressText = ProgressPercentText(rec.ProgressValue, rec.Status);
    v.Speed = rec.SpeedText;
    v.TimeRemaining = TimeRemainingShown(rec.TimeRemainingText);
    v.StartIcon = StartIconOf(rec.Status);
    v.StartEnabled = rec.Status != dsWorking;
    v.OpenDirEnabled = rec.Status != dsDownloading && rec.Status != dsWorking;
    v.DeleteEnabled = v.OpenDirEnabled && rec.Status != dsWaiting;
    return v;
}

bool FilterShows(int filter, qint32 status)
{
    switch (filter) {
    case 1: return status == dsDownloading;
    case 2: return status == dsWaiting;
    case 3: return status == dsCompleted;
    default: return true;
    }
}

void TDownloadFilterCounts::Add(qint32 status, int delta)
{
    All += delta;
    if (status == dsDownloading) Downloading += delta;
    if (status == dsWaiting) Waiting += delta;
    if (status == dsCompleted) Completed += delta;
}
