/*
 * Keeps a list buffer file as the reply texts it came from. Reset takes a first reply, and Append
 * adds further pages; both go through PageOf, which shares a reply's text unless it must be cut to
 * maxItems elements. Text and Write rebuild the file as head, then each page's elements joined by
 * commas, then tail; a single page is written whole. Read loads a file through
 * TJsonReply::CheckInPlace and Reset, and records a stat stamp so Describes can tell whether the
 * file on disk still matches.
 */
#include "uListBuffer.h"

#include "uAtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

TListBuffer::Page TListBuffer::PageOf(const TJsonReply& reply, int maxItems)
{
    if (maxItems < 0 || reply.count <= maxItems) return {reply.out, reply.items, reply.count, {}};
    // The reply as it is up to the end of its first maxItems elements, then the end of its
    // list and whatever follows it.
    const std::vector<JsonScan::Span> kept = JsonScan::Elements(reply.out.constData(), reply.items, maxItems);
    // With no kept elements (maxItems 0) the cut falls just past "[". Example: out
    // {"Data":[1,2,3]} with items [8,15) and maxItems 2 keeps elements "1" and "2"; the second
    // ends at 12, so cut is 12.
    const qsizetype cut = kept.empty() ? reply.items.begin + 1 : kept.back().end;
    // The tail runs from the list's "]" to the end: 16 - 14 = 2 bytes, "]}", which makes
    // {"Data":[1,2]}.
    const qsizetype tail = reply.out.size() - (reply.items.end - 1);
    QByteArray text;
    // The reserve keeps kPadding bytes of room after the end, as every page text must have.
    text.reserve(cut + tail + TJsonReply::kPadding);
    text.append(reply.out.constData(), cut);
    text.append(reply.out.constData() + reply.items.end - 1, tail);
    // The new list runs from "[" to just past the "]" now at cut; kept is stored as the elements
    // so that Items does not scan again.
    return {text, {reply.items.begin, cut + 1}, int(kept.size()), kept};
}

bool TListBuffer::Reset(const TJsonReply& text, QString* error, int maxItems)
{
    Clear();
    if (text.count >= 0 && text.items.Valid()) {
        Page page = PageOf(text, maxItems);
        // The list is the text between the head (up to its "[") and the tail (from its "]").
        m_head = page.text.left(page.list.begin + 1);
        m_tail = page.text.mid(page.list.end - 1);
        m_count = page.count;
        m_pages.push_back(std::move(page));
        m_hasList = true;
        // Write then emits the reply's text itself in one write.
        m_onePage = true;
        return true;
    }
    if (text.isObject) {
        // m_hasList stays false, so Text returns this object alone until Append gives it a list.
        m_head = text.out; // kept whole until a page gives it a list
        return true;
    }
    if (error) *error = QStringLiteral("The text holds no JSON object");
    return false;
}

void TListBuffer::Append(const TJsonReply& page, int maxItems)
{
    // A page with no elements changes nothing, not even the head.
    if (page.count <= 0 || !page.items.Valid()) return;
    if (!m_hasList) {
        // An object without a "Data" array gets one: in place of a "Data" member of
        // another kind, else as its last member.
        const QByteArray whole = m_head.isEmpty() ? QByteArray("{}") : m_head;
        const JsonScan::Span data = JsonScan::FindMember(whole, "Data");
        if (data.Valid()) {
            m_head = whole.left(data.begin) + '[';
            m_tail = ']' + whole.mid(data.end);
        } else {
            const qsizetype close = whole.lastIndexOf('}');
            // The comma is added only when the object has members: in "{}" close is 1, which gives
            // {"Data":[]}.
            m_head = whole.left(close) + (close > 1 ? "," : "") + "\"Data\":[";
            m_tail = "]" + whole.mid(close);
        }
        m_hasList = true;
    }
    Page p = PageOf(page, maxItems);
    m_count += p.count;
    m_pages.push_back(std::move(p));
    // From now on the file is head, pages and tail joined, no longer one page's text.
    m_onePage = false;
}

QByteArray TListBuffer::LargestText() const
{
    QByteArray largest;
    for (const Page& p : m_pages)
        if (p.text.capacity() > largest.capacity()) largest = p.text;
    return largest;
}

