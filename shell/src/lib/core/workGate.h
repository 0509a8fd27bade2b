#pragma once
// Background work that uses something the main thread will tear down: the
// work runs through the gate, and the owner closes the gate before the
// teardown. Closing refuses new work and waits for the work under way.

#include <condition_variable>
#include <mutex>

namespace quorin {

class WorkGate {
public:
    /** Runs `work` on this thread; false, without running it, once the gate is closed. */
    template <class Work>
    bool run(Work&& work) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            ++running_;
        }
        struct Leave {
            WorkGate& gate;
            ~Leave() {
                std::lock_guard lock(gate.mutex_);
                if (--gate.running_ == 0) gate.idle_.notify_all();
            }
        } leave{*this};
        work();
        return true;
    }

    /** Refuses new work and returns once the work under way has finished. */
    void close() {
        std::unique_lock lock(mutex_);
        closed_ = true;
        idle_.wait(lock, [this] { return running_ == 0; });
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
    bool closed_ = false;
};

}  // namespace quorin
