/*
 * Builds the release-check address, turns the server's answer into a Release and decides whether
 * its version and package address are acceptable. read_release_reply yields three outcomes: an
 * error, an empty optional for no release, or a release with a non-empty signature and an allowed
 * URL. It checks neither the signature itself nor the version's form; is_newer_version and
 * trusted_comment_names_version are separate steps for the caller. The functions do no network
 * access and keep no state.
 */
#include "updater/releaseCheck.h"

#include <nlohmann/json.hpp>

#include <cctype>

#include "updater/semanticVersion.h"

namespace quorin {
namespace {

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    // The search resumes behind the inserted value, so a value that contains the placeholder
    // cannot loop forever.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

// A member of another type, null included, counts as absent, so the get below cannot throw on a
// type mismatch.
std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::string release_check_url(std::string_view endpoint, std::string_view target, std::string_view current_version) {
    std::string url(endpoint);
    replace_all(url, "{{target}}", target);
    replace_all(url, "{{current_version}}", current_version);
    return url;
}

Result<std::optional<Release>> read_release_reply(long status, std::string_view body, std::string_view target) {
    if (status == 204) return std::optional<Release>();
    if (status < 200 || status > 299) return fail("the release server answered HTTP " + std::to_string(status));

    // The false turns off exceptions: malformed JSON comes back as a discarded value, tested next.
    nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) return fail("the release server's answer is not a JSON object");

    Release release;
    auto version = text_member(reply, "version");
    if (!version) version = text_member(reply, "name");
    if (!version) return fail("the release names no version");
    release.version = *version;
    release.notes = text_member(reply, "notes");
    release.pub_date = text_member(reply, "pub_date");

    // A per-platform entry when the release has one for us, else the
    // package named at the top level.
    const nlohmann::json* source = &reply;
    if (auto platforms = reply.find("platforms"); platforms != reply.end() && platforms->is_object()) {
        if (auto entry = platforms->find(std::string(target)); entry != platforms->end() && entry->is_object()) {
            // URL and signature now both come from this entry. If one is missing there, the
            // top-level one is not used in its place, so the two are never mixed.
            source = &*entry;
        }
    }
    auto url = text_member(*source, "url");
    auto signature = text_member(*source, "signature");
    if (!url || url->empty()) return fail("the release has no package for " + std::string(target));
    if (!signature || signature->empty()) return fail("the release's package has no signature");
    if (!is_allowed_package_url(*url)) {
        return fail("the release's package is not at an https address (plain http is only accepted from this machine)");
    }
    release.url = *url;
    release.signature = *signature;
    return std::optional<Release>(std::move(release));
}

bool trusted_comment_names_version(std::string_view comment, std::string_view version) {
    if (version.empty()) return false;
    constexpr std::string_view space = " \t\r\n\v\f";
    // Each round takes one word: `at` is its first character, `end` the white space behind it or
    // npos for the last word. A comment that is empty or all white space skips the loop.
    for (std::size_t at = comment.find_first_not_of(space); at != std::string_view::npos;) {
        std::size_t end = comment.find_first_of(space, at);
        std::string_view word = comment.substr(at, end == std::string_view::npos ? end : end - at);
        if (word == version) return true;
        if (end == std::string_view::npos) break;
        at = comment.find_first_not_of(space, end);
    }
    return false;
}

bool is_allowed_package_url(std::string_view url) {
    if (url.starts_with("https://")) return url.size() > 8;
    if (!url.starts_with("http://")) return false;
    std::string_view authority = url.substr(7, url.find_first_of("/?#", 7) - 7);
    // The host stands behind the last '@': in "localhost@other" it is "other", so a user name
    // cannot pass for this machine.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host;
    // An IPv6 host is bracketed because it contains colons itself. Only a port may follow the
    // bracket, and only the spelling "::1" is accepted, not longer forms of the same address.
    if (authority.starts_with('[')) {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return false;
        return host == "::1";
    }
    host = authority.substr(0, authority.find(':'));
    std::string lower(host);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "localhost" || lower == "localhost.") return true;
    // 127.0.0.0/8, written as four decimal parts.
    int parts = 0;
    bool first_is_127 = false;
    for (std::size_t at = 0; at <= lower.size(); ++parts) {
        std::size_t end = lower.find('.', at);
        if (end == std::string::npos) end = lower.size();
        std::string_view part = std::string_view(lower).substr(at, end - at);
        // At most three digits also keeps std::stoi within range.
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
        if (std::stoi(std::string(part)) > 255) return false;
        if (parts == 0) first_is_127 = part == "127";
        at = end + 1;
    }
    // Short forms such as "127.1" have too few parts and are refused.
    return parts == 4 && first_is_127;
}

Result<bool> is_newer_version(std::string_view offered, std::string_view current) {
    auto a = parse_semantic_version(offered);
    if (!a) return fail("the release's version \"" + std::string(offered) + "\" is not a semantic version");
    auto b = parse_semantic_version(current);
    if (!b) return fail("this program's version \"" + std::string(current) + "\" is not a semantic version");
    // Equal precedence is not newer: 1.0.0+b does not replace 1.0.0+a.
    return *a > *b;
}

}  // namespace quorin
