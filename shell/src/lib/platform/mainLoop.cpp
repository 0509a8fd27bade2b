/*
 * Forwards each public call to the backend's hook and moves tasks along; no state is kept here, so
 * ordering, threading and shutdown are up to the backend.
 */
#include "platform/mainLoop.h"

namespace quorin {

int MainLoop::run_loop() { return run_loop_impl(); }

void MainLoop::post_to_main(std::function<void()> task) { post_to_main_impl(std::move(task)); }

void MainLoop::quit(int exit_code) { quit_impl(exit_code); }

void MainLoop::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
    run_after_impl(delay, std::move(task));
}

void MainLoop::run_in_background(std::function<void()> work) { run_in_background_impl(std::move(work)); }

void MainLoop::stop_background_work() { stop_background_work_impl(); }

}  // namespace quorin
