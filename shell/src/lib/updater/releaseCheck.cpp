#include "updater/releaseCheck.h"

#include <nlohmann/json.hpp>

#include "updater/semanticVersion.h"

namespace quorin {
namespace {

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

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
            source = &*entry;
        }
    }
    auto url = text_member(*source, "url");
    auto signature = text_member(*source, "signature");
    if (!url || url->empty()) return fail("the release has no package for " + std::string(target));
    if (!signature || signature->empty()) return fail("the release's package has no signature");
    if (!url->starts_with("https://") && !url->starts_with("http://")) {
        return fail("the release's package is not at an http or https address");
    }
    release.url = *url;
    release.signature = *signature;
    return std::optional<Release>(std::move(release));
}

Result<bool> is_newer_version(std::string_view offered, std::string_view current) {
    auto a = parse_semantic_version(offered);
    if (!a) return fail("the release's version \"" + std::string(offered) + "\" is not a semantic version");
    auto b = parse_semantic_version(current);
    if (!b) return fail("this program's version \"" + std::string(current) + "\" is not a semantic version");
    return *a > *b;
}

}  // namespace quorin
