#pragma once
// Opens the folder part of a path (everything up to and including its last "/") in the
// desktop's file browser, through the system opener (one argument, no shell, never
// blocking). False when there is no folder part or the opener refused the text. When the
// opener fails to start or ends with a failure, failed runs on a pool thread.
#include <QString>

#include <functional>

bool OpenFolder(const QString& path, std::function<void()> failed = nullptr);
