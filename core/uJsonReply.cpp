#include "uJsonReply.h"

#include "uJsonHelper.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

// Checks one JSON text strictly (RFC 8259, UTF-8) and writes it without insignificant
// blanks, noting the top-level members "code", "Total" and "Data" on the way (names as
// the lookups of the JSON helpers find them: exactly, else in any ASCII case).
bool TJsonCompact::Run(const QByteArray& in)
{
    out.truncate(0); // keeps its memory between replies
    out.reserve(in.size());
    error.clear();
    isObject = false;
    code = total = data = Member();
    exactCode = looseCode = exactTotal = looseTotal = exactData = looseData = Member();
    m_in = in.constData();
    m_end = m_in + in.size();
    m_p = m_in;
    Ws();
    isObject = m_p < m_end && *m_p == '{';
    if (!Value(0)) return false;
    Ws();
    if (m_p != m_end) return Fail("text after the JSON value");
    code = exactCode.Valid() ? exactCode : looseCode;
    total = exactTotal.Valid() ? exactTotal : looseTotal;
    data = exactData.Valid() ? exactData : looseData;
    return true;
}

bool TJsonCompact::Compact(const QByteArray& in)
{
    if (Run(in)) return true;
    const QString strictError = error;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(in, &err);
    if (err.error != QJsonParseError::NoError || doc.isNull()) {
        error = strictError;
        return false;
    }
    return Run(doc.toJson(QJsonDocument::Compact));
}

bool TJsonCompact::Fail(const char* why)
{
    error = QStringLiteral("The reply is not valid JSON (%1 at byte %2)").arg(QLatin1String(why)).arg(m_p - m_in);
    return false;
}

void TJsonCompact::Ws()
{
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r')) ++m_p;
}

bool TJsonCompact::String()
{
    const char* s = m_p++; // the opening quote
    while (m_p < m_end) {
        // Plain ASCII runs first: the bulk of every reply.
        while (m_p < m_end) {
            const unsigned char a = static_cast<unsigned char>(*m_p);
            if (a < 0x20 || a >= 0x80 || a == '"' || a == '\\') break;
            ++m_p;
        }
        if (m_p >= m_end) break;
        const unsigned char ch = static_cast<unsigned char>(*m_p);
        if (ch == '"') {
            ++m_p;
            out.append(s, m_p - s);
            return true;
        }
        if (ch < 0x20) return Fail("control character in a string");
        if (ch == '\\') {
            if (m_end - m_p < 2) return Fail("cut escape");
            const char e = m_p[1];
            if (e == 'u') {
                if (m_end - m_p < 6) return Fail("cut escape");
                for (int i = 2; i < 6; ++i)
                    if (!std::isxdigit(static_cast<unsigned char>(m_p[i]))) return Fail("bad escape");
                m_p += 6;
            } else if (std::strchr("\"\\/bfnrt", e) && e) {
                m_p += 2;
            } else {
                return Fail("bad escape");
            }
            continue;
        }
        if (ch < 0x80) {
            ++m_p;
            continue;
        }
        // One UTF-8 sequence.
        int n = ch >= 0xF0 && ch <= 0xF4 ? 3 : ch >= 0xE0 ? 2 : ch >= 0xC2 && ch <= 0xDF ? 1 : -1;
        if (n < 0 || ch > 0xF4 || m_end - m_p <= n) return Fail("bad UTF-8");
        const unsigned char c1 = static_cast<unsigned char>(m_p[1]);
        if ((ch == 0xE0 && c1 < 0xA0) || (ch == 0xED && c1 > 0x9F) || (ch == 0xF0 && c1 < 0x90) ||
            (ch == 0xF4 && c1 > 0x8F))
            return Fail("bad UTF-8");
        for (int i = 1; i <= n; ++i)
            if ((static_cast<unsigned char>(m_p[i]) & 0xC0) != 0x80) return Fail("bad UTF-8");
        m_p += n + 1;
    }
    return Fail("cut string");
}

