#pragma once
// A value shared across threads under its own lock. Readers get a copy and
// writers replace the whole value; the lock is never held across a call.

#include <mutex>
#include <utility>

namespace quorin {

template <class T>
class Locked {
public:
    explicit Locked(T initial) : value_(std::move(initial)) {}

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T next) {
        std::lock_guard lock(mutex_);
        value_ = std::move(next);
    }

private:
    mutable std::mutex mutex_;
    T value_;
};

}  // namespace quorin
