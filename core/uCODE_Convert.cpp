/*
 * Detects how a text file is encoded and rewrites it as UTF-8. GetFileCodeType checks for a
 * byte-order mark, then for valid UTF-8 with IsUTF8Text, then guesses UTF-16 byte order from the
 * first zero byte. ConvertTextFileToUTF8 reads the file a second time and picks its decoder from
 * the leading bytes alone, not from the detected type. Bytes with no byte-order mark are decoded
 * as GB18030 through iconv. All writes go through AtomicFile.
 */
#include "uCODE_Convert.h"

#include "uAtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>

namespace {

// A UTF-8 continuation byte has the bit pattern 10xxxxxx.
bool IsCont(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

bool ReadAll(const QString& fileName, QByteArray& data, QString* error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = fileName + QStringLiteral(": ") + f.errorString();
        return false;
    }
    data = f.readAll();
    // The open can succeed while the read still fails, so the read error is checked on its own.
    if (f.error() != QFileDevice::NoError) {
        if (error) *error = fileName + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

bool WriteAll(const QString& fileName, const QByteArray& data, QString* error)
{
    QString why;
    // The reason is copied only when the caller asked for it.
    if (AtomicFile::WriteAll(fileName, data, &why)) return true;
    if (error) *error = why;
    return false;
}

// The bytes decoded as GB18030; bytes that do not decode become U+FFFD.
QString DecodeGB18030(const QByteArray& bytes)
{
    iconv_t cd = ::iconv_open("UTF-8", "GB18030");
    // iconv_open returns (iconv_t)-1 on failure.
    if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromUtf8(bytes); // no converter: best effort
    static const char kReplacement[] = "\xEF\xBF\xBD";
    QByteArray out;
    out.reserve(bytes.size() * 2 + 16);
    // iconv takes a non-const char** but only reads the input and moves the pointer forward.
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char buf[4096];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t rc = ::iconv(cd, &in, &inLeft, &o, &oLeft);
        // Output produced before an error is kept, so a bad byte in the middle loses only itself.
        out.append(buf, qsizetype(sizeof buf - oLeft));
        if (rc != size_t(-1)) continue;
        // E2BIG only means the 4096-byte buffer filled up, so the loop runs again with the rest.
        if (errno == E2BIG) continue;
        if (errno == EILSEQ) { // a byte that starts no character: replace it, go on
            out += kReplacement;
            ++in;
            --inLeft;
            continue;
        }
        // EINVAL: a character cut by the end of the text.
        out += kReplacement;
        break;
    }
    ::iconv_close(cd);
    return QString::fromUtf8(out);
}

} // namespace

bool IsUTF8Text(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        int follow = 0;
        if (c < 0x80) follow = 0;
        else if (c <= 0xBF) return false;
        else if (c <= 0xDF) follow = 1;
        else if (c <= 0xEF) follow = 2;
        else if (c <= 0xF4) follow = 3;
        else return false;
        // The last continuation byte must sit at i + follow < n. For n = 1 holding only C3, 0 + 1
        // >= 1 rejects it. For C3 A9, 1 >= 2 is false, so it passes.
        if (i + follow >= n) return false; // cut by the end of the buffer
        for (int k = 1; k <= follow; ++k)
            if (!IsCont(p[i + k])) return false;
        i += 1 + follow;
    }
    return true;
}

TCODE_TYPE GetFileCodeType(const QString& fileName, QString* error)
{
    if (error) error->clear();
    if (!QFileInfo::exists(fileName)) return ctANSI;
    QByteArray data;
    if (!ReadAll(fileName, data, error)) return ctANSI;
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype n = data.size();
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) return ctUnicode;
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return ctUnicodeBIG;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return ctUTF8;
    // A zero byte counts as ASCII here, so BOM-less UTF-16 made only of ASCII text (41 00) is
    // reported as UTF-8.
    if (IsUTF8Text(data)) return ctUTF8;
    const qsizetype zero = data.indexOf('\0');
    if (zero < 0 || n % 2 != 0) return ctANSI;
    if (zero == 0) return ctUnicodeBIG;
    // For little-endian "A" (41 00), the zero is at index 1 and p[0] = 0x41 < 0x80, which gives
    // ctUnicode.
    return p[zero - 1] >= 0x80 ? ctUnicodeBIG : ctUnicode;
}

bool ConvertTextFileToUTF8(const QString& source, const QString& target, QString* error)
{
    if (error) error->clear();
    QString why;
    const TCODE_TYPE type = GetFileCodeType(source, &why);
    // A missing file gives no error here; the read just below reports it.
    if (!why.isEmpty()) {
        if (error) *error = why;
        return false;
    }
    QByteArray data;
    if (!ReadAll(source, data, error)) return false;
    if (type == ctUTF8) return WriteAll(target, data, error);

    QString text;
    if (data.startsWith("\xFF\xFE")) {
        // With the mark already cut off, ConvertInitialBom keeps any further leading U+FEFF as a
        // character.
        QStringDecoder dec(QStringConverter::Utf16LE, QStringConverter::Flag::ConvertInitialBom);
        text = dec(data.mid(2));
    } else if (data.startsWith("\xFE\xFF")) {
        QStringDecoder dec(QStringConverter::Utf16BE, QStringConverter::Flag::ConvertInitialBom);
        text = dec(data.mid(2));
    } else if (data.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(data.mid(3));
    } else {
        text = DecodeGB18030(data);
    }
    // Lines end at CR, LF or CR LF; each is written with a line feed.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // CR LF is replaced first, so it becomes one LF, not two: "a\r\nb\rc" becomes "a\nb\nc\n".
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
    return WriteAll(target, QByteArray("\xEF\xBB\xBF") + text.toUtf8(), error);
}
