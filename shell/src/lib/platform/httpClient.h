#pragma once
// HTTP GET for the updater: its release check and its download.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorin {

class MainLoop;

/** The head of an HTTP answer. */
struct HttpStart {
    long status = 0;
    std::optional<std::uint64_t> content_length;  // when the server gave one
};
struct HttpResponse {
    long status = 0;
    std::vector<std::uint8_t> body;
};
/** What an HTTP request reports, on the main thread: start, chunks, then done (always, once). */
struct HttpHandlers {
    std::function<void(const HttpStart&)> on_start;
    std::function<void(std::size_t bytes)> on_chunk;
    std::function<void(Result<HttpResponse>)> on_done;
    /**
     * An answer longer than this fails as soon as its length or its
     * received bytes say so, before it is held whole; none: no limit.
     */
    std::optional<std::uint64_t> max_body_bytes;
};
/** The error of an answer longer than `limit` bytes (the same for every backend). */
std::string http_body_too_large(std::uint64_t limit);

class HttpClient {
public:
    /** The handlers run on `loop`'s thread. */
    explicit HttpClient(MainLoop& loop) : loop_(loop) {}
    virtual ~HttpClient() = default;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    /**
     * GETs an http or https address off the main thread, with TLS checked
     * against the system's trust store; the handlers run on the main thread.
     * The main loop's stop_background_work cancels the transfers under way.
     */
    void http_get(const std::string& url, HttpHandlers handlers);

protected:
    virtual void http_get_impl(const std::string& url, HttpHandlers handlers) = 0;

private:
    MainLoop& loop_;
};

}  // namespace quorin
