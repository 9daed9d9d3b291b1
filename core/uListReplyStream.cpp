#include "uListReplyStream.h"

#include "uJsonDom.h"
#include "uJsonReply.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstring>
#include <vector>

using JsonScan::BackslashesBefore;
using JsonScan::IsBlank;

// Checks the runs of dropped elements, each as an array standing where the list stood:
// "[run]" for a reply that is an array, {"":[run]} for the list of an object, so that it
// lies as deep as in the reply.
struct TListReplyStream::Checker {
    simdjson::dom::parser parser;
    std::vector<char> piece;

    // The number of elements of the run; -1 with error when it is no JSON.
    qint64 Count(const QByteArray& run, bool topLevel, qint64 at, QString* error)
    {
        const std::string_view open = topLevel ? "[" : "{\"\":[";
        const std::string_view close = topLevel ? "]" : "]}";
        const qsizetype size = qsizetype(open.size() + close.size()) + run.size();
        piece.resize(size_t(size + simdjson::SIMDJSON_PADDING));
        char* w = piece.data();
        std::memcpy(w, open.data(), open.size());
        std::memcpy(w + open.size(), run.constData(), size_t(run.size()));
        std::memcpy(w + open.size() + size_t(run.size()), close.data(), close.size());

        qint64 n = -1;
        JsonDom::Element root;
        if (JsonDom::StrictAlike(parser, piece.data(), size, root)) {
            const JsonDom::Element list = topLevel ? root : root[""].value_unsafe();
            n = qint64(list.get_array().value_unsafe().size());
        } else {
            // Not strict JSON: as the JSON library reads it, or not at all.
            QJsonParseError pe;
            const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(piece.data(), size), &pe);
            if (pe.error == QJsonParseError::NoError && !doc.isNull()) {
                n = topLevel ? doc.array().size() : doc.object().value(QString()).toArray().size();
            } else if (const simdjson::error_code e = parser.parse(piece.data(), size_t(size), false).error()) {
                *error = JsonDom::NotJsonMessage(e);
            } else {
                // A number that reads as 0 without being 0.
                *error = QStringLiteral("The reply is not valid JSON (%1 at byte %2)")
                             .arg(pe.errorString())
                             .arg(at + pe.offset - qint64(open.size()));
            }
        }
        // A parser keeps the memory of the largest text it read: one huge element lets go.
        if (parser.capacity() > size_t(4 << 20)) parser = simdjson::dom::parser();
        return n;
    }
};

TListReplyStream::TListReplyStream() : m_checker(std::make_unique<Checker>()) {}
TListReplyStream::~TListReplyStream() = default;

void TListReplyStream::Begin(QByteArray* into, int maxItems)
{
    m_into = into;
    m_max = maxItems;
    m_keepAll = false;
    m_scanning = false;
    m_stopped = false;
    m_error.clear();
    m_pos = 0;
    m_lists.clear();
    m_depth = 0;
    m_started = m_topDone = false;
    m_inString = m_escape = false;
    m_top = 0;
    m_key = Key::None;
    m_name.clear();
    m_nameLong = false;
    m_listDepth = -1;
    m_listCommas = 0;
    m_dropping = m_afterComma = false;
    m_runAt = 0;
    m_run.clear();
    if (m_run.capacity() > 4 * pieceBytes) m_run.squeeze();
}

qint64 TListReplyStream::Dropped() const
{
    // As the JSON helpers find a member: the last of the exact names, else the first name
    // equal in any ASCII letter case in byte order (the last of equal names).
    const List* exact = nullptr;
    const List* loose = nullptr;
    for (const List& l : m_lists) {
        if (l.name == "Data" || l.name.isEmpty()) exact = &l;
        else if (!loose || l.name <= loose->name) loose = &l;
    }
    const List* chosen = exact ? exact : loose;
    return chosen ? chosen->dropped : 0;
}

void TListReplyStream::KeepAll()
{
    m_keepAll = true;
}

void TListReplyStream::Flush(const char* from, const char* to)
{
    if (from >= to) return;
    if (m_dropping) {
        m_run.append(from, to - from);
    } else if (m_inPlace) {
        std::memmove(m_inPlace + m_write, from, size_t(to - from));
        m_write += to - from;
    } else {
        m_into->append(from, to - from);
    }
}

void TListReplyStream::StartDropping(qint64 at)
{
    m_dropping = true;
    m_run.truncate(0);
    m_runAt = at;
}

bool TListReplyStream::CheckRun()
{
    // A run after a comma holds at least one element ("[1,]" is no JSON).
    const bool blank = std::all_of(m_run.cbegin(), m_run.cend(), IsBlank);
    if (blank && m_afterComma) {
        m_error = JsonDom::NotJsonMessage(simdjson::TAPE_ERROR);
        return false;
    }
    if (!blank) {
        const qint64 n = m_checker->Count(m_run, m_listDepth == 1, m_runAt, &m_error);
        if (n < 0) return false;
        m_lists.back().dropped += n;
    }
    m_run.truncate(0);
    return true;
}

