// A tiny HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for tests of code that downloads. Each
// path answers what the test set: a status with a body, a body cut short of its declared length, or
// no answer at all (the connection stays open and silent until the server is destroyed). Unknown paths
// answer 404. One thread serves the connections one after the other; each closes after its answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quendra::test {

class QDLoopbackHttpServer {
public:
    static constexpr int64_t kNoLength = -2;

    struct Response {
        int status = 200;
        std::string body;
        // The Content-Length sent; -1 sends the body's own length, kNoLength none (the body ends when
        // the connection closes). A larger one leaves the body short.
        int64_t declaredLength = -1;
        // Accept the request and never answer.
        bool silent = false;
        // Send the answer but keep the connection open (with a short body, the client waits for more).
        bool holdOpen = false;
    };

    QDLoopbackHttpServer();
    ~QDLoopbackHttpServer();
    QDLoopbackHttpServer(const QDLoopbackHttpServer&) = delete;
    QDLoopbackHttpServer& operator=(const QDLoopbackHttpServer&) = delete;

    // Sets the answer for a path such as "/version.txt".
    void setResponse(const std::string& path, const Response& response);
    // "http://127.0.0.1:<port>/".
    std::string address() const;
    int port() const { return port_; }
    // How many requests for the path arrived (counted once their request line was read).
    int requestCount(const std::string& path) const;

private:
    void serve();
    void answer(int connection);

    int listener_ = -1;
    int wakePipe_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex lock_;
    std::map<std::string, Response> responses_;
    std::map<std::string, int> requests_;
    std::vector<int> openConnections_; // silent or held open; closed by the destructor
    std::thread thread_;
};

} // namespace quendra::test
