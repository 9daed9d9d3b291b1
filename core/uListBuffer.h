#pragma once
// A list buffer file ("buffer.json", "offline_buffer.json") kept in memory beside the file:
// the text of the replies it was made of is kept as it came (shared, never copied), so a
// next page is appended without reading or parsing the file again, and the items are
// handed out as parts of that text.
//
// The file is always head + the items of every page joined by commas + tail, where head
// ends with the "[" that opens the list ("Data", or the whole text for an array) and tail
// starts with the "]" that closes it. Writing replaces the whole file through a temporary
// file renamed into place, so a crash leaves the old or the new buffer, both whole.
//
// Not thread-safe: the data module holds the buffer's section around every use.
#include "uJsonHelper.h"
#include "uJsonReply.h"

#include <QByteArray>
#include <QString>

#include <vector>

class TListBuffer {
public:
    // Becomes the buffer of a checked text: its "Data" array (an object) or its whole self
    // (an array). An object without a "Data" array is kept as it is; the first page
    // appended to it becomes its "Data" array. False (with error) for any other text.
    // With maxItems >= 0 a longer list keeps only its first maxItems elements (the text is
    // then a copy of the reply with the rest of its list left out).
    bool Reset(const TJsonReply& text, QString* error = nullptr, int maxItems = -1);
    // Appends the elements of a checked page's "Data" array, as the server wrote them (at
    // most maxItems of them when maxItems >= 0).
    void Append(const TJsonReply& page, int maxItems = -1);
    void Clear();
    // The largest of the texts the buffer is made of (empty when there is none): when
    // nothing else holds it any more, its memory may serve the next reply.
    QByteArray LargestText() const;

    // The file's text, written whole (see above); sync also flushes it to the disk
    // before the rename. Notes which file it wrote, for Describes.
    bool Write(const QString& path, bool sync, QString* error);
    // True when the file at path is the one this buffer was last written to or read
    // from (same file, size and time of change).
    bool Describes(const QString& path) const;
    // Reads the file at path into the buffer; an empty file reads as "{}" (or "[]" when
    // wantArray). False (with error) when it is no JSON object (array).
    bool Read(const QString& path, bool wantArray, QString* error);

    bool IsEmpty() const { return m_pages.empty() && m_head.isEmpty(); }
    // Number of items: the elements of the list.
    int Count() const { return m_count; }
    bool HasList() const { return m_hasList; }
    // Every item, in order, as its own compact JSON text (a part of the reply it came in).
    std::vector<Json::Text> Items() const;
    // The whole text, as the file holds it.
    QByteArray Text() const;

private:
    struct Page {
        QByteArray text;      // the checked reply the items came in (with room after its end)
        JsonScan::Span list;  // its array, brackets included
        int count = 0;
        mutable std::vector<JsonScan::Span> elements; // found when first asked for
    };
    // The page of a checked reply's list, cut to its first maxItems elements when it is
    // longer (a copy of the reply without the rest of its list).
    static Page PageOf(const TJsonReply& reply, int maxItems);
    struct Stamp {
        qint64 dev = -1, ino = -1, size = -1, mtimeNs = -1;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp StampOf(const QString& path);

    QByteArray m_head, m_tail;
    std::vector<Page> m_pages;
    int m_count = 0;
    bool m_hasList = false; // the text has a list of its own (else the first page makes one)
    bool m_onePage = false; // the text is the one page's text, whole
    QString m_path;
    Stamp m_stamp;
};
