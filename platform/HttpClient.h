// A plain HTTP client for one GET at a time.
//
// The address is sent exactly as the caller built it: no re-encoding, no normalisation of the
// path. No proxy (the environment's proxy settings included), no authentication. Cookies that
// a reply sets are kept for the object's lifetime and sent with later requests. A connection
// must be made within 10 s and the whole exchange end within 30 s, so that a service that
// never answers cannot hold the caller for ever.
//
// Threads: one object is used by one thread at a time; Get() blocks that thread until the
// reply, an error, the time-out or AbortAll(). AbortAll() may be called from any thread and
// from a signal handler.
#pragma once

#include <chrono>
#include <memory>
#include <string>

class THttpClient {
public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // Request headers; an empty value sends no such header.
    void SetAccept(std::string value) { accept_ = std::move(value); }
    void SetUserAgent(std::string value) { userAgent_ = std::move(value); }

    // The time allowed to connect and for the whole exchange (10 s and 30 s unless changed).
    void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
        connectTimeout_ = connect;
        totalTimeout_ = total;
    }

    // Sends a GET of `url` (http or https only) and returns the reply body as it came.
    // Throws std::runtime_error with a Japanese message naming the cause on a transport
    // failure, an HTTP error status (400 or more) or a body larger than 1 MiB.
    std::string Get(const std::string& url);

    // Ends every request in flight, in any client, within about a second, and makes every
    // later one fail at once (std::runtime_error): a program that is told to terminate must
    // not wait for a slow service first. Async-signal-safe. `false` lets requests run again.
    static void AbortAll(bool abort = true) noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string accept_;
    std::string userAgent_;
    std::chrono::milliseconds connectTimeout_{10'000};
    std::chrono::milliseconds totalTimeout_{30'000};
};
