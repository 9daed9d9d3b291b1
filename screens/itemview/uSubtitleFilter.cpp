/*
 * Turns an external subtitle file into a filter-graph option that burns it into the video. Build
 * checks that the file exists and has one of the listed extensions, then copies it as UTF-8 under
 * a fixed name in the copy folder. It asks FilterFor for the filter text and returns every outcome
 * in one TResult: the filter, a warning, or a user error with its log twin. FilterFor escapes both
 * the copy's absolute path and the font style through EscapeForGraph.
 */
#include "uSubtitleFilter.h"

#include "uCODE_Convert.h"
#include "uFailureReason.h"
#include "uFormatText.h"
#include "uMultiLang.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Puts a backslash before each character of s that appears in specials. The reserve covers the
// worst case, where every character is escaped. Example: "a:b" with specials ":" gives "a\:b".
QString Escaped(const QString& s, const QString& specials)
{
    QString out;
    out.reserve(s.size() * 2);
    for (QChar c : s) {
        if (specials.contains(c)) out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

} // namespace

const QStringList& TSubtitleFilter::Extensions()
{
    static const QStringList exts{QStringLiteral(".srt"), QStringLiteral(".ass"), QStringLiteral(".ssa"),
                                  QStringLiteral(".vtt")};
    return exts;
}

QString TSubtitleFilter::FontName()
{
    return QStringLiteral("Noto Sans CJK SC");
}

// Example: "a'b" becomes "a\'b" after the first pass; the second pass escapes both the backslash
// and the quote, giving "a\\\'b".
QString TSubtitleFilter::EscapeForGraph(const QString& value)
{
    // First for the filter's own option parser, then for the graph parser around it.
    return Escaped(Escaped(value, QStringLiteral("\\':")), QStringLiteral("\\'[],;"));
}

QString TSubtitleFilter::FilterFor(const QString& copyPath)
{
    return QStringLiteral("subtitles=filename=%1:force_style=%2")
        .arg(EscapeForGraph(QDir::cleanPath(QFileInfo(copyPath).absoluteFilePath())),
             EscapeForGraph(QStringLiteral("FontName=") + FontName()));
}

TSubtitleFilter::TResult TSubtitleFilter::Build(const QString& subtitleFile, const QString& copyFolder)
{
    TResult r;
    // A path that is empty, missing or names a folder returns an empty result with no message, so
    // playback goes on without a burnt-in subtitle.
    if (subtitleFile.isEmpty() || !QFileInfo(subtitleFile).isFile()) return r;
    const QString ext = QFileInfo(subtitleFile).suffix().toLower();
    // The suffix is lower-cased before the lookup, so "SRT" matches. A file without a suffix tests
    // "." alone and gets the warning.
    if (!Extensions().contains(QLatin1Char('.') + ext)) {
        r.Warning = TranslateText(QStringLiteral("字幕文件的类型不受支持，不加载字幕：%1")).arg(subtitleFile);
        return r;
    }
    // The copy's name is fixed, so each call overwrites the previous copy with the same extension
    // in that folder.
    const QString copy = QDir(copyFolder).filePath(QStringLiteral("newsubtitle.") + ext);
    QString why;
    if (!QDir().mkpath(copyFolder)) why = QStringLiteral("cannot create ") + copyFolder;
    // A folder that cannot be created skips the conversion and falls through to the error with its
    // own reason.
    if (why.isEmpty() && ConvertTextFileToUTF8(subtitleFile, copy, &why)) {
        r.Filter = FilterFor(copy);
        return r;
    }
    // The user is told only the file name and the reason from UserReason; the log line keeps the
    // full path and the raw reason.
    r.Error = FormatText::Tr(QStringLiteral("字幕文件转换失败：%s"),
                             {QFileInfo(subtitleFile).fileName() + QStringLiteral(" (") + UserReason(why) + ')'});
    r.ErrorLog = FormatText::Fill(QStringLiteral("字幕文件转换失败：%s"), {subtitleFile + QStringLiteral(" (") + why + ')'});
    return r;
}
