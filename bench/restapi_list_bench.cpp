// A 10,000-item list reply from the fake companion server: the client's list request
// (request, reply checks, buffer file written and renamed, MovieFileCount) against
// fetching the same reply into a file as `curl -o` does (libcurl's own file writer, and
// the curl program itself), and into memory. Five repetitions each, interleaved, so every
// figure comes from the same run; the medians and the ratios are printed at the end.
#include "FakeServerApi.h"
#include "dbRESTAPI.h"
#include "uProSettings.h"
#include "uProType.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <cstdio>

namespace {

constexpr int kItems = 10000;
const QString kListRequest = QStringLiteral(
    "{\"Kind\":1,\"ClassBy\":1,\"OrderBy\":0,\"ReverseSort\":false,\"SearchKey\":\"\",\"PrivatePwd\":\"\",\"Filter\":\"\"}");

TRESTAPIDataModule* gModule = nullptr;
QString gDir;

QByteArray Url()
{
    return gModule->RReqGetMovieFileList->BaseURL().toUtf8();
}

QByteArray Body()
{
    return Http::FormEncode({{"AppKey", ProSettings()->HLS()->AppKey()},
                             {"ParamsData", kListRequest},
                             {"ClientID", ProSettings()->Normal()->ClientID()}});
}

size_t Collect(char* data, size_t size, size_t n, void* user)
{
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * n));
    return size * n;
}

// One POST of the list request with libcurl; out is a FILE* (libcurl's default writer,
// fwrite, as `curl -o` uses it) or, with Collect, a QByteArray.
bool CurlPost(const QByteArray& url, const QByteArray& body, curl_write_callback write, void* out)
{
    CURL* c = curl_easy_init();
    curl_slist* h = curl_slist_append(nullptr, "Expect:");
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    if (write) curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, out);
    const bool ok = curl_easy_perform(c) == CURLE_OK;
    curl_slist_free_all(h);
    curl_easy_cleanup(c);
    return ok;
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
}

// libcurl writing the reply into a new file, as `curl -o` does.
void BM_CurlIntoFile(benchmark::State& state)
{
    const QByteArray url = Url(), body = Body();
    const QByteArray path = QFile::encodeName(gDir + "/curl-out.json");
    for (auto _ : state) {
        FILE* f = std::fopen(path.constData(), "wb");
        if (!f || !CurlPost(url, body, nullptr, f)) state.SkipWithError("curl failed");
        if (f) std::fclose(f);
    }
}

// The curl program itself: `curl -s -o FILE --data-binary @BODY URL` (its start-up
// included).
void BM_CurlProgramIntoFile(benchmark::State& state)
{
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty()) {
        state.SkipWithError("no curl program");
        return;
    }
    const QString bodyFile = gDir + "/curl-body.txt";
    QFile b(bodyFile);
    if (!b.open(QIODevice::WriteOnly) || b.write(Body()) < 0) state.SkipWithError("cannot write the body");
    b.close();
    const QStringList args = {"-s", "-S", "-H", "Expect:", "-H", "Content-Type: application/x-www-form-urlencoded",
                              "--data-binary", "@" + bodyFile, "-o", gDir + "/curl-program-out.json",
                              QString::fromUtf8(Url())};
    for (auto _ : state) {
        if (QProcess::execute(curl, args) != 0) state.SkipWithError("curl failed");
    }
}

void BM_CurlIntoMemory(benchmark::State& state)
{
    const QByteArray url = Url(), body = Body();
    QByteArray reply; // reused, as the client reuses its reply buffer
    for (auto _ : state) {
        reply.truncate(0);
        if (!CurlPost(url, body, Collect, &reply)) state.SkipWithError("curl failed");
        benchmark::DoNotOptimize(reply);
    }
}

} // namespace

BENCHMARK(BM_RReqGetMovieFileList)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(bench::kRepetitions);
BENCHMARK(BM_CurlIntoFile)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(bench::kRepetitions);
BENCHMARK(BM_CurlProgramIntoFile)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(bench::kRepetitions);
BENCHMARK(BM_CurlIntoMemory)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(bench::kRepetitions);

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    gDir = home.path();
    QCoreApplication app(argc, argv);
    InitAppPaths();

    fake::FakeCompanion server;
    server.library.Clear();
    server.library.AddFillerMovies(kItems);
    server.api.SetPageSize(kItems);
    if (!server.Start()) return 1;
    ProSettings()->HLS()->SetServer("127.0.0.1");
    ProSettings()->HLS()->SetPort_API(QString::number(server.server.ApiPort()));
    {
        // Created without a server, then pointed at it: no background test, no heartbeat.
        const QString saved = ProSettings()->HLS()->Server();
        ProSettings()->HLS()->SetServer("");
        TRESTAPIDataModule module;
        ProSettings()->HLS()->SetServer(saved);
        if (!module.ResetServerData()) return 1;
        gModule = &module;

        bench::MedianReporter reporter;
        bench::Run(argc, argv, reporter);
        const double client = reporter.Median("BM_RReqGetMovieFileList");
        const double file = reporter.Median("BM_CurlIntoFile");
        const double program = reporter.Median("BM_CurlProgramIntoFile");
        const double memory = reporter.Median("BM_CurlIntoMemory");
        std::printf("\nReply of %d items, %.1f MB; medians of 5, same run:\n", kItems,
                    double(module.RReqGetMovieFileList->ContentBytes().size()) / 1e6);
        std::printf("  list request -> buffer file + MovieFileCount: %7.1f ms\n", client);
        if (file > 0) std::printf("  libcurl into a file (as curl -o):            %7.1f ms   ratio %.2f (goal <= 2)\n", file, client / file);
        if (program > 0) std::printf("  curl -o program, start-up included:         %7.1f ms   ratio %.2f\n", program, client / program);
        if (memory > 0) std::printf("  libcurl into memory:                         %7.1f ms   ratio %.2f\n", memory, client / memory);
        gModule = nullptr;
    }
    server.Stop();
    return 0;
}
