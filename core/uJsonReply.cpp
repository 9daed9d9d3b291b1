#include "uJsonReply.h"

#include "uJsonDom.h"
#include "uJsonHelper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cstring>
#include <initializer_list>
#include <tuple>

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
        if ((BackslashesBefore(t + p, t + at) & 1) == 0) return at + 1; // not escaped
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
    while (i < size && t[i] != ',' && t[i] != '}' && t[i] != ']' && !IsBlank(t[i])) ++i;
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
    const auto blank = IsBlank;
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
    simdjson::dom::parser pieces; // the pieces of a large text, and single values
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

// ---------------------------------------------------------------- a large text in pieces
// The scanners below read a text that was not checked (blanks allowed). They only find
// where the pieces of a large text lie; each piece is then checked on its own.

qsizetype SkipBlanks(const char* t, qsizetype size, qsizetype i)
{
    while (i < size && JsonScan::IsBlank(t[i])) ++i;
    return i;
}

// The largest array among the top-level member values of an object, or the array that is
// the text; invalid when the scan finds none.
JsonScan::Span LargestTopArray(const char* t, qsizetype size)
{
    qsizetype i = SkipBlanks(t, size, 0);
    if (i >= size) return {};
    if (t[i] == '[') {
        const qsizetype e = JsonScan::SkipValue(t, size, i);
        return e < 0 ? JsonScan::Span{} : JsonScan::Span{i, e};
    }
    if (t[i] != '{') return {};
    JsonScan::Span best;
    i = SkipBlanks(t, size, i + 1);
    while (i < size && t[i] != '}') {
        if (t[i] != '"') return {};
        const qsizetype k = JsonScan::SkipString(t, size, i);
        if (k < 0) return {};
        i = SkipBlanks(t, size, k);
        if (i >= size || t[i] != ':') return {};
        const qsizetype v = SkipBlanks(t, size, i + 1);
        const qsizetype e = JsonScan::SkipValue(t, size, v);
        if (e < 0) return {};
        if (t[v] == '[' && (!best.Valid() || e - v > best.Size())) best = {v, e};
        i = SkipBlanks(t, size, e);
        if (i < size && t[i] == ',') i = SkipBlanks(t, size, i + 1);
    }
    return best;
}

// The elements of the array that spans s, with the blanks and commas between them; false
// when they do not fill it exactly.
bool SplitArray(const char* t, JsonScan::Span s, std::vector<JsonScan::Span>& out)
{
    const qsizetype close = s.end - 1;
    qsizetype i = SkipBlanks(t, close, s.begin + 1);
    while (i < close) {
        const qsizetype e = JsonScan::SkipValue(t, close, i);
        if (e < 0) return false;
        out.push_back({i, e});
        i = SkipBlanks(t, close, e);
        if (i == close) break;
        if (t[i] != ',') return false;
        i = SkipBlanks(t, close, i + 1);
        if (i == close) return false; // a comma before the end
    }
    return t[close] == ']';
}

} // namespace

void TJsonReply::Release()
{
    out.clear();
    items = {};
    count = -1;
    d->library = QJsonDocument();
}

