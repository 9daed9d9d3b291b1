#pragma once
// The read thread's helpers: seek requests, the input's interrupt callback, real-time test.
#include "AVPlayerEngine.h"

void stream_seek(TAVPlayerEngine* player, int64_t pos, int64_t rel);
int interrupt_callback(void* ctx) noexcept;
bool is_realtime(AVFormatContext* s);
void queue_eof_markers(TAVPlayerEngine* player, TAVReadThread* thread);
