#include "facilities/signInTokens.h"

#include <nlohmann/json.hpp>

#include "shell/commandArgs.h"

namespace quorin {
namespace {

Result<std::string> token_entry_arg(const CommandCall& call) {
    auto entry = string_arg(call, "entry");
    if (!entry) return entry;
    if (!is_token_entry(entry.value())) return fail("unknown credential entry: " + entry.value());
    return entry;
}

// Token values never appear in an answer's error, a log or a file. The
// store answers later; the page waits on its promise, the windows do not.
void token_command(CredentialStore& store, const CommandCall& call, CommandReply reply) {
    auto entry = token_entry_arg(call);
    if (!entry) return reply(fail(entry.error()));
    if (call.name == "token.read") {
        return store.read_secret(entry.value(), [reply](Result<std::optional<std::string>> stored) {
            // The page tells a locked keyring from a signed-out user: the
            // first says so and offers to try again.
            if (!stored) return reply(fail("the sign-in could not be read from the system credential store: " + stored.error()));
            if (!stored.value()) return reply(null_answer);
            // Answered outside the page message's own call: nothing may throw here.
            reply(nlohmann::json(*stored.value()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        });
    }
    if (call.name == "token.write") {
        auto value = string_arg(call, "value");
        if (!value) return reply(fail(value.error()));
        return store.write_secret(entry.value(), value.value(), [reply, name = entry.value()](Result<void> written) {
            if (!written) {
                return reply(fail("the system credential store did not keep the " + name + ": " + written.error()));
            }
            reply(null_answer);
        });
    }
    store.remove_secret(entry.value(), [reply, name = entry.value()](Result<void> removed) {
        if (!removed) {
            return reply(fail("the system credential store did not remove the " + name + ": " + removed.error()));
        }
        reply(null_answer);
    });
}

}  // namespace

bool is_token_entry(std::string_view entry) { return entry == "access_token" || entry == "refresh_token"; }

std::vector<Command> token_commands(CredentialStore& store) {
    constexpr Callers granted = Callers::GrantedWindows;
    auto answer = [&store = store](Shell&, const CommandCall& call, CommandReply reply) {
        token_command(store, call, std::move(reply));
    };
    return {
        {"token.read", granted, AnswerLater(answer)},
        {"token.write", granted, AnswerLater(answer)},
        {"token.remove", granted, AnswerLater(answer)},
    };
}

}  // namespace quorin
