#pragma once
// The encoding of a text file (subtitles) and its conversion to UTF-8.
#include <QByteArray>
#include <QString>

enum TCODE_TYPE { ctANSI, ctUnicode, ctUTF8, ctUnicodeBIG };

// A UTF-8 validity scan: ASCII bytes, and sequences of two, three or four bytes with
// continuation bytes (0x80-0xBF) after the leading byte 0xC0-0xDF, 0xE0-0xEF or
// 0xF0-0xF4. A stray continuation byte, a lead byte of 0xF5 or more and a sequence cut
// by the end are invalid. An empty buffer is valid.
bool IsUTF8Text(const QByteArray& bytes);

// The encoding of a file: by its byte-order mark (FF FE UTF-16 LE, FE FF UTF-16 BE,
// EF BB BF UTF-8), else UTF-8 when the bytes are valid UTF-8, else guessed from the first
// zero byte (none or odd length: ctANSI). A missing file is ctANSI. A file that cannot
// be read gives ctANSI and its reason in *error; error is cleared otherwise.
TCODE_TYPE GetFileCodeType(const QString& fileName, QString* error = nullptr);

// UTF-8 files are copied to target as they are. Any other file is decoded by its
// byte-order mark (UTF-16 LE/BE) or, without one, as GB18030 (the Chinese 8-bit
// encoding, a superset of GBK), and written as UTF-8 with a byte-order mark, every line
// ended by a line feed. The target is replaced atomically and readable by its owner
// only. False with the reason in *error when the source cannot be read or the target
// not written.
bool ConvertTextFileToUTF8(const QString& source, const QString& target, QString* error = nullptr);
