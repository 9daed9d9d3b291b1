/*
 * Reads and writes JSON on top of Qt's JSON classes. Parse and ParseObject turn text into Qt
 * values, and Get finds a member by its exact name or else by a name that differs only in ASCII
 * letter case. The typed readers (Str, Int64, Int, Bool, Double, Obj, Arr) run Get and then
 * convert, falling back to 0, false or empty. JsonOut builds a tree of shared Nodes whose members
 * keep the order they were added. Write walks that tree recursively, hands Qt values to WriteQt,
 * and shares Quote with it for every string and key.
 */
#include "uJsonHelper.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace Json {

QJsonValue Parse(const QByteArray& text, bool* ok)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    // On any parse error the result is Undefined, so a caller that passes no ok pointer can still
    // tell failure from a parsed null.
    if (err.error != QJsonParseError::NoError) {
        if (ok) *ok = false;
        return QJsonValue(QJsonValue::Undefined);
    }
    if (ok) *ok = true;
    if (doc.isObject()) return doc.object();
    if (doc.isArray()) return doc.array();
    // Null stands for a parsed document that holds neither an object nor an array.
    return QJsonValue(QJsonValue::Null);
}

QJsonObject ParseObject(const QByteArray& text, bool* ok)
{
    // Blank text is treated as an empty object with ok = true before Parse, which would otherwise
    // report it as an error.
    if (text.trimmed().isEmpty()) {
        if (ok) *ok = true;
        return {};
    }
    bool parsed = false;
    const QJsonValue v = Parse(text, &parsed);
    // Valid JSON that is an array or null still gives ok = false, because only an object is
    // accepted here.
    if (!parsed || !v.isObject()) {
        if (ok) *ok = false;
        return {};
    }
    if (ok) *ok = true;
    return v.toObject();
}

QJsonObject ParseObject(const QString& text, bool* ok)
{
    return ParseObject(text.toUtf8(), ok);
}

QJsonObject ParseObject(const Text& text, bool* ok)
{
    // fromRawData wraps the Text's bytes without copying them, which is fine because the bytes are
    // only read during this call.
    return ParseObject(QByteArray::fromRawData(text.Data(), text.Size()), ok);
}

QJsonValue Get(const QJsonObject& obj, QStringView key)
{
    // An exact name wins over any case-insensitive match.
    auto it = obj.constFind(key);
    if (it != obj.constEnd()) return it.value();
    // When no name matches exactly, the first case-insensitive match in the object's iteration
    // order is returned.
    for (auto i = obj.constBegin(); i != obj.constEnd(); ++i) {
        if (i.key().compare(key, Qt::CaseInsensitive) == 0) {
            // Only ASCII letters may differ in case.
            const QString k = i.key();
            // A case-insensitive compare also folds non-ASCII letters. This loop rejects a match
            // when a differing character is outside ASCII, so "é" never matches "É".
            bool asciiOnly = true;
            for (qsizetype n = 0; n < k.size() && asciiOnly; ++n)
                if (k[n] != key[n] && (k[n].unicode() > 0x7F || key[n].unicode() > 0x7F)) asciiOnly = false;
            if (asciiOnly) return i.value();
        }
    }
    return QJsonValue(QJsonValue::Undefined);
}

bool Has(const QJsonObject& obj, QStringView key)
{
    // A member present with a null value still counts, since only an absent name yields Undefined.
    return !Get(obj, key).isUndefined();
}

QString ValueStr(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Whole numbers print without a fraction (3.0 gives "3"). Other numbers use 17 significant
    // digits so the double reads back unchanged.
    case QJsonValue::Double: {
        qint64 i = 0;
        if (IntegerOf(v, &i)) return QString::number(i);
        return QString::number(v.toDouble(), 'g', 17);
    }
    default: return {};
    }
}

qint64 ValueInt64(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Double: {
        // The minimum qint64 serves as the "not an exact integer" sentinel. A value that really
        // equals it falls through to TruncToInt64, which returns it unchanged. 2.7 also falls
        // through and truncates to 2, while 1e300 is out of range and gives 0.
        const qint64 i = v.toInteger(std::numeric_limits<qint64>::min());
        if (i != std::numeric_limits<qint64>::min()) return i;
        qint64 t = 0;
        return TruncToInt64(v.toDouble(), &t) ? t : 0;
    }
    case QJsonValue::Bool: return v.toBool() ? 1 : 0;
    case QJsonValue::String: {
        bool ok = false;
        // Surrounding blanks are ignored (" 42 " gives 42), but a fraction such as "4.5" fails the
        // conversion and gives 0.
        const qint64 i = v.toString().trimmed().toLongLong(&ok);
        return ok ? i : 0;
    }
    default: return 0;
    }
}

bool TruncToInt64(double d, qint64* out)
{
    // [-2^63, 2^63): both bounds are exact doubles.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
    *out = qint64(d);
    return true;
}

