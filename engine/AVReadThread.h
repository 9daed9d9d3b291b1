#pragma once
// The read thread's helpers: seek requests, the input's interrupt callback, real-time test.
#include "AVPlayer.h"

void stream_seek(TAVPlayer* player, int64_t pos, int64_t rel);
int interrupt_callback(void* ctx) noexcept;
bool is_realtime(AVFormatContext* s);
void queue_eof_markers(TAVPlayer* player, TAVReadThread* thread);
