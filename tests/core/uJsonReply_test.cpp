// The check and compaction of list replies, the scanning of their parts, the list
// buffer kept in memory beside its file, and the reading of list items into poster
// records: each agrees with what the JSON library (QJsonDocument) and the JSON helpers
// read from the same text.
#include "TestEnv.h"
#include "uJsonHelper.h"
#include "uJsonReply.h"
#include "uListBuffer.h"
#include "uListReplyStream.h"
#include "uProLib.h"
#include "uProType.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QUrl>

#include <csignal>
#include <tuple>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray Part(const QByteArray& t, JsonScan::Span s)
{
    return t.mid(s.begin, s.Size());
}

struct ReplyCase {
    QByteArray text;
    bool valid;
    int count;     // elements of "Data" (or of the reply, an array); -1: none
    bool lenient;  // only the JSON library reads it
};

// Replies the check accepts and refuses, as the JSON library reads them.
const std::vector<ReplyCase>& ReplyCases()
{
    static const std::vector<ReplyCase> cases = {
        {" { \"code\" : 0 , \"Total\" : 7 , \"Data\" : [ {\"a\" : [1, 2.5e-3, -0, true, false, null]} , {} ] } ", true, 2, false},
        {"{\"CODE\":0,\"data\":[]}", true, 0, false},
        {"{\"Data\":{\"x\":[1,2,3]},\"code\":1}", true, -1, false},
        {"{\"s\":\"中文 \\\"q\\\" \\\\ \\/ \\b\\f\\n\\r\\t \\u4e2d\",\"Data\":[\"\"]}", true, 1, false},
        {"[1,2]", true, 2, false},
        {"{\"a\":0.0,\"b\":-0.0,\"c\":0e7}", true, -1, false},
        {"{\"a\":1e300,\"b\":4.9e-324}", true, -1, false},
        {"{\"a\":18446744073709551615}", true, -1, false},
        {"", false, -1, false},
        {"   ", false, -1, false},
        {"{", false, -1, false},
        {"{\"a\":1,}", false, -1, false},
        {"{\"a\":01}", false, -1, false},
        {"{\"a\":1.}", true, -1, true},
        {"{\"a\":\"\\x\"}", true, -1, true},
        {"{\"a\":\"tab\there\"}", true, -1, true},
        {"{\"a\":\"\\ud800\",\"Data\":[1]}", true, 1, true},
        {"{\"a\":123456789012345678901234567890}", true, -1, true},
        {"{\"a\":+1}", false, -1, false},
        {"{\"a\":tru}", false, -1, false},
        {"{\"a\":\"\\u12g4\"}", false, -1, false},
        {"{\"a\":\"\xC3\"}", false, -1, false},
        {"{\"a\":\"\xED\xA0\x80\"}", false, -1, false}, // a UTF-16 surrogate written as UTF-8
        {"{\"a\":1} x", false, -1, false},
        {"{\"a\":1e999}", false, -1, false},
        {"{\"a\":-1e999}", false, -1, false},
        {"{\"a\":1e-999}", false, -1, false},
        {"{\"a\":2e-324}", false, -1, false},
        {"<html></html>", false, -1, false},
        {QByteArray(1024, '[') + QByteArray(1024, ']'), true, 1, false},
        {QByteArray(1025, '[') + QByteArray(1025, ']'), false, -1, false},
        {"{\"Data\":" + QByteArray(1023, '[') + QByteArray(1023, ']') + "}", true, 1, false},
        {"{\"Data\":" + QByteArray(1024, '[') + QByteArray(1024, ']') + "}", false, -1, false},
        // Texts whose largest array is split at its commas (a large reply is checked so).
        {"{\"Data\" : [ 1 ,\n 2 ,3 ] , \"x\" : [[1],[2]], \"code\":0}", true, 3, false},
        {R"({"Data":["a,b","c\"],[", {"k":"]"} ],"code":0.0,"Total":12})", true, 3, false},
        {R"({"Data":[1,2,],"code":0})", false, -1, false},
        {R"({"Data":[1 2],"code":0})", false, -1, false},
        {R"({"Data":[1,,2],"code":0})", false, -1, false},
        {R"({"Data":[1,2]],"code":0})", false, -1, false},
        {R"({"Data":[{"a":1},{"a":]}],"code":0})", false, -1, false},
        {R"({"Data":[1,1e999],"code":0})", false, -1, false},
        {R"({"Data":[0.0, 1e-999]})", false, -1, false},
        {R"({"Data":[0.0, -0.0, 0e7],"code":0})", true, 3, false},
        {R"({"Data":[1, 1.]})", true, 2, true},
        {R"([ {"a":"\u00e9"} , [] ])", true, 2, false},
        {R"([1,2] [3])", false, -1, false},
        // Lists read while they arrive: names in any case, strings with brackets, commas
        // and runs of backslashes, duplicate lists, texts that end too soon or go on.
        {R"({"dAtA":[1,[2,"]"],{"a":"x\\"},"\\\"],["],"code":0})", true, 4, false},
        {R"({"Data":[1,2,3],"Data":[4,5],"code":0})", true, 2, false},
        {R"({"Data":[1,2,3],"other":[4,5,6,7],"code":0})", true, 3, false},
        {R"({"Data":[1,2,3})", false, -1, false},
        {R"({"Data":[1,2,3]})", true, 3, false},
        {R"({"Data":[1,2,3)", false, -1, false},
        {R"({"Data":[1,2,3])", false, -1, false},
        {R"({"Data":[1,2,3]}{"Data":[4]})", false, -1, false},
        {R"({"Data":[1,2,3]}])", false, -1, false},
        {R"("a" "b")", false, -1, false},
        {R"(1 2)", false, -1, false},
        {R"(]{"Data":[1,2]})", false, -1, false},
        {R"({"Data":[1,2,"3\"]})", false, -1, false},
        {R"({"Data":[1, 2 , ],"code":0})", false, -1, false},
        {R"({"Data":[1,2,{"a":1e999}],"code":0})", false, -1, false},
    };
    return cases;
}

} // namespace

