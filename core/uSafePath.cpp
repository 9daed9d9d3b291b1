#include "uSafePath.h"

#include <QDir>
#include <QFileInfo>

namespace SafePath {
namespace {

// The absolute, cleaned form of a path whose longest existing prefix is resolved
// through symbolic links; the missing rest is appended as it is.
QString Resolve(const QString& path)
{
    QString abs = QDir::cleanPath(QDir(path).absolutePath());
    QString existing = abs;
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) break;
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
        if (existing.isEmpty()) existing = QStringLiteral("/");
    }
    const QString canon = QFileInfo(existing).canonicalFilePath();
    QString out = (canon.isEmpty() ? existing : canon) + rest;
    return QDir::cleanPath(out);
}

} // namespace

bool IsSafeSegment(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) return false;
        // Control characters (C0 with CR and LF, DEL, C1) and the replacement character
        // of text that did not decode make names that cannot be told apart or shown.
        if (c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter) return false;
    }
    return true;
}

bool IsInside(const QString& folder, const QString& path, bool strict)
{
    if (folder.trimmed().isEmpty() || path.trimmed().isEmpty()) return false;
    if (QDir::isRelativePath(path)) return false;
    const QString f = Resolve(folder);
    const QString p = Resolve(path);
    if (p == f) return !strict;
    const QString prefix = f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/');
    return p.startsWith(prefix);
}

QString JoinSegment(const QString& folder, const QString& name)
{
    if (!IsSafeSegment(name) || folder.isEmpty()) return {};
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QString joined = base + QLatin1Char('/') + name;
    return IsInside(base, joined, true) ? joined : QString();
}

} // namespace SafePath
