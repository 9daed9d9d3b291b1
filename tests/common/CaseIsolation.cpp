/*
 * Undoes what one case may leave behind, in two independent steps: removing the data folder, and
 * resetting the process-wide globals, hooks, time limits, clock and language. Errors while
 * removing are collected in an error code and otherwise ignored.
 */
#include "CaseIsolation.h"

#include "TestEnv.h"
#include "dbRESTAPI.h"
#include "uDownloadTaskLib.h"
#include "uMultiLang.h"
#include "uProSettings.h"
#include "uProType.h"
#include "uQLog.h"
#include "uUIHooks.h"

#include <QFile>

#include <filesystem>

namespace CaseIsolation {

void RemoveDataFolder()
{
    namespace fs = std::filesystem;
    const fs::path data(QFile::encodeName(TestEnv::DocumentsDir() + QStringLiteral("/TarvexClient")).toStdString());
    std::error_code ec;
    // symlink_status does not follow a link in the folder's place. Owner rights go back on each
    // real subfolder first, since remove_all cannot empty a read-only folder.
    if (fs::is_directory(fs::symlink_status(data, ec)))
        for (auto it = fs::recursive_directory_iterator(data, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // Also done when the path is a plain file or the walk stopped early.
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
    // Connect 3 s, probe 15 s, stall 60 s.
    TDownloadTimeouts& t = DownloadTimeouts();
    t.ConnectMs = 3000;
    t.ProbeMs = 15000;
    t.StallMs = 60000;
    TRESTAPITiming::Reset();
    QLog::SetClock({});
    SetAppLanguage(alSimplified);
}

} // namespace CaseIsolation
