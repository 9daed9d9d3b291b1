#pragma once
// Decoders and their threads: packets from a stream's packet queue are decoded, passed
// through the filter graphs and put into the stream's frame queue.
#include "AVPlayerEngine.h"

class TDecoder {
public:
    TDecoder(TAVPlayerEngine* APlayer, AVCodecContext* Aavctx, TAVPacketQueue* Aqueue,
             TAVWakeup* Aempty_queue_cond);
    ~TDecoder();
    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;

    // Takes the decoder's thread (not started yet) and starts the packet queue.
    void start(std::unique_ptr<TAVThread> AThread);
    // Starts the thread given to start (the read thread does this).
    void StartThread();
    // Stops the decoder thread; the packet queue has already been aborted.
    void abort(TFrameQueue& fq);
    // 1 a frame or subtitle, 0 end of stream or end marker, -1 aborted.
    int decode_frame(AVFrame* frame, AVSubtitle* sub);

    TAVPlayerEngine* FPlayer;
    AVPacket* pkt = nullptr;
    TAVPacketQueue* queue;
    AVCodecContext* avctx; // owned
    int pkt_serial = -1;
    std::atomic<int> finished{0};
    int packet_pending = 0;
    TAVWakeup* empty_queue_cond; // the read thread: a packet was taken
    int64_t start_pts = AV_NOPTS_VALUE;
    AVRational start_pts_tb{0, 1};
    int64_t next_pts = AV_NOPTS_VALUE;
    AVRational next_pts_tb{0, 1};
    std::unique_ptr<TAVThread> FThread;
    // Serial at which the end-of-stream marker was taken from the queue (-1: none).
    std::atomic<int> eof_marker_serial{-1};
    std::atomic<int> current_serial{-1};
    // Serial for which the end of playback was reported (-1: none).
    std::atomic<int> end_reported_serial{-1};
};

// Hands a filtered picture to the picture queue. 0, or -1 when aborted.
int queue_picture(TAVPlayerEngine* player, AVFrame* frame, int64_t pos, int serial, double pts, double duration);
// True when the two sample formats / channel counts need a new graph.
bool cmp_audio_fmts(AVSampleFormat fmt1, int channel_count1, AVSampleFormat fmt2, int channel_count2);
// True when a decoded frame of this serial ends before the drop point set by a seek (it
// is then neither shown nor played); the first frame kept ends the dropping.
bool lies_before_drop_point(TAVPlayerEngine* player, TDropBefore& drop, int serial, double pts, double duration);
// Sets the video decoder to skip pictures nothing refers to while they lie well before a
// seek's target (called before each packet is sent).
void skip_unseen_pictures(TAVPlayerEngine* player, TDecoder* d);
// Decodes one picture for the video thread (with the early drop). -1, 0 or 1.
int get_video_frame(TAVPlayerEngine* player, AVFrame* frame);

bool open_video_decoder_hw(TAVPlayerEngine* player);
bool open_audio_decoder(TAVPlayerEngine* player);
bool open_subtitle_decoder(TAVPlayerEngine* player);

// A step whose sound part can never be played (the sound has ended at this place) ends
// that part (called by the refresh thread).
void end_step_without_sound(TAVPlayerEngine* player);
// Reports the end of playback once the decoder that got the end marker has shown or
// played everything before it (called by the refresh thread).
void check_playback_end(TAVPlayerEngine* player);
