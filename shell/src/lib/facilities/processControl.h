#pragma once

#include "shell/facility.h"

namespace quorin {

/** Ends the process with a code, or starts it again with its own arguments. */
class ProcessControlFacility : public Facility {
public:
    std::string_view name() const override { return "process"; }
    std::vector<Command> commands() override;
};

}  // namespace quorin
