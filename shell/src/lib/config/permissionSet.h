#pragma once
// Which page commands each window may call, fixed at build time: a list of
// grants per command, and the path scope of the file commands. Only the
// application's own pages call anything at all (checked before this).

#include <string>
#include <string_view>
#include <vector>

namespace quorin {

struct Grant {
    std::string command;               // "fs.read_text_file"
    std::vector<std::string> windows;  // labels, matched literally
};

struct PermissionSet {
    std::vector<Grant> grants;
    // Folders of the file commands: "$HOME/**", "$DOCUMENT/**", ...
    std::vector<std::string> file_scope;

    enum class Decision { Allowed, NotGranted, Unknown };
    /** Unknown: no window has the command at all. */
    Decision check(std::string_view window_label, std::string_view command) const;
};

}  // namespace quorin
