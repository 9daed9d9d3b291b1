#pragma once
// The client's gateway to the companion server's command API, with the connection test,
// the heartbeat, the reply buffers and the offline-mode queries over the offline store.
//
// One object per run, RESTAPIDataModule, created before the main window and freed at
// exit. Every command has its own request object (TRESTRequest), which serves one
// request at a time: a thread holds the request's section (Lock()) from setting its
// parameters to reading its reply; "GetMovieFileList" and "GetMovieFileList_NextPage"
// share one section because both rewrite the list buffer.
//
// Screens:
//   - a list page:    int n = RESTAPIDataModule->RequestMovieFileList(json);   (raises)
//   - the next page:  RESTAPIDataModule->RequestMovieFileListNext(json);       (raises)
//   - a group:        QString items; RESTAPIDataModule->RequestGroupMovieItems(json, &items);
//   - a group page:   QString items; int n = RESTAPIDataModule->LoadGroupItems(id, offline, items);
//   - nav items:      RESTAPIDataModule->GetNAVData();
//   - play URLs:      RESTAPIDataModule->PlayMovieDirectly(json), GetMovieFilesURL(json)
//   or, step by step, under the request's section:
//     auto lk = m->RReqGetMovieFileList->Lock();
//     m->SetParamsData_GetMovieFileList(json);
//     m->RReqGetMovieFileList->SetParam("ClientID", ProSettings()->Normal()->ClientID());
//     m->RReqGetMovieFileList->Execute();
//     int n = m->MovieFileCount();
#include "uFailureReason.h"
#include "uHttpClient.h"
#include "uJsonReply.h"
#include "uListBuffer.h"
#include "uListReplyStream.h"
#include "uProType.h"
#include "uTaskPool.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

class TSQLiteDBManager;
class TRESTAPIDataModule;

// What kind of failure a request met, for what the user is told (the message itself is
// the technical English description, for the log).
using TRESTFailure = TFailureKind;

// A failed request: transport failure, time-out, cancellation, a status outside 2xx, or
// (for the list and group commands) a reply that is not a JSON object with "code" 0.
class ERESTError : public std::runtime_error {
public:
    explicit ERESTError(const QString& message, TRESTFailure kind = TRESTFailure::Other, qint64 code = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_kind(kind), m_code(code)
    {
    }
    QString Message() const { return m_message; }
    TRESTFailure Kind() const { return m_kind; }
    qint64 Code() const { return m_code; }

private:
    QString m_message;
    TRESTFailure m_kind;
    qint64 m_code;
};

// One command's client, request and response.
class TRESTRequest {
public:
    struct Spec {
        QString name;            // component name after RC/RReq/RResp, e.g. "GetMovieFileList"
        QString path;            // last URL segment, e.g. "GetMovieFileList"
        int connectTimeoutMs;
        int readTimeoutMs;
        QByteArray accept;       // Accept header
        bool noFields = false;   // "TestConnect": no form fields at all
        bool checkCode = false;  // list and group commands: the reply must carry "code" 0
        // List commands: a reply's list keeps at most TRESTAPITiming::MaxListReplyItems
        // elements in memory; the rest is checked as it arrives and dropped.
        bool capList = false;
    };

    TRESTRequest(TRESTAPIDataModule* owner, Spec spec, std::shared_ptr<std::recursive_mutex> section);
    TRESTRequest(const TRESTRequest&) = delete;
    TRESTRequest& operator=(const TRESTRequest&) = delete;

    const Spec& Info() const { return m_spec; }

    // Holds the exclusive section of this command (recursive: the methods below take it
    // too). From the moment a thread asks for it until it leaves its outermost section,
    // the thread's use of the request can be cancelled (see Cancel).
    class TSection {
    public:
        explicit TSection(const TRESTRequest& req, std::optional<quint64> since = std::nullopt);
        ~TSection();
        TSection(const TSection&) = delete;
        TSection& operator=(const TSection&) = delete;

    private:
        const TRESTRequest& m_req;
        std::unique_lock<std::recursive_mutex> m_lock;
    };
    TSection Lock() const { return TSection(*this); }
    // The count of cancels so far. A caller that takes it before what it does ahead of
    // the request (such as looking up the server's name) and claims the section with it
    // is reached by every cancel after it took the mark, also one that came before the
    // claim (see Cancel).
    quint64 CancelMark() const { return m_cancels.load(); }
    TSection Lock(quint64 since) const { return TSection(*this, since); }

    // The client's URL: "http://<address>:<port>/TarvexAPI/V1/<path>".
    QString BaseURL() const;
    void SetBaseURL(const QString& url);

    // "ParamsData" or "ClientID" ("AppKey" comes from the settings at execution).
    void SetParam(const QString& name, const QString& value);
    QString Param(const QString& name) const;

