#pragma once
// A platform facility of the window shell (single instance, opening links,
// process control, ...). Facilities are initialised in the order they were
// registered, before the display opens, and declare the page commands they
// answer.

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

/** Who may call a command. */
enum class Callers {
    EveryWindow,     // the shell's native commands
    GrantedWindows,  // the windows the permission set grants the page commands to
};

/** Answers the call at once. */
using AnswerNow = std::function<CommandResult(Shell&, const CommandCall&)>;
/**
 * Answers later, once, through the reply (a dialog, file work). The call's
 * texts live only during this call: copy what the answer needs.
 */
using AnswerLater = std::function<void(Shell&, const CommandCall&, CommandReply)>;

struct Command {
    std::string name;  // "fs.read_text_file"
    Callers callers;
    std::variant<AnswerNow, AnswerLater> handler;
};

class Facility {
public:
    virtual ~Facility() = default;
    virtual std::string_view name() const = 0;
    virtual Result<StartFlow> init(Shell&) { return StartFlow::Continue; }
    /** The page commands this facility answers, with their handlers. */
    virtual std::vector<Command> commands() { return {}; }
    /** A window has gone: what it held (open files, say) goes with it. */
    virtual void window_gone(Shell&, std::string_view /*label*/) {}
};

}  // namespace quorin
