#pragma once
// Reading simdjson's document tree with the rules of the JSON helpers (uJsonHelper.h), so
// a value read here is the value Json::Str, Json::Int64 and Json::Bool give for the
// same text parsed by QJsonDocument:
//   - a name is found exactly (the last of equal names, as the JSON library keeps it),
//     else the first name equal in any ASCII letter case in the library's order of names;
//   - an absent member reads as "", 0 or false;
//   - an integer of 64 bits keeps its digits, any other number is a double; a double
//     that no 64-bit integer holds reads as 0.
// Only for the core's own sources (it includes simdjson).
#include "uJsonHelper.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QString>

#include <simdjson.h>

#include <cstring>
#include <optional>
#include <string_view>

namespace JsonDom {

using Element = simdjson::dom::element;
using Type = simdjson::dom::element_type;

inline bool AsciiCaseEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The member key of the object e; nullopt when e is no object or has no such member.
inline std::optional<Element> Get(Element e, std::string_view key)
{
    simdjson::dom::object o;
    if (e.get_object().get(o)) return std::nullopt;
    std::optional<Element> exact, loose;
    std::string_view looseKey;
    for (const auto field : o) {
        if (field.key == key) {
            exact = field.value; // the last of equal names
        } else if (!exact && AsciiCaseEqual(field.key, key)) {
            // The library orders names by their UTF-16 units, which for names that differ
            // only in ASCII letters is their byte order; the last of equal names.
            if (!loose || field.key <= looseKey) {
                loose = field.value;
                looseKey = field.key;
            }
        }
    }
    return exact ? exact : loose;
}

inline double ToDouble(Element e)
{
    switch (e.type()) {
    case Type::INT64: return double(int64_t(e));
    case Type::UINT64: return double(uint64_t(e));
    case Type::DOUBLE: return double(e);
    default: return 0;
    }
}

// An integer as the JSON library keeps it: an integer of 64 bits as it is, any other
// number through its double (see Json::IntegerOf).
inline bool IntegerOf(Element e, qint64* out)
{
    switch (e.type()) {
    case Type::INT64: *out = int64_t(e); return true;
    case Type::UINT64:
    case Type::DOUBLE: {
        const double d = ToDouble(e);
        qint64 t = 0;
        if (std::trunc(d) != d || !Json::TruncToInt64(d, &t)) return false;
        *out = t;
        return true;
    }
    default: return false;
    }
}

inline QString Str(const std::optional<Element>& v)
{
    if (!v) return {};
    switch (v->type()) {
    case Type::STRING: {
        const std::string_view s = std::string_view(*v);
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    }
    case Type::BOOL: return bool(*v) ? QStringLiteral("true") : QStringLiteral("false");
    case Type::INT64:
    case Type::UINT64:
    case Type::DOUBLE: {
        qint64 i = 0;
        if (IntegerOf(*v, &i)) return QString::number(i);
        return QString::number(ToDouble(*v), 'g', 17);
    }
    default: return {};
    }
}

inline qint64 Int64(const std::optional<Element>& v)
{
    if (!v) return 0;
    switch (v->type()) {
    case Type::INT64: return int64_t(*v);
    case Type::UINT64:
    case Type::DOUBLE: {
        qint64 t = 0;
        return Json::TruncToInt64(ToDouble(*v), &t) ? t : 0;
    }
    case Type::BOOL: return bool(*v) ? 1 : 0;
    case Type::STRING: {
        bool ok = false;
        const qint64 i = Str(v).trimmed().toLongLong(&ok);
        return ok ? i : 0;
    }
    default: return 0;
    }
}

// The low 32 bits of Int64.
inline qint32 Int(const std::optional<Element>& v)
{
    return qint32(quint32(quint64(Int64(v))));
}

inline bool Bool(const std::optional<Element>& v)
{
    if (!v) return false;
    switch (v->type()) {
    case Type::BOOL: return bool(*v);
    case Type::INT64:
    case Type::UINT64:
    case Type::DOUBLE: return ToDouble(*v) != 0;
    case Type::STRING: {
        const QString s = Str(v).trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
        bool ok = false;
        const qint64 i = s.toLongLong(&ok);
        return ok && i != 0;
    }
    default: return false;
    }
}

inline bool IsObject(const std::optional<Element>& v)
{
    return v && v->type() == Type::OBJECT;
}

// True when the tree holds a double that is 0: written as 0.0 it is one, written as
// 1e-999 the JSON library refuses the text.
inline bool HasZeroDouble(Element e)
{
    switch (e.type()) {
    case Type::ARRAY: {
        const simdjson::dom::array a = e.get_array().value_unsafe();
        for (const Element c : a)
            if (HasZeroDouble(c)) return true;
        return false;
    }
    case Type::OBJECT: {
        const simdjson::dom::object o = e.get_object().value_unsafe();
        for (const auto field : o)
            if (HasZeroDouble(field.value)) return true;
        return false;
    }
    case Type::DOUBLE: return double(e) == 0;
    default: return false;
    }
}

// Strict JSON that the JSON library reads alike (a double that reads as 0 may be written
// so that the library refuses it: then the library reads the text too). text has
// simdjson's padding after its size bytes.
inline bool StrictAlike(simdjson::dom::parser& parser, const char* text, qsizetype size, Element& root)
{
    if (parser.parse(text, size_t(size), false).get(root)) return false;
    if (!HasZeroDouble(root)) return true;
    QJsonParseError pe;
    QJsonDocument::fromJson(QByteArray::fromRawData(text, size), &pe);
    return pe.error == QJsonParseError::NoError;
}

// What a reply that simdjson refuses is told.
inline QString NotJsonMessage(simdjson::error_code e)
{
    return QStringLiteral("The reply is not valid JSON (%1)").arg(QString::fromUtf8(simdjson::error_message(e)));
}

} // namespace JsonDom