// A reply is accepted exactly when the JSON library reads it; what is written is the
// same value, compact.
TEST(JsonReply, AcceptsWhatTheJsonLibraryReads)
{
    const std::vector<ReplyCase>& cases = ReplyCases();
    TJsonReply c;
    for (const ReplyCase& k : cases)
    for (const qsizetype piecesFrom : {TJsonReply::kKeepBytes, qsizetype(0)}) {
        SCOPED_TRACE(k.text.left(80).toStdString() + (piecesFrom ? "" : " (in pieces)"));
        c.piecesFrom = piecesFrom;
        const bool ok = c.Check(k.text);
        EXPECT_EQ(ok, k.valid) << c.error.toStdString();
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(k.text, &err);
        EXPECT_EQ(err.error == QJsonParseError::NoError && !doc.isNull(), k.valid) << "the JSON library disagrees";
        if (!ok) {
            EXPECT_FALSE(c.error.isEmpty());
            continue;
        }
        EXPECT_EQ(QJsonDocument::fromJson(c.out), doc) << "same value";
        EXPECT_FALSE(c.out.contains(" :") || c.out.contains(", ") || c.out.contains("\n")) << c.out.toStdString();
        EXPECT_EQ(c.lenient, k.lenient);
        EXPECT_EQ(c.count, k.count);
        TJsonReply whole; // the members, as the check of the whole text reads them
        ASSERT_TRUE(whole.Check(k.text));
        EXPECT_EQ(c.out, whole.out);
        EXPECT_EQ(std::make_tuple(c.isObject, c.isArray, c.hasCode, c.codeIsInteger, c.code, c.totalIsInteger, c.total),
                  std::make_tuple(whole.isObject, whole.isArray, whole.hasCode, whole.codeIsInteger, whole.code,
                                  whole.totalIsInteger, whole.total));
        EXPECT_GE(c.out.capacity() - c.out.size(), TJsonReply::kPadding);
        if (k.count >= 0) {
            const QJsonValue list = doc.isArray() ? QJsonValue(doc.array()) : Json::Get(doc.object(), u"Data");
            EXPECT_EQ(QJsonDocument::fromJson(Part(c.out, c.items)).array(), list.toArray());
        }
    }
    // A compact reply is kept as it came, not copied.
    QByteArray compact = "{\"code\":0,\"Data\":[1,2,3]}";
    compact.reserve(compact.size() + TJsonReply::kPadding);
    ASSERT_TRUE(c.Check(compact));
    EXPECT_EQ(c.out.constData(), compact.constData());
}

