#pragma once
// Arithmetic right shift of a signed 32-bit value: the sign bit is shifted in.
#include <cstdint>

int32_t sar32(int32_t value, int bits);
