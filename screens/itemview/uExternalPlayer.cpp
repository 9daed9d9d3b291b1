/*
 * Turns the configured player's path, the sub.cfg table, a movie address and a subtitle file into
 * a TLaunch, then starts it. ReadTable hands the file's text to ParseTable, which cuts each line
 * with SplitFields. Build picks the format with FormatFor and fills either a program and its
 * argument list or an URL built from SchemeOf. Only Start launches anything: it either starts a
 * detached process or passes the URL to TFileLauncher::Open.
 */
#include "uExternalPlayer.h"

#include "uFileLauncher.h"
#include "uProLib.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

namespace {

QString AsciiUpper(QString s)
{
    // Only a to z are changed, so other letters compare as they are, whatever the locale.
    for (QChar& c : s)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    return s;
}

// Splits a line at "@"; a field that starts with a double quote runs to its closing quote
// (a doubled quote inside stands for one) and may hold "@".
QStringList SplitFields(const QString& line)
{
    // A quoted field keeps "@": "\"a@b\"@VLC" gives "a@b" and "VLC". Text between the closing
    // quote and the next "@" is added unquoted, and a quote that is never closed runs to the end
    // of the line.
    QStringList fields;
    qsizetype i = 0;
    const qsizetype n = line.size();
    for (;;) {
        QString field;
        if (i < n && line.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (line.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && line.at(i + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line.at(i++);
            }
            while (i < n && line.at(i) != QLatin1Char('@')) field += line.at(i++);
        } else {
            while (i < n && line.at(i) != QLatin1Char('@')) field += line.at(i++);
        }
        fields << field;
        // The loop runs once more after a trailing "@", so "a@" gives "a" and an empty field; an
        // empty line gives one empty field.
        if (i >= n) break;
        ++i; // the "@"
    }
    return fields;
}

QString Encoded(const QString& s)
{
    // toPercentEncoding encodes the UTF-8 bytes and leaves only unreserved characters, so "&",
    // "?", "=" and "/" are escaped; the result is ASCII, which fromLatin1 reads unchanged.
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

} // namespace

QList<TExternalPlayer::TEntry> TExternalPlayer::ParseTable(const QString& text)
{
    QList<TEntry> out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Dropping "\r" lets CRLF files parse like LF files.
        line.remove(QLatin1Char('\r'));
        if (line.trimmed().isEmpty()) continue;
        const QStringList f = SplitFields(line);
        if (f.size() < 2) continue;
        // The format stays untrimmed, the name is trimmed, and fields after the second are
        // ignored.
        out.append({f.at(0), f.at(1).trimmed()});
    }
    return out;
}

QString TExternalPlayer::FormatFor(const QList<TEntry>& table, const QString& playerFileName)
{
    const QString app = AsciiUpper(ExtractNameFromPath(playerFileName));
    for (const TEntry& e : table) {
        // This is a substring test, so "VLC" matches "vlc.exe" as well as "myvlcplayer". An empty
        // name is skipped because it would match every player, and the first entry in file order
        // wins.
        if (!e.Name.isEmpty() && app.contains(AsciiUpper(e.Name))) return e.Format;
    }
    return {};
}

QString TExternalPlayer::SubtitleArgument(const QString& format, const QString& subtitleFile)
{
    if (format.isEmpty() || subtitleFile.isEmpty()) return {};
    QString out = format;
    // Every "%s" is replaced, not just the first.
    out.replace(QStringLiteral("%s"), subtitleFile);
    return out;
}

bool TExternalPlayer::IsExecutable(const QString& path)
{
    if (path.trimmed().isEmpty()) return false;
    const QFileInfo fi(path);
    return fi.isFile() && fi.isExecutable();
}

QString TExternalPlayer::SchemeOf(const QString& playerFileName)
{
    if (AsciiUpper(playerFileName).contains(QStringLiteral("IINA.APP"))) return QStringLiteral("iina://weblink");
    QString name = ExtractNameFromPath(playerFileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString ext = name.mid(dot);
        name.remove(name.indexOf(ext), ext.size()); // the first occurrence, letter case counting
    }
    return name + QStringLiteral("://");
}

TExternalPlayer::TLaunch TExternalPlayer::Build(const QString& playerFileName, const QList<TEntry>& table,
                                                const QString& address, const QString& subtitleFile)
{
    TLaunch l;
    const QString format = FormatFor(table, playerFileName);
    l.SubtitleArgument = SubtitleArgument(format, subtitleFile);
    if (IsExecutable(playerFileName)) {
        l.Direct = true;
        l.Program = playerFileName;
        if (!subtitleFile.isEmpty() && !format.isEmpty()) {
            // The format is split before "%s" is replaced, so a subtitle path with blanks stays
            // one argument, while quoted parts of the format are honoured by splitCommand.
            for (const QString& part : QProcess::splitCommand(format))
                l.Arguments << QString(part).replace(QStringLiteral("%s"), subtitleFile);
        }
        l.Arguments << address;
        return l;
    }
    const QString scheme = SchemeOf(playerFileName);
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*://"));
    if (!valid.match(scheme).hasMatch()) {
        l.Error = QStringLiteral("no usable URL scheme in the player's name: \"%1\"").arg(playerFileName);
        return l;
    }
    l.Url = scheme + QStringLiteral("?url=") + Encoded(address);
    // The subtitle argument follows "&" as its own encoded segment, not as a key=value pair.
    if (!subtitleFile.isEmpty()) l.Url += QLatin1Char('&') + Encoded(l.SubtitleArgument);
    return l;
}

bool TExternalPlayer::ReadTable(const QString& file, QList<TEntry>& table, QString* error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    table = ParseTable(QString::fromUtf8(f.readAll()));
    return true;
}

bool TExternalPlayer::Start(const TLaunch& launch, QString* error)
{
    if (launch.Direct) {
        QProcess proc;
        proc.setProgram(launch.Program);
        proc.setArguments(launch.Arguments);
        // Standard input comes from the null device, so the detached player reads no input from
        // this process.
        proc.setStandardInputFile(QProcess::nullDevice());
        qint64 pid = 0;
        if (proc.startDetached(&pid)) return true;
        if (error) *error = proc.errorString();
        return false;
    }
    if (TFileLauncher::Open(launch.Url)) return true;
    // On failure the reason given is the URL itself.
    if (error) *error = launch.Url;
    return false;
}
