#pragma once
// Base64 of texts as the server expects it.
#include <QString>

// MIME Base64 of the text's UTF-8 bytes: lines of 76 characters separated by CR LF,
// padded with "=".
QString Base64EncodeText(const QString& text);
// The inverse: line breaks (and any other character outside the alphabet) are ignored,
// the bytes are read as UTF-8.
QString Base64DecodeText(const QString& text);