    // Sends the request and waits for the reply; then runs the after-execute handler in
    // this thread. Raises ERESTError on any failure (see above); the handler then does
    // not run. What the handler raises is raised on (the data module's handlers raise
    // only when the reply could not be stored: its buffer file was not written).
    void Execute();

    // The last reply.
    int StatusCode() const;
    QByteArray ContentBytes() const;
    QString Content() const; // the body as UTF-8 text
    // The reply parsed as a JSON object (an empty body as {}); ok = false when it is not.
    QJsonObject JsonObject(bool* ok = nullptr) const;
    // The JSON text of the reply's "Data" member, indented by four spaces; empty when the
    // member is missing. Raises ERESTError when the body is not a JSON object.
    QString DataText() const;
    // List and group commands: the reply as checked and compacted by Execute (the body
    // itself is compacted in place: ContentBytes is the same text).
    const TJsonReply& Compacted() const { return m_reply; }
    // Elements of the last reply's list that were checked and dropped while it arrived
    // (see Spec::capList): the list had Compacted().count + ItemsLeftOut() of them.
    qint64 ItemsLeftOut() const { return m_leftOut; }
    // The text of an earlier reply that is no longer needed here: once nothing else holds
    // it, the next reply is received into its memory (when it is large enough).
    void OfferReceiveBuffer(QByteArray text);

    // Cancels every use of the request begun before the call: the request running now,
    // one whose thread holds the section and has not executed yet, and one waiting for
    // the section; each of them raises "cancelled" (at once when it had not been sent).
    // Uses begun later run normally unless the owner is closing.
    void Cancel();
    // Nothing to close: every request opens its own connection.
    void Disconnect() {}

    std::function<void(TRESTRequest& req)> OnAfterExecute;

private:
    TRESTAPIDataModule* m_owner;
    Spec m_spec;
    std::shared_ptr<std::recursive_mutex> m_section;
    mutable std::mutex m_urlLock; // the URL may be changed while a request runs
    QString m_baseUrl;
    QString m_paramsData, m_clientId;
    THttpCancelPtr m_cancel;
    // Cancel counts its calls; a use of the request is cancelled when the count moved on
    // after it began. m_cancelLock orders a cancel against the start of a request.
    std::mutex m_cancelLock;
    std::atomic<quint64> m_cancels{0};
    mutable int m_sectionDepth = 0;      // the holder's nesting of TSection (under m_section)
    mutable quint64 m_cancelsAtClaim = 0; // m_cancels when the holder asked for the section
    int m_status = 0;
    QByteArray m_body;
    QByteArray m_spare; // see OfferReceiveBuffer
    mutable bool m_parsed = false;
    mutable bool m_jsonOk = false;
    mutable QJsonObject m_json;
    TJsonReply m_reply;
    TListReplyStream m_stream;
    qint64 m_leftOut = 0;
};

// Time-outs, heartbeat timing and the list limit; tests scale them down.
struct TRESTAPITiming {
    static std::atomic<double> TimeoutScale;          // request connect/read time-outs, 1 = as specified
    static std::atomic<int> DidaIntervalMs;           // 15000: cycle interval while the main frame exists
    static std::atomic<int> DidaIdleIntervalMs;       // 1000: interval while it does not
    static std::atomic<int> DidaPauseMs;              // 1000: pause between checks
    static std::atomic<int> BackgroundTestWaitMs;     // 60000: the background test's wait
    // 20000: a list or next-page reply adds at most this many items to the list buffer;
    // the rest is asked for by the next pages, as the wall shows more.
    static std::atomic<int> MaxListReplyItems;
    // 32 MB: a list reply longer than this is read while it arrives, so that only the
    // items the list buffer takes are kept in memory (a shorter one is kept whole).
    static std::atomic<qint64> ListScanFromBytes;
    static void Reset();
    static int Scaled(int ms);
};

class TRESTAPIDataModule : public QObject {
public:
    // DataModuleCreate: copies the template store, opens it, builds the URLs and, when
    // the server resolves, starts the background connection test and the heartbeat.
    explicit TRESTAPIDataModule(QObject* parent = nullptr);
    // DataModuleDestroy: stops the heartbeat and the background test, cancels every
    // request and waits until no request or handler of this object runs (on the main
    // thread, serving the steps those tasks hand to it), then frees the store. AppClosing,
    // the process's quit state, is the main window's and stays as it is.
    ~TRESTAPIDataModule() override;

    // ------------------------------------------------------------ server data
    bool ResetServerData();
    void DisconnectServer();