bool IntegerOf(const QJsonValue& v, qint64* out)
{
    if (!v.isDouble()) return false;
    const qint64 i = v.toInteger(std::numeric_limits<qint64>::min());
    if (i != std::numeric_limits<qint64>::min()) {
        *out = i;
        return true;
    }
    const double d = v.toDouble();
    qint64 t = 0;
    // The trunc test rejects any fraction: 0.5 fails here even though it is in range.
    if (std::trunc(d) != d || !TruncToInt64(d, &t)) return false;
    *out = t;
    return true;
}

bool ValueBool(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool: return v.toBool();
    case QJsonValue::Double: return v.toDouble() != 0;
    case QJsonValue::String: {
        const QString s = v.toString().trimmed();
        // "TRUE" and "true" are true. Otherwise only a nonzero integer string is true: "-3" is
        // true, while "0" and "yes" are false.
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
        bool ok = false;
        const qint64 i = s.toLongLong(&ok);
        return ok && i != 0;
    }
    default: return false;
    }
}

QString Str(const QJsonObject& obj, QStringView key) { return ValueStr(Get(obj, key)); }
qint64 Int64(const QJsonObject& obj, QStringView key) { return ValueInt64(Get(obj, key)); }
// The unsigned casts keep the low 32 bits: 4294967297 gives 1, and 2147483648 gives -2147483648.
qint32 Int(const QJsonObject& obj, QStringView key) { return qint32(quint32(quint64(Int64(obj, key)))); }
bool Bool(const QJsonObject& obj, QStringView key) { return ValueBool(Get(obj, key)); }

double Double(const QJsonObject& obj, QStringView key)
{
    const QJsonValue v = Get(obj, key);
    if (v.isDouble()) return v.toDouble();
    // A string that is not a number converts to 0.
    if (v.isString()) return v.toString().trimmed().toDouble();
    if (v.isBool()) return v.toBool() ? 1 : 0;
    return 0;
}

QJsonObject Obj(const QJsonObject& obj, QStringView key)
{
    const QJsonValue v = Get(obj, key);
    return v.isObject() ? v.toObject() : QJsonObject();
}

QJsonArray Arr(const QJsonObject& obj, QStringView key)
{
    const QJsonValue v = Get(obj, key);
    return v.isArray() ? v.toArray() : QJsonArray();
}

QString Compact(const QJsonValue& v)
{
    if (v.isObject()) return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    // Scalars: wrap in an array and strip the brackets.
    QString s = QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
    return s.mid(1, s.size() - 2);
}

QString Compact(const QJsonObject& o) { return Compact(QJsonValue(o)); }

QString Quote(const QString& s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : s) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QString::asprintf("\\u%04x", unsigned(c.unicode()));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// ---------------------------------------------------------------- JsonOut

struct JsonOut::Node {
    using Scalar = std::variant<std::monostate, QString, qint64, bool, double>;
    // isArray decides whether Write prints member keys.
    bool isArray = false;
    struct Member {
        QString key;
        Scalar scalar;
        // Write checks child first, then isRaw, then the scalar alternative. A scalar left as
        // monostate is written as null.
        std::shared_ptr<Node> child; // set for nested objects and arrays
        QJsonValue raw;              // set for values taken from Qt
        bool isRaw = false;
    };
    std::vector<Member> members;
};

JsonOut JsonOut::Object() { return JsonOut(std::make_shared<Node>()); }

JsonOut JsonOut::Array()
{
    auto n = std::make_shared<Node>();
    n->isArray = true;
    return JsonOut(n);
}

JsonOut& JsonOut::Add(const QString& key, const QString& v) { m_node->members.push_back({key, v, nullptr, {}, false}); return *this; }
JsonOut& JsonOut::Add(const QString& key, qint64 v) { m_node->members.push_back({key, v, nullptr, {}, false}); return *this; }
JsonOut& JsonOut::Add(const QString& key, bool v) { m_node->members.push_back({key, v, nullptr, {}, false}); return *this; }
JsonOut& JsonOut::Add(const QString& key, double v) { m_node->members.push_back({key, v, nullptr, {}, false}); return *this; }
// The child node is shared rather than copied, so members added to v later still appear in this
// output.
JsonOut& JsonOut::Add(const QString& key, const JsonOut& v) { m_node->members.push_back({key, {}, v.m_node, {}, false}); return *this; }
JsonOut& JsonOut::Add(const QString& key, const QJsonValue& v) { m_node->members.push_back({key, {}, nullptr, v, true}); return *this; }

// An array member carries an empty key, which Write skips for arrays.
JsonOut& JsonOut::Append(const QString& v) { return Add(QString(), v); }
JsonOut& JsonOut::Append(qint64 v) { return Add(QString(), v); }
JsonOut& JsonOut::Append(bool v) { return Add(QString(), v); }
JsonOut& JsonOut::Append(const JsonOut& v) { return Add(QString(), v); }
JsonOut& JsonOut::Append(const QJsonValue& v) { return Add(QString(), v); }

