#pragma once
// Scanning the JSON text of the server's replies without building a JSON tree: the list
// and group replies are checked and written compact in one pass (TJsonCompact), and the
// list buffer is spliced as text (JsonScan), so members keep the server's order and
// numbers their digits.
#include <QByteArray>
#include <QString>

// A JSON reply checked strictly (RFC 8259, UTF-8) and written without insignificant
// blanks in one pass; the top-level members "code", "Total" and "Data" are noted on the
// way (found as the JSON helpers find names: exactly, else in any ASCII case).
class TJsonCompact {
public:
    struct Member {
        qsizetype begin = -1, end = -1; // the value's text in out
        int count = -1;                 // elements, when the value is an array
        bool Valid() const { return begin >= 0; }
    };
    // Strict: false when the text is not JSON by the letter; error then tells why.
    bool Run(const QByteArray& in);
    // As Run, but a text that only the JSON library accepts (it is lenient about a few
    // things, such as a raw tab in a string) is taken as that library reads it.
    bool Compact(const QByteArray& in);
    // The member's value when it is a number holding an integer that 64 bits hold (see
    // Json::IntegerOf); false for any other value or a missing member.
    bool IntegerOf(const Member& m, qint64* value) const;

    QByteArray out;
    QString error;
    bool isObject = false;
    Member code, total, data;

private:
    bool Fail(const char* why);
    void Ws();
    bool Value(int depth);
    bool String();
    bool Number();
    bool Literal(const char* word);
    static void Note(const QByteArray& name, const char* key, const Member& m, Member& exact, Member& loose);

    const char* m_in = nullptr;
    const char* m_p = nullptr;
    const char* m_end = nullptr;
    int m_lastCount = -1;
    Member exactCode, looseCode, exactTotal, looseTotal, exactData, looseData;
};

namespace JsonScan {

// A value's text: [begin, end) of the scanned text.
struct Span {
    qsizetype begin = -1, end = -1;
    bool Valid() const { return begin >= 0; }
};

// Index just past the value that starts at i (after blanks); -1 when the text ends first.
qsizetype SkipValue(const QByteArray& t, qsizetype i);
// The value of a top-level member of the object t: the exact name first, then the name
// in any ASCII case. Invalid when t is no object or has no such member.
Span FindMember(const QByteArray& t, const char* key);
// Number of elements of the array whose text is s.
int CountElements(const QByteArray& t, Span s);

} // namespace JsonScan
