// Group kinds and qualities as the server, the store and the buffers carry them: whatever
// number (or other JSON value) stands there, every reader ends with one of the
// enumeration's values, a series only for 1 and a known badge only for 0 to 6.
#include "TestEnv.h"

#include "uDownloadRowView.h"
#include "uGroupItems.h"
#include "uMultiLang.h"
#include "uProType.h"

#include <gtest/gtest.h>

namespace {

struct TOrdinal {
    const char* json; // as it stands in the reply
    bool series;      // read as a group kind
    bool knownBadge;  // read as a quality: one of the seven badges it names
};

// The values a careless server sends, and the two valid kinds. A fraction is cut, a text
// of digits read as its number, and anything else that is no 64-bit integer reads as 0,
// as every integer of a reply does.
const TOrdinal kOrdinals[] = {
    {"0", false, true},           {"1", true, true},
    {"-1", false, false},         {"2147483648", false, false}, // 2^31: -2^31 in 32 bits
    {"3", false, true},           {"7", false, false},
    {"1e300", false, true},       {"\"x\"", false, true},
    {"null", false, true},        {"3.5", false, true},
    {"-9223372036854775808", false, false},
};

// A list or group item whose group kind and quality are the value.
QString Item(const char* value)
{
    return QStringLiteral("{\"PID\":\"P1\",\"AID\":\"A1\",\"GroupCaption\":\"组\",\"Quality\":%1,"
                          "\"PosterURL\":\"/p/P1.jpg\",\"WebData\":{\"title\":\"片\",\"year\":\"2001\"},"
                          "\"FileData\":{\"AID\":\"F1\",\"GroupID\":\"G1\",\"GroupKind\":%1,\"FileName\":\"a.mkv\"}}")
        .arg(QLatin1String(value));
}

bool IsEnumerator(TGroupKind k) { return int(k) == gkTV || int(k) == gkSeries; }
bool IsEnumerator(TVideoQualityType q) { return int(q) >= qtLow && int(q) <= qtUnknown; }

} // namespace

TEST(EnumOrdinals, EveryReaderMapsAnyValueToAnEnumerator)
{
    SetAppLanguage(alSimplified);
    for (const TOrdinal& o : kOrdinals) {
        SCOPED_TRACE(o.json);
        const QString item = Item(o.json);
        const TGroupKind kind = o.series ? gkSeries : gkTV;

        // The wall's list (online and offline buffers).
        for (const bool offline : {false, true}) {
            TMovieListBoxItemDataRec r;
            ASSERT_TRUE(TMovieListBoxItemDataRec::FromListItem(Json::Text(item), "http://h:1", offline, r));
            EXPECT_TRUE(IsEnumerator(r.GroupKind));
            EXPECT_EQ(r.GroupKind, kind);
            EXPECT_TRUE(IsEnumerator(r.Quality));
            EXPECT_EQ(r.Quality == qtUnknown, !o.knownBadge);
        }

        // The group pages' play lists and the episode picker.
        for (const bool offline : {false, true}) {
            const auto entries = TGroupItems::Parse("[" + item + "]", "http://h:1", offline);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_TRUE(IsEnumerator(entries[0].Rec.GroupKind));
            EXPECT_EQ(entries[0].Rec.GroupKind, kind);
            EXPECT_TRUE(IsEnumerator(entries[0].Rec.Quality));
            const TMovieListBoxItemDataRec own = TGroupItems::RecordOf(Json::ParseObject(item), "http://h:1", offline);
            EXPECT_EQ(own.GroupKind, kind);
        }

        // A record as the store keeps it (the group kind's low 32 bits), on the download
        // page: the same kind as on the wall.
        const TMovieRecord rec = TMovieRecord::FromJSON(item);
        EXPECT_EQ(GroupKindFromOrdinal(rec.FileData.GroupKind), kind);
        EXPECT_EQ(MakeDownloadRowView(rec).Kind, o.series ? U("系列") : U("剧集"));
    }
}

TEST(EnumOrdinals, TheCheckedConversionsThemselves)
{
    for (const qint64 v : {qint64(-1), qint64(2), qint64(3), qint64(1) << 31, qint64(1) << 32, std::numeric_limits<qint64>::min(),
                           std::numeric_limits<qint64>::max()})
        EXPECT_EQ(GroupKindFromOrdinal(v), gkTV) << v;
    EXPECT_EQ(GroupKindFromOrdinal(0), gkTV);
    EXPECT_EQ(GroupKindFromOrdinal(1), gkSeries);
    for (qint64 v = -2; v <= 8; ++v)
        EXPECT_EQ(int(QualityFromOrdinal(v)), v >= 0 && v <= 6 ? int(v) : int(qtUnknown)) << v;
    EXPECT_EQ(QualityFromOrdinal(std::numeric_limits<qint64>::max()), qtUnknown);
}
