#pragma once
#include <QString>

// Watches what FFmpeg's I/O does for a player.
//
// Seeks of an open input's I/O: a demuxer that meets a failed seek (the server
// refused the request for the new place, answered it from another place, or the connection
// failed) may go on reading from where the connection was, and say nothing. The watch notes
// every such failure on the player (FSeekFailure, with the HTTP status the server told),
// for the read thread to act on; until the read thread takes it, every further seek fails
// with it at once.
class TAVPlayerEngine;

// From now on the seeks of the player's input are watched (nothing for an input without
// I/O of FFmpeg's own). Called by the open once the input is open.
void watch_input_seeks(TAVPlayerEngine* player);
// The input's I/O seeks as before; called before the input is closed.
void unwatch_input_seeks(TAVPlayerEngine* player);

// Requests of FFmpeg's http protocol, made on a player's threads (the open, the read
// thread): one to another server than the movie's (another scheme, host or port: a
// redirect the media server answered with) is not sent; the player's input fails from
// then on (FRedirectRefused, the interrupt callback). Installed once, for all players.
void watch_http_requests();
// What the player tells when it refused a redirect (English, the engine's words).
QString redirect_refused_text(TAVPlayerEngine* player);
