#pragma once
// A list reply checked while it arrives, so that only what the list buffer takes of it is
// kept in memory.
//
// The received bytes pass through a structural scanner (strings, escapes, nesting) that
// finds the reply's list: its "Data" member (the name in any ASCII letter case, as the
// JSON helpers find it) or the reply itself when it is an array. Everything is kept as it
// came, except the elements of a list after its first maxItems: those are checked as they
// pass, in runs of about pieceBytes (each run as an array at the depth it lies, as the
// JSON library reads it) and dropped. The kept text is then the reply without those
// elements: it is valid JSON exactly when the whole reply is valid and its dropped runs
// were, so the usual check of the kept text (TJsonReply) decides the rest.
//
// A text that cannot be JSON (a closing bracket with nothing open, anything after the
// reply's value) is kept up to that byte, which makes the kept text fail the check, and
// nothing after it is kept.
#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class TListReplyStream {
public:
    TListReplyStream();
    ~TListReplyStream();
    TListReplyStream(const TListReplyStream&) = delete;
    TListReplyStream& operator=(const TListReplyStream&) = delete;

    // Starts a reply: its kept bytes go to into (appended); a list keeps at most maxItems
    // elements (every element when maxItems < 0).
    void Begin(QByteArray* into, int maxItems);
    // Keeps every byte from now on, unchecked (a reply that is not checked, such as one
    // with a status outside 2xx).
    void KeepAll();
    // The next received bytes. False once the dropped part is known not to be JSON
    // (Error tells why): the rest need not be received.
    bool Feed(const char* data, qsizetype size);

    bool Failed() const { return !m_error.isEmpty(); }
    QString Error() const { return m_error; }
    // Elements dropped from the reply's list: of the list the JSON helpers find when an
    // object has several members named "Data" in some letter case.
    qint64 Dropped() const;

    // Size of the runs of dropped elements checked at once; tests lower it.
    qsizetype pieceBytes = 1 << 20;
    // A reply is read as it arrives once this much of it came: a smaller one is kept
    // whole, as it came, and only checked whole (which is faster). Tests lower it.
    qsizetype scanFrom = qsizetype(32) << 20;

private:
    enum class Key { None, Expected, Reading, Read };
    bool Scan(const char* data, qsizetype size);
    void Flush(const char* from, const char* to);
    bool CheckRun();
    void StartDropping(qint64 at);

    QByteArray* m_into = nullptr;
    int m_max = -1;
    bool m_keepAll = false;
    bool m_scanning = false;
    char* m_inPlace = nullptr; // reading what was kept before scanning: kept bytes move to its front
    qsizetype m_write = 0;
    bool m_stopped = false; // the text cannot be JSON: nothing more is kept
    QString m_error;
    qint64 m_pos = 0;       // bytes received before the current chunk
    // The lists read so far: the name of their member ("" for a reply that is an array)
    // and the elements dropped from them.
    struct List {
        QByteArray name;
        qint64 dropped = 0;
    };
    std::vector<List> m_lists;

    // The scanner.
    int m_depth = 0;
    bool m_started = false; // the reply's value has begun
    bool m_topDone = false; // and ended (a string or a bracket closed, a blank after a scalar)
    bool m_inString = false;
    bool m_escape = false;  // the string's last byte so far is an unpaired backslash
    char m_top = 0;         // '{' or '[' once the reply's value has begun as one
    Key m_key = Key::None;  // a member name at the top level of an object
    QByteArray m_name;      // the last such name (its first bytes)
    bool m_nameLong = false;

    // The list being read: its elements lie at depth m_listDepth.
    int m_listDepth = -1;
    qint64 m_listCommas = 0;
    bool m_dropping = false;
    bool m_afterComma = false; // the run follows a comma, so it must hold a value
    qint64 m_runAt = 0;        // where the run began in the reply
    QByteArray m_run;          // the dropped bytes not yet checked

    struct Checker;
    std::unique_ptr<Checker> m_checker;
};
