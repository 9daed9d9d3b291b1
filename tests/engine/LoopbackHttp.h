#pragma once
// A tiny HTTP server on 127.0.0.1 (a free port) for the engine tests, on plain sockets
// (every byte and every close is under the test's control): a media server that serves
// its files whole or with byte ranges, or that stalls, drops, resets, fails, closes idle
// connections or ignores byte ranges on purpose. It counts the requests it was sent.
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace EngineTest {

// The files of one folder, one request per connection (any other path: 404):
//   /ok/<name>             byte ranges, Accept-Ranges
//   /norange/<name>        every request answered whole (200, no Accept-Ranges), Range ignored
//   /stall/<off>/<name>    a transfer that reaches byte <off> of the file stops sending there
//                          and holds the connection open (until the client or the server ends;
//                          at 0: the status and headers, then no body)
//   /drop/<off>/<name>     ... closes the connection there (the whole length was announced)
//   /reset/<off>/<name>    ... resets the connection there
//   /status/<code>/<name>  byte ranges, but every request for a byte offset above 0 is
//                          answered with the status <code> (and no body)
//   /whole/<name>          says it serves byte ranges (Accept-Ranges), yet answers every
//                          request with 200 and the whole file
//   /liar/<name>           answers a byte range with 206 and the Content-Range asked for,
//                          yet sends the file from its first byte
//   /redirect/<host:port>/<name>  every request is redirected (302) to
//                          http://<host:port>/ok/<name>
//   /idle/<ms>/<name>      byte ranges, sent at about 600 KB/s through a small send buffer;
//                          a connection whose send has waited <ms> is closed (a web server's
//                          send time-out: the client stopped reading, e.g. while paused)
// A transfer that starts at or beyond <off> (a request for the file's index at its end, a
// seek, a transfer opened again where one broke off) is served whole. CutNewTransfers makes every transfer begun from then on close
// after a number of bytes (a connection that drops when a seek asks for a new one).
// RedirectNewRanges redirects every request for a byte offset above 0 from then on to the
// same path on another server. RefuseNewRanges answers every request for a byte offset above 0 from then on with an
// error status, and MisplaceNewRanges answers each with a 206 that starts some bytes
// before the place asked for (a server that turns on the player in the middle of a movie).
class TFaultHttp {
public:
    explicit TFaultHttp(const QString& folder) : FFolder(folder.toStdString())
    {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(FListen, 16) == 0) {
            socklen_t len = sizeof a;
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
            FPort = ntohs(a.sin_port);
        }
        FAccept = std::thread([this] { AcceptLoop(); });
    }
    ~TFaultHttp()
    {
        {
            std::lock_guard<std::mutex> lk(FMutex);
            FStopping = true;
        }
        FCond.notify_all();
        if (FAccept.joinable()) FAccept.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lk(FMutex);
            threads.swap(FConnections);
        }
        for (std::thread& t : threads) t.join();
        ::close(FListen);
    }
    TFaultHttp(const TFaultHttp&) = delete;
    TFaultHttp& operator=(const TFaultHttp&) = delete;

    QString Url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path); }
    void CutNewTransfers(long long afterBytes)
    {
        std::lock_guard<std::mutex> lk(FMutex);
        FCutAfter = afterBytes;
    }
    void RefuseNewRanges(int status)
    {
        std::lock_guard<std::mutex> lk(FMutex);
        FRefuseStatus = status;
    }
    void RedirectNewRanges(const QString& hostPort)
    {
        std::lock_guard<std::mutex> lk(FMutex);
        FRedirectRanges = hostPort.toStdString();
    }
    void MisplaceNewRanges(long long bytesBefore)
    {
        std::lock_guard<std::mutex> lk(FMutex);
        FMisplaceBy = bytesBefore;
    }
    // From now on, once a transfer has ended on its fault (a drop or a reset), every request
    // is answered with 503 (a server gone for good).
    void RefuseAfterAFault()
    {
        std::lock_guard<std::mutex> lk(FMutex);
        FRefuseAfterFault = true;
    }
    // Requests received so far (every path), those asking for a byte offset above 0, those
    // answered with an error status (4xx, 5xx), and connections closed for an idle send.
    int Requests() const
    {
        std::lock_guard<std::mutex> lk(FMutex);
        return FRequests;
    }
    int RangeRequests() const
    {
        std::lock_guard<std::mutex> lk(FMutex);
        return FRangeRequests;
    }
    int ErrorReplies() const
    {
        std::lock_guard<std::mutex> lk(FMutex);
        return FErrorReplies;
    }
    int IdleCloses() const
    {
        std::lock_guard<std::mutex> lk(FMutex);
        return FIdleCloses;
    }

