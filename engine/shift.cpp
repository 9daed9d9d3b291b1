#include "shift.h"

int32_t sar32(int32_t value, int bits)
{
    if (bits <= 0) return value;
    if (bits >= 32) return value < 0 ? -1 : 0;
    // Written without relying on the compiler's choice for >> of negative values.
    const uint32_t u = static_cast<uint32_t>(value) >> bits;
    const uint32_t fill = value < 0 ? ~(~0u >> bits) : 0u;
    return static_cast<int32_t>(u | fill);
}