bool TListReplyStream::Feed(const char* data, qsizetype size)
{
    if (!m_into || size <= 0) return !Failed();
    if (m_keepAll || m_max < 0 || (!m_scanning && m_into->size() + size < scanFrom)) {
        m_into->append(data, size);
        return true;
    }
    if (m_scanning) return Scan(data, size);
    // From here on the reply is read as it arrives; what came before is read where it
    // lies, and what it keeps is moved to its front.
    m_scanning = true;
    m_into->append(data, size);
    const qsizetype n = m_into->size();
    m_inPlace = m_into->data();
    m_write = 0;
    const bool ok = Scan(m_inPlace, n);
    m_inPlace = nullptr;
    m_into->truncate(m_write);
    return ok;
}

bool TListReplyStream::Scan(const char* data, qsizetype size)
{
    if (m_stopped || Failed()) {
        m_pos += size;
        return !Failed();
    }
    const char* const end = data + size;
    const char* p = data;
    const char* seg = data; // the first byte not yet kept or added to the run
    const char* nameFrom = data;
    auto at = [&](const char* q) { return m_pos + (q - data); };
    auto readName = [&](const char* to) {
        if (m_nameLong) return;
        if (m_name.size() + (to - nameFrom) > 16) m_nameLong = true;
        else m_name.append(nameFrom, to - nameFrom);
    };
    // The text cannot be JSON from this byte on: it is kept, nothing after it.
    auto stop = [&] {
        Flush(seg, p + 1);
        seg = end;
        p = end;
        m_stopped = true;
    };
    while (p < end) {
        if (m_inString) {
            const char* q = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
            if (!q) {
                const qsizetype k = BackslashesBefore(p, end);
                m_escape = ((k == end - p ? k + (m_escape ? 1 : 0) : k) & 1) != 0;
                p = end;
                break;
            }
            const qsizetype k = BackslashesBefore(p, q);
            const qsizetype run = k == q - p ? k + (m_escape ? 1 : 0) : k;
            m_escape = false;
            p = q + 1;
            if (run & 1) continue; // an escaped quote
            m_inString = false;
            if (m_key == Key::Reading) {
                readName(q);
                m_key = Key::Read;
            }
            if (m_depth == 0) m_topDone = true;
            continue;
        }
        const char c = *p;
        switch (c) {
        case '"':
            if (m_depth == 0 && m_started) {
                stop();
                break;
            }
            m_started = true;
            m_inString = true;
            m_escape = false;
            ++p;
            if (m_depth == 1 && m_top == '{' && m_key == Key::Expected) {
                m_key = Key::Reading;
                m_name.truncate(0);
                m_nameLong = false;
                nameFrom = p;
            }
            break;
        case '{':
        case '[':
            if (m_depth == 0) {
                if (m_started) {
                    stop();
                    break;
                }
                m_started = true;
                m_top = c;
                if (c == '{') m_key = Key::Expected;
                else m_listDepth = 1;
            } else if (m_depth == 1 && m_top == '{' && c == '[' && m_key == Key::Read && !m_nameLong &&
                       JsonDom::AsciiCaseEqual(std::string_view(m_name.constData(), size_t(m_name.size())), "Data")) {
                m_listDepth = 2;
            }
            ++m_depth;
            ++p;
            if (m_depth == m_listDepth) {
                m_lists.push_back({m_listDepth == 1 ? QByteArray() : m_name, 0});
                m_listCommas = 0;
                if (m_max == 0) {
                    Flush(seg, p);
                    seg = p;
                    StartDropping(at(p));
                    m_afterComma = false;
                }
            }
            break;
        case '}':
        case ']':
            if (m_depth == 0) {
                stop();
                break;
            }
            if (m_depth == m_listDepth) {
                if (m_dropping) {
                    Flush(seg, p);
                    seg = p;
                    if (!CheckRun()) return false;
                    m_dropping = false;
                }
                m_listDepth = -1;
            }
            --m_depth;
            ++p;
            if (m_depth == 0) m_topDone = true;
            break;
        case ',':
            if (m_depth == 1 && m_top == '{') m_key = Key::Expected;
            if (m_depth == m_listDepth) {
                if (m_dropping) {
                    if (m_run.size() + (p - seg) >= pieceBytes) {
                        Flush(seg, p);
                        if (!CheckRun()) return false;
                        seg = p + 1;
                        m_afterComma = true;
                        m_runAt = at(p + 1);
                    }
                } else if (++m_listCommas == m_max) {
                    // The last kept element ends here.
                    Flush(seg, p);
                    seg = p + 1;
                    StartDropping(at(p + 1));
                    m_afterComma = true;
                }
            }
            ++p;
            break;
        case ' ':
        case '\n':
        case '\r':
        case '\t':
            if (m_depth == 0 && m_started) m_topDone = true;
            ++p;
            break;
        default:
            // A byte of a number, a literal or a colon (or of no JSON at all).
            if (m_depth == 0) {
                if (m_topDone) {
                    stop();
                    break;
                }
                m_started = true;
            }
            ++p;
            break;
        }
    }
    if (m_inString && m_key == Key::Reading) readName(end);
    Flush(seg, end);
    m_pos += size;
    return true;
}
