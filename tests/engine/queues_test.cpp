// Packet and frame queues.
#include "EngineTestUtil.h"

using namespace EngineTest;

namespace {

// Each test builds one of these before any avlib call, so the libraries are loaded first.
struct TLibs {
    TLibs() { load_av_libraries(); }
};

// Returns a new packet with a payload of `size` bytes; the caller frees it with av_packet_free.
AVPacket* Packet(int size)
{
    AVPacket* p = avlib::av_packet_alloc();
    avlib::av_new_packet(p, size);
    return p;
}

} // namespace

TEST(PacketQueue, StartFlushSerialsAndSizes)
{
    TLibs libs;
    AVPacket* eof = alloc_eof_marker_packet();
    TAVPacketQueue q(eof);
    AVPacket* pkt = Packet(100);
    // Aborted until started: the packet is dropped.
    EXPECT_EQ(q.Put(pkt), -1);
    // A refused packet still loses its payload, so it needs a new one before it is reused.
    EXPECT_EQ(pkt->size, 0);
    EXPECT_EQ(q.NbPackets(), 0);
    q.Start();
    const int started = q.Serial();
    avlib::av_new_packet(pkt, 100);
    EXPECT_EQ(q.Put(pkt), 0);
    EXPECT_EQ(q.NbPackets(), 1);
    // Size counts the payload plus 16 per queued packet: one packet of 100 bytes gives 116.
    EXPECT_EQ(q.Size(), 100 + 16);
    q.Flush();
    q.Flush();
    // Every Flush advances the serial by one, even on an empty queue: two flushes give started +
    // 2.
    EXPECT_EQ(q.Serial(), started + 2);
    EXPECT_EQ(q.NbPackets(), 0);
    EXPECT_EQ(q.Size(), 0);
    avlib::av_new_packet(pkt, 10);
    q.Put(pkt);
    int serial = -1;
    // Get returns 1 for a packet taken and writes the serial current when it was queued.
    EXPECT_EQ(q.Get(pkt, 0, &serial), 1);
    EXPECT_EQ(serial, started + 2);
    EXPECT_EQ(pkt->size, 10);
    avlib::av_packet_unref(pkt); // a packet is taken into an empty one, as the decoders do
    // With block set to 0, an empty queue returns -1 at once instead of waiting.
    EXPECT_EQ(q.Get(pkt, 0, &serial), -1); // empty, not blocking
    // The end marker keeps its identity through the queue.
    AVPacket* marker = alloc_eof_marker_packet();
    q.Put(marker);
    // Blocking is fine here because the marker is already queued.
    EXPECT_EQ(q.Get(pkt, 1, nullptr), 1);
    EXPECT_TRUE(is_eof_marker(pkt));
    // EofPkt is still the pointer given to the constructor; the test frees it and the marker
    // itself.
    EXPECT_EQ(q.EofPkt(), eof);
    avlib::av_packet_free(&marker);
    avlib::av_packet_free(&pkt);
    avlib::av_packet_free(&eof);
}

TEST(PacketQueue, BlockingGetWakesOnPutAndOnAbort)
{
    TLibs libs;
    TAVPacketQueue q(nullptr);
    q.Start();
    // The first round wakes the reader with a Put, the second with Abort. Abort comes last because
    // the queue stays aborted afterwards.
    for (bool abort : {false, true}) {
        std::atomic<int> result{0};
        std::thread reader([&] {
            AVPacket* p = avlib::av_packet_alloc();
            result = q.Get(p, 1, nullptr);
            avlib::av_packet_free(&p);
        });
        // 50 ms lets the reader block in Get; a result of 0 shows it has not returned yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(result.load(), 0);
        if (abort) {
            q.Abort();
        } else {
            AVPacket* p = Packet(1);
            q.Put(p);
            avlib::av_packet_free(&p);
        }
        const auto t0 = std::chrono::steady_clock::now();
        reader.join();
        // Returning within a second shows the reader was woken, not timed out.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
        EXPECT_EQ(result.load(), abort ? -1 : 1);
    }
}

