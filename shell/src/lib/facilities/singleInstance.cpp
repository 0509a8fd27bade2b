/*
 * Claims the single-instance role under the shell's identifier and turns the outcome into the
 * start flow or an error.
 */
#include "facilities/singleInstance.h"

#include "shell/shell.h"

namespace quorin {

Result<StartFlow> SingleInstanceFacility::init(Shell& shell) {
    // The callback refers to the shell, which must outlive it, but copies on_second_.
    auto role = program_.acquire_single_instance(
        shell.context().identity.identifier,
        [&shell, on_second = on_second_](const SecondLaunch& launch) { on_second(shell, launch); });
    if (!role) return fail(role.error());
    return role.value() == InstanceRole::HandedOver ? StartFlow::HandedOver : StartFlow::Continue;
}

}  // namespace quorin
