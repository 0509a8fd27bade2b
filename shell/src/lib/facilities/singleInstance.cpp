#include "facilities/singleInstance.h"

#include "shell/shell.h"
#include "shell/windows.h"

namespace quorin {

Result<StartFlow> SingleInstanceFacility::init(Shell& shell) {
    auto role = shell.platform().acquire_single_instance(
        shell.context().identity.identifier,
        [&shell, on_second = on_second_](const SecondLaunch& launch) { on_second(shell, launch); });
    if (!role) return fail(role.error());
    return role.value() == InstanceRole::HandedOver ? StartFlow::HandedOver : StartFlow::Continue;
}

void reveal_main_window(Shell& shell, const SecondLaunch&) {
    // The second launch's arguments and folder have no effect.
    show_main_window(shell);
}

}  // namespace quorin
