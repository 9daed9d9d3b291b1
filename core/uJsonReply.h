#pragma once
// The server's list, next-page and group replies, and the buffer files made of them:
// checked and written compact with simdjson (TJsonReply), then cut into their parts as
// text (JsonScan), so members keep the server's order and numbers their digits.
#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace JsonScan {

// A value's text: [begin, end) of the scanned text.
struct Span {
    qsizetype begin = -1, end = -1;
    bool Valid() const { return begin >= 0; }
    qsizetype Size() const { return end - begin; }
};

// A blank between JSON tokens.
inline bool IsBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
// Backslashes just before at, back to from at most (an odd count escapes what follows).
inline qsizetype BackslashesBefore(const char* from, const char* at)
{
    const char* b = at;
    while (b > from && b[-1] == '\\') --b;
    return at - b;
}

// The scanners below read compact JSON that was checked before (TJsonReply::out, a
// buffer file read through it): they find where values lie, they do not check them.

// Index just past the value that starts at i; -1 when the text ends first.
qsizetype SkipValue(const char* t, qsizetype size, qsizetype i);
// The value of a member of the object whose text starts at t[at]: the exact name first,
// else the first name equal in any ASCII letter case. Invalid when there is none.
Span FindMember(const char* t, qsizetype size, qsizetype at, const char* key);
inline Span FindMember(const QByteArray& t, const char* key) { return FindMember(t.constData(), t.size(), 0, key); }
// The elements of the array whose text is s, in order; at most max of them when max >= 0.
std::vector<Span> Elements(const char* t, Span s, int max = -1);
// Removes the blanks between the tokens of checked JSON in place; returns the new size.
// A text without such blanks is only read, not written.
qsizetype CompactInPlace(QByteArray& text);

} // namespace JsonScan

// One reply of the server, checked and compacted. A reply is accepted only as the JSON
// library that reads the buffers later (QJsonDocument) reads it:
//   - strict JSON (RFC 8259, UTF-8), nested at most 1024 deep, is checked by simdjson;
//   - a text that only the JSON library takes (a raw tab in a string, "1.", a lone
//     UTF-16 surrogate, an integer of more than 64 bits) is taken as that library
//     reads and writes it;
//   - a number that no double holds (1e999, or 1e-999, which would read as 0) makes the
//     reply no JSON at all, as it does for that library.
class TJsonReply {
public:
    TJsonReply();
    ~TJsonReply();
    TJsonReply(const TJsonReply&) = delete;
    TJsonReply& operator=(const TJsonReply&) = delete;

    // False when the text is not JSON; error then tells why.
    bool Check(const QByteArray& in);
    // The same for a text that may be changed: it is checked where it lies and made
    // compact in place (given room after its end it is not copied), and out then shares
    // it. A text that is no JSON is left as it was.
    bool CheckInPlace(QByteArray& text);
    // Lets go of the text of the last reply (out and its parts).
    void Release();
    // Lets go of the memory the parsers keep for the next text.
    void ReleaseParser();

    // The reply without insignificant blanks; it always has kPadding bytes of room after
    // its end, so its parts can be read again in place (TJsonItem).
    QByteArray out;
    QString error;
    bool isObject = false;
    bool isArray = false;
    bool lenient = false; // taken as the JSON library reads it (see above)

    // Top-level members of an object, found as the JSON helpers find names (exactly, else
    // in any ASCII case):
    bool hasCode = false;
    bool codeIsInteger = false; // a number holding an integer that 64 bits hold (0.0 is 0)
    qint64 code = 0;
    bool totalIsInteger = false;
    qint64 total = 0;
    // "Data" (or, for a reply that is an array, the whole reply) in out; count is the
    // number of its elements, -1 when it is no array.
    JsonScan::Span items;
    int count = -1;

    // Bytes of room every checked text keeps after its end.
    static constexpr qsizetype kPadding = 64;
    // Texts of at least this size are checked piece by piece (their largest array split
    // into runs of elements), so that the check needs little memory beside the text; what
    // the pieces cannot decide is checked whole. Tests lower it.
    qsizetype piecesFrom = kKeepBytes;
    // Size of the runs of elements checked at once.
    static constexpr qsizetype kPieceBytes = 1 << 20;

    // Replies up to this size keep the memory they were read with (the parser's, the
    // buffer they were received into) for the next one: a list of ten thousand items is
    // about 12 MB, and memory that is new to the process costs a page fault per page.
    static constexpr qsizetype kKeepBytes = 32 << 20;

private:
    bool Fail(const QString& why);
    bool Read(bool fromLibrary);
    bool CheckPieces(QByteArray& text);
    bool ReadScanned();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A copy of text that has TJsonReply::kPadding bytes of room after its end.
QByteArray PaddedCopy(const char* data, qsizetype size);
