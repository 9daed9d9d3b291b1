#pragma once
// Opening and closing a movie.
#include "AVPlayer.h"

void open_movie_sync(TAVPlayer* player);
bool open_input(TAVPlayer* player);
void create_packet_queues(TAVPlayer* player);
void collect_metadata(TAVPlayer* player);
void copy_metadata(TAVPlayer* player, AVDictionary* dict, QStringList& out);
void abort_packet_queues(TAVPlayer* player);
void close_video_component(TAVPlayer* player) noexcept;
void close_audio_component(TAVPlayer* player) noexcept;
void close_subtitle_component(TAVPlayer* player) noexcept;
void drop_video_stream(TAVPlayer* player);
void drop_audio_stream(TAVPlayer* player);
void drop_subtitle_stream(TAVPlayer* player);
// The demuxer stream number selected for a kind (-1: none).
int selected_stream_number(const std::vector<int>& list, int position);
// Play range in seconds from StartTime/EndTime and the input's duration.
void compute_play_range(TAVPlayer* player);
