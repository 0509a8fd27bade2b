#pragma once
// A facility whose place in the start-up order is fixed but which this
// build does not offer yet: its commands fail with a plain message instead
// of pretending to work.

#include <string>

#include "shell/facility.h"

namespace quorin {

class UnavailableFacility : public Facility {
public:
    UnavailableFacility(std::string name, std::string command_prefix)
        : name_(std::move(name)), prefix_(std::move(command_prefix)) {}

    std::string_view name() const override { return name_; }
    std::optional<CommandResult> handle_command(Shell&, const CommandCall& call) override {
        if (!call.name.starts_with(prefix_)) return std::nullopt;
        return fail(name_ + " is not available in this build");
    }

private:
    std::string name_;
    std::string prefix_;
};

}  // namespace quorin
