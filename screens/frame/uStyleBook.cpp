/*
 * Builds the style book's text: reads the style sheet from the resource ":/styles/stylebook.qss",
 * swaps every palette "@name" token for its colour as style-sheet text, and returns it; an
 * unreadable resource gives an empty string.
 */
#include "uStyleBook.h"

#include "uPalette.h"

#include <QColor>
#include <QFile>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Opaque colours become upper-case "#RRGGBB"; any other alpha gives "rgba(r,g,b,a)" with alpha as
// 0–255, so 0x80FF0000 becomes "rgba(255,0,0,128)".
QString Css(quint32 argb)
{
    const QColor c = QColor::fromRgba(argb);
    if (c.alpha() == 255) return c.name(QColor::HexRgb).toUpper();
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace

QString StyleBookText()
{
    QFile f(QStringLiteral(":/styles/stylebook.qss"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(f.readAll());
    std::vector<std::pair<QString, quint32>> tokens = {
        {QStringLiteral("@brandHover"), Palette::BrandHover},
        {QStringLiteral("@brandPressed"), Palette::BrandPressed},
        {QStringLiteral("@brand"), Palette::Brand},
        {QStringLiteral("@link"), Palette::Link},
        {QStringLiteral("@chosenClass"), Palette::ChosenClass},
        {QStringLiteral("@wallBackground"), Palette::WallBackground},
        {QStringLiteral("@textStrong"), Palette::TextStrong},
        {QStringLiteral("@playerAccent"), Palette::PlayerAccent},
        {QStringLiteral("@playerSideText"), Palette::PlayerSideText},
        {QStringLiteral("@deleteLinkHover"), Palette::DeleteLinkHover},
        {QStringLiteral("@deleteLink"), Palette::DeleteLink},
    };
    // Longer names first, so "@brand" never eats the start of "@brandHover".
    std::sort(tokens.begin(), tokens.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    // Every occurrence of each token is replaced in sorted order; the colour text holds no "@", so
    // a later token never matches an earlier replacement.
    for (const auto& [name, argb] : tokens) text.replace(name, Css(argb));
    return text;
}
