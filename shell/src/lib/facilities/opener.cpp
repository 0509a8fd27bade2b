#include "facilities/opener.h"

#include <array>
#include <nlohmann/json.hpp>

#include "shell/commandArgs.h"
#include "shell/shell.h"

namespace quorin {

bool is_openable_link(std::string_view url) {
    // Other schemes (file:, custom handlers) could start programs on the
    // desktop; a page has no business asking for them.
    static constexpr std::array prefixes{"http://", "https://", "mailto:", "tel:"};
    for (std::string_view prefix : prefixes) {
        if (url.size() > prefix.size() && url.starts_with(prefix)) return true;
    }
    return false;
}

Result<StartFlow> OpenerFacility::init(Shell& shell) {
    shell.platform().add_page_script(page_script_);
    return StartFlow::Continue;
}

CommandResult OpenerFacility::open_link(Shell& shell, const CommandCall& call) {
    auto url = string_arg(call, "url");
    if (!url) return fail(url.error());
    if (!is_openable_link(url.value())) return fail("refused to open " + url.value() + ": not a web, mail or phone link");
    if (auto opened = shell.platform().open_uri(url.value()); !opened) return fail(opened.error());
    return null_answer;
}

std::vector<Command> OpenerFacility::commands() {
    // target="_blank" links
    return {{"opener.open", Callers::GrantedWindows, AnswerNow(open_link)}};
}

}  // namespace quorin