// A list reply read while it arrives, in chunks of any size: it is accepted exactly when
// the whole reply is, and what is kept is the reply with its list cut to its first items
// (the elements after them checked in runs and dropped).
TEST(ListReplyStream, KeepsTheFirstItemsAndRefusesWhatTheWholeCheckRefuses)
{
    const auto listOf = [](const QJsonDocument& doc) {
        return doc.isArray() ? doc.array() : Json::Get(doc.object(), u"Data").toArray();
    };
    // The members other than lists named "Data" in any case.
    const auto others = [](const QJsonDocument& doc) {
        QJsonObject o = doc.object();
        for (const QString& k : o.keys())
            if (k.compare(QLatin1String("Data"), Qt::CaseInsensitive) == 0) o.remove(k);
        return o;
    };
    TListReplyStream s;
    for (const ReplyCase& k : ReplyCases())
    for (const int maxItems : {0, 1, 2, -1})
    for (const qsizetype chunk : {qsizetype(1), qsizetype(3), std::max<qsizetype>(k.text.size(), 1)})
    for (const qsizetype pieceBytes : {qsizetype(1), qsizetype(1) << 20})
    for (const qsizetype scanFrom : {qsizetype(0), qsizetype(7)}) {
        SCOPED_TRACE(k.text.left(80).toStdString() + " max " + std::to_string(maxItems) + ", chunks of " +
                     std::to_string(chunk) + ", runs of " + std::to_string(pieceBytes) + ", read from byte " +
                     std::to_string(scanFrom));
        s.pieceBytes = pieceBytes;
        s.scanFrom = scanFrom;
        QByteArray kept;
        s.Begin(&kept, maxItems);
        bool fed = true;
        for (qsizetype i = 0; fed && i < k.text.size(); i += chunk)
            fed = s.Feed(k.text.constData() + i, std::min(chunk, k.text.size() - i));
        EXPECT_EQ(fed, !s.Failed());
        TJsonReply r;
        const bool ok = fed && r.Check(kept);
        EXPECT_EQ(ok, k.valid) << s.Error().toStdString() << r.error.toStdString();
        if (!ok) {
            EXPECT_TRUE(s.Error().startsWith("The reply is not valid JSON") || r.error.startsWith("The reply is not valid JSON"))
                << s.Error().toStdString() << r.error.toStdString();
            continue;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(k.text), got = QJsonDocument::fromJson(r.out);
        if (maxItems < 0 || k.count < 0 || k.text.size() < scanFrom) { // kept whole
            EXPECT_EQ(s.Dropped(), 0);
            EXPECT_EQ(got, doc);
            continue;
        }
        const int n = std::min(k.count, maxItems);
        EXPECT_EQ(r.count, n);
        EXPECT_EQ(r.count + s.Dropped(), k.count);
        QJsonArray first;
        for (int i = 0; i < n; ++i) first.append(listOf(doc).at(i));
        EXPECT_EQ(listOf(got), first) << "the first items, as they came";
        EXPECT_EQ(got.isArray(), doc.isArray());
        if (doc.isObject()) {
            EXPECT_EQ(others(got), others(doc));
        }
    }
}

// What is dropped is not kept: a long list keeps its first items, and once the text
// cannot be JSON any more nothing after it is kept.
TEST(ListReplyStream, KeepsLittleOfAHugeOrBrokenReply)
{
    QByteArray list = "{\"code\":0,\"Data\":[";
    for (int i = 0; i < 50000; ++i) list += (i ? ",{\"PID\":\"M" : "{\"PID\":\"M") + QByteArray::number(i) + "\"}";
    const QByteArray flood(1 << 20, 'x');
    struct Case {
        QByteArray text;
        bool accepted;
        qsizetype keptAtMost;
    };
    const std::vector<Case> cases = {
        {list + "],\"Total\":50000}", true, 200},
        {list + "],\"Total\":50000} " + flood, false, 200},
        {list + "]]" + flood, false, 200},
        {"{\"code\":0}" + flood, false, 20},
        {"]" + flood, false, 1},
    };
    TListReplyStream s;
    s.pieceBytes = 4096;
    s.scanFrom = 100000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text.left(40).toStdString());
        QByteArray kept;
        s.Begin(&kept, 5);
        for (qsizetype i = 0; i < k.text.size(); i += 65536)
            ASSERT_TRUE(s.Feed(k.text.constData() + i, std::min<qsizetype>(65536, k.text.size() - i)));
        EXPECT_LE(kept.size(), k.keptAtMost) << kept.left(300).toStdString();
        TJsonReply r;
        EXPECT_EQ(r.Check(kept), k.accepted) << kept.left(300).toStdString();
        if (k.accepted) {
            EXPECT_EQ(r.count, 5);
            EXPECT_EQ(s.Dropped(), 50000 - 5);
            EXPECT_EQ(r.total, 50000);
        }
    }
}

