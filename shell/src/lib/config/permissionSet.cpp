/*
 * Looks up a window's exact label in a list; an empty list grants none.
 */
#include "config/permissionSet.h"

#include <algorithm>

namespace quorin {

bool PermissionSet::grants_page_commands(std::string_view window_label) const {
    return std::find(page_windows.begin(), page_windows.end(), window_label) != page_windows.end();
}

}  // namespace quorin
