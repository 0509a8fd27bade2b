/*
 * Wraps the caller's handlers so that their reports are posted to the main loop, checks the
 * address, then hands the request to the backend's hook. A refused address reports its failure
 * along the same posted path.
 */
#include "platform/httpClient.h"

#include <memory>

#include "platform/mainLoop.h"

namespace quorin {

std::string http_body_too_large(std::uint64_t limit) {
    // Whole mebibytes are shown as such: 2097152 gives "2 MiB", while 1500000 stays "1500000
    // bytes".
    constexpr std::uint64_t mib = 1024 * 1024;
    if (limit % mib == 0) return "the answer is larger than " + std::to_string(limit / mib) + " MiB";
    return "the answer is larger than " + std::to_string(limit) + " bytes";
}

void HttpClient::http_get(const std::string& url, HttpHandlers handlers) {
    // Whatever thread the backend reports on, the handlers run on the main one.
    HttpHandlers on_main;
    if (handlers.on_start) {
        on_main.on_start = [this, f = handlers.on_start](const HttpStart& start) {
            loop_.post_to_main([f, start] { f(start); });
        };
    }
    if (handlers.on_chunk) {
        on_main.on_chunk = [this, f = handlers.on_chunk](std::size_t bytes) { loop_.post_to_main([f, bytes] { f(bytes); }); };
    }
    on_main.max_body_bytes = handlers.max_body_bytes;
    auto done = std::make_shared<std::function<void(Result<HttpResponse>)>>(std::move(handlers.on_done));
    on_main.on_done = [this, done](Result<HttpResponse> response) {
        // Copies of the posted task share one response through this pointer, so the body is not
        // copied with them.
        auto shared = std::make_shared<Result<HttpResponse>>(std::move(response));
        loop_.post_to_main([done, shared] {
            if (*done) (*done)(std::move(*shared));
        });
    };
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
        on_main.on_done(fail("only http and https addresses can be fetched, not " + url));
        return;
    }
    http_get_impl(url, std::move(on_main));
}

}  // namespace quorin
