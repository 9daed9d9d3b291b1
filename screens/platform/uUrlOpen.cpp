/*
 * Starts the configured opener program in a pool task, with one text per run. The program name is
 * shared under a mutex and read once per Start, so SetProgram affects only later starts. gRunning
 * counts each task from the moment Start queues it until the task returns, by whichever path it
 * returns.
 */
#include "uUrlOpen.h"

#include "uQLog.h"
#include "uTaskPool.h"

#include <QProcess>

#include <atomic>
#include <mutex>

namespace {
std::mutex gLock;
QString gProgram = QStringLiteral("xdg-open");
std::atomic<int> gRunning{0};
}

namespace SystemOpener {

QString Program()
{
    std::lock_guard<std::mutex> lk(gLock);
    return gProgram;
}

void SetProgram(const QString& program)
{
    std::lock_guard<std::mutex> lk(gLock);
    // An empty name falls back to the default opener.
    gProgram = program.isEmpty() ? QStringLiteral("xdg-open") : program;
}

int Running() { return gRunning.load(); }

bool Start(const QString& text, const char* caller, std::function<void()> failed)
{
    if (text.isEmpty()) {
        PostLogFmt(llWarning, "%s: empty text, nothing to open", caller);
        return false;
    }
    if (text.startsWith(QLatin1Char('-'))) {
        PostLogFmt(llWarning, "%s: refused a text that starts with \"-\"", caller);
        return false;
    }
    const QString program = Program();
    // The caller's name is copied into a QString, so the task does not depend on the caller's
    // pointer after Start returns.
    const QString what = QString::fromLatin1(caller);
    // Counted before the task is queued, so Running is already non-zero when Start returns.
    ++gRunning;
    TaskPool::Run([program, text, what, failed] {
        // The destructor lowers the count on every return path of the task.
        struct Done {
            ~Done() { --gRunning; }
        } done;
        QProcess proc;
        proc.setProgram(program);
        proc.setArguments({text});
        proc.setProcessChannelMode(QProcess::ForwardedChannels);
        proc.setInputChannelMode(QProcess::ForwardedInputChannel);
        // NotOpen, with forwarded channels, sends the opener's output and input to this process's
        // own channels instead of pipes.
        proc.start(QIODevice::NotOpen);
        // Waits up to 10 seconds for the program to start. A program that cannot be run ends here,
        // with the failure callback.
        if (!proc.waitForStarted(10000)) {
            PostLogFmt(llError, "%s: could not start %s: %s", qUtf8Printable(what), qUtf8Printable(program),
                       qUtf8Printable(proc.errorString()));
            if (failed) failed();
            return;
        }
        // The opener may wait for the program it opened; this task waits with it.
        proc.waitForFinished(-1);
        // Only a normal exit with status 0 returns without calling failed.
        if (proc.exitStatus() != QProcess::NormalExit)
            PostLogFmt(llError, "%s: %s ended abnormally", qUtf8Printable(what), qUtf8Printable(program));
        else if (proc.exitCode() != 0)
            PostLogFmt(llError, "%s: %s ended with exit status %d", qUtf8Printable(what), qUtf8Printable(program),
                       proc.exitCode());
        else
            return;
        if (failed) failed();
    });
    return true;
}

} // namespace SystemOpener

bool TUrlOpen::Open(const QString& AURL)
{
    return SystemOpener::Start(AURL, "TUrlOpen.Open");
}
