#pragma once
// Audio output through the one SDL2_mixer device that every player shares.
#include "AVPlayerEngine.h"

void audio_open(TAVPlayerEngine* player, AVChannelLayout* wanted_channel_layout);
void open_audio_output(TAVPlayerEngine* player);
void apply_audio_channel(TAVPlayerEngine* player);
void mixer_effect_callback(int chan, void* stream, int len, void* udata);
void music_hook_callback(void* udata, Uint8* stream, int len);
void mixer_effect_done(int chan, void* udata);
void fill_audio_buffer(TAVPlayerEngine* player, uint8_t* stream, int len);
int audio_decode_frame(TAVPlayerEngine* player);
// Removes the player's channel and closes the device with the last player. Never throws;
// a failure is logged.
void close_audio_output(TAVPlayerEngine* player) noexcept;
// The player's output is paused or plays again; the shared device is closed while every
// open output is paused (nothing of it runs), and opens again when one plays. Not called
// inside a mixer callback.
void set_audio_output_paused(TAVPlayerEngine* player, bool paused);
bool audio_device_paused(); // closed for a pause

void engine_unit_initialize();
// Closes a still open device and unloads the libraries (when no player exists any more).
void engine_unit_finalize();

// Process-wide device state (for diagnostics and tests).
int audio_device_open_count();
int audio_device_frequency(); // the rate the device opened with, 0 when closed
// The frequencies tried for the first open, in order; tests may replace the device open.
using TMixOpenHook = std::function<int(int freq, Uint16 fmt, int channels, int chunksize,
                                       const char* device, int allowed_changes)>;
void SetMixOpenHookForTesting(TMixOpenHook hook);
void ResetAudioFrequencyForTesting();
