/*
 * Runs a function on a pthread with a caller-chosen stack size, which std::thread cannot set. A
 * heap-allocated Start carries the name and body across pthread_create. The new thread owns it
 * once creation succeeds. Threads are created joinable, so each handle needs exactly one join.
 */
#include "startup/namedThread.h"

#include <pthread.h>

#include <cstring>

namespace quorin::detail {
namespace {

struct Start {
    std::string name;
    std::function<void()> body;
};

void* thread_main(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    // Linux keeps at most 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->body();
    return nullptr;
}

}  // namespace

Result<unsigned long> start_thread(const std::string& name, std::size_t stack_size, std::function<void()> body) {
    pthread_attr_t attr;
    if (int err = pthread_attr_init(&attr)) return fail(std::strerror(err));
    int err = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread{};
    auto* start = new Start{name, std::move(body)};
    if (!err) err = pthread_create(&thread, &attr, thread_main, start);
    pthread_attr_destroy(&attr);
    if (err) {
        // No thread took the Start over, so it is still owned here.
        delete start;
        return fail(std::strerror(err));
    }
    return static_cast<unsigned long>(thread);
}

void join_thread(unsigned long handle) { pthread_join(static_cast<pthread_t>(handle), nullptr); }

}  // namespace quorin::detail