// A reply is made compact where it lies: blanks between tokens go, strings keep every
// byte (escaped quotes and backslashes included), and a compact text is not touched.
TEST(JsonReply, CompactedWhereItLies)
{
    struct Case {
        QByteArray text, compact;
    };
    const std::vector<Case> cases = {
        {" {\r\n\t\"a\" : [ 1 , 2 ] }\n", R"({"a":[1,2]})"},
        {R"({"s":"  two  blanks ","t" : "a\" b"})", R"({"s":"  two  blanks ","t":"a\" b"})"},
        {R"({"b":"ends with \\" , "c" : "\\\" q "})", R"({"b":"ends with \\","c":"\\\" q "})"},
        {R"([ "" , { } , [ ] , "\u0020" ])", R"(["",{},[],"\u0020"])"},
        {R"({"code":0,"Data":[]})", R"({"code":0,"Data":[]})"},
    };
    TJsonReply r;
    for (const Case& k : cases)
    for (const qsizetype piecesFrom : {TJsonReply::kKeepBytes, qsizetype(0)}) {
        SCOPED_TRACE(k.text.toStdString() + (piecesFrom ? "" : " (in pieces)"));
        r.piecesFrom = piecesFrom;
        QByteArray text = k.text;
        text.reserve(text.size() + TJsonReply::kPadding);
        const char* memory = text.constData();
        ASSERT_TRUE(r.CheckInPlace(text)) << r.error.toStdString();
        EXPECT_EQ(r.out, k.compact);
        EXPECT_EQ(text, k.compact) << "the text itself is compacted";
        EXPECT_EQ(r.out.constData(), memory) << "in the memory it came in";
        EXPECT_GE(r.out.capacity() - r.out.size(), TJsonReply::kPadding);
        EXPECT_EQ(QJsonDocument::fromJson(r.out), QJsonDocument::fromJson(k.text));

        // A text the caller still holds is left as it was.
        const QByteArray held = k.text;
        ASSERT_TRUE(r.Check(held));
        EXPECT_EQ(held, k.text);
        EXPECT_EQ(r.out, k.compact);
    }
    // A text that is no JSON is left as it came.
    QByteArray bad = " { \"a\" : 1 , } ";
    EXPECT_FALSE(r.CheckInPlace(bad));
    EXPECT_EQ(bad, " { \"a\" : 1 , } ");
    EXPECT_TRUE(r.out.isEmpty());
}

// "code", "Total" and "Data" are found as the JSON helpers find names.
TEST(JsonReply, MembersAreFoundAsTheHelpersFindThem)
{
    struct Case {
        QByteArray text;
        bool hasCode, codeIsInteger;
        qint64 code;
        QByteArray data; // the text of the chosen "Data"
    };
    const std::vector<Case> cases = {
        {"{\"code\":0,\"Data\":[1]}", true, true, 0, "[1]"},
        {"{\"Code\":3,\"CODE\":4,\"data\":[1],\"DATA\":[2]}", true, true, 4, "[2]"}, // first in the library's order
        {"{\"code\":1,\"code\":0,\"Data\":[1],\"Data\":[2,3]}", true, true, 0, "[2,3]"}, // the last of equal names
        {"{\"data\":[9],\"Data\":[1]}", false, false, 0, "[1]"},                          // the exact name first
        {"{\"code\":\"0\",\"Data\":[]}", true, false, 0, "[]"},
        {"{\"Total\":5}", false, false, 0, ""},
    };
    TJsonReply c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text.toStdString());
        ASSERT_TRUE(c.Check(k.text));
        const QJsonObject o = QJsonDocument::fromJson(k.text).object();
        EXPECT_EQ(c.hasCode, k.hasCode);
        EXPECT_EQ(c.hasCode, Json::Has(o, u"code"));
        EXPECT_EQ(c.codeIsInteger, k.codeIsInteger);
        if (k.codeIsInteger) {
            EXPECT_EQ(c.code, k.code);
            EXPECT_EQ(c.code, Json::Int64(o, u"code"));
        }
        EXPECT_EQ(c.items.Valid() ? Part(c.out, c.items) : QByteArray(), k.data);
        if (!k.data.isEmpty()) {
            EXPECT_EQ(c.count, Json::Arr(o, u"Data").size());
        }
    }
}

