#pragma once
// This program as a process of the desktop: the one running instance per
// user, the executable it was started from, and starting it again.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorin {

class MainLoop;

struct SecondLaunch {
    std::vector<std::string> args;
    std::string working_directory;
};
using SecondLaunchHandler = std::function<void(const SecondLaunch&)>;

enum class InstanceRole { Primary, HandedOver };

class Program {
public:
    /** Second launches are told on `loop`'s thread; a restart ends it. */
    explicit Program(MainLoop& loop) : loop_(loop) {}
    virtual ~Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    /**
     * Makes this process the only running instance for `app_id`, or hands
     * the launch over to the one that runs (which then gets `on_second`
     * on its main thread). Before the display opens.
     */
    Result<InstanceRole> acquire_single_instance(const std::string& app_id, SecondLaunchHandler on_second);
    void release_single_instance();
    /**
     * Starts the program again with `args` and ends this process. It starts
     * the executable at the path this process was started from (so an
     * update installed meanwhile runs), with args[0] as the fallback. The
     * lock is released first so that the new process becomes the primary one.
     */
    Result<void> restart(const std::vector<std::string>& args);
    /** The canonical path of this program's executable, taken when the process started; empty when unknown. */
    std::string executable_path() const;
    /** Replaces the executable on disk as a whole (mode kept); callable from any thread. */
    Result<void> replace_executable(std::span<const std::uint8_t> contents);

protected:
    virtual Result<InstanceRole> acquire_single_instance_impl(const std::string& app_id,
                                                              SecondLaunchHandler on_second) = 0;
    virtual void release_single_instance_impl() = 0;
    /** Starts args[0] with `args` as its argument list. */
    virtual Result<void> spawn_impl(const std::vector<std::string>& args) = 0;
    virtual std::string executable_path_impl() const = 0;
    virtual Result<void> replace_executable_impl(const std::string& path, std::span<const std::uint8_t> contents) = 0;

private:
    MainLoop& loop_;
    std::string instance_id_;
    SecondLaunchHandler instance_handler_;
    bool holds_instance_ = false;
};

}  // namespace quorin
