// What a download row shows, made from a record without widgets: texts, ring, buttons and
// the filters' counts.
#include "uDownloadListModel.h"
#include "uDownloadRowView.h"

#include "TestEnv.h"
#include "uMultiLang.h"

#include <gtest/gtest.h>

#include <functional>

#include <QLocale>

#include <clocale>
#include <cmath>

namespace {

// Builds the smallest record the row view needs: a fixed PID, the given title, year and file path,
// and "-" for speed and time left, so tests that leave those alone can expect a dash back.
TMovieRecord Record(const QString& title, const QString& year, const QString& file)
{
    TMovieRecord r;
    r.PID = QStringLiteral("P1");
    r.WebData.title = title;
    r.WebData.year = year;
    r.FileData.FileName = file;
    r.SpeedText = r.TimeRemainingText = QStringLiteral("-");
    return r;
}

// Runs with a locale that writes decimals with a comma.
struct CommaLocale {
    // Sets both Qt's default locale and the C library's numeric locale to German, so a number
    // formatted by either route would get a decimal comma.
    CommaLocale()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    // Puts both locales back to C, which the tests after this one rely on.
    ~CommaLocale()
    {
        QLocale::setDefault(QLocale::c());
        std::setlocale(LC_NUMERIC, "C");
    }
};

} // namespace

// The year is added in brackets only when it is neither empty nor "0", and the path is cut to its
// last part whether it uses backslashes or slashes. With no title, the file name takes the title's
// place and the file name field is left empty.
TEST(DownloadRowView, TitleAndFileName)
{
    struct Case {
        const char* title;
        const char* year;
        const char* file;
        const char* shownTitle;
        const char* shownFile;
    } cases[] = {
        {"活着", "1995", "D:\\Movies\\huozhe.mkv", "活着 (1995)", "huozhe.mkv"},
        {"活着", "0", "/m/huozhe.mkv", "活着", "huozhe.mkv"},
        {"活着", "", "huozhe.mkv", "活着", "huozhe.mkv"},
        {"", "1995", "D:\\Movies\\huozhe.mkv", "huozhe.mkv", ""}, // the file name stands in
    };
    for (const Case& c : cases) {
        const TDownloadRowView v = MakeDownloadRowView(Record(U(c.title), U(c.year), U(c.file)));
        EXPECT_EQ(v.Title, U(c.shownTitle)) << c.title << "/" << c.year;
        EXPECT_EQ(v.FileName, U(c.shownFile)) << c.title << "/" << c.year;
    }
}

// Kind follows the group: no group gives the movie kind, a group with GroupKind 1 gives the series
// kind, and any other grouped row gives the TV kind. For a TV row the episode text is
// SubCaptionByGroup when that is set, else an S01E05 or ep12 token from the file name, else the
// whole file name; the other rows show "-".
TEST(DownloadRowView, KindAndEpisodeInBothLanguages)
{
    struct Case {
        const char* group;
        int kind;
        const char* sub;
        const char* file;
        const char* zhKind;
        const char* enKind;
        const char* se;
    } cases[] = {
        {"", 0, "", "/m/a.mkv", "电影", "Movies", "-"},
        {"g1", 1, "", "/m/a.mkv", "系列", "Series", "-"},
        {"g1", 0, "", "/tv/Show.S01E05.mkv", "剧集", "TV", "S01E05"},
        {"g1", 0, "", "/tv/Show.ep12.mkv", "剧集", "TV", "ep12"},
        {"g1", 0, "7", "/tv/Show.S01E05.mkv", "剧集", "TV", "7"},
        {"g1", 0, "", "/tv/finale.mkv", "剧集", "TV", "finale.mkv"},
    };
    for (const Case& c : cases) {
        TMovieRecord r = Record(U("剧"), "", U(c.file));
        r.FileData.GroupID = U(c.group);
        r.FileData.GroupKind = c.kind;
        r.FileData.SubCaptionByGroup = U(c.sub);
        // The row is built again after the language is switched, so Kind is worked out when the
        // view is made, in the language current at that moment.
        SetAppLanguage(alSimplified);
        TDownloadRowView v = MakeDownloadRowView(r);
        EXPECT_EQ(v.Kind, U(c.zhKind)) << c.file;
        EXPECT_EQ(v.SE, U(c.se)) << c.file;
        SetAppLanguage(alEnglish);
        EXPECT_EQ(MakeDownloadRowView(r).Kind, U(c.enKind)) << c.file;
    }
    // Leaves the app in Simplified Chinese, the language the other tests assume when they set
    // none.
    SetAppLanguage(alSimplified);
}

