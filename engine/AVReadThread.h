#pragma once
// The read thread's helpers: seek requests, the input's interrupt callback, real-time test.
#include "AVPlayerEngine.h"

// Requests a seek to pos (µs on the input's time line) at the distance rel (µs) from the
// current position; gen numbers the request. False (ignored) while another is pending.
bool stream_seek(TAVPlayerEngine* player, int64_t pos, int64_t rel, int gen);
int interrupt_callback(void* ctx) noexcept;
bool is_realtime(AVFormatContext* s);
// Puts an end-of-stream marker into the audio queue and (unless toVideo is false: the video
// has had its end already) into the video queue.
void queue_eof_markers(TAVPlayerEngine* player, TAVReadThread* thread, bool toVideo = true);
