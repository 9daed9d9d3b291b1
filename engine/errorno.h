#pragma once
// FFmpeg error codes and four-character codes.
#include <cstdint>

// a + b*2^8 + c*2^16 + d*2^24
int32_t mk_tag(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
// The same with the bytes in the opposite order.
int32_t mk_be_tag(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
// FFmpeg's code for a system error number e: -e.
int32_t av_error_from_errno(int32_t e);
// FFmpeg's end-of-file code: the negated tag of 'E','O','F',' '.
int32_t av_error_eof();
