/*
 * Performs one blocking GET with libcurl and gathers the body in memory. While `curl_easy_perform`
 * runs, libcurl hands each piece of the body to `receive` and asks `keep_going` whether to stop; a
 * `Transfer` on the caller's stack holds what they gather. The first piece makes `start` report
 * the status and length, and a piece is kept only if the body stays within the limit. Each path
 * through `run_http_get` ends in a single `on_done`, with the response or an error.
 */
#include "gtk/httpClient.h"

#include <curl/curl.h>

namespace quorin {
namespace {

struct Transfer {
    CURL* curl = nullptr;
    HttpHandlers handlers;
    HttpResponse response;
    bool started = false;
    bool too_large = false;

    // Without a limit nothing is too large; a limit of 100 admits 100 bytes and refuses 101.
    bool over_limit(std::uint64_t bytes) const { return handlers.max_body_bytes && bytes > *handlers.max_body_bytes; }

    void start() {
        if (started) return;
        started = true;
        HttpStart head;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
        // Stays negative when the server announces no length; the limit then acts only on the
        // bytes as they arrive.
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
            head.content_length = static_cast<std::uint64_t>(length);
        }
        response.status = head.status;
        // Refused on its announced length, before a byte of it is kept.
        if (head.content_length && over_limit(*head.content_length)) {
            too_large = true;
            return;
        }
        if (handlers.on_start) handlers.on_start(head);
    }
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t bytes = size * count;
    transfer->start();
    // Checked before appending: with a limit of 1000 and 900 held, a piece of 200 is dropped
    // whole.
    if (transfer->too_large || transfer->over_limit(transfer->response.body.size() + bytes)) {
        transfer->too_large = true;
        return 0;  // ends the transfer
    }
    transfer->response.body.insert(transfer->response.body.end(), data, data + bytes);
    if (transfer->handlers.on_chunk) transfer->handlers.on_chunk(bytes);
    return bytes;
}

// Called about once a second even when nothing arrives.
int keep_going(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

}  // namespace

void run_http_get(const std::string& url, const std::string& user_agent, HttpHandlers handlers,
                  const std::atomic<bool>& stop) {
    Transfer transfer;
    transfer.handlers = std::move(handlers);
    transfer.curl = curl_easy_init();
    if (!transfer.curl) {
        transfer.handlers.on_done(fail("the HTTP client could not start"));
        return;
    }
    char error[CURL_ERROR_SIZE] = "";
    CURL* curl = transfer.curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect may not take an https request to plain http.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, url.starts_with("https://") ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A server that stops sending would otherwise keep the update waiting forever.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default; without this `keep_going` would never run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, keep_going);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&stop));

    CURLcode code = curl_easy_perform(curl);
    // Must precede the cleanup, as `start` reads from the handle.
    if (code == CURLE_OK) transfer.start();  // an empty body has had no chunk
    curl_easy_cleanup(curl);
    // Tested before `code`, since refusing a piece also makes libcurl report a write error, which
    // would hide the real reason.
    if (transfer.too_large) {
        transfer.handlers.on_done(fail(http_body_too_large(*transfer.handlers.max_body_bytes)));
        return;
    }
    if (code != CURLE_OK) {
        // libcurl may leave the buffer empty; the code's general text then stands in.
        transfer.handlers.on_done(fail(*error ? error : curl_easy_strerror(code)));
        return;
    }
    transfer.handlers.on_done(std::move(transfer.response));
}

}  // namespace quorin
