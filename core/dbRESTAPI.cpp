#include "dbRESTAPI.h"

#include "uAtomicFile.h"
#include "uBase64Lib.h"
#include "uDownloadedFolder.h"
#include "uJsonHelper.h"
#include "uLockAppLib.h"
#include "uMainFrameHook.h"
#include "uMainThread.h"
#include "uMultiLang.h"
#include "uProLib.h"
#include "uProSettings.h"
#include "uQLog.h"
#include "uSQLiteManager.h"
#include "uSafePath.h"
#include "uUIHooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <limits>
#include <set>
#include <thread>

TRESTAPIDataModule* RESTAPIDataModule = nullptr;

// ==================================================================== timing

std::atomic<double> TRESTAPITiming::TimeoutScale{1.0};
std::atomic<int> TRESTAPITiming::DidaIntervalMs{15000};
std::atomic<int> TRESTAPITiming::DidaIdleIntervalMs{1000};
std::atomic<int> TRESTAPITiming::DidaPauseMs{1000};
std::atomic<int> TRESTAPITiming::BackgroundTestWaitMs{60000};
std::atomic<int> TRESTAPITiming::MaxListReplyItems{20000};
std::atomic<qint64> TRESTAPITiming::ListScanFromBytes{qint64(32) << 20};

void TRESTAPITiming::Reset()
{
    TimeoutScale = 1.0;
    DidaIntervalMs = 15000;
    DidaIdleIntervalMs = 1000;
    DidaPauseMs = 1000;
    BackgroundTestWaitMs = 60000;
    MaxListReplyItems = 20000;
    ListScanFromBytes = qint64(32) << 20;
}

int TRESTAPITiming::Scaled(int ms)
{
    const double v = double(ms) * TimeoutScale.load();
    if (!(v >= 1)) return 1;
    return v < double(std::numeric_limits<int>::max()) ? int(v) : std::numeric_limits<int>::max();
}

namespace {

const char* const kUrlFormat = "http://%1:%2/TarvexAPI/V1/%3";
const QByteArray kAccept = "application/json, text/plain; q=0.9, text/html;q=0.8,";
const QByteArray kAcceptCharset = "utf-8, *;q=0.8";

// 100-nanosecond ticks of the monotonic clock.
qint64 NowTicks()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

// The kind of a transport failure.
TRESTFailure FailureOf(THttpError error)
{
    switch (error) {
    case THttpError::Cancelled: return TRESTFailure::Cancelled;
    case THttpError::ConnectTimeout:
    case THttpError::ReadTimeout:
    case THttpError::TotalTimeout: return TRESTFailure::Timeout;
    case THttpError::Refused:
    case THttpError::Resolve: return TRESTFailure::Unreachable;
    case THttpError::None: return TRESTFailure::Other;
    default: return TRESTFailure::Network;
    }
}

QString ErrorText(const std::exception& e)
{
    if (auto* r = dynamic_cast<const ERESTError*>(&e)) return r->Message();
    return QString::fromUtf8(e.what());
}

void LogError(const QString& prefix, const std::exception& e)
{
    PostLog(llError, prefix + ErrorText(e));
}

QString ClientID()
{
    return ProSettings()->Normal()->ClientID();
}

// The client identity: {"Version":"1.0","Kind":1}.
QString ClientIdentityJson()
{
    return Json::JsonOut::Object().Add("Version", GetClientVersion()).Add("Kind", int(GetClientKind())).ToString();
}

// "code" present, a number holding an integer, and 0: the one reading of every reply's
// "code" (a text, a fraction or a number beyond 64 bits is a refusal).
bool CodeIsZero(const QJsonObject& o)
{
    qint64 code = 0;
    return Json::IntegerOf(Json::Get(o, u"code"), &code) && code == 0;
}

// ---------------------------------------------------------------- files

// The reply buffers are caches that the next request writes again: a rename over the
// old file keeps them whole through a crash, without flushing each one to the disk.
constexpr bool kSyncBuffers = false;

// A reply buffer of the data folder that could not be written: on a full disk the user is
// told that the data folder is full.
class EBufferWrite : public ERESTError {
public:
    explicit EBufferWrite(const QString& error)
        : ERESTError(error, FailureOfText(error).Kind == TFailureKind::DiskFull ? TRESTFailure::DataFolderFull
                                                                               : TRESTFailure::Other)
    {
    }
};

// Writes a whole buffer file through a temporary file renamed into place (owner only);
// the old file stays as it was when anything fails.
void WriteFileAtomic(const QString& path, const QByteArray& data)
{
    QString error;
    if (!AtomicFile::WriteAll(path, data, &error, kSyncBuffers)) throw EBufferWrite(error);
}

// A reply buffer that could not be written because nothing can be written in the data
// folder (read-only, or not the user's): the reply is kept in memory instead, so the
// screens show it all the same (logged once per kind of buffer). A full disk is not such
// a case: it fails the request as before, and the user is told.
bool KeepInMemoryInstead(const QString& file, const QString& error, std::atomic<bool>& logged)
{
    if (AtomicFile::FolderWritable(QFileInfo(file).absolutePath())) return false;
    if (!logged.exchange(true))
        PostLog(llWarning, QStringLiteral("%1 cannot be written (%2); the replies are kept in memory only").arg(file, error));
    return true;
}
std::atomic<bool> gListInMemoryLogged{false}, gGroupsInMemoryLogged{false};

// An after-execute handler's failure, logged, in the handler's catch block; one that kept
// the reply from its buffer is raised on, so that it fails the request too.
void HandlerFailed(const QString& prefix, const std::exception& e)
{
    LogError(prefix, e);
    if (dynamic_cast<const EBufferWrite*>(&e)) throw;
}

QByteArray ReadWholeFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ERESTError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    return f.readAll();
}

QJsonValue ParseJsonFile(const QString& path)
{
    const QByteArray text = ReadWholeFile(path);
    if (text.trimmed().isEmpty()) return QJsonObject();
    bool ok = false;
    const QJsonValue v = Json::Parse(text, &ok);
    if (!ok) throw ERESTError(QStringLiteral("%1 is not valid JSON").arg(QFileInfo(path).fileName()));
    return v;
}

// The JSON text of a value as the response's root element delivers it: indented by four
// spaces, a text as its JSON literal.
QString FormatJsonValue(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Indented)).trimmed();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Indented)).trimmed();
    case QJsonValue::String: return Json::Quote(v.toString());
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const QJsonArray a{v};
        const QByteArray t = QJsonDocument(a).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(t.mid(1, t.size() - 2));
    }
    case QJsonValue::Null: return QStringLiteral("null");
    default: return QString();
    }
}

// The reply's "Data" member as that text; empty when it is missing.
QString DataTextOf(const QJsonObject& reply)
{
    const QJsonValue d = Json::Get(reply, u"Data");
    return d.isUndefined() ? QString() : FormatJsonValue(d);
}

