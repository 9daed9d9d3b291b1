/*
 * Runs HTTP requests on libcurl from the calling thread. Perform follows redirects itself, one hop
 * at a time, and checks each target against the hop limit, the scheme and allowRedirect.
 * PerformOnce runs one hop: its header and write callbacks share a Transfer with the response,
 * while a polling loop wakes every 50 ms to check cancellation, the read time-out and progress.
 * The remaining functions are URL and form helpers built on QUrl.
 */
#include "uHttpClient.h"

#include <QElapsedTimer>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace {

// call_once makes curl_global_init run a single time per process, even when threads call Perform
// at once; Perform calls it before each request.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared by HeaderCb, WriteCb and the polling loop of one PerformOnce call; req and resp
// point to that call's locals, so a Transfer must not outlive it.
struct Transfer {
    const THttpRequest* req = nullptr;
    THttpResponse* resp = nullptr;
    // Whether FinishHeaders has run for the current response; a new status line resets it.
    bool headersDone = false;
    // Set when a caller callback returned false, so the abort that libcurl then reports is turned
    // into Cancelled.
    bool stoppedByCaller = false;
    bool redirecting = false; // the response is a redirect we mean to follow: not delivered
    QElapsedTimer clock;
    // Clock time of the last header or body bytes; activitySeen tells whether any came at all,
    // which picks the read time-out base and separates ConnectTimeout from TotalTimeout.
    qint64 lastActivityMs = 0;
    bool activitySeen = false;
    qint64 expected = -1; // Content-Length of the final response

    void Touch()
    {
        lastActivityMs = clock.elapsed();
        activitySeen = true;
    }
};

// Runs once per final response: on the blank line after its headers, on its first body bytes, or
// after a transfer that ended without either. Content-Length " 1024 " gives expected 1024; an
// absent or non-numeric value gives -1. When onHeaders refuses, it returns false and the caller
// returns 0 to libcurl, which aborts the transfer.
bool FinishHeaders(Transfer* t)
{
    if (t->headersDone) return true;
    t->headersDone = true;
    const QByteArray cl = t->resp->Header("Content-Length");
    bool ok = false;
    const qint64 n = cl.trimmed().toLongLong(&ok);
    t->expected = ok ? n : -1;
    if (t->req->onHeaders && !t->req->onHeaders(t->resp->status, t->resp->headers)) {
        t->stoppedByCaller = true;
        return false;
    }
    return true;
}

// libcurl calls this once per header line, including the status line and the blank line that ends
// the block; returning anything but len aborts.
size_t HeaderCb(char* data, size_t size, size_t n, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    t->Touch();
    QByteArray line(data, qsizetype(len));
    if (line.startsWith("HTTP/")) {
        // A new response begins (after an interim 1xx): start over.
        t->resp->headers.clear();
        t->headersDone = false;
        t->redirecting = false;
        const QList<QByteArray> parts = line.trimmed().split(' ');
        // "HTTP/1.1 404 Not Found" gives status 404 and reason "Not Found" (text after the second
        // space); "HTTP/2 200" has no second space, so the reason is empty.
        t->resp->status = parts.size() > 1 ? parts[1].toInt() : 0;
        const int sp = line.indexOf(' ', line.indexOf(' ') + 1);
        t->resp->reason = sp > 0 ? line.mid(sp + 1).trimmed() : QByteArray();
        return len;
    }
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty()) {
        // End of a header block; interim responses and redirects we follow are skipped.
        const int st = t->resp->status;
        const bool interim = st >= 100 && st < 200;
        // A 3xx without Location, or one that the request does not ask to follow, is delivered as
        // the final response.
        t->redirecting = t->req->followRedirects && st >= 300 && st < 400 && t->resp->HasHeader("Location");
        if (!interim && !t->redirecting && !FinishHeaders(t)) return 0;
        return len;
    }
    const int colon = trimmed.indexOf(':');
    // Lines with no colon, or one at the start, are dropped; repeated names are all kept in order.
    if (colon > 0)
        t->resp->headers.emplace_back(trimmed.left(colon).trimmed(), trimmed.mid(colon + 1).trimmed());
    return len;
}

// Body bytes reach either onData or resp.body, never both; onProgress gets the running count and
// expected, which is -1 when no length was sent.
size_t WriteCb(char* data, size_t size, size_t n, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    t->Touch();
    if (t->redirecting) return len; // the body of a redirect is dropped
    // No-op when the blank line already finished the headers; covers replies whose body comes
    // first.
    if (!FinishHeaders(t)) return 0;
    t->resp->received += qint64(len);
    if (t->req->onData) {
        if (!t->req->onData(data, len)) {
            t->stoppedByCaller = true;
            return 0;
        }
    } else {
        t->resp->body.append(data, qsizetype(len));
    }
    if (t->req->onProgress && !t->req->onProgress(t->resp->received, t->expected)) {
        t->stoppedByCaller = true;
        return 0;
    }
    return len;
}

