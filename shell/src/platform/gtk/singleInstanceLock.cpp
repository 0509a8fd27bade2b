#include "gtk/singleInstanceLock.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <thread>

namespace quorin {
namespace {

using namespace std::chrono_literals;

// How long a later launch waits for the running instance to answer. The
// running one may still be starting (lock taken, socket not yet bound).
constexpr auto hand_over_timeout = 5s;

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// The folder must be ours alone: in a shared /tmp another user could have
// made it first and would then receive our launches.
Result<std::string> private_folder(const std::string& app_id) {
    std::string base;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        base = std::string(runtime) + "/" + app_id;
    } else {
        base = "/tmp/" + app_id + "-" + std::to_string(getuid());
    }
    if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text("cannot create " + base));
    struct stat st {};
    if (lstat(base.c_str(), &st) != 0) return fail(errno_text("cannot inspect " + base));
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        return fail(base + " is not a private folder of this user");
    }
    return base;
}

Result<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return fail("socket path too long: " + path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

bool wait_readable(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

// Message of a later launch: the working folder, then each argument, each
// ending with a NUL byte.
std::string launch_message() {
    std::string message;
    char cwd[4096];
    message += getcwd(cwd, sizeof cwd) ? cwd : "";
    message += '\0';
    std::string cmdline;
    if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) cmdline.append(buf, n);
        std::fclose(f);
    }
    return message + cmdline;
}

SecondLaunch parse_launch(const std::string& message) {
    SecondLaunch launch;
    std::size_t start = 0;
    bool first = true;
    while (start < message.size()) {
        std::size_t end = message.find('\0', start);
        if (end == std::string::npos) end = message.size();
        std::string part = message.substr(start, end - start);
        if (first) launch.working_directory = part;
        else launch.args.push_back(part);
        first = false;
        start = end + 1;
    }
    return launch;
}

bool send_all(int fd, std::string_view message) {
    while (!message.empty()) {
        ssize_t n = send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        message.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Result<InstanceRole> hand_over(const sockaddr_un& addr) {
    auto deadline = std::chrono::steady_clock::now() + hand_over_timeout;
    while (true) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(errno_text("socket"));
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            std::string message = launch_message();
            if (message.size() > max_launch_message_bytes) message.resize(max_launch_message_bytes);
            bool sent = send_all(fd, message);
            shutdown(fd, SHUT_WR);
            // The running instance answers once its main loop gets to the
            // message. Busy, it answers late; the message waits for it in
            // the socket meanwhile, so the launch is handed over all the
            // same. Only a hang-up without an answer is a refusal.
            char ack = 0;
            bool hung_up = false;
            if (sent && wait_readable(fd, hand_over_timeout)) {
                ssize_t n = read(fd, &ack, 1);
                hung_up = n != 1 || ack != '1';
            }
            close(fd);
            if (sent && !hung_up) return InstanceRole::HandedOver;
            return fail("Quorin is already running but did not answer");
        }
        close(fd);
        if (std::chrono::steady_clock::now() > deadline) {
            return fail("Quorin is already running but cannot be reached");
        }
        std::this_thread::sleep_for(50ms);
    }
}

}  // namespace

Result<InstanceRole> SingleInstanceLock::acquire(const std::string& app_id, SecondLaunchHandler on_second) {
    auto folder = private_folder(app_id);
    if (!folder) return fail(folder.error());
    std::string lock_path = folder.value() + "/instance.lock";
    std::string socket_path = folder.value() + "/instance.sock";
    auto addr = socket_address(socket_path);
    if (!addr) return fail(addr.error());

    int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return fail(errno_text("cannot open " + lock_path));
    if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(lock_fd);
        if (err != EWOULDBLOCK) return fail("cannot lock " + lock_path + ": " + std::strerror(err));
        return hand_over(addr.value());
    }

    // A killed instance leaves its socket behind; the lock says it is gone.
    unlink(socket_path.c_str());
    int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd < 0 || bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr.value()), sizeof addr.value()) != 0 ||
        listen(listen_fd, 8) != 0) {
        auto error = errno_text("cannot listen on " + socket_path);
        if (listen_fd >= 0) close(listen_fd);
        close(lock_fd);
        return fail(error);
    }
    lock_fd_ = lock_fd;
    listen_fd_ = listen_fd;
    socket_path_ = socket_path;
    on_second_ = std::move(on_second);
    watch_ = g_unix_fd_add(listen_fd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&on_incoming), this);
    return InstanceRole::Primary;
}

// Nothing here waits: the listening socket and every client are
// non-blocking and read as their bytes arrive, so a launch that writes
// slowly, or not at all, never holds up the windows.
int SingleInstanceLock::on_incoming(int fd, unsigned, void* data) {
    auto* self = static_cast<SingleInstanceLock*>(data);
    while (true) {
        int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) return G_SOURCE_CONTINUE;
        Client& c = self->clients_.emplace_back(Client{.owner = self, .fd = client, .message = {}});
        c.watch = g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                reinterpret_cast<GUnixFDSourceFunc>(&on_client_readable), &c);
        c.deadline = g_timeout_add(static_cast<guint>(std::chrono::milliseconds(hand_over_timeout).count()),
                                   &on_client_stalled, &c);
    }
}

int SingleInstanceLock::on_client_readable(int fd, unsigned, void* data) {
    auto* client = static_cast<Client*>(data);
    char buf[4096];
    while (true) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            std::size_t room = max_launch_message_bytes - client->message.size();
            client->message.append(buf, std::min(room, static_cast<std::size_t>(n)));
            // Enough: what follows is cut off, the launch still counts.
            if (client->message.size() >= max_launch_message_bytes) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
        break;  // the whole message (end of stream), or a broken peer
    }
    client->watch = 0;  // removed by the return value below
    client->owner->finish_client(client, true);
    return G_SOURCE_REMOVE;
}

int SingleInstanceLock::on_client_stalled(void* data) {
    auto* client = static_cast<Client*>(data);
    client->deadline = 0;
    // A peer that never finishes is not a launch.
    client->owner->drop_client(client);
    return G_SOURCE_REMOVE;
}

void SingleInstanceLock::finish_client(Client* client, bool acknowledge) {
    // Non-blocking: a peer that does not read its answer loses it.
    if (acknowledge) (void)!write(client->fd, "1", 1);
    SecondLaunch launch = parse_launch(client->message);
    drop_client(client);
    if (on_second_) on_second_(launch);
}

void SingleInstanceLock::drop_client(Client* client) {
    if (client->watch) g_source_remove(client->watch);
    if (client->deadline) g_source_remove(client->deadline);
    close(client->fd);
    clients_.remove_if([client](const Client& c) { return &c == client; });
}

void SingleInstanceLock::release() {
    while (!clients_.empty()) drop_client(&clients_.front());
    if (watch_) g_source_remove(watch_);
    watch_ = 0;
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        unlink(socket_path_.c_str());
    }
    listen_fd_ = -1;
    if (lock_fd_ >= 0) close(lock_fd_);
    lock_fd_ = -1;
}

}  // namespace quorin