TEST(JsonScan, ElementsAndMembersOfCompactText)
{
    const QByteArray t = R"({"a":"x\"},]","Data":[{"k":"\\"},[1,[2]],"s\\\"",-1.5e3,true,null,{}],"z":{}})";
    const JsonScan::Span data = JsonScan::FindMember(t, "Data");
    ASSERT_TRUE(data.Valid());
    const std::vector<JsonScan::Span> e = JsonScan::Elements(t.constData(), data);
    std::vector<QByteArray> parts;
    for (const auto& s : e) parts.push_back(Part(t, s));
    EXPECT_EQ(parts, (std::vector<QByteArray>{R"({"k":"\\"})", "[1,[2]]", R"("s\\\"")", "-1.5e3", "true", "null", "{}"}));
    EXPECT_EQ(Part(t, JsonScan::FindMember(t, "z")), "{}");
    EXPECT_EQ(Part(t, JsonScan::FindMember(t, "A")), R"("x\"},]")");
    EXPECT_FALSE(JsonScan::FindMember(t, "k").Valid()) << "only the object's own members";
    EXPECT_TRUE(JsonScan::Elements(t.constData(), JsonScan::FindMember(QByteArray("{\"Data\":[]}"), "Data")).empty());
}

// The list buffer in memory and its file: the file is always the text of the buffer,
// appended pages are the server's text, and the items are parts of the replies.
TEST(ListBuffer, PagesAppendedInMemoryAndWrittenWhole)
{
    const QString file = TestEnv::MakeTempDir() + "/buffer.json";
    auto check = [](const QByteArray& text) {
        auto r = std::make_unique<TJsonReply>();
        EXPECT_TRUE(r->Check(text)) << text.toStdString();
        return r;
    };
    TListBuffer b;
    auto first = check(R"({"Data":[{"PID":"a"},{"PID":"b"}],"Total":4,"code":0})");
    ASSERT_TRUE(b.Reset(*first));
    QString error;
    ASSERT_TRUE(b.Write(file, false, &error)) << error.toStdString();
    EXPECT_EQ(TestEnv::ReadFile(file), R"({"Data":[{"PID":"a"},{"PID":"b"}],"Total":4,"code":0})");
    EXPECT_EQ(QFileInfo(file).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_TRUE(b.Describes(file));

    auto empty = check(R"({"code":0,"Data":[]})");
    b.Append(*empty);
    auto page = check(R"({"code":0, "Data": [ {"PID" : "c"}, {"PID":"d \"q\""} ] })");
    b.Append(*page);
    ASSERT_TRUE(b.Write(file, false, &error));
    const QByteArray all = R"({"Data":[{"PID":"a"},{"PID":"b"},{"PID":"c"},{"PID":"d \"q\""}],"Total":4,"code":0})";
    EXPECT_EQ(TestEnv::ReadFile(file), all);
    EXPECT_EQ(b.Text(), all);
    EXPECT_EQ(b.Count(), 4);
    const std::vector<Json::Text> items = b.Items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[3].ToUtf8(), R"({"PID":"d \"q\""})");
    EXPECT_EQ(items[2].Data(), page->out.constData() + page->out.indexOf("{\"PID\":\"c\"")) << "a part of the reply";

    // A changed file is no longer the one the buffer describes; reading it again gives the
    // same items.
    TestEnv::WriteFile(file, R"({"code":0,"Data":[{"PID":"x"}],"Total":1})");
    EXPECT_FALSE(b.Describes(file));
    ASSERT_TRUE(b.Read(file, false, &error));
    EXPECT_EQ(b.Count(), 1);
    EXPECT_EQ(b.Items().front().ToUtf8(), R"({"PID":"x"})");
    QFile::remove(file);
    EXPECT_FALSE(b.Describes(file));

    // Texts that are no list buffer.
    TestEnv::WriteFile(file, "[1,2]");
    EXPECT_FALSE(b.Read(file, false, &error));
    EXPECT_TRUE(error.contains("holds no JSON object")) << error.toStdString();
    EXPECT_TRUE(b.Read(file, true, &error)) << "an offline buffer is an array";
    EXPECT_EQ(b.Count(), 2);
    TestEnv::WriteFile(file, "{\"Data\":[1,");
    EXPECT_FALSE(b.Read(file, false, &error));
    EXPECT_TRUE(error.contains("not valid JSON")) << error.toStdString();
    TestEnv::WriteFile(file, "");
    ASSERT_TRUE(b.Read(file, false, &error)) << "an empty file reads as {}";
    EXPECT_EQ(b.Count(), 0);
}

