#include "uJsonReply.h"

#include "uJsonDom.h"
#include "uJsonHelper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cstring>

static_assert(TJsonReply::kPadding >= simdjson::SIMDJSON_PADDING, "simdjson reads this far past a text");

QByteArray PaddedCopy(const char* data, qsizetype size)
{
    QByteArray out;
    out.reserve(size + TJsonReply::kPadding);
    out.append(data, size);
    return out;
}

// ==================================================================== JsonScan

namespace JsonScan {

namespace {

// Just past the string that starts at t[i] (its opening quote).
qsizetype SkipString(const char* t, qsizetype size, qsizetype i)
{
    qsizetype p = i + 1;
    for (;;) {
        const void* q = std::memchr(t + p, '"', size_t(size - p));
        if (!q) return -1;
        const qsizetype at = static_cast<const char*>(q) - t;
        qsizetype b = at;
        while (b > p && t[b - 1] == '\\') --b;
        if (((at - b) & 1) == 0) return at + 1; // not escaped
        p = at + 1;
    }
}

} // namespace

qsizetype SkipValue(const char* t, qsizetype size, qsizetype i)
{
    if (i >= size) return -1;
    const char c = t[i];
    if (c == '"') return SkipString(t, size, i);
    if (c == '{' || c == '[') {
        int depth = 0;
        while (i < size) {
            const char d = t[i];
            if (d == '"') {
                i = SkipString(t, size, i);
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
    while (i < size && t[i] != ',' && t[i] != '}' && t[i] != ']') ++i;
    return i > start ? i : -1;
}

Span FindMember(const char* t, qsizetype size, qsizetype at, const char* key)
{
    if (at >= size || t[at] != '{') return {};
    const std::string_view want(key);
    Span exact, loose;
    std::string_view looseName;
    qsizetype i = at + 1;
    while (i < size && t[i] != '}') {
        if (t[i] != '"') return {};
        const qsizetype ke = SkipString(t, size, i);
        if (ke < 0 || ke >= size || t[ke] != ':') return {};
        // A name with escapes never equals a plain ASCII key; compared as it is written.
        const std::string_view name(t + i + 1, size_t(ke - i - 2));
        const qsizetype vb = ke + 1;
        const qsizetype ve = SkipValue(t, size, vb);
        if (ve < 0) return {};
        // The rules of JsonDom::Get: the last exact name, else the first name equal in any
        // ASCII case in byte order (the last of equal names).
        if (name == want) {
            exact = {vb, ve};
        } else if (!exact.Valid() && JsonDom::AsciiCaseEqual(name, want)) {
            if (!loose.Valid() || name <= looseName) {
                loose = {vb, ve};
                looseName = name;
            }
        }
        i = ve;
        if (i < size && t[i] == ',') ++i;
    }
    return exact.Valid() ? exact : loose;
}

std::vector<Span> Elements(const char* t, Span s, int max)
{
    std::vector<Span> out;
    if (!s.Valid() || s.Size() < 2 || t[s.begin] != '[') return out;
    qsizetype i = s.begin + 1;
    const qsizetype end = s.end - 1; // the closing bracket
    while (i < end && (max < 0 || int(out.size()) < max)) {
        const qsizetype e = SkipValue(t, end, i);
        if (e < 0) break;
        out.push_back({i, e});
        i = e;
        if (i < end && t[i] == ',') ++i;
    }
    return out;
}

qsizetype CompactInPlace(QByteArray& text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    const char* r = text.constData();
    const qsizetype size = text.size();
    // Read only up to the first blank between tokens: a compact text stays untouched
    // (and unshared).
    qsizetype i = 0;
    while (i < size && !blank(r[i])) {
        if (r[i] == '"') {
            const qsizetype e = SkipString(r, size, i);
            if (e < 0) return size;
            i = e;
        } else {
            ++i;
        }
    }
    if (i == size) return size;
    char* t = text.data();
    qsizetype w = i;
    while (i < size) {
        const char c = t[i];
        if (c == '"') {
            const qsizetype e = SkipString(t, size, i);
            const qsizetype n = (e < 0 ? size : e) - i;
            std::memmove(t + w, t + i, size_t(n));
            w += n;
            i += n;
        } else {
            if (!blank(c)) t[w++] = c;
            ++i;
        }
    }
    text.truncate(w); // keeps its memory, and so the room after the end
    return w;
}

} // namespace JsonScan

// ==================================================================== TJsonReply

struct TJsonReply::Impl {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    QJsonDocument library; // the document as the JSON library read it (lenient replies)
    bool fromLibrary = false;
};

TJsonReply::TJsonReply() : d(std::make_unique<Impl>()) {}
TJsonReply::~TJsonReply() = default;

bool TJsonReply::Fail(const QString& why)
{
    error = why;
    return false;
}

namespace {

// True when the tree holds a double that is 0: written as 0.0 it is one, written as
// 1e-999 the JSON library refuses the text.
bool HasZeroDouble(JsonDom::Element e)
{
    switch (e.type()) {
    case JsonDom::Type::ARRAY: {
        const simdjson::dom::array a = e.get_array().value_unsafe();
        for (const JsonDom::Element c : a)
            if (HasZeroDouble(c)) return true;
        return false;
    }
    case JsonDom::Type::OBJECT: {
        const simdjson::dom::object o = e.get_object().value_unsafe();
        for (const auto field : o)
            if (HasZeroDouble(field.value)) return true;
        return false;
    }
    case JsonDom::Type::DOUBLE: return double(e) == 0;
    default: return false;
    }
}

QString SimdError(simdjson::error_code e)
{
    return QStringLiteral("The reply is not valid JSON (%1)").arg(QString::fromUtf8(simdjson::error_message(e)));
}

} // namespace

void TJsonReply::Release()
{
    out.clear();
    items = {};
    count = -1;
    d->library = QJsonDocument();
}

bool TJsonReply::Check(const QByteArray& in)
{
    QByteArray text = in; // shared: copied only when it has no room or is compacted
    return CheckInPlace(text);
}

bool TJsonReply::CheckInPlace(QByteArray& text)
{
    error.clear();
    isObject = isArray = lenient = false;
    hasCode = codeIsInteger = totalIsInteger = false;
    code = total = 0;
    d->fromLibrary = false;
    Release();

    struct ReleaseBigParser {
        Impl& d;
        ~ReleaseBigParser()
        {
            // A parser keeps memory for the largest text it read: let a big one go.
            if (d.parser.capacity() > size_t(kKeepBytes)) d.parser = simdjson::dom::parser();
        }
    } release{*d};

    // simdjson reads a little past the end of a text: the reply is read where it lies
    // when it has that room (replies are received with it).
    if (text.capacity() - text.size() < kPadding) text.reserve(text.size() + kPadding);
    simdjson::error_code err = d->parser.parse(text.constData(), size_t(text.size()), false).get(d->root);
    if (!err && HasZeroDouble(d->root)) {
        // The JSON library refuses a number that reads as 0 without being 0.
        QJsonParseError pe;
        QJsonDocument::fromJson(text, &pe);
        if (pe.error != QJsonParseError::NoError) return Fail(QStringLiteral("The reply is not valid JSON (%1 at byte %2)")
                                                                  .arg(pe.errorString())
                                                                  .arg(pe.offset));
    }
    if (!err) {
        // The document read is apart from the text: the text loses its blanks in place.
        JsonScan::CompactInPlace(text);
        out = text;
        return Read(false);
    }

    // Not strict JSON: as the JSON library reads it, or not at all.
    QJsonParseError pe;
    d->library = QJsonDocument::fromJson(text, &pe);
    if (pe.error != QJsonParseError::NoError || d->library.isNull()) return Fail(SimdError(err));
    lenient = true;
    const QByteArray written = d->library.toJson(QJsonDocument::Compact);
    out = PaddedCopy(written.constData(), written.size());
    // What the library writes is strict JSON, unless it keeps what simdjson refuses (a
    // lone surrogate): then the library's own reading gives the members.
    const bool strict = !d->parser.parse(out.constData(), size_t(out.size()), false).get(d->root);
    return Read(!strict);
}

bool TJsonReply::Read(bool fromLibrary)
{
    d->fromLibrary = fromLibrary;
    if (fromLibrary) {
        isObject = d->library.isObject();
        isArray = d->library.isArray();
        if (isArray) count = int(d->library.array().size());
        if (isObject) {
            const QJsonObject o = d->library.object();
            const QJsonValue c = Json::Get(o, u"code");
            hasCode = !c.isUndefined();
            codeIsInteger = Json::IntegerOf(c, &code);
            totalIsInteger = Json::IntegerOf(Json::Get(o, u"Total"), &total);
            const QJsonValue data = Json::Get(o, u"Data");
            if (data.isArray()) count = int(data.toArray().size());
        }
    } else {
        isObject = d->root.type() == JsonDom::Type::OBJECT;
        isArray = d->root.type() == JsonDom::Type::ARRAY;
        if (isArray) count = int(d->root.get_array().value_unsafe().size());
        if (isObject) {
            const auto c = JsonDom::Get(d->root, "code");
            hasCode = c.has_value();
            codeIsInteger = c && JsonDom::IntegerOf(*c, &code);
            const auto t = JsonDom::Get(d->root, "Total");
            totalIsInteger = t && JsonDom::IntegerOf(*t, &total);
            const auto data = JsonDom::Get(d->root, "Data");
            if (data && data->type() == JsonDom::Type::ARRAY) count = int(data->get_array().value_unsafe().size());
        }
    }
    if (isArray) items = {0, out.size()};
    if (isObject && count >= 0) items = JsonScan::FindMember(out, "Data");
    if (count >= 0 && (!items.Valid() || out.at(items.begin) != '['))
        return Fail(QStringLiteral("The reply's \"Data\" cannot be found in its text"));
    return true;
}