bool TJsonCompact::Number()
{
    const char* s = m_p;
    if (m_p < m_end && *m_p == '-') ++m_p;
    if (m_p >= m_end) return Fail("bad number");
    if (*m_p == '0') {
        ++m_p;
    } else if (*m_p >= '1' && *m_p <= '9') {
        while (m_p < m_end && std::isdigit(static_cast<unsigned char>(*m_p))) ++m_p;
    } else {
        return Fail("bad value");
    }
    if (m_p < m_end && *m_p == '.') {
        ++m_p;
        if (m_p >= m_end || !std::isdigit(static_cast<unsigned char>(*m_p))) return Fail("bad number");
        while (m_p < m_end && std::isdigit(static_cast<unsigned char>(*m_p))) ++m_p;
    }
    if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
        ++m_p;
        if (m_p < m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
        if (m_p >= m_end || !std::isdigit(static_cast<unsigned char>(*m_p))) return Fail("bad number");
        while (m_p < m_end && std::isdigit(static_cast<unsigned char>(*m_p))) ++m_p;
    }
    // The reply is read with the JSON library later, which refuses a number that no
    // double holds (1e999, 1e-999): such a reply is refused here, before it reaches a
    // buffer. Integers of 64 bits are read as they are.
    const QByteArray number = QByteArray::fromRawData(s, m_p - s);
    qint64 i = 0;
    const auto [end, ec] = std::from_chars(s, m_p, i);
    if (ec != std::errc() || end != m_p) {
        bool ok = false;
        number.toDouble(&ok);
        if (!ok) return Fail("number out of range");
    }
    out.append(s, m_p - s);
    return true;
}

bool TJsonCompact::Literal(const char* word)
{
    const size_t n = std::strlen(word);
    if (size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0) return Fail("bad value");
    out.append(m_p, qsizetype(n));
    m_p += n;
    return true;
}

bool TJsonCompact::Value(int depth)
{
    if (depth > 512) return Fail("nested too deeply");
    Ws();
    if (m_p >= m_end) return Fail("cut text");
    switch (*m_p) {
    case '"': return String();
    case 't': return Literal("true");
    case 'f': return Literal("false");
    case 'n': return Literal("null");
    case '[': {
        out.append('[');
        ++m_p;
        Ws();
        int count = 0;
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
        } else {
            for (;;) {
                if (!Value(depth + 1)) return false;
                ++count;
                Ws();
                if (m_p < m_end && *m_p == ',') {
                    out.append(',');
                    ++m_p;
                    continue;
                }
                if (m_p < m_end && *m_p == ']') {
                    ++m_p;
                    break;
                }
                return Fail("expected , or ]");
            }
        }
        out.append(']');
        m_lastCount = count;
        return true;
    }
    case '{': {
        out.append('{');
        ++m_p;
        Ws();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            out.append('}');
            return true;
        }
        for (;;) {
            Ws();
            if (m_p >= m_end || *m_p != '"') return Fail("expected a member name");
            const qsizetype nameAt = out.size();
            if (!String()) return false;
            const QByteArray name = depth == 0 ? out.mid(nameAt + 1, out.size() - nameAt - 2) : QByteArray();
            Ws();
            if (m_p >= m_end || *m_p != ':') return Fail("expected :");
            ++m_p;
            out.append(':');
            Ws();
            const qsizetype valueAt = out.size();
            const bool isArray = m_p < m_end && *m_p == '[';
            m_lastCount = -1;
            if (!Value(depth + 1)) return false;
            if (depth == 0) {
                const Member mem{valueAt, out.size(), isArray ? m_lastCount : -1};
                Note(name, "code", mem, exactCode, looseCode);
                Note(name, "Total", mem, exactTotal, looseTotal);
                Note(name, "Data", mem, exactData, looseData);
            }
            Ws();
            if (m_p < m_end && *m_p == ',') {
                out.append(',');
                ++m_p;
                continue;
            }
            if (m_p < m_end && *m_p == '}') {
                ++m_p;
                break;
            }
            return Fail("expected , or }");
        }
        out.append('}');
        return true;
    }
    default: return Number();
    }
}

