#pragma once

#include <string>

#include "platform/mainLoop.h"
#include "platform/program.h"
#include "platform/webWindows.h"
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
    ProcessControlFacility(MainLoop& loop, Program& program, WebWindows& windows, std::string quit_key_script = {})
        : loop_(loop), program_(program), windows_(windows), quit_key_script_(std::move(quit_key_script)) {}

    std::string_view name() const override { return "process"; }
    Result<StartFlow> init(Shell& shell) override;
    std::vector<Command> commands() override;

private:
    MainLoop& loop_;
    Program& program_;
    WebWindows& windows_;  // where the page script goes
    std::string quit_key_script_;
};

}  // namespace quorin