// Only dsWorking disables the start button, dsDownloading and dsWorking disable open-folder, and
// delete is off while a row is waiting, downloading or working. A status outside the known ones,
// such as 42, falls back to the play icon with every button on.
TEST(DownloadRowView, StatesGiveIconsButtonsAndPercent)
{
    struct Case {
        int status;
        int icon;
        bool start, openDir, remove;
    } cases[] = {
        {dsCreate, riPlay, true, true, true},          {dsWaiting, riClock, true, true, false},
        {dsDownloading, riPause, true, false, false},  {dsPaused, riPlay, true, true, true},
        {dsCompleted, riCheck, true, true, true},      {dsError, riAlert, true, true, true},
        {dsRemoved, riPlay, true, true, true},         {dsWorking, riActivity, false, false, false},
        {42, riPlay, true, true, true},
    };
    for (const Case& c : cases) {
        TMovieRecord r = Record(U("片"), "", "/a.mkv");
        r.Status = c.status;
        // 12.34 is shown with one decimal as "12.3%", except on a completed row, which shows
        // "100%" with no decimal whatever its value.
        r.ProgressValue = 12.34;
        const TDownloadRowView v = MakeDownloadRowView(r);
        EXPECT_EQ(v.StartIcon, c.icon) << c.status;
        EXPECT_EQ(v.StartEnabled, c.start) << c.status;
        EXPECT_EQ(v.OpenDirEnabled, c.openDir) << c.status;
        EXPECT_EQ(v.DeleteEnabled, c.remove) << c.status;
        EXPECT_EQ(v.ProgressText, c.status == dsCompleted ? QStringLiteral("100%") : QStringLiteral("12.3%"));
    }
}

// The time left, as the download bridge words it, in the user's language.
TEST(DownloadRowView, TimeLeftInBothLanguages)
{
    struct Case {
        const char* text;
        const char* zh;
        const char* en;
    } cases[] = {
        {"未知", "未知", "Unknown"},
        {"1天01:01:01", "1天01:01:01", "1d 01:01:01"},
        {"01:00:01", "01:00:01", "01:00:01"},
        {"-", "-", "-"},
    };
    for (const Case& c : cases) {
        TMovieRecord r = Record(U("片"), "", "/a.mkv");
        // The bridge's text is in Chinese. In Chinese it passes through unchanged; in English "未知"
        // becomes "Unknown" and the day mark "天" becomes "d ", while the clock part and a plain
        // "-" stay as they are.
        r.TimeRemainingText = U(c.text);
        SetAppLanguage(alSimplified);
        EXPECT_EQ(MakeDownloadRowView(r).TimeRemaining, U(c.zh)) << c.text;
        SetAppLanguage(alEnglish);
        EXPECT_EQ(MakeDownloadRowView(r).TimeRemaining, U(c.en)) << c.text;
    }
    SetAppLanguage(alSimplified);
}

// A fresh row has progress 0 and so shows "0.0%". While the record's own TotalSize is unset, the
// total comes from FileData.Size: 4000 / 1024 = 3.906, shown as "3.91 KB". 1000 bytes stay below 1
// KB and are written in bytes.
TEST(DownloadRowView, RowsOfAFreshAndOfAFinishedStoreRow)
{
    // Not done, nothing downloaded yet.
    TMovieRecord fresh = Record(U("片"), "", "/a.mkv");
    fresh.FileData.Size = 4000;
    TDownloadRowView v = MakeDownloadRowView(fresh);
    EXPECT_EQ(v.Speed, QStringLiteral("-"));
    EXPECT_EQ(v.TimeRemaining, QStringLiteral("-"));
    EXPECT_EQ(v.ProgressText, QStringLiteral("0.0%"));

    // Done with 1000 bytes of a library size of 4000, as the page prepares it.
    TMovieRecord done = fresh;
    done.Status = dsCompleted;
    done.DownloadedSize = 1000;
    done.ProgressValue = 100;
    v = MakeDownloadRowView(done);
    EXPECT_EQ(v.ProgressText, QStringLiteral("100%"));
    EXPECT_EQ(v.StartIcon, riCheck);
    EXPECT_EQ(v.TotalSize, QStringLiteral("3.91 KB"));
    EXPECT_EQ(v.DownloadedSize, QStringLiteral("1000 Byte"));
}

