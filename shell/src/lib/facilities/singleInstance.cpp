#include "facilities/singleInstance.h"

#include "shell/shell.h"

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
    Platform& p = shell.platform();
    if (!p.has_window("main")) return;
    (void)p.show_window("main");
    (void)p.unminimize_window("main");
    (void)p.focus_window("main");
}

}  // namespace quorin
