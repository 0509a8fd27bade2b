#pragma once

#include <string>

#include "shell/facility.h"

namespace quorin {

/**
 * Ends the process with a code, or starts it again with its own arguments,
 * and ends it when the user presses Ctrl+Q: its page script (injected into
 * every page) answers the key with "process.quit" once the page has taken
 * the keys typed before it.
 */
class ProcessControlFacility : public Facility {
public:
    explicit ProcessControlFacility(std::string quit_key_script = {}) : quit_key_script_(std::move(quit_key_script)) {}

    std::string_view name() const override { return "process"; }
    Result<StartFlow> init(Shell& shell) override;
    std::vector<Command> commands() override;

private:
    std::string quit_key_script_;
};

}  // namespace quorin
