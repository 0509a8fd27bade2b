#include "facilities/opener.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

namespace {

// Written out so that no mail program reads a separator, a field or a line
// break into a value: only letters, digits and a few harmless marks stay as
// they are.
std::string mail_encode(std::string_view text) {
    static constexpr std::string_view plain = "-._~@+!*'(),:";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || plain.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0xF];
        }
    }
    return out;
}

void drop_line_breaks(std::string& text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
}

// The addresses of a decoded address list. Programs split lists at "," and
// some at ";", and read "name=value" after a ";" or "?" as a field: a piece
// that is not a plain address goes.
std::vector<std::string> mail_addresses(std::string decoded) {
    drop_line_breaks(decoded);
    std::vector<std::string> addresses;
    std::size_t start = 0;
    while (start <= decoded.size()) {
        std::size_t end = decoded.find_first_of(",;", start);
        if (end == std::string::npos) end = decoded.size();
        std::string_view piece = std::string_view(decoded).substr(start, end - start);
        while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
        while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
        if (!piece.empty() && piece.find_first_of("=?&") == std::string_view::npos) addresses.emplace_back(piece);
        start = end + 1;
    }
    return addresses;
}

std::string joined_addresses(const std::vector<std::string>& addresses) {
    std::string out;
    for (const auto& address : addresses) {
        if (!out.empty()) out += ',';
        out += mail_encode(address);
    }
    return out;
}

}  // namespace

std::string keep_mail_fields(std::string_view url) {
    constexpr std::string_view scheme = "mailto:";
    if (!url.starts_with(scheme)) return std::string(url);
    std::string_view rest = url.substr(scheme.size());
    rest = rest.substr(0, rest.find('#'));

    // Read as the mail program reads it: decoded first. An address part that
    // decodes to "x@y?attach=..." holds a query of its own.
    std::size_t query = rest.find('?');
    std::string address_part = percent_decode_lossy(rest.substr(0, query));
    std::string hidden_query;
    if (std::size_t hidden = address_part.find('?'); hidden != std::string::npos) {
        hidden_query = address_part.substr(hidden + 1);
        address_part.resize(hidden);
    }
    std::string kept(scheme);
    kept += joined_addresses(mail_addresses(address_part));

    // Mail programs take more from a link than a message: attach= hands
    // them a file of the user's to send along, others set headers or run
    // their own actions. A link may only address and fill in a message.
    static constexpr std::array allowed{"to", "cc", "bcc", "subject", "body"};
    char separator = '?';
    auto keep_field = [&](std::string_view field, bool decoded) {
        std::size_t equals = field.find('=');
        std::string name = decoded ? std::string(field.substr(0, equals)) : percent_decode_lossy(field.substr(0, equals));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) return;
        std::string_view raw = equals == std::string_view::npos ? std::string_view{} : field.substr(equals + 1);
        std::string value = decoded ? std::string(raw) : percent_decode_lossy(raw);
        std::string written;
        if (name == "subject" || name == "body") {
            // A line break in a header would start another header, and a
            // program that writes the message out itself may read one in
            // the body the same way: the body's become spaces.
            if (name == "body") std::replace_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
            drop_line_breaks(value);
            written = mail_encode(value);
        } else {
            written = joined_addresses(mail_addresses(value));
            if (written.empty()) return;
        }
        kept += separator;
        kept += name;
        kept += '=';
        kept += written;
        separator = '&';
    };
    auto each_field = [&](std::string_view fields_text, bool decoded) {
        while (!fields_text.empty()) {
            std::size_t end = fields_text.find('&');
            keep_field(fields_text.substr(0, end), decoded);
            fields_text = end == std::string_view::npos ? std::string_view{} : fields_text.substr(end + 1);
        }
    };
    each_field(hidden_query, true);
    if (query != std::string_view::npos) each_field(rest.substr(query + 1), false);
    return kept;
}

Result<StartFlow> OpenerFacility::init(Shell&) {
    windows_.add_page_script(page_script_);
    return StartFlow::Continue;
}

CommandResult OpenerFacility::open_link(DesktopServices& desktop, const CommandCall& call) {
    auto url = string_arg(call, "url");
    if (!url) return fail(url.error());
    if (!is_openable_link(url.value())) return fail("refused to open " + url.value() + ": not a web, mail or phone link");
    if (auto opened = desktop.open_uri(keep_mail_fields(url.value())); !opened) return fail(opened.error());
    return null_answer;
}

std::vector<Command> OpenerFacility::commands() {
    // target="_blank" links
    return {{"opener.open", Callers::GrantedWindows,
             AnswerNow([&desktop = desktop_](Shell&, const CommandCall& call) { return open_link(desktop, call); })}};
}

}  // namespace quorin
