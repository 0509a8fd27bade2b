#pragma once
// One running instance per user: an exclusive flock on a lock file in the
// runtime folder, and a Unix socket beside it on which the running instance
// hears later launches. Needs no session bus, and the kernel drops the lock
// of a killed instance, so the next launch takes over.

#include <cstddef>
#include <list>
#include <string>

#include "platform/program.h"

namespace quorin {

/** A later launch's message is cut off beyond this: only its first part means anything. */
inline constexpr std::size_t max_launch_message_bytes = 64 * 1024;

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
    ~SingleInstanceLock() { release(); }

    /** Primary: listens for later launches on the default main context. */
    Result<InstanceRole> acquire(const std::string& app_id, SecondLaunchHandler on_second);
    void release();

private:
    /** One later launch being read, a piece at a time, as its bytes arrive. */
    struct Client {
        SingleInstanceLock* owner;
        int fd;
        unsigned watch = 0;
        unsigned deadline = 0;
        std::string message;
    };

    static int on_incoming(int fd, unsigned condition, void* self);
    static int on_client_readable(int fd, unsigned condition, void* client);
    static int on_client_stalled(void* client);
    /** Acknowledges (unless `acknowledge` is false), hangs up, and hands the launch on. */
    void finish_client(Client* client, bool acknowledge);
    void drop_client(Client* client);

    std::list<Client> clients_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    unsigned watch_ = 0;
    std::string socket_path_;
    SecondLaunchHandler on_second_;
};

}  // namespace quorin
