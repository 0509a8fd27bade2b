#pragma once
// The main loop of the shell's one GUI thread, with timers, and the
// background work that reports back to it.

#include <chrono>
#include <functional>

namespace quorin {

class MainLoop {
public:
    virtual ~MainLoop() = default;

    /** Runs the event loop; returns the exit code given to quit(). */
    int run_loop();
    /** Runs `task` on the main thread; callable from any thread. */
    void post_to_main(std::function<void()> task);
    void quit(int exit_code);
    /** Runs `task` on the main thread once `delay` has passed; main thread only. */
    void run_after(std::chrono::milliseconds delay, std::function<void()> task);
    /** Runs `work` off the main thread; it reports back through post_to_main. */
    void run_in_background(std::function<void()> work);
    /**
     * Once the loop has ended, before the shell goes: cancels the transfers,
     * waits for background work and asset requests under way, and refuses
     * new ones, so that nothing runs into a shell that is gone.
     */
    void stop_background_work();

protected:
    virtual int run_loop_impl() = 0;
    virtual void post_to_main_impl(std::function<void()> task) = 0;
    virtual void quit_impl(int exit_code) = 0;
    virtual void run_after_impl(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual void run_in_background_impl(std::function<void()> work) = 0;
    virtual void stop_background_work_impl() = 0;
};

}  // namespace quorin