    QString GetNAVData();
    QString GetFieldValue(const QString& Json);
    QString MakeMovie(const QString& Json);
    QString PlayMovieDirectly(const QString& Json);
    // Failure, when given, gets why the request failed (empty for a reply that names
    // nothing): the download page tells a server that did not answer from one without the
    // file.
    QString GetMovieFilesURL(const QString& Json, QString* Failure = nullptr);
    bool CheckAdminPwd(const QString& Pwd);
    bool SendCmd(const QString& Cmd);
    QString GetVqServerHostMAC();
    bool MovieClicked(const QString& PID);

    // The list commands, each as one locked sequence; they raise ERESTError.
    int RequestMovieFileList(const QString& Json);     // returns MovieFileCount
    int RequestMovieFileListNext(const QString& Json); // returns MovieFileCount
    // Returns GroupMovieItemsCount; items (when given) gets JsonData_GetGroupMovieItems
    // read under the same section.
    int RequestGroupMovieItems(const QString& Json, QString* items = nullptr);
    // The items of one group, as a group page lists them: offline the group's finished
    // downloads from the store (in the order of their captions within the group), online
    // the "GetGroupMovieItems" reply for {"GroupID": GroupID}. One sequence under the group
    // request's section, so no other group's query rewrites the buffer between the
    // request and the reading. Returns the count; Items gets the item array as compact
    // JSON text. Raises on a failed request or store query.
    int LoadGroupItems(const QString& GroupID, bool Offline, QString& Items);

    // Request-filling properties.
    QString ParamsData_GetMovieFileList() const;
    void SetParamsData_GetMovieFileList(const QString& s);
    QString ParamsData_GetMovieFileList_Next() const;
    void SetParamsData_GetMovieFileList_Next(const QString& s);
    QString ParamsData_GetGroupMovieItems() const;
    void SetParamsData_GetGroupMovieItems(const QString& s);

    int MovieFileCount() const { return FMovieFileCount; }
    int GroupMovieItemsCount() const { return FGroupMovieItemsCount; }
    int Total() const { return FTotal; }
    QString JsonData_GetMovieNAVItems() const;
    TSQLiteDBManager* SQLiteDBManager() const { return FSQLiteDBManager.get(); }

    // ------------------------------------------------------------ connection and heartbeat
    // A synchronous test given a cancel mark of RReqTestConnect (TRESTRequest::CancelMark)
    // is cancelled by a cancel that came after the mark, also during the name lookup.
    bool TestConnectServer(const QString& Server, const QString& Port, bool Async,
                           std::optional<quint64> cancelMark = std::nullopt);
    // Starts the heartbeat task unless it runs already (one per run); a connection test
    // that succeeds starts it too, so a client started before its server comes alive.
    void SendDidaMsg();
    void SendClientExitMsg();
    bool ConnectedServer() const { return FConnectedServer; }
    TOnConnectServerEvent OnConnectServer;

    // ------------------------------------------------------------ offline mode and buffers
    void Offline_GetList(const QString& Json);
    // The finished downloads of a group, ordered by their caption within the group
    // ("SubCaptionByGroup"): numbers by their value, then other texts by their text, ties
    // in the order they were queued.
    void Offline_GetItemsInGroup(const QString& GroupCaption);
    void Offline_NextPageItems() {}
    QString Offline_PlayMovie(const QString& PID);
    int Offline_GetTotal(const QString& ListJson);
    // Deletes the movie's own folder (see uDownloadedFolder.h); when anything of it stays,
    // the user is told which folder and why. True when nothing of it is left.
    bool Offline_DeleteDownloadFile(const TMovieRecord& Rec);

    std::optional<QJsonArray> GetMovieListItems();
    // The same items, each as its own compact JSON text: parts of the replies the list
    // buffer is made of, kept in memory beside the file (no file is read or parsed while
    // it is the one last written). None when there is no buffer; errors are logged as by
    // GetMovieListItems.
    std::optional<std::vector<Json::Text>> GetMovieListItemTexts();
    QString JsonData_GetMovieFileListItems();
    QString JsonData_GetGroupMovieItems();

    // ------------------------------------------------------------ the 15 request objects
    // In the order in which the URLs are built.
    std::unique_ptr<TRESTRequest> RReqGetMovieFileList;
    std::unique_ptr<TRESTRequest> RReqGetMovieNAVItems;
    std::unique_ptr<TRESTRequest> RReqGetFieldValue;
    std::unique_ptr<TRESTRequest> RReqGetGroupMovieItems;
    std::unique_ptr<TRESTRequest> RReqMakeMovie;
    std::unique_ptr<TRESTRequest> RReqPlayMovieDirectly;
    std::unique_ptr<TRESTRequest> RReqTestConnect;
    std::unique_ptr<TRESTRequest> RReqClientDida;
    std::unique_ptr<TRESTRequest> RReqClientExit;
    std::unique_ptr<TRESTRequest> RReqCheckAdminPwd;
    std::unique_ptr<TRESTRequest> RReqSendCmd;
    std::unique_ptr<TRESTRequest> RReqMovieClicked;
    std::unique_ptr<TRESTRequest> RReqVqServerHostMAC;
    std::unique_ptr<TRESTRequest> RReqGetMovieFileList_Next;
    std::unique_ptr<TRESTRequest> RReqGetMovieFilesURL;
    // The 15, in the order of the table above.
    std::vector<TRESTRequest*> Requests() const;