// A writer killed at any moment leaves the old or the new buffer under the file's name:
// whole JSON holding the items of a whole number of pages, readable by the owner only.
TEST(ListBuffer, AKilledWriterLeavesTheOldOrTheNewBuffer)
{
    const QString dir = TestEnv::MakeTempDir();
    const QString file = dir + "/buffer.json";
    const auto page = [](int from, int n) {
        QByteArray t = "{\"code\":0,\"Data\":[";
        for (int i = 0; i < n; ++i)
            t += (i ? "," : "") + QByteArray(R"({"PID":"P)") + QByteArray::number(from + i) + R"(","WebData":{"title":")" +
                 QByteArray(400, 'x') + R"("},"FileData":{}})";
        return t + "],\"Total\":0}";
    };
    constexpr int kFirst = 200, kPage = 100;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Rewrites the buffer, a page longer each time, until it is killed.
            TJsonReply first, next;
            if (!first.Check(page(0, kFirst)) || !next.Check(page(kFirst, kPage))) ::_exit(2);
            for (;;) {
                TListBuffer b;
                b.Reset(first);
                for (int i = 0; i < 20; ++i) {
                    if (i) b.Append(next);
                    if (!b.Write(file, false, nullptr)) ::_exit(3);
                }
            }
        }
        // Kill it at a different moment each round, once the file is there.
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(file) && t.elapsed() < 5000) ::usleep(200);
        ::usleep(useconds_t(1000 + round * 2300));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own: " << WEXITSTATUS(status);

        const QByteArray text = TestEnv::ReadFile(file);
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
        ASSERT_EQ(err.error, QJsonParseError::NoError) << "size " << text.size();
        const int n = int(Json::Arr(doc.object(), u"Data").size());
        EXPECT_GE(n, kFirst);
        EXPECT_EQ((n - kFirst) % kPage, 0) << n;
        EXPECT_EQ(QFileInfo(file).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        TListBuffer b;
        QString error;
        ASSERT_TRUE(b.Read(file, false, &error)) << error.toStdString();
        EXPECT_EQ(b.Count(), n);
    }
}

// A buffer without a "Data" array keeps its text until a page gives it one.
TEST(ListBuffer, ABufferWithoutAListGetsOneFromItsFirstPage)
{
    struct Case {
        QByteArray buffer, expected;
    };
    const std::vector<Case> cases = {
        {R"({"code":0,"Total":3})", R"({"code":0,"Total":3,"Data":[{"PID":"p"}]})"},
        {R"({"code":0,"data":{"x":1},"Total":3})", R"({"code":0,"data":[{"PID":"p"}],"Total":3})"},
        {R"({})", R"({"Data":[{"PID":"p"}]})"},
    };
    const QString file = TestEnv::MakeTempDir() + "/buffer.json";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.buffer.toStdString());
        TJsonReply first, page;
        ASSERT_TRUE(first.Check(k.buffer));
        ASSERT_TRUE(page.Check(R"({"code":0,"Data":[{"PID":"p"}]})"));
        TListBuffer b;
        ASSERT_TRUE(b.Reset(first));
        EXPECT_EQ(b.Text(), k.buffer) << "kept as it came";
        EXPECT_TRUE(b.Items().empty());
        b.Append(page);
        QString error;
        ASSERT_TRUE(b.Write(file, false, &error));
        EXPECT_EQ(TestEnv::ReadFile(file), k.expected);
        EXPECT_EQ(b.Count(), 1);
        EXPECT_EQ(Json::Arr(QJsonDocument::fromJson(k.expected).object(), u"Data").size(), 1);
    }
}