TEST(FrameQueue, CapacityKeepLastAndLastPos)
{
    TLibs libs;
    TAVPacketQueue pq(nullptr);
    pq.Start();
    // The requested capacity is capped: 20 gives 16.
    TFrameQueue big(&pq, 20, 0);
    EXPECT_EQ(big.max_size, 16);
    TFrameQueue four(&pq, 4, 1);
    EXPECT_EQ(four.max_size, 4);
    // Only the max_size slots get a frame; slot 4 stays null.
    for (int i = 0; i < 4; ++i) EXPECT_NE(four.queue[i].frame, nullptr);
    EXPECT_EQ(four.queue[4].frame, nullptr);

    EXPECT_EQ(four.last_pos(), -1);
    TVideoFrame* w = four.peek_writable();
    w->pos = 1234;
    w->serial = pq.Serial();
    four.push();
    EXPECT_EQ(four.nb_remaining(), 1);
    // With keep_last set, the first next() keeps the frame as the shown slot instead of releasing
    // it.
    four.next(); // kept as the shown slot
    EXPECT_EQ(four.nb_remaining(), 0);
    EXPECT_EQ(four.peek_last(), w);
    EXPECT_EQ(four.last_pos(), 1234);
    four.peek_writable()->serial = pq.Serial();
    four.push();
    four.next(); // releases the first slot
    EXPECT_EQ(four.size.load(), 1);
    EXPECT_NE(four.peek_last(), w);
    // A flush gives the packet queue a new serial, so the shown frame's serial no longer matches
    // and last_pos gives -1.
    pq.Flush(); // a new serial: the shown slot no longer counts
    EXPECT_EQ(four.last_pos(), -1);
}

TEST(FrameQueue, FullQueueBlocksProducerUntilNextOrAbort)
{
    TLibs libs;
    TAVPacketQueue pq(nullptr);
    pq.Start();
    // Capacity 2 with no kept slot, so the two pushes below fill it.
    TFrameQueue q(&pq, 2, 0);
    q.peek_writable();
    q.push();
    q.peek_writable();
    q.push();
    for (bool abort : {false, true}) {
        std::atomic<int> got{0}; // 1 slot, -1 nothing
        // peek_writable waits while the queue is full and gives null once the packet queue is
        // aborted.
        std::thread producer([&] { got = q.peek_writable() ? 1 : -1; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(got.load(), 0);
        if (abort) {
            pq.Abort();
            // signal wakes the waiting producer so it sees the abort.
            q.signal();
        } else {
            q.next();
        }
        producer.join();
        EXPECT_EQ(got.load(), abort ? -1 : 1);
        // Fills the freed slot again, so the abort round starts with a full queue.
        if (!abort) q.push();
    }
}

TEST(FrameQueue, FlushRequestedByProducerIsCarriedOutByConsumer)
{
    TLibs libs;
    TAVPacketQueue pq(nullptr);
    pq.Start();
    TFrameQueue q(&pq, 8, 1);
    for (int i = 0; i < 3; ++i) {
        q.peek_writable()->pos = i;
        q.push();
    }
    // request_flush only marks; apply_pending_flush, run by the consumer, drops the frames pushed
    // before the request.
    q.request_flush(); // the producer asks; nothing moves yet
    EXPECT_EQ(q.nb_remaining(), 3);
    q.peek_writable()->pos = 100; // pushed after the request: survives
    q.push();
    EXPECT_TRUE(q.apply_pending_flush());
    EXPECT_FALSE(q.apply_pending_flush());
    EXPECT_EQ(q.nb_remaining(), 1);
    EXPECT_EQ(q.peek()->pos, 100);

    // Threaded: producer pushing and asking for flushes, consumer reading and carrying
    // them out. Nothing is lost from the counters, and neither side gets stuck.
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        for (int i = 0; i < 20000 && !stop; ++i) {
            TVideoFrame* vp = q.peek_writable();
            if (!vp) break;
            vp->pos = i;
            q.push();
            // A flush is requested every 97 frames, starting at i = 0.
            if (i % 97 == 0) q.request_flush();
        }
        stop = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
        q.apply_pending_flush();
        if (q.peek_readable(false)) q.next();
        EXPECT_LE(q.size.load(), q.max_size);
    }
    EXPECT_TRUE(stop.load()) << "producer stuck";
    // The producer may be waiting in peek_writable; Abort then signal lets join return.
    pq.Abort();
    q.signal();
    producer.join();
}
