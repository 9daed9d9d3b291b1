/*
 * Hands the path's folder part to the system opener, with the failure callback.
 */
#include "uOpenFolder.h"

#include "uProLib.h"
#include "uUrlOpen.h"

bool OpenFolder(const QString& path, std::function<void()> failed)
{
    return SystemOpener::Start(ExtractFolderPath(path), "OpenFolder", std::move(failed));
}
