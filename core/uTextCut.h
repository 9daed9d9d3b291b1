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

// text with its middle left out when it is longer than maxChars: the head and the longer
// tail stay, joined by "…", so that a long path keeps its root and its last folders. Never
// half a character.
inline QString TextMiddle(const QString& text, qsizetype maxChars)
{
    if (text.size() <= maxChars) return text;
    const qsizetype keep = maxChars > 1 ? maxChars - 1 : 0;
    const qsizetype head = keep / 3;
    qsizetype tail = text.size() - (keep - head);
    if (tail < text.size() && text.at(tail).isLowSurrogate()) ++tail;
    return TextHead(text, head) + QChar(0x2026) + text.mid(tail);
}

// Server texts as a screen shows them: a title, a summary, a caption is never longer
// than this; a longer one ends in "…".
inline constexpr qsizetype kMaxShownChars = 4096;
inline QString ShownText(const QString& text)
{
    return text.size() <= kMaxShownChars ? text : TextHead(text, kMaxShownChars) + QChar(0x2026);
}