    // True from the start of destruction: no request is sent any more.
    bool Closing() const { return FClosing; }

private:
    friend class TRESTRequest;
    // After-execute handlers.
    void RReqGetMovieFileListAfterExecute(TRESTRequest& req);
    void RReqGetMovieFileList_NextAfterExecute(TRESTRequest& req);
    void RReqGetGroupMovieItemsAfterExecute(TRESTRequest& req);
    void RReqGetMovieNAVItemsAfterExecute(TRESTRequest& req);

    // The table of the 15 commands: the member that holds each request, its wire facts
    // and its after-execute handler. Members, cancelling and listing all walk it.
    struct TCommand {
        std::unique_ptr<TRESTRequest> TRESTAPIDataModule::*member;
        TRESTRequest::Spec spec;
        bool listSection; // shares the list buffer's section
        void (TRESTAPIDataModule::*afterExecute)(TRESTRequest&);
    };
    static const std::vector<TCommand>& Commands();

    // A reply read under its command's section.
    struct TReply {
        QByteArray body;
        QJsonObject json;   // the body parsed ({} for an empty body)
        bool isObject = false;
        const QJsonObject& Object() const; // raises when the body is no JSON object
    };
    // Sends one command: "ParamsData" (when given) and "ClientID" are filled, the request
    // executed and its reply taken, all under the command's section. Raises ERESTError.
    TReply Send(TRESTRequest& req, const std::optional<QString>& paramsData);
    // The "Data" commands: the reply's "Data" text, empty on any failure (logged with the
    // method's name; its message also into *failure when given). check, when given,
    // refuses a reply it raises for.
    QString DataCommand(TRESTRequest& req, const char* method, const std::optional<QString>& json,
                        const std::function<void(const QJsonObject&)>& check = {}, QString* failure = nullptr);
    // The commands whose result is read from the whole reply body: the body is logged (a
    // bounded prefix), read must accept a JSON object; any failure is logged with the
    // method's name and gives def.
    template <typename T>
    T ReplyCommand(TRESTRequest& req, const char* method, const QString& paramsData, T def,
                   const std::function<T(const TReply&)>& read);
    bool DoTestConnect(std::optional<quint64> cancelMark = std::nullopt);
    void BackgroundTest(QString server, QString port);
    void DidaLoop();
    void DidaCycle();
    bool SleepUnlessClosing(int ms);
    void TrackTask(const TTask& task);

    // Request bookkeeping for destruction.
    void BeginRequest();
    void EndRequest();

    std::shared_ptr<std::recursive_mutex> FListSection;
    std::mutex FDidaLock; // FDidaTask
    TTask FDidaTask;
    mutable std::mutex FStateLock; // the texts below
    QString FJsonData_GetMovieNAVItems;
    QString FParamsData_GetMovieFileList;
    QString FParamsData_GetGroupMovieItems;
    QString FParamsData_GetMovieFileList_Next;
    std::atomic<int> FMovieFileCount{0};
    std::atomic<int> FGroupMovieItemsCount{0};
    std::atomic<int> FTotal{0};
    std::atomic<bool> FConnectedServer{false};
    std::unique_ptr<TSQLiteDBManager> FSQLiteDBManager;

    std::atomic<bool> FClosing{false};
    std::mutex FWaitLock;
    std::condition_variable FWaitCv;
    std::atomic<int> FRequestsInFlight{0};
    std::mutex FTasksLock;
    std::vector<TTask> FTasks; // background tests

    // One section per buffer file: a reader never overlaps a writer.
    std::mutex FBufferLock, FBufferGroupsLock, FOfflineBufferLock, FOfflineBufferGroupsLock;
    // The list buffers in memory beside their files (under the locks above).
    TListBuffer FListBuffer, FOfflineListBuffer;
    // While the data folder cannot be written to, the online buffers live in memory only:
    // the list (FListBuffer, its file not written) and the last group reply.
    bool FListInMemory = false;
    std::optional<QByteArray> FGroupsInMemory;
};

// The process-wide data module (set while it exists).
extern TRESTAPIDataModule* RESTAPIDataModule;
