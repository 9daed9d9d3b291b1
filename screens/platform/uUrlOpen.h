#pragma once
// Hands a URL (or a path, or a URL of another application's scheme) to the desktop's
// opener, which passes it on to the application registered for it.
//
// The opener is started with the text as its one argument, never through a shell. The
// call returns at once: the opener runs and is waited for in a pool task (it may wait for
// the program it opened), and a failure or a non-zero exit status is logged. A text that
// is empty or starts with "-" (it would be read as an option) is refused.
#include <QString>

#include <functional>

class TUrlOpen {
public:
    // True when the text was handed to the opener, false when it was refused.
    static bool Open(const QString& AURL);
};

namespace SystemOpener {

// Starts the opener for one text (shared by TUrlOpen and TFileLauncher). When the opener
// cannot be started or ends with a failure, failed runs (on the pool thread that waited).
bool Start(const QString& text, const char* caller, std::function<void()> failed = nullptr);

// The opener program ("xdg-open" unless replaced, for example by tests).
QString Program();
void SetProgram(const QString& program);

// Opens in flight right now (started, not yet ended).
int Running();

} // namespace SystemOpener
