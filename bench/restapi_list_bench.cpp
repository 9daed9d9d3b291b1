// List replies from the fake companion server (a child process, so its work and memory
// stay out of the figures):
//   - a 10,000-item reply: the client's list request (request, reply checks, buffer file
//     written and renamed, MovieFileCount) against fetching the same reply into a file as
//     `curl -o` does (libcurl's own file writer, and the curl program itself), and into
//     memory. Five repetitions each, interleaved, so every figure comes from the same run.
//   - a 100,000-item reply: the time from the request to the first page of poster records
//     (as the wall's page load makes them) against `curl -o` of the same reply, and the
//     resident memory at its peak and with that page made.
// The medians and the ratios are printed at the end.
#include "BenchKit.h"
#include "FakeServerProcess.h"
#include "dbRESTAPI.h"
#include "uProSettings.h"
#include "uProType.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

using BenchKit::Median;

constexpr int kItems = 10000;      // filler movies of the first reply (the sample adds 15)
constexpr int kBigItems = 100000;  // of the big reply
constexpr int kFirstPage = 100;    // records of the wall's first page
int gListed = 0;                   // items the server lists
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
        if (n != gListed) state.SkipWithError("wrong item count");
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

namespace {

// Resident memory of this process, now and at its peak, in KiB.
long StatusKiB(const char* key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Starts counting the peak afresh.
void ResetPeak()
{
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// The client pointed at a server: created without one (no background test, no
// heartbeat), then given its address.
struct TClient {
    explicit TClient(int apiPort)
    {
        ProSettings()->HLS()->SetServer("");
        module = std::make_unique<TRESTAPIDataModule>();
        ProSettings()->HLS()->SetServer("127.0.0.1");
        ProSettings()->HLS()->SetPort_API(QString::number(apiPort));
        ok = module->ResetServerData();
    }
    std::unique_ptr<TRESTAPIDataModule> module;
    bool ok = false;
};

// The fake server with this many filler movies, all in one page.
bool StartServer(TFakeServerProcess& server, int items)
{
    if (server.Start({"0", "0", "", QString::number(items), "--page-size=" + QString::number(items + 100)})) return true;
    std::fprintf(stderr, "cannot start the fake server: %s\n", qUtf8Printable(server.Error()));
    return false;
}

// The 100,000-item reply: request to the first page of records, beside curl -o; five
// runs, interleaved.
int RunBigReply()
{
    TFakeServerProcess server;
    if (!StartServer(server, kBigItems)) return 1;
    TClient client(server.ApiPort());
    if (!client.ok) return 1;
    gModule = client.module.get();
    const QByteArray url = Url(), body = Body();
    const QByteArray path = QFile::encodeName(gDir + "/curl-big.json");
    std::vector<double> firstPageMs, curlMs, peakMiB, afterMiB;
    qint64 replyBytes = 0;
    const long before = StatusKiB("VmRSS:");
    for (int run = 0; run < bench::kRepetitions; ++run) {
        QElapsedTimer t;
        t.start();
        FILE* f = std::fopen(path.constData(), "wb");
        const bool curlOk = f && CurlPost(url, body, nullptr, f);
        if (f) std::fclose(f);
        if (!curlOk) return 1;
        curlMs.push_back(t.nsecsElapsed() / 1e6);
        replyBytes = QFileInfo(QString::fromLocal8Bit(path)).size();

        ResetPeak();
        t.restart();
        {
            const int n = gModule->RequestMovieFileList(kListRequest);
            const std::optional<std::vector<Json::Text>> items = gModule->GetMovieListItemTexts();
            std::vector<TMovieListBoxItemDataRec> page;
            for (int i = 0; items && i < int(items->size()) && int(page.size()) < kFirstPage; ++i) {
                TMovieListBoxItemDataRec rec;
                if (TMovieListBoxItemDataRec::FromListItem(items->at(size_t(i)), "http://127.0.0.1:1", false, rec))
                    page.push_back(std::move(rec));
            }
            firstPageMs.push_back(t.nsecsElapsed() / 1e6);
            if (n <= 0 || gModule->Total() < kBigItems || int(page.size()) != kFirstPage) {
                std::fprintf(stderr, "wrong reply: %d items kept of %d, %zu records\n", n, gModule->Total(), page.size());
                return 1;
            }
            afterMiB.push_back(StatusKiB("VmRSS:") / 1024.0);
            peakMiB.push_back(StatusKiB("VmHWM:") / 1024.0);
        }
        gModule->SetParamsData_GetMovieFileList(QString());
    }
    const double firstPage = Median(firstPageMs), curl = Median(curlMs);
    std::printf("\nReply of %d items, %.1f MB (%d kept in the list buffer); medians of 5, same run:\n",
                gModule->Total(), double(replyBytes) / 1e6, gModule->MovieFileCount());
    std::printf("  list request -> first page of %d records:  %7.1f ms\n", kFirstPage, firstPage);
    std::printf("  libcurl into a file (as curl -o):            %7.1f ms   ratio %.2f\n", curl,
                curl > 0 ? firstPage / curl : 0.0);
    std::printf("  resident memory: %.1f MiB before, %.1f MiB at the peak, %.1f MiB with the first page made\n",
                before / 1024.0, Median(peakMiB), Median(afterMiB));
    gModule = nullptr;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    gDir = home.path();
    QCoreApplication app(argc, argv);
    InitAppPaths();

    {
        TFakeServerProcess server;
        if (!StartServer(server, kItems)) return 1;
        TClient client(server.ApiPort());
        if (!client.ok) return 1;
        gModule = client.module.get();
        // What the list request of the benchmark lists (single movies only).
        gListed = gModule->RequestMovieFileList(kListRequest);
        gModule->SetParamsData_GetMovieFileList(QString());

        bench::MedianReporter reporter;
        bench::Run(argc, argv, reporter);
        const double request = reporter.Median("BM_RReqGetMovieFileList");
        const double file = reporter.Median("BM_CurlIntoFile");
        const double program = reporter.Median("BM_CurlProgramIntoFile");
        const double memory = reporter.Median("BM_CurlIntoMemory");
        std::printf("\nReply of %d items, %.1f MB; medians of 5, same run:\n", gListed,
                    double(gModule->RReqGetMovieFileList->ContentBytes().size()) / 1e6);
        std::printf("  list request -> buffer file + MovieFileCount: %7.1f ms\n", request);
        if (file > 0) std::printf("  libcurl into a file (as curl -o):            %7.1f ms   ratio %.2f (goal <= 2)\n", file, request / file);
        if (program > 0) std::printf("  curl -o program, start-up included:         %7.1f ms   ratio %.2f\n", program, request / program);
        if (memory > 0) std::printf("  libcurl into memory:                         %7.1f ms   ratio %.2f\n", memory, request / memory);
        gModule = nullptr;
    }
    return RunBigReply();
}
