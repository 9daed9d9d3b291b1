#include "uBase64Lib.h"

#include <QByteArray>

QString Base64EncodeText(const QString& text)
{
    constexpr qsizetype kLine = 76;
    const QByteArray b64 = text.toUtf8().toBase64();
    QByteArray out;
    out.reserve(b64.size() + (b64.size() / kLine) * 2);
    for (qsizetype i = 0; i < b64.size(); i += kLine) {
        if (i > 0) out += "\r\n";
        out += b64.mid(i, kLine);
    }
    return QString::fromLatin1(out);
}

QString Base64DecodeText(const QString& text)
{
    // Characters outside the alphabet (CR, LF, blanks) are skipped by the decoder.
    return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}
