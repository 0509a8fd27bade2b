#pragma once

#include <functional>

#include "platform/program.h"
#include "shell/facility.h"

namespace quorin {

/** Keeps one running instance per user; later launches hand over to it. */
class SingleInstanceFacility : public Facility {
public:
    using OnSecondLaunch = std::function<void(Shell&, const SecondLaunch&)>;
    SingleInstanceFacility(Program& program, OnSecondLaunch on_second)
        : program_(program), on_second_(std::move(on_second)) {}

    std::string_view name() const override { return "single-instance"; }
    Result<StartFlow> init(Shell& shell) override;

private:
    Program& program_;
    OnSecondLaunch on_second_;
};

}  // namespace quorin
