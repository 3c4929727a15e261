/*
 * Runs a scripted HTTP responder on a background thread. The constructor opens the listener and
 * starts serve(), which passes each accepted connection to answer(); that reads the request head,
 * looks up the path and replies before the next accept. lock_ guards the maps that setResponse()
 * and requestCount() share with that thread. The destructor wakes the thread through a pipe and
 * joins it before closing the descriptors.
 */
#include "QDLoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quendra::test {

namespace {

const char* reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// MSG_NOSIGNAL makes a send to a client that has gone away return an error instead of raising
// SIGPIPE. send may take only part of the bytes, so the loop resumes at the offset reached.
void sendAll(int connection, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

} // namespace

QDLoopbackHttpServer::QDLoopbackHttpServer()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    where.sin_port = 0;
    socklen_t size = sizeof(where);
    // Port 0 asks the system for a free port; getsockname writes the chosen one back into `where`,
    // so it has to follow bind.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0
        || ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &size) != 0
        || ::pipe(wakePipe_) != 0)
        throw std::runtime_error("the loopback server cannot listen");
    port_ = ntohs(where.sin_port);
    thread_ = std::thread(&QDLoopbackHttpServer::serve, this);
}

QDLoopbackHttpServer::~QDLoopbackHttpServer()
{
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakePipe_[1], &stop, 1);
    // Once the thread has ended, openConnections_ can be read without lock_.
    thread_.join();
    for (int connection : openConnections_)
        ::close(connection);
    ::close(listener_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

void QDLoopbackHttpServer::setResponse(const std::string& path, const Response& response)
{
    const std::lock_guard<std::mutex> guard(lock_);
    responses_[path] = response;
}

std::string QDLoopbackHttpServer::address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

int QDLoopbackHttpServer::requestCount(const std::string& path) const
{
    const std::lock_guard<std::mutex> guard(lock_);
    const auto found = requests_.find(path);
    return found == requests_.end() ? 0 : found->second;
}

void QDLoopbackHttpServer::serve()
{
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Checked before the listener, so a stop wins over a waiting connection.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            answer(connection);
    }
}

void QDLoopbackHttpServer::answer(int connection)
{
    // The request head, read until its blank line (bounded in size and time).
    std::string head;
    char buffer[2048];
    // A head of 65535 bytes still allows one more read, so it can grow to 67583. The 2000 ms limit
    // applies to each wait, not to the whole head.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd fd{connection, POLLIN, 0};
        if (::poll(&fd, 1, 2000) <= 0)
            break;
        const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<size_t>(n));
    }
    // "GET /path HTTP/1.1"
    const size_t first = head.find(' ');
    // In "GET /version.txt HTTP/1.1" the spaces are at 3 and 16, which gives 12 characters from
    // index 4. Without two spaces the path is empty, and it is counted like any other.
    const size_t second = first == std::string::npos ? std::string::npos : head.find(' ', first + 1);
    const std::string path = second == std::string::npos ? std::string() : head.substr(first + 1, second - first - 1);

    Response response;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // Counted before anything is sent, so a client that has its reply already shows in
        // requestCount().
        ++requests_[path];
        const auto found = responses_.find(path);
        if (found != responses_.end())
            response = found->second;
        else
            response = {404, "not found", -1, false, false};
        if (response.silent) {
            openConnections_.push_back(connection);
            return;
        }
    }
    // With a 5-byte body, -1 declares 5, while a declaredLength of 10 leaves the client expecting
    // 5 more bytes.
    const int64_t length =
        response.declaredLength >= 0 ? response.declaredLength : static_cast<int64_t>(response.body.size());
    std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonOf(response.status) + "\r\n";
    reply += "Content-Type: application/octet-stream\r\n";
    if (response.declaredLength != kNoLength)
        reply += "Content-Length: " + std::to_string(length) + "\r\n";
    reply += "Connection: close\r\n\r\n";
    reply += response.body;
    sendAll(connection, reply);
    if (response.holdOpen) {
        const std::lock_guard<std::mutex> guard(lock_);
        openConnections_.push_back(connection);
        return;
    }
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
}

} // namespace quendra::test