// A list cut to its first items: the buffer is the reply without the rest of its list,
// in memory and in the file, and pages appended after it are cut alike.
TEST(ListBuffer, AListCutToItsFirstItems)
{
    const QByteArray reply = R"({"code":0,"Data":[{"PID":"a"},{"PID":"b"},{"PID":"c"}],"Total":9})";
    const QByteArray page = R"({"code":0,"Data":[{"PID":"d"},{"PID":"e"}]})";
    struct Case {
        int maxItems;
        QByteArray expected; // the file
        int count;
    };
    const std::vector<Case> cases = {
        {-1, R"({"code":0,"Data":[{"PID":"a"},{"PID":"b"},{"PID":"c"},{"PID":"d"},{"PID":"e"}],"Total":9})", 5},
        {3, R"({"code":0,"Data":[{"PID":"a"},{"PID":"b"},{"PID":"c"},{"PID":"d"},{"PID":"e"}],"Total":9})", 5},
        {2, R"({"code":0,"Data":[{"PID":"a"},{"PID":"b"},{"PID":"d"},{"PID":"e"}],"Total":9})", 4},
        {1, R"({"code":0,"Data":[{"PID":"a"},{"PID":"d"}],"Total":9})", 2},
        {0, R"({"code":0,"Data":[],"Total":9})", 0},
    };
    const QString file = TestEnv::MakeTempDir() + "/buffer.json";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.maxItems);
        TJsonReply first, next;
        ASSERT_TRUE(first.Check(reply));
        ASSERT_TRUE(next.Check(page));
        TListBuffer b;
        ASSERT_TRUE(b.Reset(first, nullptr, k.maxItems));
        QString error;
        ASSERT_TRUE(b.Write(file, false, &error)) << error.toStdString();
        const QByteArray firstText = TestEnv::ReadFile(file);
        EXPECT_EQ(QJsonDocument::fromJson(firstText).object().value("Total").toInt(), 9) << firstText.toStdString();
        b.Append(next, k.maxItems);
        ASSERT_TRUE(b.Write(file, false, &error)) << error.toStdString();
        EXPECT_EQ(TestEnv::ReadFile(file), k.expected);
        EXPECT_EQ(b.Text(), k.expected);
        EXPECT_EQ(b.Count(), k.count);
        const QJsonArray want = Json::Arr(QJsonDocument::fromJson(k.expected).object(), u"Data");
        const std::vector<Json::Text> items = b.Items();
        ASSERT_EQ(int(items.size()), want.size());
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(QJsonDocument::fromJson(items[i].ToUtf8()).object(), want[qsizetype(i)].toObject());
        // What was kept reads back the same.
        TListBuffer again;
        ASSERT_TRUE(again.Read(file, false, &error)) << error.toStdString();
        EXPECT_EQ(again.Count(), k.count);
    }
}

