#pragma once
// The window shell: built once from its builder and the application
// context, then run on the main thread until the process ends.

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/appContext.h"
#include "platform/mainLoop.h"
#include "platform/webWindows.h"
#include "shell/commandTable.h"
#include "shell/facility.h"
#include "shell/fileScope.h"
#include "shell/pageEvents.h"
#include "shell/quitRequests.h"
#include "shell/sharedState.h"

namespace quorin {

class Shell;
struct Ports;

/** Runs once on the main thread after the configured windows exist. */
using SetupStep = std::function<Result<void>(Shell&)>;
/** Runs after a window has gone, once the shell and its facilities have let it go. */
using WindowGoneStep = std::function<void(Shell&, std::string_view label)>;

struct ShellOptions {
    std::vector<std::string> args;   // of this process, the program path first
    bool automation = false;
    std::ostream* errors = &std::cerr;  // where the shell says what the user should know
};

/** Page messages larger than this are refused unread. */
inline constexpr std::size_t max_page_message_bytes = 64 * 1024 * 1024;
/** Arrays and objects nested deeper than this are refused. */
inline constexpr int max_page_message_depth = 64;

class Shell {
public:
    /** The main loop and the windows are the shell's own; facilities are handed the other ports. */
    MainLoop& loop() { return loop_; }
    WebWindows& windows() { return windows_; }
    const AppContext& context() const { return context_; }
    SharedState& state() { return state_; }
    const ShellOptions& options() const { return options_; }
    PageEvents& events() { return events_; }
    FileScope& file_scope() { return file_scope_; }
    /** The deliberate ends of the process, which wait for the pages to save. */
    QuitRequests& quit_requests() { return quit_requests_; }

    /** Every page command, from the start of run() on. */
    const CommandTable& commands() const { return commands_; }

    /** Names of the facilities, in the order they were initialised. */
    const std::vector<std::string>& initialised_facilities() const { return initialised_; }

    /** Runs the shell; gives the exit code, or the error that ended the start. */
    Result<int> run();

    /** Routes one page message to the command that answers it. */
    void handle_page_message(const PageMessage& message, const MessageReply& reply);

private:
    friend class ShellBuilder;
    Shell(MainLoop& loop, WebWindows& windows, AppContext context, ShellOptions options)
        : loop_(loop),
          windows_(windows),
          context_(std::move(context)),
          options_(std::move(options)),
          events_(windows),
          quit_requests_(loop, events_) {}

    /** Answers one command call through the command table, or refuses it as unknown or not granted. */
    void handle_shell_command(const CommandCall& call, const MessageReply& reply);
    Result<void> start_windows();

    MainLoop& loop_;
    WebWindows& windows_;
    AppContext context_;
    ShellOptions options_;
    SharedState state_;
    PageEvents events_;
    QuitRequests quit_requests_;
    FileScope file_scope_;
    std::vector<std::unique_ptr<Facility>> facilities_;
    std::vector<std::string> initialised_;
    std::vector<Command> own_commands_;
    CommandTable commands_;
    SetupStep setup_;
    WindowGoneStep window_gone_;
    std::optional<std::string> fatal_;
};

class ShellBuilder {
public:
    ShellBuilder& facility(std::unique_ptr<Facility> facility);

    template <class T>
    ShellBuilder& manage(std::shared_ptr<T> value) {
        state_.manage(std::move(value));
        return *this;
    }

    /** Commands of the shell itself, beside those of its facilities. */
    ShellBuilder& commands(std::vector<Command> commands);
    ShellBuilder& setup(SetupStep step);
    ShellBuilder& when_window_gone(WindowGoneStep step);

    /** The table of every page command that the built shell will answer, as its run() builds it. */
    Result<CommandTable> command_table() const;

    std::vector<std::string> facility_names() const;

    /** The shell on the backend's main loop and windows. */
    std::unique_ptr<Shell> build(const Ports& ports, AppContext context, ShellOptions options) &&;

private:
    std::vector<std::unique_ptr<Facility>> facilities_;
    SharedState state_;
    std::vector<Command> commands_;
    SetupStep setup_;
    WindowGoneStep window_gone_;
};

}  // namespace quorin
