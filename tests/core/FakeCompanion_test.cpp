// The fake companion server itself: it must refuse what the real server refuses, page
// per client, and serve the sample media, or the client tests built on it prove nothing.
#include "FakeServerApi.h"
#include "TestEnv.h"
#include "uHttpClient.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Sends a form-encoded POST for command to the fake's API address and waits for the reply.
THttpResponse Post(fake::FakeCompanion& s, const std::string& command, const QByteArray& body)
{
    THttpRequest r;
    r.method = "POST";
    r.url = QString::fromStdString(s.server.ApiBase() + fake::ApiPath(command));
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    r.body = body;
    return Http::Perform(r);
}

// The fields go in the order AppKey, ParamsData, ClientID, which the fake requires; the
// out-of-order case below is refused. The default client ID and key are accepted by the fake.
QByteArray Form(const QString& params, const QString& clientId = "abcdeABCDE", const QString& key = "7E1FA03C5D29")
{
    return Http::FormEncode({{"AppKey", key}, {"ParamsData", params}, {"ClientID", clientId}});
}

// Encodes as Base64 cut into 76-character lines joined by CRLF, with no CRLF at the end. For
// example, 100 bytes give 136 characters: one line of 76 and one of 60.
QString Mime(const QByteArray& bytes)
{
    const QByteArray b = bytes.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b.size(); i += 76) out += (i ? "\r\n" : "") + b.mid(i, 76);
    return QString::fromLatin1(out);
}

} // namespace

// Only the exact line layout that Mime produces, or an empty input, may decode.
TEST(FakeCompanion, StrictMimeBase64)
{
    const std::string text(100, 'x');
    const QString good = Mime(QByteArray::fromStdString(text));
    struct Case {
        std::string in;
        bool ok;
    };
    const std::string joined = QByteArray::fromStdString(text).toBase64().toStdString();
    const std::vector<Case> cases = {
        {good.toStdString(), true},
        {"", true},
        {joined, false},                                         // one line of 136 characters
        {joined.substr(0, 76) + "\n" + joined.substr(76), false}, // LF alone
        {good.toStdString() + "\r\n", false},
        {"YWJj ZA==", false}, // a "+" the client did not encode arrives as a blank
        {"YWJjZA=", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.in);
        std::string out, why;
        EXPECT_EQ(fake::FakeApi::DecodeMimeBase64(k.in, out, &why), k.ok) << why;
        // An empty input decodes successfully, but its output is not compared with text.
        if (k.ok && !k.in.empty()) {
            EXPECT_EQ(out, text);
        }
    }
}

