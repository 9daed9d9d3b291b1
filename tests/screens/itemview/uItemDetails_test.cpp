/*
 * Checks how the item details page derives its texts from a TMovieListBoxItemDataRec whose file
 * and web data are JSON text. FromRecord parses both into the title, score rows, quality badge and
 * poster file, while InformationLine joins what the file data holds into one line. Shown texts are
 * cut to kMaxShownChars plus an ellipsis, but the file name and storage site sent back to the
 * server stay whole. CaptionRequest and ParseCaptionReply build and read a two-call request for
 * the class text and the site caption. Tests that switch the global language set it back to
 * simplified.
 */
#include "TestEnv.h"

#include "uItemDetails.h"
#include "uMultiLang.h"
#include "uProType.h"
#include "uTextCut.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

QString J(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Fills a fixed record whose file and web data are the given objects as compact JSON text.
TMovieListBoxItemDataRec Record(const QJsonObject& file, const QJsonObject& web)
{
    TMovieListBoxItemDataRec r;
    r.PID = "M1";
    r.Title = U("星际穿越");
    r.FileJsonData = J(file);
    r.WebJsonData = J(web);
    r.Quality = qt1080;
    r.VideoFormat = "H264 1920x1080";
    r.AudioFormat = "AAC 2ch";
    r.Labels = U("经典");
    return r;
}

void Touch(const QString& path)
{
    // Creates the parent folder, taken up to the last "/", then writes one byte so the file
    // exists.
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

TEST(ItemDetails, TitleTakesTheFirstOriginalTitleInFullWidthBrackets)
{
    struct Case {
        const char* title;
        const char* original;
        const char* expected;
    };
    // Only the part before the first comma is used; ",B" has an empty first part and so gives
    // empty brackets, and an empty original leaves the title alone.
    const Case cases[] = {
        {"星际穿越", "Interstellar,Interstellar (2014)", "星际穿越（Interstellar）"},
        {"星际穿越", "Interstellar", "星际穿越（Interstellar）"},
        {"星际穿越", "", "星际穿越"},
        {"A", ",B", "A（）"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TItemDetails::TitleOf(U(c.title), U(c.original)), U(c.expected)) << c.original;
}

TEST(ItemDetails, InformationLineListsWhatIsPresentUpperCasedWithSpacedSlashes)
{
    struct Case {
        QJsonObject file;
        QString video, audio;
        TVideoQualityType quality;
        QString expected;
    };
    const Case cases[] = {
        {{{"ext", "mkv"}, {"Duration", 9000}, {"Size", 1536}, {"AddTime", "2024-03-01 08:09:10"}},
         "",
         "",
         qt1080,
         U("MKV / 02:30:00 / 1.50 KB / 1080P / 加入时间：2024-03-01 08:09:10")},
        // Only the added time is always there; the unknown quality adds nothing.
        {{{"AddTime", "t"}}, "", "", qtUnknown, U("加入时间：T")},
        // A format holding the delimiter is quoted, its slash spaced too; non-ASCII letters stay.
        {{{"ext", "mp4"}, {"AddTime", "x"}}, "h264/avc", U("aac ä"), qtUnknown,
         U("MP4 / \"H264 / AVC\" / AAC ä / 加入时间：X")},
        {{{"ext", "a\"b"}, {"AddTime", ""}}, "", "", qtUnknown, U("\"A\"\"B\" / 加入时间：")},
    };
    for (const Case& c : cases) {
        TMovieListBoxItemDataRec r;
        r.VideoFormat = c.video;
        r.AudioFormat = c.audio;
        r.Quality = c.quality;
        EXPECT_EQ(TItemDetails::InformationLine(c.file, r), c.expected);
    }
    // The added time's caption in the user's language, not in capitals.
    TMovieListBoxItemDataRec r;
    r.Quality = qt1080;
    const QJsonObject file{{"ext", "mkv"}, {"AddTime", "2024-03-01 08:09:10"}};
    SetAppLanguage(alEnglish);
    EXPECT_EQ(TItemDetails::InformationLine(file, r), QStringLiteral("MKV / 1080P / Added: 2024-03-01 08:09:10"));
    SetAppLanguage(alTraditional);
    EXPECT_EQ(TItemDetails::InformationLine(file, r), U("MKV / 1080P / 加入時間：2024-03-01 08:09:10"));
    SetAppLanguage(alSimplified);
}

TEST(ItemDetails, ScoreRowsAndBadgeFromTheRecord)
{
    const QJsonObject file{{"FileName", "D:\\电影\\Interstellar.2014.mkv"}, {"StoreSite", "D:"}, {"AddTime", "t"}};
    QJsonObject web{{"original_title", "Interstellar"}, {"rating_douban", "8.1"}, {"year", "2014"},
                    {"directors", U("诺兰")}, {"genres", U("科幻")}, {"countries", U("美国")},
                    {"summary", U("简介")}, {"casts", U("甲,乙")}};
    // FileName is the part after the last backslash, while SrcFileName keeps the whole path.
    TItemDetails d = TItemDetails::FromRecord(Record(file, web));
    EXPECT_EQ(d.Title, U("星际穿越（Interstellar）"));
    EXPECT_EQ(d.FileName, "Interstellar.2014.mkv");
    EXPECT_EQ(d.SrcFileName, U("D:\\电影\\Interstellar.2014.mkv"));
    EXPECT_EQ(d.SrcStoreSite, "D:");
    EXPECT_EQ(d.StoreSite, "D:");
    EXPECT_EQ(d.Score, "8.1 / 10");
    EXPECT_EQ(d.Year, "2014");
    EXPECT_EQ(d.Directors, U("诺兰"));
    EXPECT_EQ(d.Casts, U("甲,乙"));
    EXPECT_EQ(d.QualityCaption, "1080P");
    EXPECT_EQ(d.QualityColor, VideoQualityColor(qt1080));
    EXPECT_TRUE(d.WebParsed);

    // An empty rating gives the "not rated" text, translated for the current language.
    web["rating_douban"] = "";
    SetAppLanguage(alEnglish);
    EXPECT_EQ(TItemDetails::FromRecord(Record(file, web)).Score, TranslateText(U("未评分")));
    SetAppLanguage(alSimplified);
    EXPECT_EQ(TItemDetails::FromRecord(Record(file, web)).Score, U("未评分"));

    // Web data that does not parse: no rows, the title alone.
    TMovieListBoxItemDataRec bad = Record(file, web);
    // Unparsable web data clears WebParsed and every web row, so the title loses its bracketed
    // original.
    bad.WebJsonData = "not json";
    d = TItemDetails::FromRecord(bad);
    EXPECT_FALSE(d.WebParsed);
    EXPECT_EQ(d.Title, U("星际穿越"));
    EXPECT_TRUE(d.Score.isEmpty());
    // File data that does not parse: its values stay empty.
    bad.FileJsonData = "[1";
    d = TItemDetails::FromRecord(bad);
    EXPECT_TRUE(d.FileName.isEmpty());
    EXPECT_TRUE(d.SrcStoreSite.isEmpty());
}

TEST(ItemDetails, HugeServerTextsAreShownUpToABound)
{
    // Texts far longer than any real one in a reply: what the page's labels get is bounded, what goes back
    // to the server (the file name and the storage site) is kept whole.
    const QString huge(256 * 1024, 'x');
    const QJsonObject file{{"FileName", "D:\\" + huge + ".mkv"}, {"StoreSite", huge}};
    const QJsonObject web{{"summary", huge}, {"casts", huge}, {"directors", huge}, {"genres", huge},
                          {"countries", huge}, {"year", huge}, {"rating_douban", huge}, {"original_title", huge}};
    TMovieListBoxItemDataRec rec = Record(file, web);
    rec.Title = huge;
    rec.Labels = huge;
    const TItemDetails d = TItemDetails::FromRecord(rec);
    for (const QString* shown : {&d.Title, &d.FileName, &d.Labels, &d.StoreSite, &d.Year, &d.Directors, &d.Genres,
                                 &d.Countries, &d.Summary, &d.Casts, &d.Score}) {
        // Each shown text is cut to kMaxShownChars characters followed by one ellipsis, U+2026.
        EXPECT_EQ(shown->size(), kMaxShownChars + 1);
        EXPECT_TRUE(shown->endsWith(QChar(0x2026)));
    }
    EXPECT_EQ(d.SrcFileName, "D:\\" + huge + ".mkv");
    EXPECT_EQ(d.SrcStoreSite, huge);
    // The reply's first element lists Items with a Value each; the second holds the site's Value.
    const QJsonArray reply{QJsonObject{{"Items", QJsonArray{QJsonObject{{"Value", huge}}}}}, QJsonObject{{"Value", huge}}};
    QString customClass, siteCaption;
    ASSERT_TRUE(TItemDetails::ParseCaptionReply(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)),
                                                 customClass, siteCaption));
    EXPECT_EQ(customClass.size(), kMaxShownChars + 1);
    EXPECT_EQ(siteCaption.size(), kMaxShownChars + 1);
}

TEST(ItemDetails, PosterIsWhereTheWallOrTheSeriesPageSavedItElseTheDefault)
{
    ProTypeStartup();
    AppImagesDir = TestEnv::MakeTempDir("appimages");
    // The default logo is created in a temporary AppImagesDir, and ImagesDir is read only after
    // ProTypeStartup.
    Touch(AppImagesDir + "/mi_default_logo.jpg");
    const QJsonObject single{{"AID", "AM1"}};
    const QJsonObject entry{{"AID", "AS1"}, {"GroupID", "G-SR-1"}, {"GroupKind", 1}};
    TMovieListBoxItemDataRec r = Record(single, {});
    // The URL's last segment is percent-decoded, so "M%201.jpg" is looked up as "M 1.jpg".
    r.PosterURL = "http://h:5281/posters/M%201.jpg";

    // While no saved file exists, the default poster is returned.
    EXPECT_EQ(TItemDetails::FromRecord(r).PosterFile, TItemDetails::DefaultPoster());
    Touch(ImagesDir + "/M 1.jpg");
    EXPECT_EQ(TItemDetails::FromRecord(r).PosterFile, ImagesDir + "/M 1.jpg");

    // A movie of a series: the folder of its own id.
    TMovieListBoxItemDataRec e = Record(entry, {});
    e.PosterURL = r.PosterURL;
    EXPECT_EQ(TItemDetails::FromRecord(e).PosterFile, TItemDetails::DefaultPoster());
    Touch(TItemDetails::EntryPosterFolder("AS1") + "/M 1.jpg");
    EXPECT_EQ(TItemDetails::FromRecord(e).PosterFile, ImagesDir + "/AS1/M 1.jpg");

    // The file the wall already loaded comes first; a name that climbs out is never used.
    Touch(ImagesDir + "/G/poster.jpg");
    // An existing PosterFileName is preferred over the name derived from the URL.
    e.PosterFileName = ImagesDir + "/G/poster.jpg";
    EXPECT_EQ(TItemDetails::FromRecord(e).PosterFile, ImagesDir + "/G/poster.jpg");
    TMovieListBoxItemDataRec climb = Record(single, {});
    // The name decodes to "../../secret.jpg", which would leave the images folder, so the default
    // is returned; a folder id of ".." gives an empty path.
    climb.PosterURL = "http://h/posters/..%2F..%2Fsecret.jpg";
    EXPECT_EQ(TItemDetails::FromRecord(climb).PosterFile, TItemDetails::DefaultPoster());
    EXPECT_TRUE(TItemDetails::EntryPosterFolder("..").isEmpty());
}

TEST(ItemDetails, CaptionLookupRequestAndReply)
{
    // The request is a JSON array of two method calls; the storage site is escaped as a JSON
    // string, its backslash doubled and its quote escaped.
    EXPECT_EQ(TItemDetails::CaptionRequest("M1", "D:\\x\"y"),
              "[{\"Method\":\"GetCustomClassText\",\"PID\":\"M1\"},"
              "{\"Method\":\"GetStoreSiteCustomCaption\",\"StoreSite\":\"D:\\\\x\\\"y\"}]");
    QString cls = "old", site = "old";
    EXPECT_TRUE(TItemDetails::ParseCaptionReply(
        U("[{\"Items\":[{\"Value\":\"动作\"},{\"Value\":\"4K\"}]},{\"Value\":\"NAS\"}]"), cls, site));
    // The Items values are joined with commas, and the second object's Value becomes the site
    // caption.
    EXPECT_EQ(cls, U("动作,4K"));
    EXPECT_EQ(site, "NAS");
    // Each text that is no JSON array makes the call fail and leaves both outputs as they were.
    for (const char* bad : {"", "{}", "\"x\"", "[1"}) {
        cls = site = "old";
        EXPECT_FALSE(TItemDetails::ParseCaptionReply(bad, cls, site)) << bad;
        EXPECT_EQ(cls, "old");
    }
    // An empty array succeeds and clears both outputs.
    EXPECT_TRUE(TItemDetails::ParseCaptionReply("[]", cls, site));
    EXPECT_TRUE(cls.isEmpty());
    EXPECT_TRUE(site.isEmpty());
}
