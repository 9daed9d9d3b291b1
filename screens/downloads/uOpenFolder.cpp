#include "uOpenFolder.h"

#include "uProLib.h"
#include "uUrlOpen.h"

bool OpenFolder(const QString& path)
{
    return SystemOpener::Start(ExtractFolderPath(path), "OpenFolder");
}
