#pragma once
// The page commands of the whole shell in one map: each facility declares
// the commands it answers (name, callers, handler) beside their handlers,
// and the dispatch and the permission check both read this one table, so a
// granted command without a handler, or two handlers for one name, cannot
// be built.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/permissionSet.h"
#include "shell/facility.h"

namespace quorin {

class CommandTable {
public:
    CommandTable() = default;

    /** The table of `commands`; an error names a duplicate name or a command without a handler. */
    static Result<CommandTable> build(std::vector<Command> commands);

    enum class Decision { Allowed, NotGranted, Unknown };
    /** Unknown: no command of that name at all. */
    Decision check(const PermissionSet& permissions, std::string_view window_label, std::string_view name) const;

    /** The command of that name, or null. */
    const Command* find(std::string_view name) const;
    const std::map<std::string, Command, std::less<>>& commands() const { return commands_; }

private:
    std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace quorin
