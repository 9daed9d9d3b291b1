/*
 * Tests the JSON helpers in four parts. ParseObject reads text into an object and reports success
 * through an out flag. The lookups find members by name in any ASCII case and fall back to empty
 * or zero defaults. JsonOut writes members in the order they were added, compact or indented, and
 * the result reads back through ParseObject. Numbers a 64-bit integer cannot hold read as 0.
 */
#include "uJsonHelper.h"

#include <gtest/gtest.h>

using namespace Json;

TEST(JsonHelper, ParseObjectTable)
{
    struct Case {
        const char* text;
        bool ok;
        int members;
    } cases[] = {
        {"", true, 0},        {"   \n", true, 0},   {"{}", true, 0},          {"{\"a\":1}", true, 1},
        {"[1,2]", false, 0},  {"not json", false, 0}, {"{\"a\":", false, 0},  {"null", false, 0},
    };
    for (const Case& c : cases) {
        // The flag starts opposite to the expected value, so the check proves ParseObject writes
        // it in every case.
        bool ok = !c.ok;
        const QJsonObject o = ParseObject(QByteArray(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(o.size(), c.members) << c.text;
    }
}

TEST(JsonHelper, LookupIgnoresAsciiCaseAndDefaultsAbsentMembers)
{
    // "Big" is 3000000000000, more than 32 bits hold, and "NumText" is a number written as a
    // string.
    const QJsonObject o = ParseObject(QByteArray(
        R"({"Code":0,"data":{"X":1},"Flag":true,"Big":3000000000000,"Name":"名字","Neg":-2,"NumText":"42"})"));
    EXPECT_TRUE(Has(o, u"code"));
    EXPECT_EQ(Int(o, u"CODE"), 0);
    EXPECT_EQ(Obj(o, u"Data").size(), 1);
    EXPECT_TRUE(Bool(o, u"flag"));
    EXPECT_EQ(Int64(o, u"big"), 3000000000000LL);
    EXPECT_EQ(Str(o, u"name"), QStringLiteral("名字"));
    EXPECT_EQ(Int(o, u"neg"), -2);
    // Int64 reads the string "42" as the number 42.
    EXPECT_EQ(Int64(o, u"NumText"), 42);
    // Absent members.
    EXPECT_FALSE(Has(o, u"missing"));
    EXPECT_EQ(Str(o, u"missing"), QString());
    EXPECT_EQ(Int64(o, u"missing"), 0);
    EXPECT_FALSE(Bool(o, u"missing"));
    EXPECT_TRUE(Obj(o, u"missing").isEmpty());
    EXPECT_TRUE(Arr(o, u"missing").isEmpty());
    // Int keeps the low 32 bits.
    EXPECT_EQ(Int(o, u"Big"), qint32(quint32(3000000000000ULL & 0xFFFFFFFFu)));
}

TEST(JsonHelper, OrderedWriterKeepsOrderAndEscapes)
{
    JsonOut inner = JsonOut::Object();
    // "z" is added before "a", and the output keeps that order rather than sorting the keys.
    inner.Add("z", qint64(1)).Add("a", QStringLiteral("x"));
    JsonOut arr = JsonOut::Array();
    arr.Append(qint64(1)).Append(QStringLiteral("two"));
    JsonOut o;
    o.Add("b", QStringLiteral("quote\" back\\ 中 \n tab\t"))
        .Add("a", true)
        .Add("n", qint64(-5000000000LL))
        .Add("obj", inner)
        .Add("empty", JsonOut::Object())
        .Add("arr", arr);
    EXPECT_EQ(o.ToString(false),
              QStringLiteral(R"({"b":"quote\" back\\ 中 \n tab\t","a":true,"n":-5000000000,"obj":{"z":1,"a":"x"},)"
                             R"("empty":{},"arr":[1,"two"]})"));
    // Indented output uses two spaces per level, and an empty object stays "{}" on one line.
    EXPECT_EQ(o.ToString(true), QStringLiteral("{\n"
                                               "  \"b\": \"quote\\\" back\\\\ 中 \\n tab\\t\",\n"
                                               "  \"a\": true,\n"
                                               "  \"n\": -5000000000,\n"
                                               "  \"obj\": {\n"
                                               "    \"z\": 1,\n"
                                               "    \"a\": \"x\"\n"
                                               "  },\n"
                                               "  \"empty\": {},\n"
                                               "  \"arr\": [\n"
                                               "    1,\n"
                                               "    \"two\"\n"
                                               "  ]\n"
                                               "}"));
    // What the writer writes, the parser reads back.
    bool ok = false;
    const QJsonObject back = ParseObject(o.ToUtf8(true), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Str(back, u"b"), QStringLiteral("quote\" back\\ 中 \n tab\t"));
    EXPECT_EQ(Int64(back, u"n"), -5000000000LL);
}

// Numbers that no 64-bit integer holds read as 0, never as whatever an out-of-range
// conversion would give; the rest keep their integer part.
TEST(JsonHelper, NumbersBeyondSixtyFourBitsReadAsZero)
{
    // Each case gives the JSON number, what Int64 and Int read from it, and the text Str gives.
    struct Case {
        const char* number;
        qint64 int64;
        qint32 int32;
        const char* text;
    } cases[] = {
        {"1e300", 0, 0, "1.0000000000000001e+300"},
        {"-1e300", 0, 0, "-1.0000000000000001e+300"},
        {"18446744073709551615", 0, 0, "1.8446744073709552e+19"},
        {"9223372036854775808", 0, 0, "9.2233720368547758e+18"},
        {"-9223372036854775808", std::numeric_limits<qint64>::min(), 0, "-9223372036854775808"},
        {"9223372036854775807", std::numeric_limits<qint64>::max(), -1, "9223372036854775807"},
        {"5.7", 5, 5, "5.7000000000000002"},
        {"-5.7", -5, -5, "-5.7000000000000002"},
        {"4294967297", 4294967297LL, 1, "4294967297"},
        {"1e18", 1000000000000000000LL, -1486618624, "1000000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        bool ok = false;
        const QJsonObject o = ParseObject(QByteArray("{\"n\":") + c.number + "}", &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(Int64(o, u"n"), c.int64);
        EXPECT_EQ(Int(o, u"n"), c.int32);
        // Str writes a non-integer, or a value beyond 64 bits, with 17 significant digits, and an
        // in-range integer with its digits.
        EXPECT_EQ(Str(o, u"n"), QString::fromLatin1(c.text));
        // Every number here is nonzero, so Bool reads each as true.
        EXPECT_TRUE(Bool(o, u"n"));
    }
}
