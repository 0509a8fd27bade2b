#include "facilities/opener.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

#include "assets/assetService.h"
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

std::string keep_mail_fields(std::string_view url) {
    constexpr std::string_view scheme = "mailto:";
    if (!url.starts_with(scheme)) return std::string(url);
    std::string_view rest = url.substr(scheme.size());
    rest = rest.substr(0, rest.find('#'));
    std::size_t query = rest.find('?');
    std::string kept(scheme);
    kept += rest.substr(0, query);
    if (query == std::string_view::npos) return kept;

    // Mail programs take more from a link than a message: attach= hands
    // them a file of the user's to send along, others set headers or run
    // their own actions. A link may only address and fill in a message.
    static constexpr std::array allowed{"to", "cc", "bcc", "subject", "body"};
    char separator = '?';
    std::string_view fields = rest.substr(query + 1);
    while (!fields.empty()) {
        std::size_t end = fields.find('&');
        std::string_view field = fields.substr(0, end);
        fields = end == std::string_view::npos ? std::string_view{} : fields.substr(end + 1);
        // Compared as the mail program reads it: decoded, in any case.
        std::string name = percent_decode_lossy(field.substr(0, field.find('=')));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) continue;
        kept += separator;
        kept += field;
        separator = '&';
    }
    return kept;
}

Result<StartFlow> OpenerFacility::init(Shell& shell) {
    shell.platform().add_page_script(page_script_);
    return StartFlow::Continue;
}

CommandResult OpenerFacility::open_link(Shell& shell, const CommandCall& call) {
    auto url = string_arg(call, "url");
    if (!url) return fail(url.error());
    if (!is_openable_link(url.value())) return fail("refused to open " + url.value() + ": not a web, mail or phone link");
    if (auto opened = shell.platform().open_uri(keep_mail_fields(url.value())); !opened) return fail(opened.error());
    return null_answer;
}

std::vector<Command> OpenerFacility::commands() {
    // target="_blank" links
    return {{"opener.open", Callers::GrantedWindows, AnswerNow(open_link)}};
}

}  // namespace quorin
