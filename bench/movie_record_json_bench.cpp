// The poster records of a 10,000-item list reply (the list buffer's text), against a bare
// QJsonDocument parse of the same text:
//   - the wall's path: the items of the list buffer (kept in memory beside its file) read
//     into poster records, sharing the reply's text;
//   - the same from the reply's bytes, its check and compaction included;
//   - the path the wall took before: the reply parsed by QJsonDocument, each item read
//     through the JSON helpers with its three JSON texts written again;
//   - movie records (the detail pages' and downloads' form) from each item's object and
//     from each item's text.
// Five interleaved repetitions; the medians and ratios are printed at the end.
#include "BenchReport.h"
#include "uJsonReply.h"
#include "uListBuffer.h"
#include "uProType.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace {

constexpr int kItems = 10000;

QByteArray MakeListReply(int items)
{
    Json::JsonOut arr = Json::JsonOut::Array();
    for (int i = 0; i < items; ++i) {
        TMovieRecord r;
        r.PID = QString("PID%1").arg(i);
        r.AID = QString("AID%1").arg(i);
        r.VideoFormat = "H.264";
        r.AudioFormat = "AAC";
        r.PosterURL = QString("posters/%1.jpg").arg(i);
        r.Quality = i % 7;
        r.Labels = "动作,科幻";
        r.WebData.title = QString("电影 \"%1\"").arg(i);
        r.WebData.summary = QString("一个关于第 %1 部电影的简介，带有 \\ 和 \" 字符。").repeated(3).arg(i);
        r.WebData.year = "2001";
        r.WebData.rating_douban = "8.1";
        r.FileData.Size = 3000000000LL + i;
        r.FileData.Duration = 5400;
        r.FileData.FileName = QString("movie%1.mkv").arg(i);
        arr.Append(r.ToJsonOut());
    }
    Json::JsonOut reply = Json::JsonOut::Object();
    reply.Add("code", qint64(0)).Add("Total", qint64(items)).Add("Data", arr);
    return reply.ToUtf8(false);
}

const QByteArray& Reply()
{
    // With the room after its end that received replies have (see TJsonReply).
    static const QByteArray text = [] {
        const QByteArray t = MakeListReply(kItems);
        return PaddedCopy(t.constData(), t.size());
    }();
    return text;
}

// The list buffer as the data module holds it after the list request.
const TListBuffer& Buffer()
{
    static const TListBuffer buffer = [] {
        TJsonReply reply;
        TListBuffer b;
        if (!reply.Check(Reply()) || !b.Reset(reply)) std::abort();
        return b;
    }();
    return buffer;
}

const QString kBase = QStringLiteral("http://127.0.0.1:5281");

void BM_BareQJsonDocumentParse(benchmark::State& state)
{
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(Reply());
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Reply().size());
}

int ReadRecords(const std::vector<Json::Text>& items)
{
    int n = 0;
    std::vector<TMovieListBoxItemDataRec> records;
    records.reserve(items.size());
    for (const Json::Text& item : items) {
        TMovieListBoxItemDataRec rec;
        if (TMovieListBoxItemDataRec::FromListItem(item, kBase, false, rec)) {
            records.push_back(std::move(rec));
            ++n;
        }
    }
    return n;
}

// The wall's path: the buffer's items read into poster records.
void BM_WallRecordsFromBuffer(benchmark::State& state)
{
    Buffer();
    for (auto _ : state) {
        const int n = ReadRecords(Buffer().Items());
        if (n != kItems) state.SkipWithError("wrong record count");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Reply().size());
}

// The same from the reply's bytes: checked, compacted and made a buffer first.
void BM_WallRecordsFromReply(benchmark::State& state)
{
    Reply();
    for (auto _ : state) {
        TJsonReply reply;
        TListBuffer buffer;
        if (!reply.Check(Reply()) || !buffer.Reset(reply)) state.SkipWithError("reply refused");
        const int n = ReadRecords(buffer.Items());
        if (n != kItems) state.SkipWithError("wrong record count");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Reply().size());
}

