/*
 * Keeps the one-instance lock and the restart that must let go of it. acquire_single_instance
 * stores the id and the wrapped handler, and restart uses both to take the lock back when the
 * spawn fails. holds_instance_ ties these calls together.
 */
#include "platform/program.h"

#include "platform/mainLoop.h"

namespace quorin {

Result<InstanceRole> Program::acquire_single_instance(const std::string& app_id, SecondLaunchHandler on_second) {
    // Second launches arrive on whatever thread listens for them; the
    // windows they touch belong to the main thread.
    instance_id_ = app_id;
    instance_handler_ = [this, on_second](const SecondLaunch& launch) {
        loop_.post_to_main([on_second, launch] { on_second(launch); });
    };
    auto role = acquire_single_instance_impl(instance_id_, instance_handler_);
    // A failed call and a launch handed over both leave this false, so a later release does
    // nothing.
    holds_instance_ = role.ok() && role.value() == InstanceRole::Primary;
    return role;
}

void Program::release_single_instance() {
    if (!holds_instance_) return;
    release_single_instance_impl();
    holds_instance_ = false;
}

Result<void> Program::restart(const std::vector<std::string>& args) {
    if (args.empty()) return fail("nothing to restart: the program path is missing");
    std::vector<std::string> command = args;
    // An unknown path keeps the caller's args[0]; the other arguments pass through unchanged.
    if (std::string program = executable_path(); !program.empty()) command.front() = program;
    // Read before the release, which clears holds_instance_.
    bool was_primary = holds_instance_;
    release_single_instance();
    auto spawned = spawn_impl(command);
    if (!spawned) {
        // This process keeps running, so it must stay the one instance.
        if (was_primary) {
            auto again = acquire_single_instance_impl(instance_id_, instance_handler_);
            holds_instance_ = again.ok() && again.value() == InstanceRole::Primary;
        }
        return spawned;
    }
    // Reached only after a successful spawn, so a failed restart leaves the loop running.
    loop_.quit(0);
    return {};
}

std::string Program::executable_path() const { return executable_path_impl(); }

Result<void> Program::replace_executable(std::span<const std::uint8_t> contents) {
    std::string path = executable_path();
    if (path.empty()) return fail("the program's own file is unknown");
    return replace_executable_impl(path, contents);
}

}  // namespace quorin
