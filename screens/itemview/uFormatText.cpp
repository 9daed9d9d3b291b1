/*
 * Fill walks the format once, copying characters and putting the next argument in at each "%s" or
 * "%d". Tr translates the format before filling it. CommaText joins a list with commas and quotes
 * the items that need it.
 */
#include "uFormatText.h"

#include "uMultiLang.h"

namespace FormatText {

QString Fill(const QString& format, const QStringList& args)
{
    QString out;
    out.reserve(format.size() + 32);
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar k = format.at(i + 1);
            if (k == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            // Once the arguments run out, the placeholders are copied as they are: Fill("%s of
            // %d%%", {"3"}) gives "3 of %d%". A lone "%" at the end is copied too.
            if ((k == QLatin1Char('s') || k == QLatin1Char('d')) && next < args.size()) {
                out += args.at(next++);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString Tr(const QString& format, const QStringList& args)
{
    return Fill(TranslateText(format), args);
}

} // namespace FormatText

namespace FormatText {

QString CommaText(const QStringList& items)
{
    QStringList out;
    for (const QString& item : items) {
        bool quote = false;
        for (QChar c : item)
            if (c <= QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('"')) quote = true;
        if (!quote) {
            out << item;
            continue;
        }
        QString q = item;
        q.replace(QLatin1String("\""), QLatin1String("\"\""));
        out << QLatin1Char('"') + q + QLatin1Char('"');
    }
    return out.join(QLatin1Char(','));
}

} // namespace FormatText
