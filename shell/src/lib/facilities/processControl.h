#pragma once

#include "shell/facility.h"

namespace quorin {

/** Ends the process with a code, or starts it again with its own arguments. */
class ProcessControlFacility : public Facility {
public:
    std::string_view name() const override { return "process"; }
    std::optional<CommandResult> handle_command(Shell& shell, const CommandCall& call) override;
    bool handle_deferred_command(Shell& shell, const CommandCall& call, CommandReply reply) override;
};

}  // namespace quorin
