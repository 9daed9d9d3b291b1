#pragma once
// Clocks, synchronisation and the refresh loop.
#include "AVPlayerEngine.h"

enum class TSyncType { Audio, Video, External };

double now_seconds(); // FFmpeg's relative clock in seconds

void init_clock(TClock& c, const std::atomic<int>* queue_serial);
// A clock on its own serial (never stale): the external clock.
void init_clock_own(TClock& c);
void set_clock_at(TClock& c, double pts, int serial, double time);
void set_clock(TClock& c, double pts, int serial);
void set_clock_speed(TClock& c, double speed);
double get_clock(const TClock& c);
double get_clock_at(const TClock& c, double time);
void sync_clock_to_slave(TClock& c, const TClock& slave);
void set_clock_paused(TClock& c, bool paused);
void detach_clock(TClock& c);
int clock_serial(const TClock& c);
double clock_last_updated(const TClock& c);
double clock_speed(const TClock& c);
double clock_pts(const TClock& c);

TSyncType get_master_sync_type(TAVPlayerEngine* player);
double get_master_clock(TAVPlayerEngine* player);
void update_video_pts(TAVPlayerEngine* player, double pts, int serial);
void check_external_clock_speed(TAVPlayerEngine* player);
double vp_duration(TAVPlayerEngine* player, const TVideoFrame* vp, const TVideoFrame* nextvp);
double compute_target_delay(TAVPlayerEngine* player, double delay);
int synchronize_audio(TAVPlayerEngine* player, int nb_samples);
void stream_toggle_pause(TAVPlayerEngine* player);
void update_step(TAVPlayerEngine* player, bool is_video);
// One refresh step; returns the seconds until the next one is due (infinity: nothing is
// due until the refresh thread is woken).
double video_refresh(TAVPlayerEngine* player);
void refresh_display(TAVPlayerEngine* player);
void flush_picture_queue(TAVPlayerEngine* player);
void flush_sample_queue(TAVPlayerEngine* player);