// A play or download reply names its files by server paths ("URLFileName", and one
// subtitle path a line in "Subtitles"): a path longer than any real one makes it a bad
// reply, refused before anything uses it.
void CheckMediaPaths(const QJsonObject& reply)
{
    const QJsonObject data = Json::Get(reply, u"Data").toObject();
    const auto refuse = [](const char* what, qsizetype length) {
        throw ERESTError(QStringLiteral("the reply names %1 of %2 characters (a server path has at most %3)")
                             .arg(QLatin1String(what))
                             .arg(length)
                             .arg(kMaxServerPathChars),
                         TRESTFailure::BadReply);
    };
    const QString file = Json::Str(data, u"URLFileName");
    if (!ServerPathFits(file)) refuse("a video path", file.size());
    const QString subtitles = Json::Str(data, u"Subtitles");
    qsizetype start = 0;
    while (start < subtitles.size()) {
        qsizetype end = start;
        while (end < subtitles.size() && subtitles.at(end) != QLatin1Char('\n') && subtitles.at(end) != QLatin1Char('\r'))
            ++end;
        if (end - start > kMaxServerPathChars) refuse("a subtitle path", end - start);
        start = end + 1;
    }
}

// What the log keeps of a reply body: its first kLogPrefixBytes bytes (cut at a whole
// UTF-8 character), then how long the whole body was.
constexpr qsizetype kLogPrefixBytes = 512;

QString LogPrefix(const QByteArray& body)
{
    if (body.size() <= kLogPrefixBytes) return QString::fromUtf8(body);
    qsizetype n = kLogPrefixBytes;
    while (n > 0 && (static_cast<unsigned char>(body[n]) & 0xC0) == 0x80) --n; // not inside a character
    return QString::fromUtf8(body.constData(), n) + QStringLiteral("…(共 %1 字节)").arg(body.size());
}

bool Unresolved(const QString& ip)
{
    return ip.trimmed().isEmpty() || ip == QLatin1String(kUnresolvedAddress);
}

// A list reply longer than the buffer takes from one reply.
void LogKeptItems(qint64 items, int kept)
{
    PostLog(llWarning, QStringLiteral("列表应答包含 %1 条影片记录，只保留前 %2 条，其余的在加载更多时再向服务器获取")
                           .arg(items)
                           .arg(kept));
}

// The item array of a reply buffer (below).
QString ReadItemsText(std::mutex& lock, const QString& file, bool offline,
                      const std::optional<QByteArray>* inMemory = nullptr);

} // namespace

// ==================================================================== TRESTRequest

TRESTRequest::TRESTRequest(TRESTAPIDataModule* owner, Spec spec, std::shared_ptr<std::recursive_mutex> section)
    : m_owner(owner), m_spec(std::move(spec)), m_section(std::move(section)), m_cancel(std::make_shared<THttpCancel>())
{
}

TRESTRequest::TSection::TSection(const TRESTRequest& req, std::optional<quint64> since) : m_req(req)
{
    // Read before waiting: a cancel while this thread waits for the section reaches it
    // (and, with a mark, one since the mark was taken).
    const quint64 cancels = since ? *since : req.m_cancels.load();
    m_lock = std::unique_lock<std::recursive_mutex>(*req.m_section);
    if (req.m_sectionDepth++ == 0) req.m_cancelsAtClaim = cancels;
}

TRESTRequest::TSection::~TSection()
{
    --m_req.m_sectionDepth;
}

QString TRESTRequest::BaseURL() const
{
    std::lock_guard<std::mutex> lk(m_urlLock);
    return m_baseUrl;
}

void TRESTRequest::SetBaseURL(const QString& url)
{
    std::lock_guard<std::mutex> lk(m_urlLock);
    m_baseUrl = url;
}

void TRESTRequest::SetParam(const QString& name, const QString& value)
{
    auto lk = Lock();
    if (name == QLatin1String("ParamsData")) m_paramsData = value;
    else if (name == QLatin1String("ClientID")) m_clientId = value;
}

QString TRESTRequest::Param(const QString& name) const
{
    auto lk = Lock();
    if (name == QLatin1String("ParamsData")) return m_paramsData;
    if (name == QLatin1String("ClientID")) return m_clientId;
    if (name == QLatin1String("AppKey")) return ProSettings()->HLS()->AppKey();
    return QString();
}