// Only the listed codes get their own kind; PerformOnce turns a time-out before any connection
// into ConnectTimeout.
THttpError MapError(CURLcode code)
{
    switch (code) {
    case CURLE_OK: return THttpError::None;
    case CURLE_COULDNT_CONNECT: return THttpError::Refused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return THttpError::Resolve;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return THttpError::BadUrl;
    case CURLE_OPERATION_TIMEDOUT: return THttpError::TotalTimeout;
    default: return THttpError::Transfer;
    }
}

} // namespace

// Scans every header and keeps the last match; an absent header and an empty value both give an
// empty array, which is why HasHeader exists.
QByteArray THttpResponse::Header(const QByteArray& name) const
{
    QByteArray value;
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) value = h.second;
    return value;
}

bool THttpResponse::HasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

namespace Http {

bool IsHttpUrl(const QString& url)
{
    const QString u = url.trimmed();
    return u.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           u.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

namespace {

// One request without following redirects. When the reply is a redirect that the request
// asks to follow, *redirectUrl receives its absolute target.
THttpResponse PerformOnce(const THttpRequest& req, QString* redirectUrl)
{
    THttpResponse resp;
    if (!IsHttpUrl(req.url)) {
        resp.error = THttpError::BadUrl;
        resp.errorText = QStringLiteral("Only http and https URLs are fetched: ") + req.url;
        return resp;
    }
    if (req.cancel && req.cancel->Cancelled()) {
        resp.error = THttpError::Cancelled;
        resp.errorText = QStringLiteral("Request cancelled");
        return resp;
    }

    // The multi interface is used even for one handle, so the loop can wake every 50 ms for
    // cancellation and the read time-out instead of blocking inside libcurl.
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (!easy || !multi) {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        resp.error = THttpError::Transfer;
        resp.errorText = QStringLiteral("Out of memory");
        return resp;
    }

    Transfer t;
    t.req = &req;
    t.resp = &resp;
    t.clock.start();
    // libcurl writes its detailed message here on failure; it is preferred over curl_easy_strerror
    // below.
    char errbuf[CURL_ERROR_SIZE] = {0};

    const QByteArray url = req.url.trimmed().toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L); // followed below, one hop at a time
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, HeaderCb);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteCb);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    // nullptr leaves content decoding off, so received counts the bytes as sent, matching
    // Content-Length.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, nullptr);
    if (req.connectTimeoutMs > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(req.connectTimeoutMs));
    if (req.totalTimeoutMs > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(req.totalTimeoutMs));

    const QByteArray method = req.method.toUpper();
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The size is set before COPYPOSTFIELDS so that exactly that many bytes are copied, zero
        // bytes included.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, req.body.constData());
    } else if (method != "GET") {
        // Any other method, such as "PUT", is sent as a custom verb without a body.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.constData());
    }

    curl_slist* headers = nullptr;
    for (const auto& h : req.headers) {
        const QByteArray line = h.first + ": " + h.second;
        headers = curl_slist_append(headers, line.constData());
    }
    // An empty "Expect:" stops libcurl from sending Expect: 100-continue and waiting for the
    // interim reply before the POST body.
    if (method == "POST") headers = curl_slist_append(headers, "Expect:");
    if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    curl_multi_add_handle(multi, easy);

    CURLcode result = CURLE_OK;
    bool done = false;
    bool cancelled = false;
    bool readTimedOut = false;
    bool connected = false;
    qint64 lastProgressMs = -1;
    while (!done) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        // A multi error ends the loop as CURLE_RECV_ERROR, which MapError reports as Transfer.
        if (mc != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        // A finished handle without a DONE message also ends the loop; result then stays CURLE_OK.
        if (done || running == 0) {
            done = true;
            break;
        }
        if (req.cancel && req.cancel->Cancelled()) {
            cancelled = true;
            break;
        }
        if (!connected) {
            curl_off_t ct = 0;
            // Once connected, the read time-out counts from the connect moment if no bytes have
            // arrived yet.
            if (curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &ct) == CURLE_OK && ct > 0) {
                connected = true;
                if (!t.activitySeen) t.lastActivityMs = t.clock.elapsed();
            }
        }
        const qint64 now = t.clock.elapsed();
        if (req.readTimeoutMs > 0) {
            // Until the connection stands, the connect time-out is added to the allowance.
            const bool live = connected || t.activitySeen;
            const qint64 base = live ? t.lastActivityMs : 0;
            // With read 30000 and connect 10000 ms, an unconnected request fails after 40000 ms;
            // once connected with last activity at 12000, it fails once now passes 42000.
            const qint64 allowance = req.readTimeoutMs + (live ? 0 : qMax(req.connectTimeoutMs, 0));
            if (now - base > allowance) {
                readTimedOut = true;
                break;
            }
        }
        // From the loop onProgress is called at most every 50 ms while waiting, besides its calls
        // from WriteCb.
        if (req.onProgress && now - lastProgressMs >= 50) {
            lastProgressMs = now;
            if (!req.onProgress(resp.received, t.expected)) {
                t.stoppedByCaller = true;
                cancelled = true;
                break;
            }
        }
        curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }

    // Cancellation and the read time-out come first because the loop broke before libcurl
    // finished; a libcurl error after a refusing callback is reported as Cancelled, "Request
    // stopped".
    if (cancelled) {
        resp.error = THttpError::Cancelled;
        resp.errorText = QStringLiteral("Request cancelled");
    } else if (readTimedOut) {
        resp.error = THttpError::ReadTimeout;
        resp.errorText = QStringLiteral("Read timeout: no data received for %1 ms").arg(req.readTimeoutMs);
    } else if (result != CURLE_OK) {
        if (t.stoppedByCaller) {
            resp.error = THttpError::Cancelled;
            resp.errorText = QStringLiteral("Request stopped");
        } else {
            resp.error = MapError(result);
            // The same libcurl time-out code is ConnectTimeout when nothing connected or arrived,
            // otherwise TotalTimeout.
            if (result == CURLE_OPERATION_TIMEDOUT && !connected && !t.activitySeen)
                resp.error = THttpError::ConnectTimeout;
            resp.errorText = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(result));
        }
    } else if (t.redirecting) {
        // libcurl resolves the target against the request URL; the raw Location fallback may be
        // relative, and Perform then refuses it as not http or https.
        char* target = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target)
            *redirectUrl = QString::fromUtf8(target);
        else
            *redirectUrl = QString::fromUtf8(resp.Header("Location"));
    } else if (!t.headersDone && resp.status > 0) {
        // A reply that had a status but no body and no blank line seen still gets its
        // Content-Length read and onHeaders called.
        FinishHeaders(&t);
    }

    // The handle leaves the multi handle before it is cleaned up, and the header list is freed
    // only after the handle that used it.
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    if (headers) curl_slist_free_all(headers);
    return resp;
}

} // namespace

