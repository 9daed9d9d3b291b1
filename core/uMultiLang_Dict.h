#pragma once
// Main translation tables: for every Simplified Chinese text that a screen or the code
// shows, its English and its Traditional Chinese text. The key is the exact text as shown
// (punctuation, spaces and line breaks count). Format texts keep their placeholders in
// the same order in every language.
#include <QHash>
#include <QString>

namespace uMultiLang_Dict {

// Number of pairs in each of the two main tables (same keys, same order).
int Count();

// Add the table's pairs, in table order, to the dictionary; a pair replaces an entry
// with the same key.
void FillEnglish(QHash<QString, QString>& Dict);
void FillTraditional(QHash<QString, QString>& Dict);

// The table's keys in table order.
QStringList Keys();

} // namespace uMultiLang_Dict