private:
    void AcceptLoop()
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> lk(FMutex);
                if (FStopping) return;
            }
            pollfd p{FListen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(FListen, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lk(FMutex);
            FConnections.emplace_back([this, fd] {
                Serve(fd);
                ::close(fd);
            });
        }
    }

    bool Stopping()
    {
        std::lock_guard<std::mutex> lk(FMutex);
        return FStopping;
    }

    bool SendAll(int fd, const char* data, size_t n)
    {
        while (n > 0) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0) {
                if (Stopping()) return false;
                continue;
            }
            const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            data += w;
            n -= size_t(w);
        }
        return true;
    }

    // Holds the connection until the client closes it or the server stops.
    void Hold(int fd)
    {
        char buf[256];
        for (;;) {
            {
                std::unique_lock<std::mutex> lk(FMutex);
                if (FCond.wait_for(lk, std::chrono::milliseconds(50), [this] { return FStopping; })) return;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) return;
        }
    }

    void Serve(int fd)
    {
        std::string req;
        char buf[4096];
        while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                if (Stopping()) return;
                continue;
            }
            const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
            if (r <= 0) return;
            req.append(buf, size_t(r));
        }
        std::istringstream lines(req);
        std::string method, target;
        lines >> method >> target;
        std::string range;
        long long cutAfter = -1, misplaceBy = 0;
        int refuseStatus = 0;
        {
            std::lock_guard<std::mutex> lk(FMutex);
            cutAfter = FCutAfter;
            refuseStatus = FRefuseStatus;
            misplaceBy = FMisplaceBy;
        }
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > 6 && strncasecmp(line.c_str(), "range:", 6) == 0) range = line.substr(6);
        }
        while (!range.empty() && range.front() == ' ') range.erase(0, 1);

        // /<mode>[/<off>]/<name>
        std::vector<std::string> parts;
        for (size_t i = 1; i <= target.size();) {
            const size_t j = std::min(target.find('/', i), target.size());
            parts.push_back(target.substr(i, j - i));
            i = j + 1;
        }
        const std::string mode = parts.empty() ? std::string() : parts[0];
        const bool withOffset = mode == "stall" || mode == "drop" || mode == "reset";
        const bool withNumber = withOffset || mode == "status" || mode == "idle" || mode == "redirect";
        {
            std::lock_guard<std::mutex> lk(FMutex);
            FRequests++;
        }
        bool gone = false;
        {
            std::lock_guard<std::mutex> lk(FMutex);
            gone = FRefuseAfterFault && FFaulted;
            if (gone) FErrorReplies++;
        }
        if (gone) return Reply(fd, "503 Service Unavailable");
        if (!withNumber && mode != "ok" && mode != "norange" && mode != "whole" && mode != "liar")
            return Reply(fd, "404 Not Found");
        if (parts.size() != (withNumber ? 3u : 2u)) return Reply(fd, "404 Not Found");
        std::string redirectTo;
        {
            std::lock_guard<std::mutex> lk(FMutex);
            if (!FRedirectRanges.empty() && range.rfind("bytes=", 0) == 0 && std::atoll(range.c_str() + 6) > 0)
                redirectTo = "http://" + FRedirectRanges + target;
        }
        if (mode == "redirect") redirectTo = "http://" + parts[1] + "/ok/" + parts[2];
        if (!redirectTo.empty()) {
            const std::string h = "HTTP/1.1 302 Found\r\nLocation: " + redirectTo +
                                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            SendAll(fd, h.data(), h.size());
            return;
        }
        const long long faultAt = withOffset ? std::stoll(parts[1]) : -1;
        std::ifstream in(FFolder + "/" + parts.back(), std::ios::binary);
        if (!in) return Reply(fd, "404 Not Found");
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const long long size = static_cast<long long>(data.size());

        long long from = 0, to = size - 1;
        bool partial = false;
        const bool ranges = mode != "norange" && mode != "whole";
        const long long asked = range.rfind("bytes=", 0) == 0 ? std::atoll(range.c_str() + 6) : 0;
        const bool refused = (mode == "status" || refuseStatus > 0) && asked > 0;
        {
            std::lock_guard<std::mutex> lk(FMutex);
            if (asked > 0) FRangeRequests++;
            if (refused) FErrorReplies++;
        }
        if (refused) {
            const std::string code = refuseStatus > 0 ? std::to_string(refuseStatus) : parts[1];
            return Reply(fd, code + (code[0] == '4' ? " Client Error" : " Server Error"));
        }
        if (ranges && range.rfind("bytes=", 0) == 0) {
            const std::string spec = range.substr(6);
            const size_t dash = spec.find('-');
            if (dash != std::string::npos && dash > 0) {
                from = std::stoll(spec.substr(0, dash));
                if (dash + 1 < spec.size()) to = std::min(to, std::stoll(spec.substr(dash + 1)));
                if (from >= size) {
                    const std::string h = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                                          std::to_string(size) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                    SendAll(fd, h.data(), h.size());
                    return;
                }
                partial = true;
                if (misplaceBy > 0 && from > 0) from = std::max(0LL, from - misplaceBy);
            }
        }
        std::string h = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        h += "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(to - from + 1) + "\r\n";
        if (partial)
            h += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" + std::to_string(size) +
                 "\r\n";
        if (mode != "norange") h += "Accept-Ranges: bytes\r\n";
        h += "Connection: close\r\n\r\n";
        if (!SendAll(fd, h.data(), h.size()) || method == "HEAD") return;

        const bool cut = cutAfter >= 0 && from + cutAfter <= to;
        // (A transfer that starts at the fault, e.g. one opened again where the last one
        // broke off, is served whole; a stall at 0 holds every transfer from the start.)
        const bool faulty = cut || (faultAt >= 0 && (from < faultAt || (mode == "stall" && from == faultAt)) && faultAt <= to);
        const long long end = cut ? from + cutAfter : faulty ? faultAt : to + 1;
        // The liar sends the length asked for, but from the file's start.
        const long long shift = mode == "liar" ? from : 0;
        if (mode == "idle") return SendIdleClosing(fd, data.data() + from, size_t(end - from), std::stoll(parts[1]));
        for (long long pos = from; pos < end;) {
            const long long n = std::min<long long>(64 * 1024, end - pos);
            if (!SendAll(fd, data.data() + pos - shift, size_t(n))) return;
            pos += n;
        }
        if (!faulty) return;
        {
            std::lock_guard<std::mutex> lk(FMutex);
            FFaulted = true;
        }
        if (mode == "stall" && !cut) {
            Hold(fd);
        } else if (mode == "reset" && !cut) {
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
    }

    // Sends at about 600 KB/s through a small send buffer; closes the connection once a
    // send has waited idleMs for the client to take data.
    void SendIdleClosing(int fd, const char* data, size_t n, long long idleMs)
    {
        constexpr size_t kPiece = 16 * 1024;
        int small = 16 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        while (n > 0) {
            const auto waitStart = std::chrono::steady_clock::now();
            for (;;) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 20) > 0) break;
                if (Stopping()) return;
                if (std::chrono::steady_clock::now() - waitStart > std::chrono::milliseconds(idleMs)) {
                    std::lock_guard<std::mutex> lk(FMutex);
                    FIdleCloses++;
                    return;
                }
            }
            const ssize_t w = ::send(fd, data, std::min(n, kPiece), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (w <= 0) return;
            data += w;
            n -= size_t(w);
            std::this_thread::sleep_for(std::chrono::microseconds(w * 1000000 / (600 * 1024)));
        }
    }

    void Reply(int fd, const std::string& status)
    {
        const std::string h = "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SendAll(fd, h.data(), h.size());
    }

    std::string FFolder;
    int FListen = -1;
    int FPort = 0;
    std::thread FAccept;
    mutable std::mutex FMutex;
    std::condition_variable FCond;
    bool FStopping = false;
    std::vector<std::thread> FConnections;
    long long FCutAfter = -1;
    int FRefuseStatus = 0;
    std::string FRedirectRanges;
    long long FMisplaceBy = 0;
    int FRequests = 0;
    int FRangeRequests = 0;
    int FErrorReplies = 0;
    int FIdleCloses = 0;
    bool FRefuseAfterFault = false;
    bool FFaulted = false;
};

} // namespace EngineTest