void TJsonCompact::Note(const QByteArray& name, const char* key, const Member& m, Member& exact, Member& loose)
{
    if (name == key) {
        if (!exact.Valid()) exact = m;
    } else if (!loose.Valid() && name.compare(key, Qt::CaseInsensitive) == 0) {
        loose = m;
    }
}

bool TJsonCompact::IntegerOf(const Member& m, qint64* value) const
{
    if (!m.Valid()) return false;
    const char* b = out.constData() + m.begin;
    const char* e = out.constData() + m.end;
    if (b == e || !(*b == '-' || (*b >= '0' && *b <= '9'))) return false; // not a number
    qint64 v = 0;
    const auto [p, ec] = std::from_chars(b, e, v);
    if (ec == std::errc() && p == e) {
        *value = v;
        return true;
    }
    // A fraction or an exponent, or more digits than 64 bits hold: read as a double, as
    // the JSON library does.
    const double d = QByteArray(b, e - b).toDouble();
    qint64 t = 0;
    if (std::trunc(d) != d || !Json::TruncToInt64(d, &t)) return false;
    *value = t;
    return true;
}

// ==================================================================== JsonScan

namespace JsonScan {

namespace {


bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

qsizetype SkipWs(const QByteArray& t, qsizetype i)
{
    while (i < t.size() && IsWs(t[i])) ++i;
    return i;
}

qsizetype SkipString(const QByteArray& t, qsizetype i)
{
    for (++i; i < t.size(); ++i) {
        if (t[i] == '\\') ++i;
        else if (t[i] == '"') return i + 1;
    }
    return -1;
}

} // namespace

// Index just past the value that starts at i; -1 when the text ends first.
qsizetype SkipValue(const QByteArray& t, qsizetype i)
{
    i = SkipWs(t, i);
    if (i >= t.size()) return -1;
    const char c = t[i];
    if (c == '"') return SkipString(t, i);
    if (c == '{' || c == '[') {
        int depth = 0;
        while (i < t.size()) {
            const char d = t[i];
            if (d == '"') {
                i = SkipString(t, i);
                if (i < 0) return -1;
                continue;
            }
            if (d == '{' || d == '[') ++depth;
            else if ((d == '}' || d == ']') && --depth == 0) return i + 1;
            ++i;
        }
        return -1;
    }
    const qsizetype start = i;
    while (i < t.size() && !IsWs(t[i]) && t[i] != ',' && t[i] != '}' && t[i] != ']') ++i;
    return i > start ? i : -1;
}

// The value of a top-level member: the exact name first, then the name in any ASCII case.
Span FindMember(const QByteArray& t, const char* key)
{
    qsizetype i = SkipWs(t, 0);
    if (i >= t.size() || t[i] != '{') return {};
    ++i;
    Span exact, loose;
    for (;;) {
        i = SkipWs(t, i);
        if (i < t.size() && t[i] == '}') break;
        if (i >= t.size() || t[i] != '"') return {};
        const qsizetype ke = SkipString(t, i);
        if (ke < 0) return {};
        const QByteArray name = t.mid(i + 1, ke - i - 2);
        i = SkipWs(t, ke);
        if (i >= t.size() || t[i] != ':') return {};
        i = SkipWs(t, i + 1);
        const qsizetype ve = SkipValue(t, i);
        if (ve < 0) return {};
        if (!exact.Valid() && name == key) exact = {i, ve};
        else if (!loose.Valid() && name.compare(key, Qt::CaseInsensitive) == 0) loose = {i, ve};
        i = SkipWs(t, ve);
        if (i < t.size() && t[i] == ',') {
            ++i;
            continue;
        }
        if (i < t.size() && t[i] == '}') break;
        return {};
    }
    return exact.Valid() ? exact : loose;
}

// Number of elements of the array at s.
int CountElements(const QByteArray& t, Span s)
{
    qsizetype i = SkipWs(t, s.begin + 1);
    if (i < s.end && t[i] == ']') return 0;
    int n = 0;
    while (i < s.end) {
        const qsizetype e = SkipValue(t, i);
        if (e < 0) return n;
        ++n;
        i = SkipWs(t, e);
        if (i < s.end && t[i] == ',') ++i;
        else break;
    }
    return n;
}

} // namespace JsonScan
