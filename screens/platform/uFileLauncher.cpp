/*
 * Opens a path through the shared system opener, tagged for the log.
 */
#include "uFileLauncher.h"

#include "uUrlOpen.h"

bool TFileLauncher::Open(const QString& APath)
{
    return SystemOpener::Start(APath, "TFileLauncher.Open");
}