TEST(FakeCompanion, RefusesWhatBreaksTheWireFormat)
{
    fake::FakeCompanion s;
    ASSERT_TRUE(s.Start());
    const QString identity = Mime("{\"Version\":\"1.0\",\"Kind\":1}");
    // A correct call comes first, so each 400 below comes from that case's own defect and not from
    // the server set-up.
    EXPECT_EQ(Post(s, "ClientDida", Form(identity)).status, 200);
    struct Case {
        const char* name;
        std::string command;
        QByteArray body;
    };
    // Each case breaks exactly one rule of the request format and must get 400.
    const std::vector<Case> cases = {
        {"fields out of order", "ClientDida",
         Http::FormEncode({{"ParamsData", identity}, {"AppKey", "7E1FA03C5D29"}, {"ClientID", "abcdeABCDE"}})},
        {"a field missing", "ClientDida", Http::FormEncode({{"AppKey", "7E1FA03C5D29"}, {"ParamsData", identity}})},
        {"Base64 where raw JSON belongs", "GetMovieFileList", Form(Mime("{\"Kind\":1}"))},
        {"raw JSON where Base64 belongs", "PlayMovieDirectly", Form("{\"PID\":\"M001\"}")},
        {"ParamsData where none belongs", "GetMovieNAVItems", Form("x")},
        {"a body for TestConnect", "TestConnect", Form("")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(Post(s, k.command, k.body).status, 400);
    }
    // Each refused request is recorded once, and the correct call is not recorded.
    EXPECT_EQ(s.api.Rejections().size(), cases.size());
    // A wrong key is answered, with "code" -1.
    const THttpResponse wrong = Post(s, "GetMovieNAVItems", Form("", "abcdeABCDE", "000000000000"));
    EXPECT_EQ(wrong.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(wrong.body).object().value("code").toInt(), -1);
    // An unknown command gets 404, not 400.
    EXPECT_EQ(Post(s, "NoSuchCommand", Form("")).status, 404);
}

TEST(FakeCompanion, PagesPerClient)
{
    fake::FakeCompanion s;
    // A page size of 2 makes each client's list span several pages.
    s.api.SetPageSize(2);
    ASSERT_TRUE(s.Start());
    auto pids = [](const THttpResponse& r) {
        QStringList out;
        for (const QJsonValue& v : QJsonDocument::fromJson(r.body).object().value("Data").toArray())
            out << v.toObject().value("PID").toString();
        return out;
    };
    // The two clients ask for differently classified lists, and each keeps its own list for the
    // next pages.
    const THttpResponse a = Post(s, "GetMovieFileList", Form("{\"ClassBy\":2}", "clientAAAA"));
    const THttpResponse b = Post(s, "GetMovieFileList", Form("{\"ClassBy\":3}", "clientBBBB"));
    EXPECT_EQ(pids(a), (QStringList{"T1E01", "T1E02"}));
    EXPECT_EQ(QJsonDocument::fromJson(a.body).object().value("Total").toInt(), 2);
    EXPECT_EQ(pids(b), (QStringList{"S1M1", "S1M2"}));
    // ItemIndex 2 continues from the third entry of the asking client's own list. Client B's list
    // has three entries, so its second page holds only one.
    EXPECT_EQ(pids(Post(s, "GetMovieFileList_NextPage", Form("{\"ItemIndex\":2}", "clientAAAA"))),
              (QStringList{"T1E03", "T2E01"}));
    EXPECT_EQ(pids(Post(s, "GetMovieFileList_NextPage", Form("{\"ItemIndex\":2}", "clientBBBB"))),
              (QStringList{"S1M3"}));
    // A client that never asked for a first page gets an empty page.
    EXPECT_TRUE(pids(Post(s, "GetMovieFileList_NextPage", Form("{\"ItemIndex\":0}", "unknownCCC"))).isEmpty());
}

TEST(FakeCompanion, MediaPostersLinkFilesAndSubtitles)
{
    fake::FakeCompanion s;
    ASSERT_TRUE(s.Start());
    const QString media = QString::fromStdString(s.server.MediaBase());
    auto get = [&](const QString& path) { return Http::Get(media + path); };

    // Every library item's poster address must be served and must start with the JPEG start
    // marker.
    for (const auto& item : s.library.Items()) {
        const THttpResponse poster = get(item.value("PosterURL").toString());
        EXPECT_EQ(poster.status, 200) << item.value("PosterURL").toString().toStdString();
        EXPECT_TRUE(poster.body.startsWith("\xFF\xD8")) << "a JPEG picture";
    }
    EXPECT_EQ(get("/posters/G-SR-1/poster.jpg").status, 200) << "the series poster";

    // A link file lists absolute addresses, the media first and the subtitle second; each line is
    // trimmed to drop a trailing CR.
    const QList<QByteArray> link = get("/media/cloud/M004.strm").body.split('\n');
    ASSERT_GE(link.size(), 2);
    EXPECT_EQ(link[0].trimmed(), (media + "/media/sample.mp4").toUtf8());
    EXPECT_EQ(link[1].trimmed(), (media + "/subs/utf8.srt").toUtf8()) << "link files name absolute addresses";
    // An upper-case extension is served too.
    EXPECT_EQ(get("/media/cloud/M005.STRM").status, 200);

    // Each subtitle encoding is checked: UTF-8 with and without a byte-order mark, GBK, and UTF-16
    // in both byte orders.
    const QString line = QStringLiteral("中文字幕：你好，世界");
    EXPECT_TRUE(get("/subs/M003/zh.utf8.srt").body.contains(line.toUtf8()));
    EXPECT_TRUE(get("/subs/M003/zh.utf8bom.srt").body.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(get("/subs/M003/zh.gbk.srt").body.contains(QByteArray::fromHex("d6d0cec4d7d6c4bb")));
    const QByteArray le = get("/subs/M003/zh.utf16le.srt").body;
    EXPECT_TRUE(le.startsWith("\xFF\xFE"));
    // After the two-byte order mark, the rest is read as (size - 2) / 2 UTF-16 code units and must
    // contain the same line.
    EXPECT_TRUE(QString::fromUtf16(reinterpret_cast<const char16_t*>(le.constData() + 2), (le.size() - 2) / 2)
                    .contains(line));
    EXPECT_TRUE(get("/subs/M003/zh.utf16be.srt").body.startsWith("\xFE\xFF"));
    // Every subtitle a play reply names is there.
    for (const auto& item : s.library.Items()) {
        // Subtitles is a CRLF-separated list of paths, and empty parts are skipped.
        const QString subs = s.library.PlayData(item.value("PID").toString()).value("Subtitles").toString();
        for (const QString& p : subs.split("\r\n", Qt::SkipEmptyParts)) EXPECT_EQ(get(p).status, 200) << p.toStdString();
    }
    // A path that climbs out of the served folder is refused with 404.
    EXPECT_EQ(get("/subs/../../etc/passwd").status, 404);
}