// The ring's dash length is the percent taken of 282.74: 50 gives 141.37 and 12.5 gives 35.34,
// always with two decimals and a dot. The text goes into SVG markup, where a comma would break the
// number.
TEST(DownloadRowView, RingNumbersUseADotInEveryLocale)
{
    const QString templ = QStringLiteral("<circle stroke-dasharray=\"%PROGRESS_LENGTH% 282.74\"/>%PROGRESS_LENGTH%");
    for (bool comma : {false, true}) {
        // The locale object lives for one pass of the loop only, so the second pass runs with
        // commas and its destructor restores the C locale before the next test.
        std::unique_ptr<CommaLocale> locale;
        if (comma) locale = std::make_unique<CommaLocale>();
        EXPECT_EQ(ProgressLengthText(50), QStringLiteral("141.37"));
        EXPECT_EQ(ProgressLengthText(12.5), QStringLiteral("35.34"));
        EXPECT_EQ(ProgressLengthText(100), QStringLiteral("282.74"));
        EXPECT_EQ(ProgressLengthText(0), QStringLiteral("0.00"));
        // Both occurrences of the %PROGRESS_LENGTH% placeholder are replaced, the one in the
        // attribute and the one after the tag.
        EXPECT_EQ(ProgressSvgText(templ, 50),
                  QStringLiteral("<circle stroke-dasharray=\"141.37 282.74\"/>141.37"));
        EXPECT_EQ(ProgressPercentText(12.34, dsDownloading), QStringLiteral("12.3%"));
    }
}

// The list keeps its counts as rows come, change state and go, with no walk of its rows.
TEST(DownloadRowView, FiltersAndTheirCounts)
{
    // Rows carry only a PID and a status, since the counts look at nothing else.
    auto row = [](const char* pid, qint32 status) {
        TDownloadRowView v;
        v.PID = QString::fromLatin1(pid);
        v.Status = status;
        return v;
    };
    TDownloadListModel m;
    m.Append({row("a", dsDownloading), row("b", dsDownloading), row("c", dsWaiting), row("d", dsCompleted),
              row("e", dsPaused)});
    struct Step {
        const char* what;
        std::function<void()> change;
        TDownloadFilterCounts counts; // all, downloading, waiting, completed
    };
    // Steps run in order on the same model, and each expects the counts after its own change.
    // Refreshing a row moves it between counters, repeating a state leaves them alone, a PID not
    // in the list is ignored, and paused or dsWorking rows add only to All.
    const Step steps[] = {
        {"five listed", [] {}, {5, 2, 1, 1}},
        {"a waiting one starts", [&] { m.Refresh(row("c", dsDownloading)); }, {5, 3, 0, 1}},
        {"a download finishes", [&] { m.Refresh(row("a", dsCompleted)); }, {5, 2, 0, 2}},
        {"the same state again", [&] { m.Refresh(row("a", dsCompleted)); }, {5, 2, 0, 2}},
        {"a paused one is queued", [&] { m.Refresh(row("e", dsWaiting)); }, {5, 2, 1, 2}},
        {"a finished one is deleted", [&] { m.Remove("d"); }, {4, 2, 1, 1}},
        {"an unknown row changes nothing", [&] { m.Refresh(row("x", dsCompleted)); }, {4, 2, 1, 1}},
        {"one more", [&] { m.Append({row("f", dsWorking)}); }, {5, 2, 1, 1}},
        {"cleared", [&] { m.Clear(); }, {0, 0, 0, 0}},
    };
    for (const Step& s : steps) {
        s.change();
        const TDownloadFilterCounts& c = m.Counts();
        EXPECT_EQ(c.All, s.counts.All) << s.what;
        EXPECT_EQ(c.Downloading, s.counts.Downloading) << s.what;
        EXPECT_EQ(c.Waiting, s.counts.Waiting) << s.what;
        EXPECT_EQ(c.Completed, s.counts.Completed) << s.what;
    }

    // Filter 0 shows every status between dsCreate and dsWorking, and filters 1, 2 and 3 each show
    // only their one status, in the same order as the counts' fields.
    for (int status = dsCreate; status <= dsWorking; ++status) {
        EXPECT_TRUE(FilterShows(0, status));
        EXPECT_EQ(FilterShows(1, status), status == dsDownloading);
        EXPECT_EQ(FilterShows(2, status), status == dsWaiting);
        EXPECT_EQ(FilterShows(3, status), status == dsCompleted);
    }
}

