// Every case of the core test program starts from what a fresh process has: an empty
// data folder, the process-wide flags at their start values (the closing flag is set
// once per run and never cleared by the client itself), no settings object, no download
// records, no screen hooks, the default time limits, the system clock and Simplified
// Chinese. So the cases pass alike when CTest runs each in a process of its own and when
// the program runs them all in one process.
#include "uDownloadTaskLib.h"
#include "uMainFrameHook.h"
#include "uMainThread.h"
#include "uMultiLang.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uQLog.h"
#include "uUIHooks.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>

namespace {

// Removes the data folder whatever a case left there: a plain file in its place, or
// folders made read-only.
void RemoveDataFolder()
{
    namespace fs = std::filesystem;
    const fs::path data(QFile::encodeName(TestEnv::DocumentsDir() + QStringLiteral("/TarvexClient")).toStdString());
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(data, ec)))
        for (auto it = fs::recursive_directory_iterator(data, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(data, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(data, ec);
}

void ResetProcessState()
{
    FreeProSettings();
    AppClosing = false;
    LastDidaTick = 0;
    AppLocked = false;
    TestingConnection = false;
    OfflineMode = false;
    PosterLandscape = false;
    DownloadTasks.Clear();
    UIHooks::SetToastHandler(nullptr);
    UIHooks::SetConfirmHandler(nullptr);
    TDownloadTimeouts& t = DownloadTimeouts();
    t.ConnectMs = 3000;
    t.ProbeMs = 15000;
    t.StallMs = 60000;
    QLog::SetClock({});
    SetAppLanguage(alSimplified);
}

class CaseIsolation : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        // Steps that the previous case left queued for the main thread belong to it.
        MainThread::ServeQueued();
        RemoveDataFolder();
        ResetProcessState();
        // The log is named by each case; what a case posts before naming it is kept.
        QLog::CloseLogFile();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { ResetProcessState(); }
};

const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseIsolation);
    return true;
}();

} // namespace
