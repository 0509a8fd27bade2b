#pragma once
// What each window may do, fixed at build time: the windows that hold the
// page commands, and the path scope of the file commands. Which commands
// there are, and who may call each, is declared with their handlers (see
// shell/commandTable.h). Only the application's own pages call anything at
// all (checked before this).

#include <string>
#include <string_view>
#include <vector>

namespace quorin {

struct PermissionSet {
    // Labels of the windows granted the page commands, matched literally.
    std::vector<std::string> page_windows;
    // Folders of the file commands: "$HOME/**", "$DOCUMENT/**", ...
    std::vector<std::string> file_scope;

    bool grants_page_commands(std::string_view window_label) const;
};

}  // namespace quorin
