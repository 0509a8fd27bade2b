// The real backend's background work, without a display: what is under way
// when the program ends is cancelled and joined, not left to run into a
// shell that is gone.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <latch>

#include "gtk/gtkPlatform.h"

namespace quorin {
namespace {


/** A loopback server that accepts and then never answers. */
struct SilentServer {
    SilentServer() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        EXPECT_EQ(listen(fd, 4), 0);
    }
    ~SilentServer() { close(fd); }
    int fd = -1;
    int port = 0;
};

TEST(Shutdown, EndsATransferThatIsStillWaitingAndJoinsTheWork) {
    SilentServer server;
    GtkPlatform platform;
    std::atomic<bool> done = false;
    platform.http_get("http://127.0.0.1:" + std::to_string(server.port) + "/package", HttpHandlers{});
    std::latch running(1);
    platform.run_in_background([&] {
        running.count_down();
        done = true;
    });
    running.wait();
    // The download waits for an answer that never comes: stopping must
    // not wait for it, and must not return before the work has finished.
    platform.stop_background_work();
    EXPECT_TRUE(done);

    bool ran_late = false;
    platform.run_in_background([&] { ran_late = true; });
    platform.stop_background_work();
    EXPECT_FALSE(ran_late);
}

}  // namespace
}  // namespace quorin
