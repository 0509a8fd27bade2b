/*
 * Serves the page's two update commands: one asks the release endpoints for a newer version, the
 * other downloads and installs it. A successful check stores the release in releases_ and hands
 * the page a rid, which the install command must pass back, so a check has to come first. The
 * download reports progress to the page's channel; verification and file replacement then run in
 * the background, and the outcome is posted back to the main thread. installing_ admits one
 * install at a time.
 */
#include "updater/updaterFacility.h"

#include <nlohmann/json.hpp>

#include <memory>

#include "shell/commandArgs.h"
#include "shell/shell.h"

namespace quorin {
namespace {

// The release texts come from a server. Invalid UTF-8 in them is written as replacement
// characters, where the default handler would throw.
std::string to_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An absent text becomes an explicit null, so the member is present in the answer either way.
nlohmann::json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

/** One message to the page's per-call channel (see createChannel in the page bridge). */
void send_to_channel(Shell& shell, const std::string& window, const std::string& channel,
                     const nlohmann::json& message) {
    shell.events().send_to(window, channel, message);
}

bool is_linux_executable(std::span<const std::uint8_t> package) {
    static constexpr std::uint8_t elf[] = {0x7f, 'E', 'L', 'F'};
    // The size is tested first so that std::equal never reads past a package shorter than four
    // bytes.
    return package.size() >= sizeof elf && std::equal(std::begin(elf), std::end(elf), package.begin());
}

// Recognises the size-limit error by rebuilding its text from the same limit. This works only
// while check() sets max_body_bytes to max_release_reply_bytes.
std::string unanswered_check(const std::string& error) {
    std::string too_large = http_body_too_large(max_release_reply_bytes);
    if (error == too_large) return "the release server's " + too_large.substr(4);  // "answer is larger than ..."
    return "cannot reach the release server: " + error;
}

/** Off the main thread: nothing is written before the signature holds. */
Result<void> verify_and_install(Program& program, const MinisignPublicKey& key, const Release& release,
                                std::span<const std::uint8_t> package) {
    // The order carries the guarantee: the trusted comment may be relied on only after
    // verify_minisign has passed, and the executable is replaced only after every check has.
    auto signature = parse_minisign_signature(release.signature);
    if (!signature) return fail("Signature verification failed: " + signature.error());
    if (auto verified = verify_minisign(key, signature.value(), package); !verified) {
        return fail("Signature verification failed: " + verified.error());
    }
    // The offered version was checked to be newer; only the signed comment
    // says which version the package is, so an older signed build offered
    // under a newer number (a downgrade) stops here.
    if (!trusted_comment_names_version(signature.value().trusted_comment, release.version)) {
        return fail("Signature verification failed: the signed package is not version " + release.version +
                    " (its trusted comment is \"" + signature.value().trusted_comment + "\")");
    }
    if (!is_linux_executable(package)) return fail("Install failed: the package is not a Linux executable");
    if (auto replaced = program.replace_executable(package); !replaced) {
        return fail("Install failed: " + replaced.error());
    }
    return {};
}

}  // namespace

// Leaves either key_ or key_error_ set, and start-up continues in both cases. The commands test
// key_ before they use the network.
Result<StartFlow> UpdaterFacility::init(Shell& shell) {
    // A broken key is a build fault; the program still runs, but it can
    // install nothing, and every check says why.
    auto key = parse_minisign_public_key(shell.context().updater.public_key);
    if (key) {
        key_ = key.value();
    } else {
        key_error_ = "the updater's public key is unusable: " + key.error();
    }
    return StartFlow::Continue;
}

std::vector<Command> UpdaterFacility::commands() {
    // The update banner and the settings page's check.
    return {
        {"updater.check", Callers::GrantedWindows,
         AnswerLater([this](Shell& shell, const CommandCall&, CommandReply reply) {
             if (!key_) return reply(fail(key_error_));
             if (shell.context().updater.endpoints.empty()) {
                 return reply(fail("no release-check endpoint is configured"));
             }
             check(shell, 0, std::move(reply));
         })},
        {"updater.download_and_install", Callers::GrantedWindows,
         AnswerLater([this](Shell& shell, const CommandCall& call, CommandReply reply) {
             download_and_install(shell, call, std::move(reply));
         })},
    };
}

// Tries the endpoint at this index, which must exist, and calls itself with the next one on
// failure. With three endpoints a failure at 0 leads to 1 and then 2, and only the last error
// reaches the page. A 204 or a readable release ends the search, even if that release turns out
// not to be newer.
void UpdaterFacility::check(Shell& shell, std::size_t endpoint, CommandReply reply) {
    const auto& endpoints = shell.context().updater.endpoints;
    std::string url = release_check_url(endpoints[endpoint], update_target, shell.context().identity.version);
    HttpHandlers handlers;
    // The handler keeps its own copy of the reply but refers to this object and the shell, so both
    // must still exist when the response arrives.
    handlers.on_done = [this, &shell, endpoint, reply](Result<HttpResponse> response) {
        Result<std::optional<Release>> release =
            response ? read_release_reply(response.value().status,
                                          std::string_view(reinterpret_cast<const char*>(response.value().body.data()),
                                                           response.value().body.size()),
                                          update_target)
                     : Result<std::optional<Release>>(fail(unanswered_check(response.error())));
        if (!release) {
            // The next endpoint, if there is one, may know better.
            if (endpoint + 1 < shell.context().updater.endpoints.size()) return check(shell, endpoint + 1, reply);
            return reply(fail("Release check failed: " + release.error()));
        }
        // An empty optional means that the server has no release to offer; the page gets null, as
        // it does for a release that is not newer.
        if (!release.value()) return reply(null_answer);
        answer_check(shell, *release.value(), reply);
    };
    handlers.max_body_bytes = max_release_reply_bytes;
    http_.http_get(url, std::move(handlers));
}

void UpdaterFacility::answer_check(Shell& shell, const Release& release, const CommandReply& reply) {
    const std::string& current = shell.context().identity.version;
    auto newer = is_newer_version(release.version, current);
    if (!newer) return reply(fail("Release check failed: " + newer.error()));
    if (!newer.value()) return reply(null_answer);
    // The page gets only this number to install by. URL and signature stay here, so it cannot ask
    // for a package other than one a check has found.
    std::int64_t rid = next_rid_++;
    releases_[rid] = release;
    reply(to_json({{"rid", rid},
                   {"version", release.version},
                   {"currentVersion", current},
                   {"notes", optional_text(release.notes)},
                   {"pubDate", optional_text(release.pub_date)}}));
}

void UpdaterFacility::download_and_install(Shell& shell, const CommandCall& call, CommandReply reply) {
    auto rid = int_arg(call, "rid");
    if (!rid) return reply(fail(rid.error()));
    auto channel = string_arg(call, "channel");
    if (!channel) return reply(fail(channel.error()));
    // The entry is not removed by an install, so the same handle can be used again after a failed
    // one.
    auto found = releases_.find(rid.value());
    if (found == releases_.end()) return reply(fail("No update with this handle: check for updates first"));
    if (!key_) return reply(fail(key_error_));
    // Two installs at once would race for the same file.
    if (installing_) return reply(fail("An update is already being installed"));
    // Set only after the refusals above, since none of them would clear it. From here on an
    // outcome has to go through `finish`, or later installs stay refused.
    installing_ = true;

    // The handlers may run after this function has returned, so they get their own copies of the
    // release, window label and channel.
    Release release = found->second;
    std::string window(call.window_label);
    auto finish = [this, reply](Result<void> outcome) {
        // Cleared before the reply, so that a page which retries as soon as it hears of a failure
        // is not refused.
        installing_ = false;
        if (outcome) {
            reply(null_answer);
        } else {
            reply(fail(outcome.error()));
        }
    };

    // Shared because on_start sets it and on_chunk reads it, each from its own lambda. It keeps
    // the body of a 404, say, from being shown as download progress.
    auto delivering = std::make_shared<bool>(false);  // the body is the package, not an error page
    HttpHandlers handlers;
    handlers.on_start = [&shell, window, channel = channel.value(), delivering](const HttpStart& head) {
        *delivering = head.status >= 200 && head.status <= 299;
        if (!*delivering) return;
        nlohmann::json data = nlohmann::json::object();
        // The length is sent only if the response stated one, so the page must cope with a
        // "Started" event without it.
        if (head.content_length) data["contentLength"] = *head.content_length;
        send_to_channel(shell, window, channel, {{"event", "Started"}, {"data", data}});
    };
    handlers.on_chunk = [&shell, window, channel = channel.value(), delivering](std::size_t bytes) {
        if (!*delivering) return;
        send_to_channel(shell, window, channel, {{"event", "Progress"}, {"data", {{"chunkLength", bytes}}}});
    };
    // The key is copied in, so the background task does not read key_ from another thread.
    handlers.on_done = [this, &shell, window, channel = channel.value(), release, key = *key_,
                        finish](Result<HttpResponse> response) {
        if (!response) return finish(fail("Download failed: " + response.error()));
        long status = response.value().status;
        // An error status still arrives as a response, so it has to be turned into a failure here
        // before its body could be taken for the package.
        if (status < 200 || status > 299) {
            return finish(fail("Download failed: the server answered HTTP " + std::to_string(status)));
        }
        // This marks the end of the download only. Whether the install worked is told by the
        // command's reply, which comes later.
        send_to_channel(shell, window, channel, {{"event", "Finished"}, {"data", nlohmann::json::object()}});

        // Held by shared pointer so that copying the task does not copy a package of up to 512
        // MiB.
        auto package = std::make_shared<std::vector<std::uint8_t>>(std::move(response.value().body));
        // The task takes the loop and program by reference and calls no member of this object;
        // `finish`, which touches installing_, is only passed along.
        loop_.run_in_background([&loop = loop_, &program = program_, key, release, package, finish] {
            auto outcome = std::make_shared<Result<void>>(verify_and_install(program, key, release, *package));
            // Back on the main thread, `finish` clears installing_ and answers the page, so the
            // flag needs no lock.
            loop.post_to_main([finish, outcome] { finish(*outcome); });
        });
    };
    handlers.max_body_bytes = max_package_bytes;
    http_.http_get(release.url, std::move(handlers));
}

}  // namespace quorin
