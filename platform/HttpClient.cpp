/*
 * Keeps one curl easy handle per client, made in the constructor and reused by every Get, so
 * cookies carry over between requests. Get sets every option anew, runs the transfer, and collects
 * the body and status line into a Reply on its own stack through OnBody and OnHeader. It then
 * unhooks those pointers from the handle and turns the outcome into a runtime_error or the body. A
 * process-wide atomic flag, read at the start of Get and by OnProgress, lets AbortAll stop every
 * client.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace {

constexpr size_t kMaxBody = 1 << 20;

// Set from a signal handler, so it must be a lock-free atomic.
std::atomic<bool> gAbortAll{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Called by curl often while data moves and about once a second while it waits; a non-zero
// result ends the transfer.
int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return gAbortAll.load() ? 1 : 0;
}

void GlobalInit() {
    static std::once_flag once;
    // call_once keeps two clients constructed on different threads from running curl's global
    // setup twice.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Reply {
    std::string body;
    std::string statusLine;
    bool tooLarge = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<Reply*>(user);
    const size_t n = size * count;
    // Example: with 1,048,000 bytes held, a 1,000-byte chunk makes 1,049,000 > 1,048,576, so the
    // whole chunk is refused and curl ends the transfer with a write error.
    if (reply->body.size() + n > kMaxBody) {
        reply->tooLarge = true;
        return 0;  // ends the transfer
    }
    reply->body.append(data, n);
    return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<Reply*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    // A prefix test at position 0. Only status lines start with "HTTP/"; other header lines are
    // passed over.
    if (line.rfind("HTTP/", 0) == 0) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        reply->statusLine = line;  // the last status line is the final reply's
    }
    return n;
}

}  // namespace

struct THttpClient::Impl {
    CURL* curl = nullptr;
};

THttpClient::THttpClient() : impl_(std::make_unique<Impl>()) {
    GlobalInit();
    impl_->curl = curl_easy_init();
    if (impl_->curl != nullptr) {
        // An empty cookie file turns the cookie engine on without reading anything.
        curl_easy_setopt(impl_->curl, CURLOPT_COOKIEFILE, "");
    }
}

THttpClient::~THttpClient() {
    if (impl_->curl != nullptr) curl_easy_cleanup(impl_->curl);
}

void THttpClient::AbortAll(bool abort) noexcept {
    gAbortAll.store(abort);
}

std::string THttpClient::Get(const std::string& url) {
    CURL* c = impl_->curl;
    // curl_easy_init may fail in the constructor; that failure surfaces here on each call.
    if (c == nullptr) throw std::runtime_error("通信の準備ができませんでした");
    if (gAbortAll.load()) throw std::runtime_error("通信を中止しました");

    Reply reply;
    char error[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    if (!accept_.empty()) headers = curl_slist_append(headers, ("Accept: " + accept_).c_str());

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its time-outs, so Get can run on any thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout_.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeout_.count()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // Because the handle is reused, a null here clears a user agent set by an earlier call, just
    // as HTTPHEADER above is set on every call, even to null.
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent_.empty() ? nullptr : userAgent_.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    // The progress callback, and with it AbortAll, runs only while progress reporting is on.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    // Read before the options are cleared. It stays 0 when no reply arrived.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The handle outlives this call: leave it pointing at nothing of this frame.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);

    // Tested before rc, because a body refused by OnBody also leaves rc as a write error.
    if (reply.tooLarge) throw std::runtime_error("サーバーからの応答が大きすぎます");
    if (rc == CURLE_ABORTED_BY_CALLBACK) throw std::runtime_error("通信を中止しました");
    if (rc != CURLE_OK) {
        // curl's own buffer carries more detail when it was filled; otherwise the generic text for
        // the code is used.
        const std::string detail = error[0] != '\0' ? error : curl_easy_strerror(rc);
        if (rc == CURLE_OPERATION_TIMEDOUT)
            throw std::runtime_error("サーバーからの応答がありません (" + detail + ")");
        throw std::runtime_error("サーバーと通信できませんでした (" + detail + ")");
    }
    // Redirects are not followed, so a 3xx reply is returned as a success with its body.
    if (status >= 400) {
        const std::string line =
            reply.statusLine.empty() ? "HTTP " + std::to_string(status) : reply.statusLine;
        throw std::runtime_error("サーバーがエラーを返しました (" + line + ")");
    }
    return reply.body;
}
