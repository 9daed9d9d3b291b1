#pragma once
// Extension translation tables, filled after the main tables. The English table starts
// with new English texts for a few keys of the main table (shorter captions for the sort
// and class buttons); the rest are keys of their own, the same in both tables.
#include <QHash>
#include <QString>

namespace uMultiLang_DictExt {

// Number of pairs of the English table (re-translations included) and of the
// Traditional table.
int EnglishCount();
int TraditionalCount();

// Add the table's pairs, in table order, to the dictionary; a pair replaces an entry
// with the same key.
void FillEnglish(QHash<QString, QString>& Dict);
void FillTraditional(QHash<QString, QString>& Dict);

// The English texts for a count of one of the keys whose English changes with the count
// (Chinese does not change).
void FillEnglishSingular(QHash<QString, QString>& Dict);

// The keys of the Traditional table (also the English table's keys after its
// re-translations), in table order.
QStringList Keys();

} // namespace uMultiLang_DictExt