bool JsonOut::IsEmpty() const { return m_node->members.empty(); }

namespace {

// Two spaces per nesting level.
QString Indent(int level) { return QString(level * 2, QLatin1Char(' ')); }

void WriteQt(QString& out, const QJsonValue& v, bool pretty, int level);

// Uses the same layout as JsonOut::Write, so Qt values nested in a JsonOut indent consistently.
// Members come out in QJsonObject's own order.
void WriteQtObject(QString& out, const QJsonObject& o, bool pretty, int level)
{
    if (o.isEmpty()) { out += QLatin1String("{}"); return; }
    out += QLatin1Char('{');
    bool first = true;
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        if (!first) out += QLatin1Char(',');
        first = false;
        if (pretty) { out += QLatin1Char('\n'); out += Indent(level + 1); }
        out += Quote(it.key());
        out += pretty ? QLatin1String(": ") : QLatin1String(":");
        WriteQt(out, it.value(), pretty, level + 1);
    }
    if (pretty) { out += QLatin1Char('\n'); out += Indent(level); }
    out += QLatin1Char('}');
}

void WriteQtArray(QString& out, const QJsonArray& a, bool pretty, int level)
{
    if (a.isEmpty()) { out += QLatin1String("[]"); return; }
    out += QLatin1Char('[');
    bool first = true;
    for (const QJsonValue& v : a) {
        if (!first) out += QLatin1Char(',');
        first = false;
        if (pretty) { out += QLatin1Char('\n'); out += Indent(level + 1); }
        WriteQt(out, v, pretty, level + 1);
    }
    if (pretty) { out += QLatin1Char('\n'); out += Indent(level); }
    out += QLatin1Char(']');
}

void WriteQt(QString& out, const QJsonValue& v, bool pretty, int level)
{
    if (v.isObject()) WriteQtObject(out, v.toObject(), pretty, level);
    else if (v.isArray()) WriteQtArray(out, v.toArray(), pretty, level);
    else if (v.isString()) out += Quote(v.toString());
    else if (v.isBool()) out += v.toBool() ? QLatin1String("true") : QLatin1String("false");
    else if (v.isDouble()) out += ValueStr(v);
    else out += QLatin1String("null");
}

QString NumberText(double d)
{
    // JSON has no literal for NaN or infinity, so they are written as null.
    if (!std::isfinite(d)) return QStringLiteral("null");
    // A whole value below 1e15 in magnitude prints as an integer (3.0 gives "3"). 1e15 itself goes
    // to 'g' formatting instead.
    if (std::floor(d) == d && std::fabs(d) < 1e15) return QString::number(qint64(d));
    return QString::number(d, 'g', 17);
}

} // namespace

void JsonOut::Write(QString& out, bool pretty, int level) const
{
    const bool arr = m_node->isArray;
    // An empty node prints as [] or {} with no line breaks, even in pretty mode.
    if (m_node->members.empty()) { out += arr ? QLatin1String("[]") : QLatin1String("{}"); return; }
    out += arr ? QLatin1Char('[') : QLatin1Char('{');
    bool first = true;
    for (const Node::Member& m : m_node->members) {
        if (!first) out += QLatin1Char(',');
        first = false;
        // In pretty mode each member sits on its own line, one level deeper, and the closing
        // bracket returns to the node's own level.
        if (pretty) { out += QLatin1Char('\n'); out += Indent(level + 1); }
        if (!arr) {
            out += Quote(m.key);
            out += pretty ? QLatin1String(": ") : QLatin1String(":");
        }
        if (m.child) {
            // A shared child is wrapped in a temporary JsonOut so that Write can recurse one level
            // deeper.
            JsonOut(m.child).Write(out, pretty, level + 1);
        } else if (m.isRaw) {
            WriteQt(out, m.raw, pretty, level + 1);
        } else if (auto s = std::get_if<QString>(&m.scalar)) {
            out += Quote(*s);
        } else if (auto i = std::get_if<qint64>(&m.scalar)) {
            out += QString::number(*i);
        } else if (auto b = std::get_if<bool>(&m.scalar)) {
            out += *b ? QLatin1String("true") : QLatin1String("false");
        } else if (auto d = std::get_if<double>(&m.scalar)) {
            out += NumberText(*d);
        } else {
            out += QLatin1String("null");
        }
    }
    if (pretty) { out += QLatin1Char('\n'); out += Indent(level); }
    out += arr ? QLatin1Char(']') : QLatin1Char('}');
}

QString JsonOut::ToString(bool pretty) const
{
    QString out;
    Write(out, pretty, 0);
    return out;
}

} // namespace Json
