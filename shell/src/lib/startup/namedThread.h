#pragma once
// A thread with a name and an explicit stack size, joined for its outcome.
// The start-up builds the application context on one so that the deep
// construction never runs on the main thread's stack.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"

namespace quorin {

namespace detail {
/** Starts `body` on a new thread; gives the thread handle or the system's error. */
Result<unsigned long> start_thread(const std::string& name, std::size_t stack_size, std::function<void()> body);
void join_thread(unsigned long handle);
}  // namespace detail

template <class T>
class JoinHandle {
public:
    /** Blocks until the thread ends; nothing when its function failed fatally. */
    std::optional<T> join() {
        detail::join_thread(handle_);
        return std::move(outcome_->value);
    }

private:
    template <class U>
    friend Result<JoinHandle<U>> spawn_with_stack(std::string, std::size_t, std::function<U()>);
    struct Outcome {
        std::optional<T> value;
    };
    JoinHandle(unsigned long handle, std::shared_ptr<Outcome> outcome) : handle_(handle), outcome_(std::move(outcome)) {}

    unsigned long handle_;
    std::shared_ptr<Outcome> outcome_;
};

template <class T>
Result<JoinHandle<T>> spawn_with_stack(std::string name, std::size_t stack_size, std::function<T()> fn) {
    auto outcome = std::make_shared<typename JoinHandle<T>::Outcome>();
    auto started = detail::start_thread(name, stack_size, [outcome, fn = std::move(fn)]() mutable {
        try {
            outcome->value.emplace(fn());
        } catch (...) {
            // Leaves the outcome empty: the join reports the failure.
        }
    });
    if (!started) return fail(started.error());
    return JoinHandle<T>(started.value(), std::move(outcome));
}

}  // namespace quorin
