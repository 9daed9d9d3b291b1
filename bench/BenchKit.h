#pragma once
// What every benchmark program may share: a clock, child processes with their CPU time
// and peak memory, medians, the fake server in a forked child and "curl -o" as the
// reference download.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace BenchKit {

inline double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double CpuSeconds(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds this process has used so far.
inline double SelfCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

struct TChild {
    pid_t pid = -1;
    int in = -1;  // its standard input
    int out = -1; // its standard output
    double startedMs = 0;
};

// Starts a program found on PATH; with pipes its standard input and output are ours,
// without them its standard input is /dev/null. pid stays -1 when it could not start.
inline TChild Spawn(const std::vector<std::string>& args, bool pipes)
{
    TChild c;
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (pipes) {
        if (::pipe(inPipe) != 0 || ::pipe(outPipe) != 0) return c;
        posix_spawn_file_actions_adddup2(&fa, inPipe[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, outPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&fa, inPipe[1]);
        posix_spawn_file_actions_addclose(&fa, outPipe[0]);
    } else {
        posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    c.startedMs = NowMs();
    if (posix_spawnp(&c.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (pipes) {
        ::close(inPipe[0]);
        ::close(outPipe[1]);
        c.in = inPipe[1];
        c.out = outPipe[0];
    }
    return c;
}

struct TUsage {
    double cpuSeconds = 0;
    double peakMiB = 0;
    double wallSeconds = 0;
    bool succeeded = false; // it exited with status 0
};

// Waits for the child to end.
inline TUsage Wait(const TChild& c)
{
    TUsage u;
    if (c.pid <= 0) return u;
    int status = 0;
    struct rusage ru {};
    ::wait4(c.pid, &status, 0, &ru);
    u.cpuSeconds = CpuSeconds(ru);
    u.peakMiB = ru.ru_maxrss / 1024.0;
    u.wallSeconds = (NowMs() - c.startedMs) / 1000.0;
    u.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return u;
}

inline std::string ReadAll(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
    return s;
}

// The median of the figures that were measured (negative and NaN ones mean "failed");
// NaN when none was.
inline double Median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0 || std::isnan(x); }), v.end());
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The reference download: "curl -s -o out url". Its wall and CPU time; succeeded is
// false when curl could not start or failed.
inline TUsage CurlDownload(const std::string& url, const std::string& out)
{
    ::unlink(out.c_str());
    return Wait(Spawn({"curl", "-s", "-o", out, url}, false));
}

// A server in a child process, forked before this process has any thread, so that the
// CPU time measured here is the client's alone. The child starts its server and hands
// one line (its address) to the parent; it stops when the parent calls Stop.
class TForkedServer {
public:
    // In the child, serve starts the server, calls ready with the line for the parent,
    // which returns when the parent stops it, then stops the server; false when it
    // could not start. False here when the child gave no line.
    bool Start(const std::function<bool(const std::function<void(const std::string&)>& ready)>& serve)
    {
        int toParent[2], toChild[2];
        if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) return false;
        m_pid = ::fork();
        if (m_pid < 0) return false;
        if (m_pid == 0) {
            ::close(toParent[0]);
            ::close(toChild[1]);
            const bool ok = serve([&](const std::string& line) {
                const std::string text = line + "\n";
                if (::write(toParent[1], text.data(), text.size()) < 0) _exit(3);
                ::close(toParent[1]);
                char c;
                while (::read(toChild[0], &c, 1) > 0) {
                }
            });
            _exit(ok ? 0 : 2);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        m_toChild = toChild[1];
        m_line = ReadAll(toParent[0]);
        ::close(toParent[0]);
        while (!m_line.empty() && (m_line.back() == '\n' || m_line.back() == '\r')) m_line.pop_back();
        return !m_line.empty();
    }
    // The line the child handed over.
    const std::string& Line() const { return m_line; }
    // Ends the child and waits for it.
    void Stop()
    {
        if (m_toChild >= 0) ::close(m_toChild);
        m_toChild = -1;
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    ~TForkedServer() { Stop(); }

private:
    pid_t m_pid = -1;
    int m_toChild = -1;
    std::string m_line;
};

} // namespace BenchKit
