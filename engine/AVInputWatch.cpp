#include "AVInputWatch.h"

#include "AVPlayerEngine.h"

#include <QUrl>

#include <mutex>
#include <unordered_map>

namespace {

using TSeekCall = int64_t (*)(void* opaque, int64_t offset, int whence);

struct TWatched {
    TSeekCall seek = nullptr;
    TAVPlayerEngine* player = nullptr;
};

// By the I/O's opaque value (what its seek is called with).
std::mutex& WatchLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}
std::unordered_map<void*, TWatched>& Watched()
{
    static auto* map = new std::unordered_map<void*, TWatched>;
    return *map;
}

int64_t WatchedSeek(void* opaque, int64_t offset, int whence)
{
    TWatched w;
    {
        std::lock_guard<std::mutex> lk(WatchLock());
        auto it = Watched().find(opaque);
        if (it == Watched().end()) return AVERROR(ENOSYS);
        w = it->second;
    }
    // Once a request failed, the demuxer's further searches (a search by time stamps asks
    // for a dozen places) fail with it, without asking the server again: the read thread
    // asks again itself, after a wait.
    if (!(whence & AVSEEK_SIZE))
        if (const int pending = w.player->FSeekFailure.load()) return pending;
    avlib_take_http_status(); // (a status told before belongs to another request)
    const int64_t ret = w.seek(opaque, offset, whence);
    // Not failures of a request: a size asked for, an input that cannot seek at all, a
    // call interrupted (the close, or Timeout: the read thread tells that itself).
    if (ret >= 0 || (whence & AVSEEK_SIZE) || ret == AVERROR(ENOSYS) || ret == AVERROR_EXIT) return ret;
    w.player->FSeekFailureStatus.store(avlib_take_http_status());
    w.player->FSeekFailure.store(static_cast<int>(ret));
    return ret;
}

bool SameServer(const QUrl& a, const QUrl& b)
{
    auto port = [](const QUrl& u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

void CheckRequest(void* urlContext)
{
    auto* player = dynamic_cast<TAVPlayerEngine*>(avlib_logger_of_current_thread());
    if (!player || player->FRedirectRefused.load()) return;
    uint8_t* location = nullptr;
    if (avlib::av_opt_get(urlContext, "location", AV_OPT_SEARCH_CHILDREN, &location) < 0 || !location) return;
    const QString to = QString::fromUtf8(reinterpret_cast<const char*>(location));
    avlib::av_free(location);
    const QUrl movie(player->FMovie);
    if (!movie.isValid() || movie.host().isEmpty() || SameServer(QUrl(to), movie)) return;
    {
        std::lock_guard<std::mutex> lk(player->FReadErrorMutex);
        player->FRedirectedTo = to;
    }
    player->FRedirectRefused.store(true); // the interrupt callback ends the request before it is sent
}

} // namespace

void watch_http_requests()
{
    avlib_set_http_request_hook(&CheckRequest);
}

QString redirect_refused_text(TAVPlayerEngine* player)
{
    QString to;
    {
        std::lock_guard<std::mutex> lk(player->FReadErrorMutex);
        to = player->FRedirectedTo;
    }
    return QStringLiteral("The media server redirected the request to another server (%1), which is not followed")
        .arg(QUrl(to).adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                 .toString());
}

void watch_input_seeks(TAVPlayerEngine* player)
{
    AVIOContext* pb = player->FIc ? player->FIc->pb : nullptr;
    if (!pb || !pb->seek || pb->seek == WatchedSeek) return;
    std::lock_guard<std::mutex> lk(WatchLock());
    Watched()[pb->opaque] = TWatched{pb->seek, player};
    pb->seek = WatchedSeek;
}

void unwatch_input_seeks(TAVPlayerEngine* player)
{
    AVIOContext* pb = player->FIc ? player->FIc->pb : nullptr;
    if (!pb || pb->seek != WatchedSeek) return;
    std::lock_guard<std::mutex> lk(WatchLock());
    auto it = Watched().find(pb->opaque);
    if (it == Watched().end()) return;
    pb->seek = it->second.seek;
    Watched().erase(it);
}
