#pragma once

#include <functional>

#include "platform/platform.h"
#include "shell/facility.h"

namespace quorin {

/** Keeps one running instance per user; later launches hand over to it. */
class SingleInstanceFacility : public Facility {
public:
    using OnSecondLaunch = std::function<void(Shell&, const SecondLaunch&)>;
    explicit SingleInstanceFacility(OnSecondLaunch on_second) : on_second_(std::move(on_second)) {}

    std::string_view name() const override { return "single-instance"; }
    Result<StartFlow> init(Shell& shell) override;

private:
    OnSecondLaunch on_second_;
};

/** Brings the main window back: show, unminimize, focus, each failure ignored. */
void reveal_main_window(Shell& shell, const SecondLaunch&);

}  // namespace quorin