// An item read into a poster record holds the values the JSON helpers read from the
// same item, whatever the types, cases and sizes of its members.
TEST(ListItem, RecordAgreesWithTheJsonHelpers)
{
    const std::vector<QByteArray> items = {
        R"({"PID":"M1","AID":"A1","PosterURL":" /p/1.jpg ","Labels":"动作","VideoFormat":"H.264","AudioFormat":"AAC","Quality":3,"GroupCaption":"","WebData":{"title":"影片 \"一\"","year":"2001"},"FileData":{"Love":true,"Clicked":false,"GroupKind":0},"DownloadedData":{"FileName":"/d/x.mkv","FileSize":3000000000,"Done":true,"Sub":""}})",
        R"({"pid":"M2","aid":7,"posterurl":"","QUALITY":"4","groupcaption":"系列","WEBDATA":{"Title":12.5,"YEAR":2001},"filedata":{"love":1,"clicked":"true","groupkind":"1"}})",
        R"({"PID":"M3","Quality":1e300,"WebData":{"title":null,"year":true},"FileData":{"Love":0.0,"Clicked":"0","GroupKind":4294967297},"DownloadedData":{"FileSize":1.8e19,"Done":"yes"}})",
        R"({"PID":"M4","PID":"M4b","pid":"lower","PosterURL":"@127.0.0.2:5281/x.png","Quality":-1,"WebData":{"title":"a","title":"b"},"FileData":{"GroupKind":1.9}})",
        R"({"PID":9007199254740993,"Quality":6.9,"WebData":{"title":[1],"year":{"a":1}},"FileData":{"Love":[],"GroupKind":-1e300},"DownloadedData":[]})",
    };
    const QString base = QStringLiteral("http://10.0.0.2:5281");
    for (const QByteArray& text : items) {
        SCOPED_TRACE(text.toStdString());
        TJsonReply reply;
        ASSERT_TRUE(reply.Check("[" + text + "]"));
        TListBuffer buffer;
        ASSERT_TRUE(buffer.Reset(reply));
        const Json::Text item = buffer.Items().front();
        TMovieListBoxItemDataRec r;
        ASSERT_TRUE(TMovieListBoxItemDataRec::FromListItem(item, base, true, r));

        const QJsonObject o = QJsonDocument::fromJson(text).object();
        const QJsonObject web = Json::Obj(o, u"WebData"), file = Json::Obj(o, u"FileData"),
                          down = Json::Obj(o, u"DownloadedData");
        const QString poster = Json::Str(o, u"PosterURL").trimmed();
        EXPECT_EQ(r.PID, Json::Str(o, u"PID"));
        EXPECT_EQ(r.AID, Json::Str(o, u"AID"));
        EXPECT_EQ(r.PosterURL, poster.isEmpty() ? QString() : JoinServerURL(base, poster));
        if (!r.PosterURL.isEmpty()) {
            EXPECT_EQ(QUrl(r.PosterURL).host(), "10.0.0.2") << "a path on the media server";
        }
        EXPECT_EQ(r.Title, Json::Str(web, u"title"));
        EXPECT_EQ(r.Year, Json::Str(web, u"year"));
        EXPECT_EQ(r.Labels, Json::Str(o, u"Labels"));
        EXPECT_EQ(r.VideoFormat, Json::Str(o, u"VideoFormat"));
        EXPECT_EQ(r.AudioFormat, Json::Str(o, u"AudioFormat"));
        EXPECT_EQ(r.Quality, QualityFromOrdinal(Json::Int64(o, u"Quality")));
        EXPECT_EQ(r.Love, Json::Bool(file, u"Love"));
        EXPECT_EQ(r.Clicked, Json::Bool(file, u"Clicked"));
        EXPECT_EQ(r.GroupKind, Json::Int(file, u"GroupKind") == 1 ? gkSeries : gkTV);
        EXPECT_EQ(r.GroupCaption, Json::Str(o, u"GroupCaption"));
        EXPECT_EQ(r.OfflineData.DownloadedFileSize, Json::Int64(down, u"FileSize"));
        EXPECT_EQ(r.OfflineData.DownloadedFileName, Json::Str(down, u"FileName"));
        EXPECT_EQ(r.OfflineData.DownloadedDone, Json::Bool(down, u"Done"));
        EXPECT_EQ(r.OfflineData.DownloadedSub, Json::Str(down, u"Sub"));
        // The item's JSON texts: the item itself and its two objects, as the server wrote them.
        EXPECT_EQ(QJsonDocument::fromJson(r.SourceJson.ToUtf8()).object(), o);
        EXPECT_EQ(Json::ParseObject(r.WebJsonData), web);
        EXPECT_EQ(Json::ParseObject(r.FileJsonData), file);
        EXPECT_EQ(r.SourceJson.Data(), item.Data()) << "shared, not copied";
        EXPECT_GE(r.WebJsonData.Data(), item.Data());
        EXPECT_LT(r.FileJsonData.Data(), item.Data() + item.Size());
    }
    // Not a poster: no object, or no "WebData" / "FileData" object.
    TMovieListBoxItemDataRec r;
    for (const char* bad : {"[1]", "{\"PID\":\"x\",\"FileData\":{}}", "{\"WebData\":[],\"FileData\":{}}", "not json"})
        EXPECT_FALSE(TMovieListBoxItemDataRec::FromListItem(Json::Text(bad), QString(), false, r)) << bad;
    // A text with blanks (not from a buffer) reads alike.
    ASSERT_TRUE(TMovieListBoxItemDataRec::FromListItem(
        Json::Text("{ \"PID\" : \"s\", \"WebData\" : { \"title\" : \"t\" }, \"FileData\" : { } }"), QString(), false, r));
    EXPECT_EQ(r.Title, "t");
    EXPECT_EQ(r.WebJsonData.ToUtf8(), "{\"title\":\"t\"}");
}