THttpResponse Perform(const THttpRequest& req)
{
    GlobalInit();
    // The hop copy changes url, method and body per redirect, while allowRedirect and the limit
    // come from the original request.
    THttpRequest hop = req;
    for (int redirects = 0;; ++redirects) {
        QString target;
        THttpResponse resp = PerformOnce(hop, &target);
        // target is empty when nothing is to be followed, and transport failures are returned as
        // they are.
        if (target.isEmpty() || !resp.TransportOk()) return resp;
        auto refuse = [&resp](const QString& why) {
            resp.error = THttpError::Redirect;
            resp.errorText = why;
            return resp;
        };
        // redirects counts the hops already followed, so the sixth redirect is refused; the
        // returned response keeps its 3xx status and headers with error Redirect.
        if (redirects >= kMaxRedirects)
            return refuse(QStringLiteral("Too many redirects (more than %1)").arg(kMaxRedirects));
        if (!IsHttpUrl(target)) return refuse(QStringLiteral("Redirect refused (not http or https): ") + target);
        if (req.allowRedirect && !req.allowRedirect(target))
            return refuse(QStringLiteral("Redirect refused (another server): ") + target);
        // As browsers do: 301, 302 and 303 after a POST fetch the new address with GET.
        if (hop.method.toUpper() == "POST" && resp.status >= 301 && resp.status <= 303) {
            // Other statuses, 307 and 308 included, keep the method and body.
            hop.method = "GET";
            hop.body.clear();
        }
        hop.url = target;
    }
}

// Uses the request defaults otherwise: no total time-out and no redirects followed.
THttpResponse Get(const QString& url, int connectTimeoutMs, int readTimeoutMs, THttpCancelPtr cancel)
{
    THttpRequest r;
    r.url = url;
    r.connectTimeoutMs = connectTimeoutMs;
    r.readTimeoutMs = readTimeoutMs;
    r.cancel = std::move(cancel);
    return Perform(r);
}

QString EncodeUrl(const QString& url)
{
    const QUrl u(url.trimmed(), QUrl::TolerantMode);
    // Text that QUrl cannot read is returned trimmed, not encoded.
    if (!u.isValid()) return url.trimmed();
    return QString::fromLatin1(u.toEncoded());
}

bool SameOrigin(const QUrl& a, const QUrl& b)
{
    const int defA = a.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    const int defB = b.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defA) == b.port(defB);
}

std::function<bool(const QString& url)> SameOriginOnly(const QString& asked)
{
    const QUrl origin(asked);
    // Validity is judged once; when asked is not http or https or has no host, the rule refuses
    // every target.
    const bool valid = IsHttpUrl(asked) && !origin.host().isEmpty();
    return [origin, valid](const QString& url) { return valid && IsHttpUrl(url) && SameOrigin(QUrl(url), origin); };
}

QByteArray PercentEncode(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

QString PercentDecode(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// toPercentEncoding writes a space as %20 and encodes "&" and "=", so a value cannot split a pair:
// a="1 2", b="x&y" gives "a=1%202&b=x%26y"; no fields give an empty body.
QByteArray FormEncode(const std::vector<std::pair<QString, QString>>& fields)
{
    QByteArray out;
    for (const auto& f : fields) {
        if (!out.isEmpty()) out += '&';
        out += QUrl::toPercentEncoding(f.first);
        out += '=';
        out += QUrl::toPercentEncoding(f.second);
    }
    return out;
}

} // namespace Http
