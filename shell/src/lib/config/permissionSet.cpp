#include "config/permissionSet.h"

#include <algorithm>

namespace quorin {

PermissionSet::Decision PermissionSet::check(std::string_view window_label, std::string_view command) const {
    bool known = false;
    for (const Grant& grant : grants) {
        if (grant.command != command) continue;
        known = true;
        if (std::find(grant.windows.begin(), grant.windows.end(), window_label) != grant.windows.end()) {
            return Decision::Allowed;
        }
    }
    return known ? Decision::NotGranted : Decision::Unknown;
}

}  // namespace quorin
