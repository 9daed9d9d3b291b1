#pragma once
// Opening and closing a movie.
#include "AVPlayerEngine.h"

void open_movie_sync(TAVPlayerEngine* player);
bool open_input(TAVPlayerEngine* player);
void create_packet_queues(TAVPlayerEngine* player);
void collect_metadata(TAVPlayerEngine* player);
void copy_metadata(TAVPlayerEngine* player, AVDictionary* dict, QStringList& out);
void abort_packet_queues(TAVPlayerEngine* player);
// Close a kind's decoder and output. forget_index false keeps the selected position (a
// stream switch, which opens the position asked for next).
void close_video_component(TAVPlayerEngine* player, bool forget_index = true) noexcept;
void close_audio_component(TAVPlayerEngine* player, bool forget_index = true) noexcept;
void close_subtitle_component(TAVPlayerEngine* player, bool forget_index = true) noexcept;
void drop_video_stream(TAVPlayerEngine* player);
void drop_audio_stream(TAVPlayerEngine* player);
void drop_subtitle_stream(TAVPlayerEngine* player);
// The demuxer stream number selected for a kind (-1: none).
int selected_stream_number(const std::vector<int>& list, int position);
// Play range in seconds from StartTime/EndTime and the input's duration.
void compute_play_range(TAVPlayerEngine* player);
