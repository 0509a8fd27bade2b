// What the two windows may do: both hold every page command alike (the
// commands are declared with their handlers), and the file commands reach
// the user's folders. The shell's native commands are open to every window
// regardless.

#include "config/appContext.h"

namespace quorin {

PermissionSet app_permission_set() {
    PermissionSet set;
    set.page_windows = {"main", "quick-note"};
    set.file_scope = {"$DOWNLOAD/**", "$DOCUMENT/**", "$DESKTOP/**", "$HOME/**"};
    return set;
}

}  // namespace quorin
