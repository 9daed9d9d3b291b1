// Leaks one packet on purpose, allocated through the engine's entry-point table as the
// engine allocates its own, and never freed. Run by scripts/sanitize.sh only: the leak
// check must report it, or the check would be blind to the engine's own leaks.
#include "avlib.h"

#include <cstdio>

namespace {

// Out of line, so that no pointer to the packet is left on main's stack.
__attribute__((noinline)) bool AllocateAndForgetAPacket()
{
    AVPacket* pkt = avlib::av_packet_alloc();
    if (!pkt || avlib::av_new_packet(pkt, 4096) < 0) return false;
    pkt->data[0] = 1;
    return true; // the av_packet_free that belongs here is missing on purpose
}

} // namespace

int main()
{
    try {
        load_av_libraries();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "engine_leak_probe: %s\n", e.what());
        return 2;
    }
    if (!AllocateAndForgetAPacket()) {
        std::fprintf(stderr, "engine_leak_probe: no packet\n");
        return 2;
    }
    return 0;
}
