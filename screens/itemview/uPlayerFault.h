#pragma once
// What the detail page tells the user when the input failed a movie (the server stopped
// sending, the connection was lost, a file could not be read, the server does not serve
// byte ranges, refused a request or answered it from another place), in the user's
// language.
#include "AVPlayer.h"

#include <QString>

// The reason for the fault; empty for none. `timeoutSeconds` is the player's Timeout,
// `refusedStatus` the HTTP status of a refusal (0: not known).
QString InputFaultText(TAVInputFault fault, int timeoutSeconds, int refusedStatus = 0);
// The reason to tell for a failure the player met: its input's fault (InputFaultText)
// when it has one, else the reason for the error's words (UserReason).
QString PlayerFailureReason(const TAVPlayer& player, const QString& error);
// Said when the user asks for a place in a movie that cannot be sought.
QString SeekRefusedText();
