#pragma once
// A platform facility of the window shell (single instance, opening links,
// process control, ...). Facilities are initialised in the order they were
// registered, before the display opens, and may answer page commands.

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorin {

class Shell;

enum class StartFlow {
    Continue,
    HandedOver,  // another instance runs and took over this launch: end quietly
};

struct CommandCall {
    std::string_view window_label;
    std::string_view name;
    const nlohmann::json& args;
};

/** A command's answer: the result as JSON text, or the error text. */
using CommandResult = Result<std::string>;
/** The answer of a command that gives nothing back. */
inline const std::string null_answer = "null";
/** Gives a command's answer later, once, on the main thread. */
using CommandReply = std::function<void(CommandResult)>;

class Facility {
public:
    virtual ~Facility() = default;
    virtual std::string_view name() const = 0;
    virtual Result<StartFlow> init(Shell&) { return StartFlow::Continue; }
    /** Answers a page command, or nothing when the command is not this facility's. */
    virtual std::optional<CommandResult> handle_command(Shell&, const CommandCall&) { return std::nullopt; }
    /**
     * Takes a page command that answers later through `reply` (a download,
     * say), or returns false when the command is not this facility's. The
     * call's texts live only during this call: copy what the answer needs.
     */
    virtual bool handle_deferred_command(Shell&, const CommandCall&, CommandReply) { return false; }
    /** A window has gone: what it held (open files, say) goes with it. */
    virtual void window_gone(Shell&, std::string_view /*label*/) {}
};

}  // namespace quorin
