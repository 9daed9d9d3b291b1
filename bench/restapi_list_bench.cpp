// A 10,000-item list reply from the fake companion server: the client's list request
// (request, reply checks, buffer file written and renamed, MovieFileCount) against
// libcurl fetching the same reply into a memory buffer. Prints both and the ratio.
#include "FakeServerApi.h"
#include "dbRESTAPI.h"
#include "uProSettings.h"
#include "uProType.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr int kItems = 10000;
const QString kListRequest = QStringLiteral(
    "{\"Kind\":1,\"ClassBy\":1,\"OrderBy\":0,\"ReverseSort\":false,\"SearchKey\":\"\",\"PrivatePwd\":\"\",\"Filter\":\"\"}");

fake::FakeCompanion* gServer = nullptr;
TRESTAPIDataModule* gModule = nullptr;

size_t Collect(char* data, size_t size, size_t n, void* user)
{
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * n));
    return size * n;
}

void BM_RReqGetMovieFileList(benchmark::State& state)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        const int n = gModule->RequestMovieFileList(kListRequest);
        if (n != kItems) state.SkipWithError("wrong item count");
        bytes += gModule->RReqGetMovieFileList->ContentBytes().size();
        // A new text each time, so the request is filled again as the wall does.
        gModule->SetParamsData_GetMovieFileList(QString());
    }
    state.SetBytesProcessed(bytes);
    state.counters["MovieFileCount"] = gModule->MovieFileCount();
}

void BM_CurlSameReply(benchmark::State& state)
{
    const QByteArray url =
        gModule->RReqGetMovieFileList->BaseURL().toUtf8();
    const QByteArray body = Http::FormEncode({{"AppKey", ProSettings()->HLS()->AppKey()},
                                              {"ParamsData", kListRequest},
                                              {"ClientID", ProSettings()->Normal()->ClientID()}});
    qint64 bytes = 0;
    QByteArray reply; // reused, as the client reuses its reply buffer
    for (auto _ : state) {
        reply.truncate(0);
        CURL* c = curl_easy_init();
        curl_slist* h = curl_slist_append(nullptr, "Expect:");
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body.size()));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
        if (curl_easy_perform(c) != CURLE_OK) state.SkipWithError("curl failed");
        curl_slist_free_all(h);
        curl_easy_cleanup(c);
        bytes += reply.size();
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(bytes);
}

// Keeps the mean time of each benchmark to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK(BM_RReqGetMovieFileList)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_CurlSameReply)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    InitAppPaths();

    fake::FakeCompanion server;
    server.library.Clear();
    server.library.AddFillerMovies(kItems);
    server.api.SetPageSize(kItems);
    if (!server.Start()) return 1;
    ProSettings()->HLS()->SetServer("127.0.0.1");
    ProSettings()->HLS()->SetPort_API(QString::number(server.server.ApiPort()));
    gServer = &server;
    {
        // Created without a server, then pointed at it: no background test, no heartbeat.
        const QString saved = ProSettings()->HLS()->Server();
        ProSettings()->HLS()->SetServer("");
        TRESTAPIDataModule module;
        ProSettings()->HLS()->SetServer(saved);
        if (!module.ResetServerData()) return 1;
        gModule = &module;

        benchmark::Initialize(&argc, argv);
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        const double client = reporter.times["BM_RReqGetMovieFileList"];
        const double curl = reporter.times["BM_CurlSameReply"];
        if (client > 0 && curl > 0)
            std::printf("\nReply of %d items, %.1f MB. List request to buffer and MovieFileCount: %.1f ms; "
                        "curl, same reply: %.1f ms; ratio %.2f\n",
                        kItems, double(module.RReqGetMovieFileList->ContentBytes().size()) / 1e6, client, curl,
                        client / curl);
        gModule = nullptr;
    }
    server.Stop();
    return 0;
}
