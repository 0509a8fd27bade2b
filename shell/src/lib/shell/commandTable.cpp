/*
 * Builds a name-to-command map that rejects unusable entries up front, then answers lookups and
 * permission questions from it. The check goes through the same lookup as dispatch, so an unknown
 * name is told apart from one the window may not call.
 */
#include "shell/commandTable.h"

namespace quorin {

Result<CommandTable> CommandTable::build(std::vector<Command> commands) {
    CommandTable table;
    for (Command& command : commands) {
        // Either handler kind is a std::function, which converts to false when empty.
        bool has_handler = std::visit([](const auto& handler) { return static_cast<bool>(handler); }, command.handler);
        if (!has_handler) return fail("the page command " + command.name + " has no handler");
        // Copied first, because the error below still needs the name after the command is moved
        // from.
        std::string name = command.name;
        if (!table.commands_.emplace(name, std::move(command)).second) {
            return fail("the page command " + name + " is declared twice");
        }
    }
    return table;
}

CommandTable::Decision CommandTable::check(const PermissionSet& permissions, std::string_view window_label,
                                           std::string_view name) const {
    const Command* command = find(name);
    if (!command) return Decision::Unknown;
    if (command->callers == Callers::EveryWindow || permissions.grants_page_commands(window_label)) {
        return Decision::Allowed;
    }
    return Decision::NotGranted;
}

const Command* CommandTable::find(std::string_view name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

}  // namespace quorin
