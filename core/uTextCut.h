#pragma once
// Texts cut to a bound: what the client shows or logs of a text it was sent (a reply of
// many megabytes names a "path" or a "title" as long as it likes).
#include <QChar>
#include <QString>

// The first maxChars characters of text (one fewer rather than half of a character
// outside the basic plane); the whole text when it is not longer.
inline QString TextHead(const QString& text, qsizetype maxChars)
{
    if (text.size() <= maxChars) return text;
    qsizetype keep = maxChars < 0 ? 0 : maxChars;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) --keep;
    return text.left(keep);
}

// Server texts as a screen shows them: a title, a summary, a caption is never longer
// than this; a longer one ends in "…".
inline constexpr qsizetype kMaxShownChars = 4096;
inline QString ShownText(const QString& text)
{
    return text.size() <= kMaxShownChars ? text : TextHead(text, kMaxShownChars) + QChar(0x2026);
}
