#pragma once
// A full disk for one stretch of a test: while a TFileSizeLimit lives, every write of
// this process that would make a file larger than the limit fails (EFBIG), the way the
// writes to a full disk fail. The signal the kernel sends for it is ignored meanwhile.
//
// The limit holds for every file of the process, the log included: a test that reads its
// log afterwards starts a fresh, small log file first (FreshLog).
#include "uQLog.h"

#include "TestEnv.h"

#include <csignal>
#include <sys/resource.h>

namespace disktest {

class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit r = m_old;
        r.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

// Starts a new, nearly empty log file and returns its name.
inline QString FreshLog()
{
    const QString name = TestEnv::MakeTempDir(QStringLiteral("log")) + QStringLiteral("/fresh.log");
    SetupLogFile(name);
    return name;
}

} // namespace disktest
