#pragma once
// The sign-in tokens in the system credential store, for the windows granted
// them: token.read, token.write and token.remove {entry, value?}, which
// answer later.

#include <string_view>
#include <vector>

#include "platform/credentialStore.h"
#include "shell/facility.h"

namespace quorin {

std::vector<Command> token_commands(CredentialStore& store);

/** The entries the pages keep in the system credential store. */
bool is_token_entry(std::string_view entry);

}  // namespace quorin
