// The real HTTP client against a loopback server of the test's own.

#include <atomic>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "gtk/httpClient.h"

namespace quorin {
namespace {

/** Answers one request with `head` and `body`, then waits until the client hangs up. */
class OneShotServer {
public:
    // Binding with port 0 lets the kernel pick a free port, and getsockname then writes the chosen
    // one back into the address. Listening starts before the thread does, so a client may connect
    // as soon as the constructor returns, even if accept has not been reached yet.
    OneShotServer(std::string head, std::string body) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, head = std::move(head), body = std::move(body)] {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            char buffer[4096];
            std::string request;
            // Reads up to the blank line that ends the request head. If the client closes or the
            // read fails first, the loop ends and the answer is sent all the same.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            // The head already ends its last header with a line end, so the one added here forms
            // the blank line before the body.
            std::string answer = head + "\r\n" + body;
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            // Holding the connection open matters for the answer that announces more than it
            // sends: a client waiting for the rest would not be released by the server closing.
            while (::recv(client, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(client);
        });
    }
    // Shutting the listener down wakes an accept that no client ever reached. The join comes
    // before the close, so the thread never uses a descriptor number that has been given up.
    ~OneShotServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/package"; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

struct Outcome {
    bool started = false;
    std::size_t chunk_bytes = 0;
    // Stays empty if no final answer was reported, so tests check the optional first and the
    // result inside it second.
    std::optional<Result<HttpResponse>> done;
};

// The handlers write into a local by reference and the outcome is returned right after the call,
// so this relies on the request being over when run_http_get returns. The stop flag stays false:
// nothing here cancels.
Outcome get(const std::string& url, std::uint64_t limit) {
    Outcome outcome;
    HttpHandlers handlers;
    handlers.on_start = [&](const HttpStart&) { outcome.started = true; };
    handlers.on_chunk = [&](std::size_t bytes) { outcome.chunk_bytes += bytes; };
    handlers.on_done = [&](Result<HttpResponse> response) { outcome.done = std::move(response); };
    handlers.max_body_bytes = limit;
    const std::atomic<bool> stop{false};
    run_http_get(url, "quorin-test", std::move(handlers), stop);
    return outcome;
}

TEST(HttpClient, AnAnswerOverItsLimitFailsBeforeItIsHeldWhole) {
    // Announced as 100 MiB and never sent: the client must stop on the length.
    OneShotServer announced("HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n", std::string(100, 'x'));
    Outcome big = get(announced.url(), 1000);
    ASSERT_TRUE(big.done);
    ASSERT_FALSE(*big.done);
    EXPECT_EQ(big.done->error(), http_body_too_large(1000));
    EXPECT_FALSE(big.started);
    EXPECT_EQ(big.chunk_bytes, 0u);

    // No length given: it stops once the bytes received pass the limit.
    OneShotServer unannounced("HTTP/1.1 200 OK\r\nConnection: close\r\n", std::string(5000, 'x'));
    Outcome streamed = get(unannounced.url(), 1000);
    ASSERT_TRUE(streamed.done);
    ASSERT_FALSE(*streamed.done);
    EXPECT_EQ(streamed.done->error(), http_body_too_large(1000));
    // Of the 5000 bytes sent, at most 1000 may be reported as chunks.
    EXPECT_LE(streamed.chunk_bytes, 1000u);

    OneShotServer fits("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n", std::string(1000, 'x'));
    Outcome whole = get(fits.url(), 1000);
    ASSERT_TRUE(whole.done && *whole.done) << (whole.done ? whole.done->error() : "no answer");
    // The limit is inclusive: a body of exactly 1000 bytes under a limit of 1000 arrives whole.
    EXPECT_EQ(whole.done->value().body.size(), 1000u);
}

}  // namespace
}  // namespace quorin
