// Reading the movie records of a 10,000-item list reply, against a bare parse of the
// same text.
#include "uProType.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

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
    Json::JsonOut data = Json::JsonOut::Object();
    data.Add("Items", arr).Add("Count", qint64(items));
    Json::JsonOut reply = Json::JsonOut::Object();
    reply.Add("code", qint64(0)).Add("Data", data);
    return reply.ToUtf8(false);
}

const QByteArray& Reply()
{
    static const QByteArray text = MakeListReply(10000);
    return text;
}

void BM_BareQJsonDocumentParse(benchmark::State& state)
{
    Reply(); // made before timing starts
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(Reply());
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Reply().size());
}

// The reply parsed once, each item's text handed to TMovieRecord::FromJSON.
void BM_FromJSONPerItemText(benchmark::State& state)
{
    Reply(); // made before timing starts
    for (auto _ : state) {
        const QJsonObject root = QJsonDocument::fromJson(Reply()).object();
        const QJsonArray items = Json::Obj(root, u"Data").value("Items").toArray();
        qint64 total = 0;
        for (const QJsonValue& v : items) total += TMovieRecord::FromJSON(Json::Compact(v)).FileData.Size;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Reply().size());
}

// The reply parsed once, each item's object read into a record directly.
void BM_FromJsonObjectPerItem(benchmark::State& state)
{
    Reply(); // made before timing starts
    for (auto _ : state) {
        const QJsonObject root = QJsonDocument::fromJson(Reply()).object();
        const QJsonArray items = Json::Obj(root, u"Data").value("Items").toArray();
        qint64 total = 0;
        for (const QJsonValue& v : items) total += TMovieRecord::FromJsonObject(v.toObject()).FileData.Size;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Reply().size());
}

} // namespace

BENCHMARK(BM_BareQJsonDocumentParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromJSONPerItemText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromJsonObjectPerItem)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