void TJsonReply::ReleaseParser()
{
    d->parser = simdjson::dom::parser();
    d->pieces = simdjson::dom::parser();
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
    // A large text is checked in pieces, in little memory; anything the pieces cannot
    // tell is left to the check of the whole.
    if (text.size() >= piecesFrom && CheckPieces(text)) return true;
    simdjson::error_code err = d->parser.parse(text.constData(), size_t(text.size()), false).get(d->root);
    if (!err && JsonDom::HasZeroDouble(d->root)) {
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
    if (pe.error != QJsonParseError::NoError || d->library.isNull()) return Fail(JsonDom::NotJsonMessage(err));
    lenient = true;
    const QByteArray written = d->library.toJson(QJsonDocument::Compact);
    out = PaddedCopy(written.constData(), written.size());
    // What the library writes is strict JSON, unless it keeps what simdjson refuses (a
    // lone surrogate): then the library's own reading gives the members.
    const bool strict = !d->parser.parse(out.constData(), size_t(out.size()), false).get(d->root);
    return Read(!strict);
}

bool TJsonReply::CheckPieces(QByteArray& text)
{
    // The whole is strict JSON when the text around its largest array (that array left
    // empty) is, and so is every run of its elements: the elements are split at the commas
    // between them, and each run is checked as an array of its own, as deep as it lies.
    const char* t = text.constData();
    const qsizetype size = text.size();
    const JsonScan::Span list = LargestTopArray(t, size);
    std::vector<JsonScan::Span> elements;
    if (!list.Valid() || !SplitArray(t, list, elements)) return false;
    const bool topLevel = SkipBlanks(t, size, 0) == list.begin;
    std::vector<char> piece;
    auto put = [&](std::initializer_list<std::pair<const char*, qsizetype>> parts) {
        qsizetype n = 0;
        for (const auto& p : parts) n += p.second;
        piece.resize(size_t(n + kPadding));
        char* w = piece.data();
        for (const auto& p : parts) {
            std::memcpy(w, p.first, size_t(p.second));
            w += p.second;
        }
        return n;
    };
    simdjson::dom::parser& parser = d->pieces;
    JsonDom::Element root;
    const qsizetype skeleton = put({{t, list.begin}, {"[]", 2}, {t + list.end, size - list.end}});
    if (parser.max_depth() != simdjson::DEFAULT_MAX_DEPTH && parser.allocate(kPieceBytes, simdjson::DEFAULT_MAX_DEPTH))
        return false;
    if (!JsonDom::StrictAlike(parser, piece.data(), skeleton, root)) return false;
    // A run as an array of its own is one level less deep than in an object's member.
    const size_t depth = simdjson::DEFAULT_MAX_DEPTH - (topLevel ? 0 : 1);
    if (parser.max_depth() != depth && parser.allocate(kPieceBytes, depth)) return false;
    for (size_t a = 0; a < elements.size();) {
        size_t b = a + 1;
        while (b < elements.size() && elements[b].end - elements[a].begin < kPieceBytes) ++b;
        const qsizetype from = elements[a].begin, to = elements[b - 1].end;
        const qsizetype n = put({{"[", 1}, {t + from, to - from}, {"]", 1}});
        if (!JsonDom::StrictAlike(parser, piece.data(), n, root)) return false;
        a = b;
    }
    if (parser.capacity() > size_t(4 * kPieceBytes)) parser = simdjson::dom::parser(); // one large element

    JsonScan::CompactInPlace(text);
    out = text;
    return ReadScanned();
}

bool TJsonReply::ReadScanned()
{
    // The members, found in the compact text as the JSON helpers find names; their values
    // read as the document would give them.
    const char first = out.isEmpty() ? 0 : out.at(0);
    isObject = first == '{';
    isArray = first == '[';
    auto integer = [&](const char* key, qint64* value) {
        const JsonScan::Span s = JsonScan::FindMember(out, key);
        if (!s.Valid()) return std::make_pair(false, false);
        const QByteArray v = PaddedCopy(out.constData() + s.begin, s.Size());
        JsonDom::Element e;
        const bool ok = !d->pieces.parse(v.constData(), size_t(v.size()), false).get(e) && JsonDom::IntegerOf(e, value);
        return std::make_pair(true, ok);
    };
    if (isArray) items = {0, out.size()};
    if (isObject) {
        std::tie(hasCode, codeIsInteger) = integer("code", &code);
        totalIsInteger = integer("Total", &total).second;
        const JsonScan::Span data = JsonScan::FindMember(out, "Data");
        if (data.Valid() && out.at(data.begin) == '[') items = data;
    }
    if (items.Valid()) count = int(JsonScan::Elements(out.constData(), items).size());
    if (!codeIsInteger) code = 0;
    if (!totalIsInteger) total = 0;
    return true;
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