void TRESTRequest::Execute()
{
    auto lk = Lock();
    struct InFlight {
        TRESTAPIDataModule* m;
        explicit InFlight(TRESTAPIDataModule* o) : m(o) { m->BeginRequest(); }
        ~InFlight() { m->EndRequest(); }
    } inFlight(m_owner);

    m_status = 0;
    // The last reply may live on in a buffer (its text is shared): then this one is
    // received elsewhere. Otherwise its memory serves again.
    m_reply.Release();
    if (!m_body.isDetached()) m_body = QByteArray();
    m_body.truncate(0);
    m_parsed = false;
    m_leftOut = 0;
    // A list reply is kept as far as the list buffer takes it; the rest is checked as it
    // passes. Any other reply is kept whole.
    m_stream.scanFrom = qsizetype(std::max<qint64>(0, TRESTAPITiming::ListScanFromBytes.load()));
    m_stream.Begin(&m_body, m_spec.capList ? std::max(0, TRESTAPITiming::MaxListReplyItems.load()) : -1);
    {
        // A cancel that came after this thread began to use the request ends it here; one
        // that comes from now on interrupts the transfer.
        std::lock_guard<std::mutex> cl(m_cancelLock);
        if (m_cancels.load() != m_cancelsAtClaim)
            throw ERESTError(QStringLiteral("Request cancelled"), TRESTFailure::Cancelled);
        m_cancel->Reset();
    }
    if (m_owner->Closing())
        throw ERESTError(QStringLiteral("Request cancelled: the client is closing"), TRESTFailure::Cancelled);

    THttpRequest req;
    req.method = "POST";
    req.url = BaseURL();
    if (req.url.isEmpty()) throw ERESTError(QStringLiteral("No server address: the request has no URL"), TRESTFailure::NoAddress);
    req.headers.emplace_back("Accept", m_spec.accept);
    req.headers.emplace_back("Accept-Charset", kAcceptCharset);
    if (!m_spec.noFields) {
        req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        req.body = Http::FormEncode({{QStringLiteral("AppKey"), ProSettings()->HLS()->AppKey()},
                                     {QStringLiteral("ParamsData"), m_paramsData},
                                     {QStringLiteral("ClientID"), m_clientId}});
    }
    req.connectTimeoutMs = TRESTAPITiming::Scaled(m_spec.connectTimeoutMs);
    req.readTimeoutMs = TRESTAPITiming::Scaled(m_spec.readTimeoutMs);
    // The read time-out is the whole time the reply may take: a server that trickles a
    // byte now and then cannot keep the request alive past connect + read.
    req.totalTimeoutMs = int(std::min<qint64>(qint64(req.connectTimeoutMs) + req.readTimeoutMs, std::numeric_limits<int>::max()));
    req.cancel = m_cancel;
    req.onHeaders = [this](int status, const THttpHeaders& headers) {
        // Only the body of a reply that is read is checked; another is kept as it came.
        if (status < 200 || status >= 300) m_stream.KeepAll();
        for (const auto& h : headers)
            if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                const qint64 n = h.second.trimmed().toLongLong();
                // With room after the end, so the reply is checked in place; received
                // into the memory of an earlier reply when that is free and large enough.
                const qint64 need = n + TJsonReply::kPadding;
                if (need <= m_body.capacity() || n >= (qint64(1) << 31)) continue;
                if (m_spare.capacity() >= need && m_spare.isDetached()) {
                    m_body.swap(m_spare);
                    m_body.truncate(0);
                } else {
                    m_body.reserve(qsizetype(need));
                }
            }
        return true;
    };
    // A list reply known to be no JSON need not be received further.
    req.onData = [this](const char* data, size_t len) { return m_stream.Feed(data, qsizetype(len)); };

    const THttpResponse resp = Http::Perform(req);
    // A very large reply is not kept here once it was handled: what the buffers need of
    // it they hold themselves.
    struct ReleaseHuge {
        TRESTRequest& r;
        ~ReleaseHuge()
        {
            if (r.m_body.capacity() <= TJsonReply::kKeepBytes) return;
            r.m_reply.Release();
            r.m_body = QByteArray();
        }
    } releaseHuge{*this};
    m_status = resp.status;
    if (m_stream.Failed()) {
        m_body.truncate(0);
        throw ERESTError(m_stream.Error(), TRESTFailure::BadReply);
    }
    m_leftOut = m_stream.Dropped();
    if (!resp.TransportOk()) {
        m_body.truncate(0);
        throw ERESTError(resp.errorText.isEmpty() ? QStringLiteral("Request failed") : resp.errorText,
                         FailureOf(resp.error));
    }
    if (!resp.Is2xx()) {
        const QString reason = QString::fromUtf8(resp.reason);
        throw ERESTError(QStringLiteral("HTTP %1%2").arg(resp.status).arg(reason.isEmpty() ? QString() : " " + reason),
                         TRESTFailure::HttpStatus, resp.status);
    }
    if (m_spec.checkCode) {
        // Checked and compacted before anything of it reaches a buffer file.
        // What is kept of a huge reply is checked in pieces too, in little memory beside
        // it; and the parser's memory then serves no later reply.
        m_reply.piecesFrom = m_leftOut > 0 ? 0 : TJsonReply::kKeepBytes;
        const bool valid = m_reply.CheckInPlace(m_body);
        if (m_leftOut > 0) m_reply.ReleaseParser();
        if (!valid) throw ERESTError(m_reply.error, TRESTFailure::BadReply);
        if (!m_reply.isObject) throw ERESTError(QStringLiteral("The reply is not a JSON object"), TRESTFailure::BadReply);
        if (!m_reply.hasCode) throw ERESTError(QStringLiteral("The reply carries no \"code\""), TRESTFailure::BadReply);
        if (!m_reply.codeIsInteger)
            throw ERESTError(QStringLiteral("The reply's \"code\" is not an integer"), TRESTFailure::BadReply);
        if (m_reply.code != 0)
            throw ERESTError(QStringLiteral("The server answered with code %1").arg(m_reply.code), TRESTFailure::ServerCode,
                             m_reply.code);
    }
    if (OnAfterExecute) OnAfterExecute(*this);
}

void TRESTRequest::OfferReceiveBuffer(QByteArray text)
{
    auto lk = Lock();
    if (text.capacity() <= TJsonReply::kKeepBytes && text.capacity() > m_spare.capacity()) m_spare = std::move(text);
}

int TRESTRequest::StatusCode() const
{
    auto lk = Lock();
    return m_status;
}

QByteArray TRESTRequest::ContentBytes() const
{
    auto lk = Lock();
    return m_body;
}

QString TRESTRequest::Content() const
{
    return QString::fromUtf8(ContentBytes());
}

QJsonObject TRESTRequest::JsonObject(bool* ok) const
{
    auto lk = Lock();
    if (!m_parsed) {
        m_json = Json::ParseObject(m_body, &m_jsonOk);
        m_parsed = true;
    }
    if (ok) *ok = m_jsonOk;
    return m_json;
}

QString TRESTRequest::DataText() const
{
    bool ok = false;
    const QJsonObject o = JsonObject(&ok);
    if (!ok) throw ERESTError(QStringLiteral("The reply is not a JSON object"));
    return DataTextOf(o);
}

void TRESTRequest::Cancel()
{
    std::lock_guard<std::mutex> cl(m_cancelLock);
    ++m_cancels;
    m_cancel->Cancel();
}

// ==================================================================== creation and destruction

TRESTAPIDataModule::TRESTAPIDataModule(QObject* parent) : QObject(parent)
{
    if (!RESTAPIDataModule) RESTAPIDataModule = this;
    FListSection = std::make_shared<std::recursive_mutex>();
    for (const TCommand& cmd : Commands()) {
        auto section = cmd.listSection ? FListSection : std::make_shared<std::recursive_mutex>();
        auto& req = this->*cmd.member;
        req = std::make_unique<TRESTRequest>(this, cmd.spec, std::move(section));
        if (cmd.afterExecute)
            req->OnAfterExecute = [this, after = cmd.afterExecute](TRESTRequest& r) { (this->*after)(r); };
    }

    // The store: made from the template beside the executable when the user has none
    // yet; a damaged one is kept aside and made again (the user is told).
    PrepareOfflineStore(WorkOfflineDB, AppPath + QStringLiteral("WorkOffline.db"));
    FSQLiteDBManager = std::make_unique<TSQLiteDBManager>(WorkOfflineDB);

    FDidaTask = TTask();
    FMovieFileCount = 0;
    FTotal = 0;
    FGroupMovieItemsCount = 0;
    FConnectedServer = false;

    if (ResetServerData()) {
        TestConnectServer(ProSettings()->HLS()->Server(), ProSettings()->HLS()->Port_API(), true);
        SendDidaMsg();
    }
}