// Sizes below 1 KB in the unit style of the language; the total is the file's real size
// once known; the ring stays within 0 to 100 % whatever the record says.
TEST(DownloadRowView, SizesInTheUsersLanguageAndAPercentWithinBounds)
{
    struct Case {
        qint64 size;
        const char* zh;
        const char* en;
    } cases[] = {{0, "0 Byte", "0 bytes"}, {1, "1 Byte", "1 byte"}, {1023, "1023 Byte", "1023 bytes"},
                 {1024, "1.00 KB", "1.00 KB"}};
    for (const Case& c : cases) {
        TMovieRecord r = Record(U("片"), "", "/a.mkv");
        // Below 1024 bytes the Chinese text always uses "Byte", while English uses "byte" for
        // exactly 1 and "bytes" otherwise. 1024 is the first size written in KB, with two
        // decimals.
        r.DownloadedSize = c.size;
        SetAppLanguage(alSimplified);
        EXPECT_EQ(MakeDownloadRowView(r).DownloadedSize, U(c.zh)) << c.size;
        SetAppLanguage(alEnglish);
        EXPECT_EQ(MakeDownloadRowView(r).DownloadedSize, U(c.en)) << c.size;
    }
    SetAppLanguage(alSimplified);

    TMovieRecord r = Record(U("片"), "", "/a.mkv");
    // From the library size, 1000000 / 1024 = 976.56 KB. Once the record's TotalSize is set it is
    // used instead: 6291456 = 6 × 1024 × 1024 gives "6.00 MB".
    r.FileData.Size = 1000000;
    EXPECT_EQ(MakeDownloadRowView(r).TotalSize, QStringLiteral("976.56 KB")) << "the library's until known";
    r.TotalSize = 6291456;
    EXPECT_EQ(MakeDownloadRowView(r).TotalSize, QStringLiteral("6.00 MB"));
    // Values above 100 clamp to 100, and negatives and NaN clamp to 0. The clamped 100 is not a
    // completed row, so it reads "100.0%" with a decimal.
    for (double p : {524.3, -3.0, std::nan("")}) {
        r.ProgressValue = p;
        const TDownloadRowView v = MakeDownloadRowView(r);
        EXPECT_GE(v.Progress, 0.0) << p;
        EXPECT_LE(v.Progress, 100.0) << p;
        EXPECT_EQ(v.ProgressText, p > 100 ? QStringLiteral("100.0%") : QStringLiteral("0.0%")) << p;
    }
}

// A failed row's reason in the user's language, and what each button's tool tip says.
TEST(DownloadRowView, AFailedRowsReasonAndTheButtonsTips)
{
    TMovieRecord r = Record(U("片"), "", "/a.mkv");
    // The raw transport error is not shown as it is: it becomes a localised sentence about the
    // server connection, which the English tip below embeds.
    r.ErrorMsg = QStringLiteral("transfer closed with 28772388 bytes remaining to read");
    struct Case {
        int status;
        const char* tip; // the start button's, in English
    } cases[] = {
        {dsCreate, "Start the download"},
        {dsPaused, "Start the download"},
        {dsWaiting, "Stop the download"},
        {dsDownloading, "Stop the download"},
        {dsCompleted, "The download is complete"},
        {dsWorking, "Preparing the download…"},
        {dsError, "The download failed: Could not connect to the server. Please check your network or the server "
                  "status.\nClick to download it again"},
    };
    SetAppLanguage(alEnglish);
    for (const Case& c : cases) {
        r.Status = c.status;
        const TDownloadRowView v = MakeDownloadRowView(r);
        EXPECT_EQ(v.StartTip, U(c.tip)) << c.status;
        // Reason is filled only for dsError; every other status leaves it empty even though
        // ErrorMsg stays set on the record.
        EXPECT_EQ(v.Reason.isEmpty(), c.status != dsError) << c.status;
        EXPECT_EQ(v.OpenDirTip, QStringLiteral("Open its folder"));
        EXPECT_EQ(v.DeleteTip, QStringLiteral("Delete this download"));
    }
    SetAppLanguage(alSimplified);
    r.Status = dsError;
    // In Chinese the failed tip is the same reason after "下载失败：", with the retry line after a
    // newline, as in English.
    EXPECT_EQ(MakeDownloadRowView(r).Reason, U("服务器连接失败,请检查网络或服务器状态。"));
    EXPECT_EQ(MakeDownloadRowView(r).StartTip,
              U("下载失败：服务器连接失败,请检查网络或服务器状态。\n点击重新下载"));
}
