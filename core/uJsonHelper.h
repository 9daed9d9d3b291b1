#pragma once
// JSON helpers over QJsonDocument.
//
// Reading: member names are looked up exactly first, then without regard to ASCII letter
// case; an absent member reads as 0, false or ""; an empty text parses as {}.
// Writing: JsonOut keeps its members in the order they were added (QJsonObject sorts
// them), compact or pretty-printed with two spaces per level.
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace Json {

// A JSON text kept as UTF-8 and shared: a part of a larger text (an item of a list reply)
// refers to that text instead of copying it. Copies are cheap; the text never changes.
class Text {
public:
    Text() = default;
    Text(const QString& s) : m_bytes(s.toUtf8()), m_size(m_bytes.size()) {}
    Text(const char* s) : Text(QString::fromUtf8(s)) {}
    // The part [begin, begin + size) of whole.
    Text(QByteArray whole, qsizetype begin, qsizetype size) : m_bytes(std::move(whole)), m_begin(begin), m_size(size) {}
    static Text FromUtf8(QByteArray bytes)
    {
        const qsizetype n = bytes.size();
        return Text(std::move(bytes), 0, n);
    }

    const char* Data() const { return m_bytes.constData() + m_begin; }
    qsizetype Size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // Bytes readable after the end of the text (the rest of the text it is a part of).
    qsizetype Room() const { return m_bytes.capacity() - m_begin - m_size; }
    QByteArrayView View() const { return QByteArrayView(Data(), m_size); }
    // The part [begin, begin + size) of this text, sharing it.
    Text Mid(qsizetype begin, qsizetype size) const { return Text(m_bytes, m_begin + begin, size); }
    QByteArray ToUtf8() const { return m_begin == 0 && m_size == m_bytes.size() ? m_bytes : QByteArray(Data(), m_size); }
    QString ToString() const { return QString::fromUtf8(Data(), m_size); }
    QByteArray toUtf8() const { return ToUtf8(); } // as QString has it
    operator QString() const { return ToString(); }
    bool operator==(const Text& o) const { return View() == o.View(); }
    bool operator==(const QString& s) const { return ToString() == s; }

private:
    QByteArray m_bytes;
    qsizetype m_begin = 0;
    qsizetype m_size = 0;
};

// Parses one JSON object. An empty (or blank) text gives {} and ok = true; a text that
// is not a JSON object gives {} and ok = false.
QJsonObject ParseObject(const QByteArray& text, bool* ok = nullptr);
QJsonObject ParseObject(const QString& text, bool* ok = nullptr);
QJsonObject ParseObject(const Text& text, bool* ok = nullptr);
// Parses any JSON value; ok = false (and Undefined) when the text is not JSON.
QJsonValue Parse(const QByteArray& text, bool* ok = nullptr);

QJsonValue Get(const QJsonObject& obj, QStringView key);
bool Has(const QJsonObject& obj, QStringView key);

QString Str(const QJsonObject& obj, QStringView key);
qint64 Int64(const QJsonObject& obj, QStringView key);
// The low 32 bits of the 64-bit value.
qint32 Int(const QJsonObject& obj, QStringView key);
bool Bool(const QJsonObject& obj, QStringView key);
double Double(const QJsonObject& obj, QStringView key);
QJsonObject Obj(const QJsonObject& obj, QStringView key);
QJsonArray Arr(const QJsonObject& obj, QStringView key);

// Conversions of one value with the same rules. Numbers that no 64-bit integer holds
// read as 0.
QString ValueStr(const QJsonValue& v);
qint64 ValueInt64(const QJsonValue& v);
bool ValueBool(const QJsonValue& v);

// d without its fraction, when a 64-bit integer holds that; false otherwise (and for NaN).
bool TruncToInt64(double d, qint64* out);
// A JSON number whose value is an integer that 64 bits hold (0.0 is 0; 0.5, 1e300, "0",
// true and null are none): true and the integer.
bool IntegerOf(const QJsonValue& v, qint64* out);

// Compact text of a Qt JSON value (object members in Qt's order).
QString Compact(const QJsonValue& v);
QString Compact(const QJsonObject& o);

// Escapes a text as a JSON string literal, quotes included.
QString Quote(const QString& s);

class JsonOut {
public:
    static JsonOut Object();
    static JsonOut Array();
    JsonOut() : JsonOut(Object()) {}

    JsonOut& Add(const QString& key, const QString& v);
    JsonOut& Add(const QString& key, const char* v) { return Add(key, QString::fromUtf8(v)); }
    JsonOut& Add(const QString& key, qint64 v);
    JsonOut& Add(const QString& key, int v) { return Add(key, qint64(v)); }
    JsonOut& Add(const QString& key, bool v);
    JsonOut& Add(const QString& key, double v);
    JsonOut& Add(const QString& key, const JsonOut& v);
    JsonOut& Add(const QString& key, const QJsonValue& v);

    JsonOut& Append(const QString& v);
    JsonOut& Append(qint64 v);
    JsonOut& Append(bool v);
    JsonOut& Append(const JsonOut& v);
    JsonOut& Append(const QJsonValue& v);

    bool IsEmpty() const;
    // pretty: one member per line, nested members indented by two more spaces per level.
    QString ToString(bool pretty = false) const;
    QByteArray ToUtf8(bool pretty = false) const { return ToString(pretty).toUtf8(); }

private:
    struct Node;
    explicit JsonOut(std::shared_ptr<Node> n) : m_node(std::move(n)) {}
    void Write(QString& out, bool pretty, int level) const;
    std::shared_ptr<Node> m_node;
};

} // namespace Json
