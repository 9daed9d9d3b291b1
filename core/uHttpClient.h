#pragma once
// The one HTTP layer of the client, on libcurl.
//
// Only http and https are fetched; redirects are not followed unless asked for, then at
// most kMaxRedirects of them, to http and https only, and only to the URLs that the
// request's allowRedirect accepts (a redirect elsewhere fails the request). Every
// request has a connect time-out and a read time-out (no byte received for that long
// ends the request), optionally a total time-out, and can be cancelled from any thread
// through a THttpCancel token; a cancelled request returns within about 50 ms.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class THttpCancel {
public:
    void Cancel() { m_cancelled = true; }
    void Reset() { m_cancelled = false; }
    bool Cancelled() const { return m_cancelled.load(); }

private:
    std::atomic<bool> m_cancelled{false};
};
using THttpCancelPtr = std::shared_ptr<THttpCancel>;

using THttpHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

struct THttpRequest {
    QByteArray method = "GET";     // "GET", "POST", "HEAD"
    QString url;
    THttpHeaders headers;          // sent in this order
    QByteArray body;               // POST body
    int connectTimeoutMs = 10000;  // <= 0: libcurl's default
    int readTimeoutMs = 30000;     // <= 0: no read time-out
    int totalTimeoutMs = 0;        // <= 0: none
    bool followRedirects = false;
    // With followRedirects: a redirect is followed only when this accepts its target (an
    // absolute URL); without it, any http or https target is followed.
    std::function<bool(const QString& url)> allowRedirect;
    THttpCancelPtr cancel;         // may be null
    // Body data as it arrives; return false to stop the transfer. When set, the body is
    // not collected in THttpResponse::body.
    std::function<bool(const char* data, size_t len)> onData;
    // Called with the status and the headers once they are complete, before any body
    // data; return false to stop the transfer.
    std::function<bool(int status, const THttpHeaders& headers)> onHeaders;
    // Called every time data arrives and at least every 50 ms while waiting.
    // Return false to stop the transfer.
    std::function<bool(qint64 downloaded, qint64 total)> onProgress;
};

enum class THttpError {
    None,
    Cancelled,        // THttpCancel or a callback stopped it
    ConnectTimeout,
    ReadTimeout,
    TotalTimeout,
    Refused,          // could not connect
    Resolve,          // host not found
    BadUrl,           // not http or https, or malformed
    Redirect,         // a redirect that is not followed: too many, or to a refused URL
    Transfer,         // any other transport failure (cut body, protocol error ...)
};

struct THttpResponse {
    int status = 0;               // HTTP status; 0 when none arrived
    QByteArray reason;            // reason phrase of the status line
    THttpHeaders headers;         // of the last response
    QByteArray body;              // unless onData was set
    THttpError error = THttpError::None;
    QString errorText;            // English description of the failure
    qint64 received = 0;          // body bytes received

    bool TransportOk() const { return error == THttpError::None; }
    bool Is2xx() const { return TransportOk() && status >= 200 && status < 300; }
    QByteArray Header(const QByteArray& name) const; // case-insensitive, last one wins
    bool HasHeader(const QByteArray& name) const;
};

namespace Http {

inline constexpr int kMaxRedirects = 5;

// Runs one request to its end (blocking the calling thread).
THttpResponse Perform(const THttpRequest& req);

// Convenience forms.
THttpResponse Get(const QString& url, int connectTimeoutMs = 10000, int readTimeoutMs = 30000,
                  THttpCancelPtr cancel = nullptr);

// True for an http:// or https:// URL (any letter case).
bool IsHttpUrl(const QString& url);
// The URL with every character that may not stand in its part written as "%" and two
// hex digits of its UTF-8 bytes (a raw space, non-ASCII letters); a "%" that already
// starts such a pair is kept, so an encoded URL is not encoded twice.
QString EncodeUrl(const QString& url);
// A redirect rule for allowRedirect: only to the server of the URL asked, that is to the
// same scheme (http or https), host (any letter case) and port (the scheme's own when
// none is written).
std::function<bool(const QString& url)> SameOriginOnly(const QString& asked);
// True when the two URLs name the same scheme, host (any letter case) and port (the
// scheme's own when none is written).
bool SameOrigin(const QUrl& a, const QUrl& b);

// application/x-www-form-urlencoded body of the fields, in the given order.
QByteArray FormEncode(const std::vector<std::pair<QString, QString>>& fields);

// Percent-encodes/decodes one text (UTF-8). Decoding leaves "+" as it is.
QByteArray PercentEncode(const QString& text);
QString PercentDecode(const QString& text);

} // namespace Http