// The wall's former path: the whole buffer parsed with QJsonDocument, each item read
// through the JSON helpers, its three JSON texts written again from their objects.
void BM_WallRecordsThroughQJson(benchmark::State& state)
{
    Reply();
    for (auto _ : state) {
        const QJsonArray items = Json::Arr(QJsonDocument::fromJson(Reply()).object(), u"Data");
        std::vector<TMovieListBoxItemDataRec> records;
        records.reserve(size_t(items.size()));
        for (const QJsonValue& v : items) {
            const QJsonObject item = v.toObject();
            const QJsonObject web = Json::Obj(item, u"WebData"), file = Json::Obj(item, u"FileData");
            TMovieListBoxItemDataRec rec;
            rec.PID = Json::Str(item, u"PID");
            rec.AID = Json::Str(item, u"AID");
            const QString poster = Json::Str(item, u"PosterURL").trimmed();
            rec.PosterURL = poster.isEmpty() ? QString() : kBase + poster;
            rec.Title = Json::Str(web, u"title");
            rec.WebJsonData = Json::Compact(web);
            rec.FileJsonData = Json::Compact(file);
            rec.SourceJson = Json::Compact(item);
            rec.Labels = Json::Str(item, u"Labels");
            rec.VideoFormat = Json::Str(item, u"VideoFormat");
            rec.AudioFormat = Json::Str(item, u"AudioFormat");
            rec.Quality = QualityFromOrdinal(Json::Int64(item, u"Quality"));
            rec.Love = Json::Bool(file, u"Love");
            rec.Clicked = Json::Bool(file, u"Clicked");
            rec.Year = Json::Str(web, u"year");
            rec.GroupKind = Json::Int(file, u"GroupKind") == 1 ? gkSeries : gkTV;
            rec.GroupCaption = Json::Str(item, u"GroupCaption");
            records.push_back(std::move(rec));
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Reply().size());
}

// Movie records from each item's object (one parse of the reply).
void BM_MovieRecordsFromObjects(benchmark::State& state)
{
    Reply();
    for (auto _ : state) {
        const QJsonArray items = Json::Arr(QJsonDocument::fromJson(Reply()).object(), u"Data");
        qint64 total = 0;
        for (const QJsonValue& v : items) total += TMovieRecord::FromJsonObject(v.toObject()).FileData.Size;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Reply().size());
}

// Movie records from each item's text, as the buffer hands it out.
void BM_MovieRecordsFromItemTexts(benchmark::State& state)
{
    Buffer();
    for (auto _ : state) {
        qint64 total = 0;
        for (const Json::Text& item : Buffer().Items()) total += TMovieRecord::FromJSON(item).FileData.Size;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Reply().size());
}

} // namespace

BENCHMARK(BM_BareQJsonDocumentParse)->Unit(benchmark::kMillisecond)->Repetitions(bench::kRepetitions);
BENCHMARK(BM_WallRecordsFromBuffer)->Unit(benchmark::kMillisecond)->Repetitions(bench::kRepetitions);
BENCHMARK(BM_WallRecordsFromReply)->Unit(benchmark::kMillisecond)->Repetitions(bench::kRepetitions);
BENCHMARK(BM_WallRecordsThroughQJson)->Unit(benchmark::kMillisecond)->Repetitions(bench::kRepetitions);
BENCHMARK(BM_MovieRecordsFromObjects)->Unit(benchmark::kMillisecond)->Repetitions(bench::kRepetitions);
BENCHMARK(BM_MovieRecordsFromItemTexts)->Unit(benchmark::kMillisecond)->Repetitions(bench::kRepetitions);

int main(int argc, char** argv)
{
    Buffer(); // made before any timing
    bench::MedianReporter reporter;
    bench::Run(argc, argv, reporter);
    const double bare = reporter.Median("BM_BareQJsonDocumentParse");
    if (bare <= 0) return 0;
    std::printf("\nRecords of a %d-item list reply (%.1f MB); medians of 5, same run; reference: bare "
                "QJsonDocument parse %.1f ms\n",
                kItems, Reply().size() / 1e6, bare);
    const struct {
        const char* name;
        const char* label;
    } rows[] = {
        {"BM_WallRecordsFromBuffer", "poster records from the list buffer (the wall)"},
        {"BM_WallRecordsFromReply", "the same from the reply, its check included"},
        {"BM_WallRecordsThroughQJson", "poster records through QJsonDocument (former)"},
        {"BM_MovieRecordsFromObjects", "movie records from each item's object"},
        {"BM_MovieRecordsFromItemTexts", "movie records from each item's text"},
    };
    for (const auto& r : rows) {
        const double t = reporter.Median(r.name);
        if (t > 0) std::printf("  %-48s %7.1f ms   ratio %.2f\n", r.label, t, t / bare);
    }
    std::printf("  goal: the wall's path at most 1.5 x the bare parse\n");
    return 0;
}