void TListBuffer::Clear()
{
    m_head.clear();
    m_tail.clear();
    m_pages.clear();
    m_count = 0;
    m_hasList = false;
    m_onePage = false;
    m_path.clear();
    m_stamp = Stamp();
}

bool TListBuffer::Write(const QString& path, bool sync, QString* error)
{
    TAtomicFileWriter out(path, sync);
    // A failed Open leaves ok false, so every later write and the commit are skipped.
    bool ok = out.Open();
    if (m_onePage) {
        // One reply: the file is its text, in one write.
        ok = ok && out.Write(m_pages.front().text);
    } else {
        ok = ok && out.Write(m_head);
    }
    if (m_hasList && !m_onePage) {
        bool first = true;
        for (const Page& p : m_pages) {
            // Empty pages are skipped so no stray comma appears.
            if (!ok || p.count <= 0) continue;
            if (!first) ok = out.Write(",", 1);
            // Size() - 2 leaves out the page's own brackets.
            ok = ok && out.Write(p.text.constData() + p.list.begin + 1, p.list.Size() - 2);
            first = false;
        }
        ok = ok && out.Write(m_tail);
    }
    ok = ok && out.Commit();
    if (!ok) {
        if (error) *error = out.ErrorString();
        return false;
    }
    m_path = path;
    // The stamp is taken after the commit, so it describes the renamed file.
    m_stamp = StampOf(path);
    return true;
}

QByteArray TListBuffer::Text() const
{
    QByteArray t = m_head;
    if (!m_hasList) return t;
    bool first = true;
    for (const Page& p : m_pages) {
        if (p.count <= 0) continue;
        if (!first) t += ',';
        t.append(p.text.constData() + p.list.begin + 1, p.list.Size() - 2);
        first = false;
    }
    return t + m_tail;
}

TListBuffer::Stamp TListBuffer::StampOf(const QString& path)
{
    struct stat st {};
    // A failed stat gives the all -1 stamp, which Describes rejects through ino.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool TListBuffer::Describes(const QString& path) const
{
    if (m_path.isEmpty() || path != m_path) return false;
    const Stamp now = StampOf(path);
    return now.ino >= 0 && now == m_stamp;
}

bool TListBuffer::Read(const QString& path, bool wantArray, QString* error)
{
    Clear();
    const QString name = QFileInfo(path).fileName();
    auto fail = [&](const QString& why) {
        Clear();
        if (error) *error = why;
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    // The stamp is taken before reading, so a change made during the read leaves a stamp that
    // Describes will not match later.
    const Stamp before = StampOf(path);
    // Read with room after the end, so the check reads the text in place.
    const qint64 size = f.size();
    QByteArray text;
    text.reserve(qsizetype(size) + TJsonReply::kPadding);
    text.resize(qsizetype(size));
    if (f.read(text.data(), size) != size) return fail(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    // A file of blanks reads as an empty array or object.
    if (text.trimmed().isEmpty()) text = wantArray ? QByteArray("[]") : QByteArray("{}");
    TJsonReply r;
    if (!r.CheckInPlace(text)) return fail(QStringLiteral("%1 is not valid JSON").arg(name));
    if (wantArray && !r.isArray) return fail(QStringLiteral("%1 holds no JSON array").arg(name));
    if (!wantArray && !r.isObject) return fail(QStringLiteral("%1 holds no JSON object").arg(name));
    // Reset calls Clear, which empties the path and stamp, so these are set after it.
    Reset(r);
    m_path = path;
    m_stamp = before;
    return true;
}

std::vector<Json::Text> TListBuffer::Items() const
{
    std::vector<Json::Text> out;
    out.reserve(size_t(m_count));
    if (!m_hasList) return out;
    for (const Page& p : m_pages) {
        if (p.count <= 0) continue;
        // The elements are found on first use and kept in the mutable field, even through this
        // const call.
        if (p.elements.empty()) p.elements = JsonScan::Elements(p.text.constData(), p.list);
        for (const JsonScan::Span& e : p.elements) out.emplace_back(p.text, e.begin, e.Size());
    }
    return out;
}
