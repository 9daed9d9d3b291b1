/*
 * Implements the packet queue as a growable FIFO of heap-allocated packets, each tagged with the
 * serial current when it was queued, with one mutex guarding every change. Put wakes a reader
 * blocked in Get. Abort makes both Put and Get fail, and Start clears it. The queue starts
 * aborted, so Start must come before the first Put succeeds.
 */
#include "AVPacketQue.h"

#include <new>

const uint8_t kEofMarkerData[4] = {'E', 'O', 'F', 0};

AVPacket* alloc_eof_marker_packet()
{
    AVPacket* pkt = avlib::av_packet_alloc();
    if (!pkt) return nullptr;
    // No buffer owns these bytes, so freeing the marker packet leaves the static array untouched.
    pkt->data = const_cast<uint8_t*>(kEofMarkerData);
    pkt->size = 0;
    return pkt;
}

bool is_eof_marker(const AVPacket* pkt) { return pkt && pkt->data == kEofMarkerData; }

TAVPacketQueue::TAVPacketQueue(AVPacket* EofPkt) : FEofPkt(EofPkt)
{
    FPktList = avlib::av_fifo_alloc2(1, sizeof(TMyAVPacketList), AV_FIFO_FLAG_AUTO_GROW);
    if (!FPktList) throw std::bad_alloc();
}

TAVPacketQueue::~TAVPacketQueue()
{
    Flush();
    avlib::av_fifo_freep2(&FPktList);
}

int TAVPacketQueue::Put_Private(AVPacket* pkt)
{
    // While aborted, the entry is refused and Put frees its copy.
    if (FAbortRequest.load()) return -1;
    TMyAVPacketList entry{pkt, FSerial.load()};
    const int ret = avlib::av_fifo_write(FPktList, &entry, 1);
    if (ret < 0) return ret;
    FNbPackets.fetch_add(1);
    // The byte count includes each entry's own size, so even size-0 packets add to Size.
    FSize.fetch_add(pkt->size + static_cast<int>(sizeof(entry)));
    FCond.notify_one();
    return 0;
}

int TAVPacketQueue::Put(AVPacket* pkt)
{
    // The copy takes the caller's reference, so the caller's packet comes back empty on success
    // and on every failure.
    AVPacket* pkt1 = avlib::av_packet_alloc();
    if (!pkt1) {
        avlib::av_packet_unref(pkt);
        return -1;
    }
    avlib::av_packet_move_ref(pkt1, pkt);
    int ret;
    {
        std::lock_guard<std::mutex> lk(FMutex);
        ret = Put_Private(pkt1);
    }
    if (ret < 0) avlib::av_packet_free(&pkt1);
    return ret;
}

int TAVPacketQueue::put_nullpacket(AVPacket* pkt, int stream_index)
{
    pkt->stream_index = stream_index;
    return Put(pkt);
}

int TAVPacketQueue::Get(AVPacket* pkt, int block, int* Aserial)
{
    std::unique_lock<std::mutex> lk(FMutex);
    for (;;) {
        // This is checked again after each wake, so an Abort releases a waiting reader.
        if (FAbortRequest.load()) return -1;
        TMyAVPacketList entry{};
        if (avlib::av_fifo_read(FPktList, &entry, 1) >= 0) {
            FNbPackets.fetch_sub(1);
            FSize.fetch_sub(entry.pkt->size + static_cast<int>(sizeof(entry)));
            avlib::av_packet_move_ref(pkt, entry.pkt);
            if (Aserial) *Aserial = entry.serial;
            avlib::av_packet_free(&entry.pkt);
            return 1;
        }
        // A non-blocking call on an empty queue returns -1, the same as an abort.
        if (!block) return -1;
        FCond.wait(lk);
    }
}

void TAVPacketQueue::FlushLocked()
{
    TMyAVPacketList entry{};
    while (avlib::av_fifo_read(FPktList, &entry, 1) >= 0) avlib::av_packet_free(&entry.pkt);
    FNbPackets.store(0);
    FSize.store(0);
    // Raising the serial marks anything taken before the flush as stale to consumers.
    FSerial.fetch_add(1);
}

void TAVPacketQueue::Flush()
{
    std::lock_guard<std::mutex> lk(FMutex);
    FlushLocked();
}

void TAVPacketQueue::Abort()
{
    std::lock_guard<std::mutex> lk(FMutex);
    FAbortRequest.store(true);
    FCond.notify_one();
}

void TAVPacketQueue::Start()
{
    std::lock_guard<std::mutex> lk(FMutex);
    FAbortRequest.store(false);
    FSerial.fetch_add(1);
}
