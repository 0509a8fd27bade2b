#pragma once

#include <string>
#include <string_view>

#include "platform/desktopServices.h"
#include "platform/webWindows.h"
#include "shell/facility.h"

namespace quorin {

/**
 * Opens outside links with the desktop's default handler. Its page script
 * (injected into every page) turns clicks on target="_blank" links into
 * the command "opener.open".
 */
class OpenerFacility : public Facility {
public:
    OpenerFacility(WebWindows& windows, DesktopServices& desktop, std::string page_script)
        : windows_(windows), desktop_(desktop), page_script_(std::move(page_script)) {}

    std::string_view name() const override { return "opener"; }
    Result<StartFlow> init(Shell& shell) override;
    std::vector<Command> commands() override;

private:
    static CommandResult open_link(DesktopServices& desktop, const CommandCall& call);
    WebWindows& windows_;  // where the page script goes
    DesktopServices& desktop_;
    std::string page_script_;
};

/** Addresses the opener hands to the desktop: web pages, mail and phone links. */
bool is_openable_link(std::string_view url);

/**
 * A mailto: link with only its addresses, to, cc, bcc, subject and body,
 * read after decoding and written out encoded (attachments, other headers,
 * anything after a ";" in an address, line breaks in a header and the
 * fragment dropped); any other link as it is.
 */
std::string keep_mail_fields(std::string_view url);

}  // namespace quorin
