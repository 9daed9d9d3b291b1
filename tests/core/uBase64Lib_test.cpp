#include "uBase64Lib.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

TEST(Base64, MimeLinesAndRoundTrip)
{
    struct Case {
        QString text;
        const char* encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {QString::fromUtf8("中文"), "5Lit5paH"},
        // 57 bytes make exactly one line of 76 characters, with no line break after it.
        {QString(57, 'x'), "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4"},
        {QString(58, 'x'),
         "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4\r\neA=="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base64EncodeText(c.text), QString::fromLatin1(c.encoded)) << c.encoded;
        EXPECT_EQ(Base64DecodeText(QString::fromLatin1(c.encoded)), c.text) << c.encoded;
    }

    // A long text with quotes, backslashes, line breaks and Chinese: 76 characters per
    // line, CR LF between lines, and back.
    QString longText;
    for (int i = 0; i < 40; ++i) longText += QString::fromUtf8("{\"pwd\":\"a+b/c=\\\\\",\r\n\"名\":\"值\"}");
    const QString enc = Base64EncodeText(longText);
    const QStringList lines = enc.split("\r\n");
    ASSERT_GT(lines.size(), 2);
    for (int i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 76) << i;
    EXPECT_LE(lines.last().size(), 76);
    EXPECT_EQ(enc.count(QLatin1Char('\n')), enc.count(QLatin1String("\r\n")));
    EXPECT_EQ(Base64DecodeText(enc), longText);
    // Line breaks of any kind are ignored when decoding.
    QString lf = enc;
    lf.replace("\r\n", "\n");
    EXPECT_EQ(Base64DecodeText(lf), longText);
}

} // namespace
