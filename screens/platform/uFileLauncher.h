#pragma once
// Hands a file path or an external player's URL to the desktop's opener (see uUrlOpen.h:
// one argument, no shell, never blocks the calling thread, failures logged).
#include <QString>

class TFileLauncher {
public:
    // True when the text was handed to the opener, false when it was refused.
    static bool Open(const QString& APath);
};