TRESTAPIDataModule::~TRESTAPIDataModule()
{
    try {
        if (RESTAPIDataModule == this) RESTAPIDataModule = nullptr;
        // This object's own end: the process's quit state belongs to the main window,
        // and a data module made after this one works as the first did.
        FClosing = true;
        FWaitCv.notify_all();
        TTask dida = [this] {
            std::lock_guard<std::mutex> lk(FDidaLock);
            return FDidaTask;
        }();
        if (dida.IsValid()) dida.Cancel();
        // Every request is cancelled (also the next-page and server-MAC ones, whose
        // handlers would otherwise run on a freed object).
        for (TRESTRequest* r : Requests()) r->Cancel();
        // Wait until no request, handler or task of this object runs. Their steps on the
        // main thread are served meanwhile (and do nothing once closing).
        auto idle = [this, &dida] {
            if (FRequestsInFlight.load() != 0) return false;
            if (dida.IsValid() && !dida.Finished()) return false;
            std::lock_guard<std::mutex> lk(FTasksLock);
            for (const TTask& t : FTasks)
                if (!t.Finished()) return false;
            return true;
        };
        if (MainThread::IsMainThread()) {
            WaitOnMain(idle, -1, true);
        } else {
            while (!idle()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FSQLiteDBManager.reset();
    } catch (...) {
    }
}

void TRESTAPIDataModule::BeginRequest()
{
    ++FRequestsInFlight;
}

void TRESTAPIDataModule::EndRequest()
{
    --FRequestsInFlight;
    FWaitCv.notify_all();
}

void TRESTAPIDataModule::TrackTask(const TTask& task)
{
    std::lock_guard<std::mutex> lk(FTasksLock);
    // Forget the tasks that have ended.
    FTasks.erase(std::remove_if(FTasks.begin(), FTasks.end(), [](const TTask& t) { return t.Finished(); }),
                 FTasks.end());
    FTasks.push_back(task);
}

bool TRESTAPIDataModule::SleepUnlessClosing(int ms)
{
    std::unique_lock<std::mutex> lk(FWaitLock);
    return FWaitCv.wait_for(lk, std::chrono::milliseconds(ms), [this] { return FClosing.load() || AppClosing.load(); });
}

const std::vector<TRESTAPIDataModule::TCommand>& TRESTAPIDataModule::Commands()
{
    using M = TRESTAPIDataModule;
    static const std::vector<TCommand> table = {
        {&M::RReqGetMovieFileList, {"GetMovieFileList", "GetMovieFileList", 30000, 30000, kAccept, false, true, true}, true,
         &M::RReqGetMovieFileListAfterExecute},
        {&M::RReqGetMovieNAVItems, {"GetMovieNAVItems", "GetMovieNAVItems", 30000, 30000, kAccept}, false,
         &M::RReqGetMovieNAVItemsAfterExecute},
        {&M::RReqGetFieldValue, {"GetFieldValue", "GetFieldValue", 30000, 30000, kAccept}, false, nullptr},
        {&M::RReqGetGroupMovieItems, {"GetGroupMovieItems", "GetGroupMovieItems", 30000, 30000, kAccept, false, true},
         false, &M::RReqGetGroupMovieItemsAfterExecute},
        {&M::RReqMakeMovie, {"MakeMovie", "MakeMovie", 30000, 30000, kAccept}, false, nullptr},
        {&M::RReqPlayMovieDirectly, {"PlayMovieDirectly", "PlayMovieDirectly", 30000, 30000, kAccept}, false, nullptr},
        {&M::RReqTestConnect, {"TestConnect", "TestConnect", 2000, 3000, kAccept, true}, false, nullptr},
        {&M::RReqClientDida, {"ClientDida", "ClientDida", 1500, 3000, kAccept}, false, nullptr},
        {&M::RReqClientExit, {"ClientExit", "ClientExit", 1500, 30000, "ClientID"}, false, nullptr},
        {&M::RReqCheckAdminPwd, {"CheckAdminPwd", "CheckAdminPwd", 3000, 3000, kAccept}, false, nullptr},
        {&M::RReqSendCmd, {"SendCmd", "SendCmd", 30000, 30000, kAccept}, false, nullptr},
        {&M::RReqMovieClicked, {"MovieClicked", "ClickedMovie", 3000, 3000, kAccept}, false, nullptr},
        {&M::RReqVqServerHostMAC, {"VqServerHostMAC", "GetVqServerHostMAC", 30000, 30000, kAccept}, false, nullptr},
        {&M::RReqGetMovieFileList_Next,
         {"GetMovieFileList_Next", "GetMovieFileList_NextPage", 30000, 30000, kAccept, false, true, true}, true,
         &M::RReqGetMovieFileList_NextAfterExecute},
        {&M::RReqGetMovieFilesURL, {"GetMovieFilesURL", "GetMovieFilesURL", 3000, 2000, kAccept}, false, nullptr},
    };
    return table;
}

std::vector<TRESTRequest*> TRESTAPIDataModule::Requests() const
{
    std::vector<TRESTRequest*> out;
    for (const TCommand& cmd : Commands()) out.push_back((this->*cmd.member).get());
    return out;
}

// ==================================================================== server data

bool TRESTAPIDataModule::ResetServerData()
{
    bool result = false;
    try {
        const QString server = ProSettings()->HLS()->Server();
        if (server.trimmed().isEmpty()) return false;
        const QString ip = ResolveHostToIP(server);
        if (Unresolved(ip)) {
            PostLog(llWarning, QStringLiteral("TRESTAPIDataModule.ResetServerData: 无法解析服务器地址 ") + server);
            return false;
        }
        const QString port = ProSettings()->HLS()->Port_API();
        for (TRESTRequest* r : Requests())
            r->SetBaseURL(QString::fromLatin1(kUrlFormat).arg(ip, port, r->Info().path));
        PostLog(llMessage, QStringLiteral("数据接口URL准备就绪"));
        result = true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TRESTAPIDataModule.ResetServerData: "), e);
        result = false;
    }
    return result;
}

void TRESTAPIDataModule::DisconnectServer()
{
    try {
        for (TRESTRequest* r : Requests()) r->Disconnect();
        PostLog(llMessage, QStringLiteral("已断开数据接口网络连接！"));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TRESTAPIDataModule.DisconnectServer: "), e);
    }
}

TRESTAPIDataModule::TReply TRESTAPIDataModule::Send(TRESTRequest& req, const std::optional<QString>& paramsData)
{
    auto lk = req.Lock();
    if (paramsData) req.SetParam(QStringLiteral("ParamsData"), *paramsData);
    req.SetParam(QStringLiteral("ClientID"), ClientID());
    req.Execute();
    TReply r;
    r.body = req.ContentBytes();
    r.json = req.JsonObject(&r.isObject);
    return r;
}

QString TRESTAPIDataModule::DataCommand(TRESTRequest& req, const char* method, const std::optional<QString>& json,
                                        const std::function<void(const QJsonObject&)>& check, QString* failure)
{
    QString result;
    if (!FConnectedServer) return result;
    try {
        const TReply reply = Send(req, json ? std::optional<QString>(Base64EncodeText(*json)) : std::nullopt);
        if (check) check(reply.Object());
        const QString data = DataTextOf(reply.Object());
        if (data != QLatin1String("\"\"")) result = data;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TRESTAPIDataModule.%1: ").arg(QLatin1String(method)), e);
        if (failure) *failure = QString::fromUtf8(e.what());
        result.clear();
    }
    return result;
}

template <typename T>
T TRESTAPIDataModule::ReplyCommand(TRESTRequest& req, const char* method, const QString& paramsData, T def,
                                   const std::function<T(const TReply&)>& read)
{
    try {
        const TReply reply = Send(req, paramsData);
        PostLog(llMessage, QStringLiteral("结果=") + LogPrefix(reply.body));
        return read(reply);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TRESTAPIDataModule.%1: ").arg(QLatin1String(method)), e);
    }
    return def;
}

const QJsonObject& TRESTAPIDataModule::TReply::Object() const
{
    if (!isObject) throw ERESTError(QStringLiteral("The reply is not a JSON object"));
    return json;
}

QString TRESTAPIDataModule::GetNAVData()
{
    return DataCommand(*RReqGetMovieNAVItems, "GetNAVData", std::nullopt);
}

QString TRESTAPIDataModule::GetFieldValue(const QString& Json)
{
    return DataCommand(*RReqGetFieldValue, "GetFieldValue", Json);
}

QString TRESTAPIDataModule::MakeMovie(const QString& Json)
{
    return DataCommand(*RReqMakeMovie, "MakeMovie", Json);
}

QString TRESTAPIDataModule::PlayMovieDirectly(const QString& Json)
{
    return DataCommand(*RReqPlayMovieDirectly, "PlayMovieDirectly", Json, CheckMediaPaths);
}

QString TRESTAPIDataModule::GetMovieFilesURL(const QString& Json, QString* Failure)
{
    return DataCommand(*RReqGetMovieFilesURL, "GetMovieFilesURL", Json, CheckMediaPaths, Failure);
}

bool TRESTAPIDataModule::CheckAdminPwd(const QString& Pwd)
{
    if (!FConnectedServer) return false;
    PostLog(llMessage, QStringLiteral("验证身份："));
    return ReplyCommand<bool>(*RReqCheckAdminPwd, "CheckAdminPwd", Base64EncodeText(Pwd), false,
                              [](const TReply& r) {
                                  if (r.body == "\"\"") return false;
                                  return Json::Bool(r.Object(), u"Accept");
                              });
}

bool TRESTAPIDataModule::SendCmd(const QString& Cmd)
{
    if (!FConnectedServer) return false;
    // The command itself may carry a secret: only its length is logged.
    PostLog(llMessage, QStringLiteral("执行指令：(%1 个字符)").arg(Cmd.size()));
    return ReplyCommand<bool>(*RReqSendCmd, "SendCmd", Base64EncodeText(Cmd), false,
                              [](const TReply& r) { return CodeIsZero(r.Object()); });
}

QString TRESTAPIDataModule::GetVqServerHostMAC()
{
    if (!FConnectedServer) return QString();
    PostLog(llMessage, QStringLiteral("获取服务端的MAC地址"));
    return ReplyCommand<QString>(*RReqVqServerHostMAC, "GetVqServerHostMAC", QString(), QString(),
                                 [](const TReply& r) { return Json::Str(r.Object(), u"MAC"); });
}

bool TRESTAPIDataModule::MovieClicked(const QString& PID)
{
    if (OfflineMode) return false;
    PostLog(llMessage, QStringLiteral("点击视频：") + PID);
    if (!FConnectedServer) return false;
    const QString json = Json::JsonOut::Object().Add("PID", PID).ToString();
    return ReplyCommand<bool>(*RReqMovieClicked, "MovieClicked", Base64EncodeText(json), false,
                              [](const TReply& r) { return CodeIsZero(r.Object()); });
}

// ---------------------------------------------------------------- list commands

int TRESTAPIDataModule::RequestMovieFileList(const QString& Json)
{
    auto lk = RReqGetMovieFileList->Lock();
    SetParamsData_GetMovieFileList(Json);
    RReqGetMovieFileList->SetParam(QStringLiteral("ClientID"), ClientID());
    RReqGetMovieFileList->Execute();
    return FMovieFileCount;
}

int TRESTAPIDataModule::RequestMovieFileListNext(const QString& Json)
{
    auto lk = RReqGetMovieFileList_Next->Lock();
    SetParamsData_GetMovieFileList_Next(Json);
    RReqGetMovieFileList_Next->SetParam(QStringLiteral("ClientID"), ClientID());
    RReqGetMovieFileList_Next->Execute();
    return FMovieFileCount;
}

int TRESTAPIDataModule::RequestGroupMovieItems(const QString& Json, QString* items)
{
    auto lk = RReqGetGroupMovieItems->Lock();
    SetParamsData_GetGroupMovieItems(Json);
    RReqGetGroupMovieItems->Execute();
    if (items) *items = JsonData_GetGroupMovieItems();
    return FGroupMovieItemsCount;
}

int TRESTAPIDataModule::LoadGroupItems(const QString& GroupID, bool Offline, QString& Items)
{
    auto lk = RReqGetGroupMovieItems->Lock();
    if (Offline) {
        Offline_GetItemsInGroup(GroupID);
        Items = ReadItemsText(FOfflineBufferGroupsLock, OfflineBufferGroupsFile, true);
    } else {
        SetParamsData_GetGroupMovieItems(Json::JsonOut::Object().Add(QStringLiteral("GroupID"), GroupID).ToString());
        RReqGetGroupMovieItems->Execute();
        Items = ReadItemsText(FBufferGroupsLock, BufferGroupsFile, false, &FGroupsInMemory);
    }
    return FGroupMovieItemsCount;
}

QString TRESTAPIDataModule::ParamsData_GetMovieFileList() const
{
    std::lock_guard<std::mutex> lk(FStateLock);
    return FParamsData_GetMovieFileList;
}

void TRESTAPIDataModule::SetParamsData_GetMovieFileList(const QString& s)
{
    auto lk = RReqGetMovieFileList->Lock();
    {
        std::lock_guard<std::mutex> sl(FStateLock);
        if (s == FParamsData_GetMovieFileList) return;
        FParamsData_GetMovieFileList = s;
    }
    RReqGetMovieFileList->SetParam(QStringLiteral("ParamsData"), s);
}

QString TRESTAPIDataModule::ParamsData_GetMovieFileList_Next() const
{
    std::lock_guard<std::mutex> lk(FStateLock);
    return FParamsData_GetMovieFileList_Next;
}

void TRESTAPIDataModule::SetParamsData_GetMovieFileList_Next(const QString& s)
{
    auto lk = RReqGetMovieFileList_Next->Lock();
    {
        std::lock_guard<std::mutex> sl(FStateLock);
        if (s == FParamsData_GetMovieFileList_Next) return;
        FParamsData_GetMovieFileList_Next = s;
    }
    RReqGetMovieFileList_Next->SetParam(QStringLiteral("ParamsData"), s);
}

QString TRESTAPIDataModule::ParamsData_GetGroupMovieItems() const
{
    std::lock_guard<std::mutex> lk(FStateLock);
    return FParamsData_GetGroupMovieItems;
}

void TRESTAPIDataModule::SetParamsData_GetGroupMovieItems(const QString& s)
{
    auto lk = RReqGetGroupMovieItems->Lock();
    {
        std::lock_guard<std::mutex> sl(FStateLock);
        if (s == FParamsData_GetGroupMovieItems) return;
        FParamsData_GetGroupMovieItems = s;
    }
    RReqGetGroupMovieItems->SetParam(QStringLiteral("ParamsData"), Base64EncodeText(s));
    RReqGetGroupMovieItems->SetParam(QStringLiteral("ClientID"), ClientID());
}

QString TRESTAPIDataModule::JsonData_GetMovieNAVItems() const
{
    std::lock_guard<std::mutex> lk(FStateLock);
    return FJsonData_GetMovieNAVItems;
}

// ---------------------------------------------------------------- after-execute handlers

void TRESTAPIDataModule::RReqGetMovieFileListAfterExecute(TRESTRequest& req)
{
    try {
        const TJsonReply& reply = req.Compacted();
        const qint64 count = std::max(reply.count, 0) + req.ItemsLeftOut();
        const int maxItems = std::max(0, TRESTAPITiming::MaxListReplyItems.load());
        // A "Total" that is no integer of 32 bits reads as 0.
        const qint32 total = reply.totalIsInteger && reply.total == qint32(reply.total) ? qint32(reply.total) : 0;
        TListBuffer old;
        {
            std::lock_guard<std::mutex> lk(FBufferLock);
            TListBuffer buffer;
            QString error;
            if (!buffer.Reset(reply, &error, maxItems)) throw ERESTError(error);
            const bool written = buffer.Write(BufferFile, kSyncBuffers, &error);
            if (!written && !KeepInMemoryInstead(BufferFile, error, gListInMemoryLogged)) throw EBufferWrite(error);
            FListInMemory = !written;
            old = std::exchange(FListBuffer, std::move(buffer));
            FMovieFileCount = FListBuffer.Count();
        }
        if (count > maxItems) LogKeptItems(count, maxItems);
        FTotal = total;
        // The list replaced may free the memory the next list is received into.
        req.OfferReceiveBuffer(old.LargestText());
    } catch (const std::exception& e) {
        HandlerFailed(QStringLiteral("TRESTAPIDataModule.RReqGetMovieFileListAfterExecute: "), e);
    }
}

void TRESTAPIDataModule::RReqGetMovieFileList_NextAfterExecute(TRESTRequest& req)
{
    try {
        const TJsonReply& reply = req.Compacted();
        const int n = std::max(reply.count, 0);
        const qint64 listed = n + req.ItemsLeftOut();
        std::lock_guard<std::mutex> lk(FBufferLock);
        if (listed <= 0 || (!FListInMemory && !QFileInfo::exists(BufferFile))) return;
        QString error;
        // The buffer in memory is the file's, unless the file changed since it was last
        // written or read (a buffer of an earlier run): then it is read again.
        if (!FListInMemory && !FListBuffer.Describes(BufferFile) && !FListBuffer.Read(BufferFile, false, &error))
            throw ERESTError(error);
        // Only the page is new: the buffer is appended to in memory and written whole from
        // there, never read back.
        TListBuffer buffer = FListBuffer;
        const int maxItems = std::max(0, TRESTAPITiming::MaxListReplyItems.load());
        buffer.Append(reply, maxItems);
        const bool written = buffer.Write(BufferFile, kSyncBuffers, &error);
        if (!written && !KeepInMemoryInstead(BufferFile, error, gListInMemoryLogged)) throw EBufferWrite(error);
        FListInMemory = !written;
        FListBuffer = std::move(buffer);
        FMovieFileCount = FListBuffer.Count();
        if (listed > maxItems) LogKeptItems(listed, maxItems);
    } catch (const std::exception& e) {
        HandlerFailed(QStringLiteral("TRESTAPIDataModule.RReqGetMovieFileList_NextAfterExecute: "), e);
    }
}

void TRESTAPIDataModule::RReqGetGroupMovieItemsAfterExecute(TRESTRequest& req)
{
    try {
        const TJsonReply& reply = req.Compacted();
        const int count = std::max(reply.count, 0);
        {
            std::lock_guard<std::mutex> lk(FBufferGroupsLock);
            QString error;
            if (AtomicFile::WriteAll(BufferGroupsFile, reply.out, &error, kSyncBuffers))
                FGroupsInMemory.reset();
            else if (KeepInMemoryInstead(BufferGroupsFile, error, gGroupsInMemoryLogged))
                FGroupsInMemory = reply.out;
            else
                throw EBufferWrite(error);
        }
        FGroupMovieItemsCount = count;
    } catch (const std::exception& e) {
        HandlerFailed(QStringLiteral("TRESTAPIDataModule.RReqGetGroupMovieItemsAfterExecute: "), e);
    }
}

void TRESTAPIDataModule::RReqGetMovieNAVItemsAfterExecute(TRESTRequest& req)
{
    try {
        const QString body = req.Content();
        std::lock_guard<std::mutex> lk(FStateLock);
        FJsonData_GetMovieNAVItems = body;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TRESTAPIDataModule.RReqGetMovieNAVItemsAfterExecute: "), e);
    }
}

// ==================================================================== connection test and heartbeat

bool TRESTAPIDataModule::DoTestConnect(std::optional<quint64> cancelMark)
{
    auto lk = cancelMark ? RReqTestConnect->Lock(*cancelMark) : RReqTestConnect->Lock();
    RReqTestConnect->Execute();
    bool result = false;
    if (!RReqTestConnect->ContentBytes().trimmed().isEmpty()) {
        bool ok = false;
        const QJsonObject o = RReqTestConnect->JsonObject(&ok);
        if (!ok) throw ERESTError(QStringLiteral("The reply is not a JSON object"));
        result = CodeIsZero(o);
    }
    FConnectedServer = result;
    if (result) {
        // The server answers: the start-up test's grace ends and the heartbeat runs,
        // also when the server was not reachable (or not set) at start-up.
        TestingConnection = false;
        SendDidaMsg();
    }
    return result;
}

bool TRESTAPIDataModule::TestConnectServer(const QString& Server, const QString& Port, bool Async,
                                           std::optional<quint64> cancelMark)
{
    bool result = false;
    FConnectedServer = false;
    try {
        const QString ip = ResolveHostToIP(Server);
        if (Unresolved(ip)) throw ERESTError(QStringLiteral("Cannot resolve the server name \"%1\"").arg(Server));
        RReqTestConnect->SetBaseURL(QString::fromLatin1(kUrlFormat).arg(ip, Port, RReqTestConnect->Info().path));
        if (!Async) {
            result = DoTestConnect(cancelMark);
        } else {
            PostLog(llMessage, QStringLiteral("开始在后台测试与服务器(%1:%2)的网络连接...").arg(Server, Port));
            TrackTask(TaskPool::Run([this, Server, Port] { BackgroundTest(Server, Port); }));
            result = false;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TestConnectServer: "), e);
        result = false;
    }
    return result;
}

void TRESTAPIDataModule::BackgroundTest(QString server, QString port)
{
    try {
        TestingConnection = true;
        RunOnMainSync([this] {
            if (!FClosing) PostLog(llMessage, QStringLiteral("正在连接点播服务端，请稍等一会..."));
        });
        TTask request = TaskPool::Run([this] {
            try {
                DoTestConnect();
            } catch (const std::exception& e) {
                LogError(QStringLiteral("TestConnectServer: "), e);
            }
        });
        TrackTask(request);
        request.Wait(TRESTAPITiming::BackgroundTestWaitMs);
        RunOnMainSync([this, server, port] {
            if (FClosing) return;
            if (FConnectedServer) {
                PostLog(llMessage, QStringLiteral("连接成功！"));
                TestingConnection = false;
            } else {
                PostLog(llWarning, QStringLiteral("注意：连接目标服务器:%1(%2)失败，请检查PC端的点播服务是否已启动！")
                                       .arg(server, port));
            }
            if (OnConnectServer) OnConnectServer(this, FConnectedServer);
            PostLog(llMessage, QStringLiteral("测试完成！"));
        });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TestConnectServer: "), e);
    }
}

void TRESTAPIDataModule::SendDidaMsg()
{
    try {
        std::lock_guard<std::mutex> lk(FDidaLock);
        if (FClosing || AppClosing) return;
        if (FDidaTask.IsValid() && !FDidaTask.Finished()) return;
        FDidaTask = TaskPool::Run([this] { DidaLoop(); });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SendDidaMsg: "), e);
    }
}

void TRESTAPIDataModule::DidaLoop()
{
    LastDidaTick = 0;
    qint64 intervalTicks = qint64(TRESTAPITiming::DidaIntervalMs) * 10000;
    while (!AppClosing && !FClosing && !TaskPool::CurrentCancelled()) {
        const qint64 last = LastDidaTick;
        const bool due = last == 0 || NowTicks() - last >= intervalTicks;
        if (due && !ProSettings()->HLS()->Server().isEmpty() && MainFrameExists() && !OfflineMode) DidaCycle();
        if (SleepUnlessClosing(TRESTAPITiming::DidaPauseMs)) break;
        intervalTicks = qint64(MainFrameExists() ? TRESTAPITiming::DidaIntervalMs : TRESTAPITiming::DidaIdleIntervalMs) *
                        10000;
    }
    PostLog(llMessage, QStringLiteral("程序被挂起或退出，停止发送心跳包！"));
}

void TRESTAPIDataModule::DidaCycle()
{
    bool accepted = false;
    try {
        const QString identity = ClientIdentityJson();
        try {
            bool hori = false;
            QString lang;
            bool haveData = false;
            const TReply reply = Send(*RReqClientDida, Base64EncodeText(identity));
            if (reply.body.trimmed().isEmpty()) {
                PostLog(llWarning, QStringLiteral("没有收到应答包！"));
            } else {
                const QJsonObject& o = reply.Object();
                const QJsonValue data = Json::Get(o, u"Data");
                haveData = CodeIsZero(o) && data.isObject();
                if (haveData) {
                    const QJsonObject d = data.toObject();
                    hori = Json::Bool(d, u"HoriPoster");
                    lang = Json::Str(d, u"Lang");
                    if (!lang.isEmpty())
                        RunOnMainSync([this, lang] {
                            if (!FClosing) SetServerLanguage(lang);
                        });
                    RunOnMainSync([this, hori] {
                        if (FClosing) return;
                        try {
                            if (PosterLandscape != hori) {
                                PosterLandscape = hori;
                                ProSettings()->View()->SetHoriPoster(hori);
                                IMainFrameHook* frame = RegisteredMainFrame();
                                if (frame && frame->IsAlive()) frame->ApplyPosterOrientation();
                            }
                        } catch (...) {
                        }
                    });
                    // An absent "RespondClientErrorKind" reads as 0: a refusal.
                    accepted = Json::Int64(d, u"RespondClientErrorKind") < 0;
                }
            }
        } catch (const std::exception& e) {
            LogError(QStringLiteral("RReqClientDida.Execute: "), e);
        }
        RunOnMainSync([this, accepted] {
            if (FClosing) return;
            if (accepted) {
                UnLockApp();
            } else {
                PostLog(llError, QStringLiteral("心跳包出现异常，程序将无法正常使用！"));
                ExecLockApp();
            }
        });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("RReqClientDida: "), e);
    }
    LastDidaTick = NowTicks();
}

void TRESTAPIDataModule::SendClientExitMsg()
{
    if (!FConnectedServer) return;
    try {
        Send(*RReqClientExit, Base64EncodeText(ClientIdentityJson()));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TRESTAPIDataModule.SendClientExitMsg: "), e);
    }
}

// ==================================================================== offline mode

void TRESTAPIDataModule::Offline_GetList(const QString& Json)
{
    QString where = QStringLiteral(" (DownloadedDone=1) and (PrivatePwd='')");
    QVariantList params;
    if (!Json.isEmpty()) {
        bool parsed = false;
        const QJsonObject req = Json::ParseObject(Json, &parsed);
        if (!parsed) throw ERESTError(QStringLiteral("The list request is not a JSON object"));
        const QString pwd = Json::Str(req, u"PrivatePwd");
        if (!pwd.isEmpty()) {
            where = QStringLiteral(" (DownloadedDone=1) and (PrivatePwd=?) ");
            params << Base64DecodeText(pwd);
        }
        switch (Json::Int(req, u"ClassBy")) {
        case 1: where += QStringLiteral(" and (GroupCaption='') "); break;
        case 2: where += QStringLiteral(" and (GroupCaption<>'') and (GroupKind is not 1) "); break;
        case 3: where += QStringLiteral(" and (GroupCaption<>'') and (GroupKind=1) "); break;
        default: break;
        }
        const QString key = Json::Str(req, u"SearchKey");
        if (!key.isEmpty()) {
            // "%" and "_" in the search text act as wildcards, as in the online search.
            const QString k = QStringLiteral("%") + Base64DecodeText(key) + QStringLiteral("%");
            where += QStringLiteral(" and ((title like ?) or (FileName like ?)) ");
            params << k << k;
        }
    }
    const QString list = FSQLiteDBManager->GetDownloadList(where, QString(), params);
    bool ok = false;
    const QJsonValue v = Json::Parse(list.toUtf8(), &ok);
    if (!ok || !v.isArray()) throw ERESTError(QStringLiteral("The store's list is not a JSON array"));
    const QJsonArray arr = v.toArray();
    const QByteArray compact = QJsonDocument(arr).toJson(QJsonDocument::Compact);
    const int total = Offline_GetTotal(QString::fromUtf8(compact));
    {
        std::lock_guard<std::mutex> lk(FOfflineBufferLock);
        WriteFileAtomic(OfflineBufferFile, compact);
    }
    FMovieFileCount = int(arr.size());
    FTotal = total;
}

namespace {

// An episode's caption within its group as a number: decimal digits, with a fractional
// part or not, blanks around them allowed. Whole holds the digits before the point
// without leading zeros, Fraction those after it without trailing zeros.
struct TEpisodeNumber {
    bool IsNumber = false;
    QString Whole;
    QString Fraction;
};

TEpisodeNumber EpisodeNumber(const QString& caption)
{
    TEpisodeNumber n;
    const QString t = caption.trimmed();
    const qsizetype point = t.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? t : t.left(point);
    QString fraction = point < 0 ? QString() : t.mid(point + 1);
    const auto digits = [](const QString& s) {
        return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    if (whole.isEmpty() || !digits(whole) || (point >= 0 && (fraction.isEmpty() || !digits(fraction)))) return n;
    while (whole.size() > 1 && whole.front() == u'0') whole.remove(0, 1);
    while (!fraction.isEmpty() && fraction.back() == u'0') fraction.chop(1);
    n.IsNumber = true;
    n.Whole = whole;
    n.Fraction = fraction;
    return n;
}

// Episodes in the order of their captions within the group: those whose caption is a
// number by that number (so "2" comes before "10", and "99" before "101"), then the
// others by their text; equal ones keep the order they came in.
bool EpisodeBefore(const QString& a, const QString& b)
{
    const TEpisodeNumber x = EpisodeNumber(a), y = EpisodeNumber(b);
    if (x.IsNumber != y.IsNumber) return x.IsNumber;
    if (x.IsNumber) {
        if (x.Whole.size() != y.Whole.size()) return x.Whole.size() < y.Whole.size();
        if (const int c = x.Whole.compare(y.Whole)) return c < 0;
        if (const int c = x.Fraction.compare(y.Fraction)) return c < 0;
    }
    return a.compare(b) < 0;
}

QJsonArray InEpisodeOrder(const QJsonArray& items)
{
    std::vector<std::pair<QString, QJsonValue>> keyed;
    keyed.reserve(size_t(items.size()));
    for (const QJsonValue& v : items)
        keyed.emplace_back(Json::Str(Json::Obj(v.toObject(), u"FileData"), u"SubCaptionByGroup"), v);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& l, const auto& r) { return EpisodeBefore(l.first, r.first); });
    QJsonArray out;
    for (const auto& k : keyed) out.append(k.second);
    return out;
}

} // namespace

void TRESTAPIDataModule::Offline_GetItemsInGroup(const QString& GroupCaption)
{
    // The store gives the rows in the order they were queued; the episodes are put in
    // the order of their numbers here (a text column sorts "10" before "2").
    const QString list = FSQLiteDBManager->GetDownloadList(QStringLiteral(" GroupCaption=? and DownloadedDone=1 "),
                                                           QString(), {GroupCaption});
    bool ok = false;
    const QJsonValue v = Json::Parse(list.toUtf8(), &ok);
    if (!ok || !v.isArray()) throw ERESTError(QStringLiteral("The store's list is not a JSON array"));
    const QJsonArray arr = InEpisodeOrder(v.toArray());
    {
        std::lock_guard<std::mutex> lk(FOfflineBufferGroupsLock);
        WriteFileAtomic(OfflineBufferGroupsFile, QJsonDocument(arr).toJson(QJsonDocument::Compact));
    }
    FGroupMovieItemsCount = int(arr.size());
}

QString TRESTAPIDataModule::Offline_PlayMovie(const QString& PID)
{
    TMovieRecord rec;
    if (!FSQLiteDBManager->GetMovieRecord(PID, rec)) return QString();
    return Json::JsonOut::Object()
        .Add("URLFileName", rec.DownloadedData.FileName)
        .Add("Subtitles", rec.DownloadedData.Sub)
        .ToString();
}

int TRESTAPIDataModule::Offline_GetTotal(const QString& ListJson)
{
    bool ok = false;
    const QJsonValue v = Json::Parse(ListJson.toUtf8(), &ok);
    if (!ok || !v.isArray()) throw ERESTError(QStringLiteral("The list is not a JSON array"));
    std::set<QString> captions; // compared without regard to letter case
    int singles = 0;
    for (const QJsonValue& e : v.toArray()) {
        const QString caption = Json::Str(e.toObject(), u"GroupCaption");
        if (caption.isEmpty()) ++singles;
        else captions.insert(caption.toCaseFolded());
    }
    return singles + int(captions.size());
}

bool TRESTAPIDataModule::Offline_DeleteDownloadFile(const TMovieRecord& Rec)
{
    const TDownloadedFolderCheck c = DeleteDownloadedMovieFolder(Rec);
    // The user hears which folder stays and why.
    if (!c.Ok) UIHooks::Toast(TranslateText(QStringLiteral("这部影片的文件没有删除，请手动删除。%1")).arg(c.Reason));
    return c.Ok;
}

// ---------------------------------------------------------------- buffer readers

std::optional<QJsonArray> TRESTAPIDataModule::GetMovieListItems()
{
    try {
        if (OfflineMode) {
            std::lock_guard<std::mutex> lk(FOfflineBufferLock);
            if (!QFileInfo::exists(OfflineBufferFile)) return std::nullopt;
            const QJsonValue v = ParseJsonFile(OfflineBufferFile);
            if (!v.isArray()) throw ERESTError(QStringLiteral("offline_buffer.json holds no JSON array"));
            return v.toArray();
        }
        std::lock_guard<std::mutex> lk(FBufferLock);
        if (!FListInMemory && !QFileInfo::exists(BufferFile)) return std::nullopt;
        const QJsonValue v = FListInMemory ? Json::Parse(FListBuffer.Text()) : ParseJsonFile(BufferFile);
        if (!v.isObject()) throw ERESTError(QStringLiteral("buffer.json holds no JSON object"));
        return Json::Arr(v.toObject(), u"Data");
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TRESTAPIDataModule.GetMovieListItems: "), e);
    }
    return std::nullopt;
}

std::optional<std::vector<Json::Text>> TRESTAPIDataModule::GetMovieListItemTexts()
{
    try {
        const bool offline = OfflineMode;
        std::lock_guard<std::mutex> lk(offline ? FOfflineBufferLock : FBufferLock);
        TListBuffer& buffer = offline ? FOfflineListBuffer : FListBuffer;
        const QString& file = offline ? OfflineBufferFile : BufferFile;
        if (!offline && FListInMemory) return buffer.Items();
        if (!QFileInfo::exists(file)) return std::nullopt;
        QString error;
        if (!buffer.Describes(file) && !buffer.Read(file, offline, &error)) throw ERESTError(error);
        return buffer.Items();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TRESTAPIDataModule.GetMovieListItems: "), e);
    }
    return std::nullopt;
}

namespace {

// Offline buffer: the whole array; online buffer: the "Data" array of its object. The
// text in memory, when given, stands in for the file.
QString ReadItemsText(std::mutex& lock, const QString& file, bool offline, const std::optional<QByteArray>* inMemory)
{
    std::lock_guard<std::mutex> lk(lock);
    const bool memory = inMemory && inMemory->has_value();
    if (!memory && !QFileInfo::exists(file)) return QStringLiteral("{}");
    const QJsonValue v = memory ? Json::Parse(**inMemory) : ParseJsonFile(file);
    if (offline) return Json::Compact(v);
    if (!v.isObject()) throw ERESTError(QStringLiteral("%1 holds no JSON object").arg(QFileInfo(file).fileName()));
    return Json::Compact(QJsonValue(Json::Arr(v.toObject(), u"Data")));
}

} // namespace

QString TRESTAPIDataModule::JsonData_GetMovieFileListItems()
{
    try {
        if (OfflineMode) return ReadItemsText(FOfflineBufferLock, OfflineBufferFile, true);
        std::optional<QByteArray> list;
        {
            std::lock_guard<std::mutex> lk(FBufferLock);
            if (FListInMemory) list = FListBuffer.Text();
        }
        return ReadItemsText(FBufferLock, BufferFile, false, &list);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TRESTAPIDataModule.GetJsonData_GetMovieFileListItems: "), e);
    }
    return QString();
}

QString TRESTAPIDataModule::JsonData_GetGroupMovieItems()
{
    try {
        if (OfflineMode) return ReadItemsText(FOfflineBufferGroupsLock, OfflineBufferGroupsFile, true);
        return ReadItemsText(FBufferGroupsLock, BufferGroupsFile, false, &FGroupsInMemory);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TRESTAPIDataModule.GetJsonData_GetGroupMovieItems: "), e);
    }
    return QString();
}
