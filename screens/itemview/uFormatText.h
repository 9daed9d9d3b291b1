#pragma once
// Fills a format text of the screens: each "%s" or "%d" takes the next argument in turn
// ("%%" is a percent sign). A translated format with fewer placeholders than arguments
// drops the rest; one with more keeps the extra placeholders as they are, so a faulty
// translation can never read past the arguments.
#include <QString>
#include <QStringList>

namespace FormatText {

QString Fill(const QString& format, const QStringList& args);
// TranslateText(format), then Fill.
QString Tr(const QString& format, const QStringList& args);

} // namespace FormatText

namespace FormatText {
// The list as one comma-separated text: an item holding a blank, a comma or a double quote
// is put in double quotes (its quotes doubled).
QString CommaText(const QStringList& items);
} // namespace FormatText
