#pragma once
// Checks for names that come from outside (the server, a list item) before they become
// part of a local path.
#include <QString>

namespace SafePath {

// True when name is one usable path segment: not empty, not "." or "..", without "/",
// "\", control characters (NUL, CR, LF, tab, DEL, C1 ...) and U+FFFD.
bool IsSafeSegment(const QString& name);

// folder + "/" + name when name is a safe segment and the result stays inside folder
// (symbolic links of the folder resolved); otherwise the empty text.
QString JoinSegment(const QString& folder, const QString& name);

// True when path lies inside folder (strictly inside when strict: not the folder itself).
// Both are made absolute and cleaned; existing parts are resolved through symbolic links.
bool IsInside(const QString& folder, const QString& path, bool strict = true);

} // namespace SafePath
