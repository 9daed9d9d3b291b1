#include "uCODE_Convert.h"

#include "DiskFullTestUtil.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

TEST(CodeConvert, IsUTF8Text)
{
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"c3a9616263", true},         // é then ASCII
        {"616263e4", false},          // a lone lead byte at the end
        {"e4b841", false},            // a three-byte sequence broken by a letter
        {"e4b8ad", true},             // 中
        {"c3", false},                // cut two-byte sequence
        {"80", false},                // continuation byte where a character begins
        {"41004200", true},           // zero bytes are ASCII
        {"f09f9880", true},           // four-byte sequence (emoji)
        {"f09f98", false},            // cut four-byte sequence
        {"f0414141", false},          // four-byte lead without continuation bytes
        {"f5808080", false},          // no character starts with 0xF5 or more
        {"f8", false},
        {"ff", false},
        {"d6d0cec4", false},          // GBK 中文
    };
    for (const auto& c : cases) EXPECT_EQ(IsUTF8Text(Hex(c.first)), c.second) << c.first;
}

TEST(CodeConvert, GetFileCodeType)
{
    const QString dir = TestEnv::MakeTempDir("codes");
    const std::pair<const char*, TCODE_TYPE> cases[] = {
        {"", ctUTF8},
        {"41004200", ctUTF8},
        {"e900", ctUnicodeBIG},
        {"e9410042", ctUnicode},
        {"e94100", ctANSI},
        {"8041", ctANSI},
        {"00e9", ctUnicodeBIG},   // zero first
        {"fffe4100", ctUnicode},  // byte-order marks
        {"feff0041", ctUnicodeBIG},
        {"efbbbf", ctUTF8},
        {"efbbbfd6d0", ctUTF8},   // the mark decides, whatever follows
        {"ff", ctANSI},           // too short for a mark
        {"fe", ctANSI},
        {"e4b8ade69687", ctUTF8}, // 中文 in UTF-8
        {"d6d0cec4", ctANSI},     // 中文 in GBK
        {"f09f9880", ctUTF8},
    };
    int i = 0;
    for (const auto& c : cases) {
        const QString file = dir + QStringLiteral("/f%1.srt").arg(i++);
        ASSERT_TRUE(TestEnv::WriteFile(file, Hex(c.first)));
        QString error = "stale";
        EXPECT_EQ(GetFileCodeType(file, &error), c.second) << c.first;
        EXPECT_TRUE(error.isEmpty());
    }
    QString error;
    EXPECT_EQ(GetFileCodeType(dir + "/missing.srt", &error), ctANSI);
    EXPECT_TRUE(error.isEmpty());
    // A folder exists but is no readable file: the caller learns why.
    EXPECT_EQ(GetFileCodeType(dir, &error), ctANSI);
    EXPECT_FALSE(error.isEmpty());
}

TEST(CodeConvert, ConvertTextFileToUTF8ByteExact)
{
    const QString dir = TestEnv::MakeTempDir("subs");
    struct Case {
        const char* what;
        const char* source;
        const char* target;
    };
    const Case cases[] = {
        // UTF-8 without and with a mark: copied as it is (line ends kept).
        {"utf-8", "310d0ae4b8ade69687", "310d0ae4b8ade69687"},
        {"utf-8 bom", "efbbbf310d0ae4b8ad0d0a", "efbbbf310d0ae4b8ad0d0a"},
        // UTF-16 with a mark: "1\r\n中文\r\n".
        {"utf-16 le", "fffe31000d000a002d4e87650d000a00", "efbbbf310ae4b8ade696870a"},
        {"utf-16 be", "feff0031000d000a4e2d6587000d000a", "efbbbf310ae4b8ade696870a"},
        // A lone CR ends a line too, and the last line gets its line feed.
        {"utf-16 le, CR lines", "fffe61000d0062000a000a006300", "efbbbf610a620a0a630a"},
        {"utf-16 le, mark only", "fffe", "efbbbf"},
        // GBK / GB18030 without a mark: "中文字幕\r\n第二行".
        {"gbk", "d6d0cec4d7d6c4bb0d0ab5dab6fed0d0",
         "efbbbfe4b8ade69687e5ad97e5b9950ae7acace4ba8ce8a18c0a"},
        // Four-byte GB18030 characters (U+0080, an emoji) and a stray byte.
        {"gb18030", "d6d0813081309439fc36", "efbbbfe4b8adc280f09f98800a"},
        {"gb18030 bad byte", "d6d080410d0a", "efbbbfe4b8adefbfbd410a"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const QString src = dir + QStringLiteral("/in%1.srt").arg(i);
        const QString dst = dir + QStringLiteral("/out%1.srt").arg(i);
        ++i;
        ASSERT_TRUE(TestEnv::WriteFile(src, Hex(c.source)));
        ASSERT_TRUE(TestEnv::WriteFile(dst, "an older file to replace"));
        QString error;
        ASSERT_TRUE(ConvertTextFileToUTF8(src, dst, &error)) << c.what << ": " << error.toStdString();
        EXPECT_EQ(TestEnv::ReadFile(dst).toHex(), QByteArray(c.target)) << c.what;
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(dst).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
    }
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 2 * int(std::size(cases))) << "no temporary files left";

    // Errors reach the caller.
    QString error;
    EXPECT_FALSE(ConvertTextFileToUTF8(dir, dir + "/x.srt", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(ConvertTextFileToUTF8(dir + "/in0.srt", dir + "/no/such/folder/x.srt", &error));
    EXPECT_FALSE(error.isEmpty());
}

// A full disk while the converted copy is written: the error reaches the caller and the
// older copy stays whole (for a copied UTF-8 file and for a converted one alike).
TEST(CodeConvert, AFullDiskKeepsTheOlderTarget)
{
    const QString dir = TestEnv::MakeTempDir("subs");
    QByteArray gbk, utf8;
    for (int i = 0; i < 400; ++i) {
        gbk += Hex("d6d0cec40d0a");
        utf8 += "line\r\n";
    }
    for (const QByteArray& source : {gbk, utf8}) {
        ASSERT_TRUE(TestEnv::WriteFile(dir + "/in.srt", source));
        ASSERT_TRUE(TestEnv::WriteFile(dir + "/out.srt", "older copy"));
        QString error;
        bool ok = true;
        {
            disktest::TFileSizeLimit full(512);
            ok = ConvertTextFileToUTF8(dir + "/in.srt", dir + "/out.srt", &error);
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.contains("out.srt")) << error.toStdString();
        EXPECT_EQ(TestEnv::ReadFile(dir + "/out.srt"), "older copy");
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
}

} // namespace
