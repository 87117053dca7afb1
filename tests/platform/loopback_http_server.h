// A tiny HTTP server for tests: listens on 127.0.0.1 on a free port, answers each request
// through a handler and records the raw request heads. Every wait is bounded; the destructor
// stops the server thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One thread accepts and serves connections one after another, so a handler that takes long holds
// back every later connection until it returns.
class TLoopbackHttpServer {
public:
    // The status and reason form the reply's status line; the extra headers follow the fixed
    // Content-Type, Content-Length and Connection lines.
    struct Response {
        int status = 200;
        std::string reason = "OK";
        std::string body;
        std::vector<std::string> headers;  // extra header lines without line break
    };
    using Handler = std::function<Response(const std::string& requestHead)>;

    explicit TLoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; the real number is read back with getsockname.
        // If bind or listen fails, port_ stays 0.
        addr.sin_port = 0;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(fd_, 8) == 0) {
            socklen_t len = sizeof addr;
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
            port_ = ntohs(addr.sin_port);
        }
        // The thread starts only after fd_ and port_ are set, because Run reads fd_.
        thread_ = std::thread([this] { Run(); });
    }

    ~TLoopbackHttpServer() {
        // Run and Serve check stop_ after each poll of at most 50 ms, but a handler that is still
        // running delays the join until it returns.
        stop_ = true;
        thread_.join();
        close(fd_);
    }

    int Port() const { return port_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        // A copy is returned under the lock, so another thread gets a consistent snapshot while
        // Serve appends.
        return requests_;
    }

    // A port on 127.0.0.1 where nothing listens (bound for a moment, then released).
    static int ClosedPort() {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
        close(s);
        return ntohs(addr.sin_port);
    }

private:
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms time-out lets the loop see stop_ even when no client arrives.
            if (poll(&p, 1, 50) <= 0) continue;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            Serve(c);
            close(c);
        }
    }

    // Only the head is read, up to the blank line, 64 KiB or 5 s. A client that closes before
    // finishing returns here unrecorded, so Requests() does not count it.
    void Serve(int c) {
        std::string head;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            if (std::chrono::steady_clock::now() > deadline || stop_) return;
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            head.append(buf, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(head);
        }
        // The handler runs outside the lock, so Requests() stays answerable while a slow handler
        // waits.
        const Response r = handler_(head);
        std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
        // The length is the byte count of the string, so embedded NUL bytes count and an empty
        // body gives 0.
        out += "Content-Type: text/html\r\nContent-Length: " + std::to_string(r.body.size()) +
               "\r\nConnection: close\r\n";
        for (const std::string& h : r.headers) out += h + "\r\n";
        out += "\r\n" + r.body;
        size_t sent = 0;
        while (sent < out.size()) {
            // MSG_NOSIGNAL turns a client that hung up into a failed send instead of a SIGPIPE.
            const ssize_t n = send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    // Mutable so that the const Requests() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};
