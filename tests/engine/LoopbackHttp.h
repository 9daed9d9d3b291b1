#pragma once
// A tiny HTTP server on 127.0.0.1 (a free port) for the engine tests:
//   /media/<name>  files of one folder, with byte ranges
//   /missing/...   404
//   /stall/<name>  status and headers of the file, then no body until the server stops
//   /stallafter/<bytes>/<name>  the file's first bytes, then nothing more until the
//                  server stops (its length is announced whole)
#include <httplib.h>

#include <QString>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace EngineTest {

class TLoopbackHttp {
public:
    explicit TLoopbackHttp(const QString& folder)
    {
        FServer.set_mount_point("/media", folder.toStdString());
        FServer.Get("/missing/(.*)", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        FServer.Get("/stall/(.*)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Accept-Ranges", "bytes");
            res.set_content_provider(
                10 * 1024 * 1024, "video/mp4", [this](size_t, size_t, httplib::DataSink&) {
                    std::unique_lock<std::mutex> lk(FMutex);
                    FCond.wait_for(lk, std::chrono::seconds(60), [this] { return FStopping.load(); });
                    return false;
                });
        });
        FServer.Get(R"(/stallafter/(\d+)/(.*))", [this, folder](const httplib::Request& req, httplib::Response& res) {
            const size_t limit = std::stoull(req.matches[1].str());
            auto data = std::make_shared<std::string>();
            {
                std::ifstream in(folder.toStdString() + "/" + req.matches[2].str(), std::ios::binary);
                data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            res.set_content_provider(data->size(), "video/mp2t",
                                     [this, data, limit](size_t offset, size_t length, httplib::DataSink& sink) {
                                         if (offset < limit) {
                                             const size_t n = std::min(length, limit - offset);
                                             return sink.write(data->data() + offset, n);
                                         }
                                         std::unique_lock<std::mutex> lk(FMutex);
                                         FCond.wait_for(lk, std::chrono::seconds(60), [this] { return FStopping.load(); });
                                         return false;
                                     });
        });
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        for (int i = 0; i < 500 && !FServer.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~TLoopbackHttp()
    {
        {
            std::lock_guard<std::mutex> lk(FMutex);
            FStopping.store(true);
        }
        FCond.notify_all();
        FServer.stop();
        if (FThread.joinable()) FThread.join();
    }
    QString Url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path); }
    int Port() const { return FPort; }

private:
    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;
    std::mutex FMutex;
    std::condition_variable FCond;
    std::atomic<bool> FStopping{false};
};

} // namespace EngineTest
