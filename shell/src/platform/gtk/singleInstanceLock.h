#pragma once
// One running instance per user: an exclusive flock on a lock file in the
// runtime folder, and a Unix socket beside it on which the running instance
// hears later launches. Needs no session bus, and the kernel drops the lock
// of a killed instance, so the next launch takes over.

#include <string>

#include "platform/platform.h"

namespace quorin {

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
    static int on_incoming(int fd, unsigned condition, void* self);

    int lock_fd_ = -1;
    int listen_fd_ = -1;
    unsigned watch_ = 0;
    std::string socket_path_;
    SecondLaunchHandler on_second_;
};

}  // namespace quorin
