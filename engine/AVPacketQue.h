#pragma once
// Thread-safe queue of compressed packets of one stream, from the read thread to the
// stream's decoder. Every packet remembers the queue's serial at the time it was queued;
// Flush and Start raise the serial, so consumers can drop what was queued before.
#include "avlib.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

// One queue entry.
struct TMyAVPacketList {
    AVPacket* pkt;
    int serial;
};

// The bytes every end-of-stream marker packet points at; decoders recognise a marker by
// this address, never by content.
extern const uint8_t kEofMarkerData[4];
// A packet whose data is the marker address (no buffer, size 0); nullptr when out of memory.
AVPacket* alloc_eof_marker_packet();
bool is_eof_marker(const AVPacket* pkt);

class TAVPacketQueue {
public:
    explicit TAVPacketQueue(AVPacket* EofPkt);
    ~TAVPacketQueue();
    TAVPacketQueue(const TAVPacketQueue&) = delete;
    TAVPacketQueue& operator=(const TAVPacketQueue&) = delete;

    // The caller holds FMutex.
    int Put_Private(AVPacket* pkt);
    // Takes the packet's reference (the caller's packet is left empty). 0 or negative.
    int Put(AVPacket* pkt);
    // Queues an empty packet of stream_index (drains the decoder).
    int put_nullpacket(AVPacket* pkt, int stream_index);
    // 1: a packet was moved into pkt; -1: aborted, or empty with block == 0.
    int Get(AVPacket* pkt, int block, int* Aserial);
    void Flush();
    void Abort();
    void Start();

    bool AbortRequest() const { return FAbortRequest.load(); }
    int NbPackets() const { return FNbPackets.load(); }
    int Size() const { return FSize.load(); }
    int Serial() const { return FSerial.load(); }
    const std::atomic<int>* SerialPtr() const { return &FSerial; }
    AVPacket* EofPkt() const { return FEofPkt; }

private:
    void FlushLocked();

    AVPacket* FEofPkt;
    AVFifo* FPktList = nullptr;
    std::atomic<int> FSerial{0};
    std::atomic<int> FNbPackets{0};
    std::atomic<int> FSize{0};
    std::atomic<bool> FAbortRequest{true};
    std::mutex FMutex;
    std::condition_variable FCond;
};
