/*
 * Builds little-endian four-character codes, and FFmpeg's negative error codes from them and from
 * errno values.
 */
#include "errorno.h"

int32_t mk_tag(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return static_cast<int32_t>(uint32_t(a) | (uint32_t(b) << 8) | (uint32_t(c) << 16) | (uint32_t(d) << 24));
}

int32_t mk_be_tag(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return mk_tag(d, c, b, a); }

int32_t av_error_from_errno(int32_t e) { return -e; }

int32_t av_error_eof() { return -mk_tag('E', 'O', 'F', ' '); }
