#pragma once
// Reading a command's named arguments. A missing or mistyped argument
// rejects the call with a text that names the argument and the command.

#include <cstdint>
#include <optional>
#include <string>

#include "shell/facility.h"

namespace quorin {

/** The argument error for `key`: "invalid args `key` for command `name`: expected ...". */
Error bad_argument(const CommandCall& call, const char* key, const char* expected);

Result<std::string> string_arg(const CommandCall& call, const char* key);
Result<bool> bool_arg(const CommandCall& call, const char* key);
Result<std::int64_t> int_arg(const CommandCall& call, const char* key);

/** An argument that may be left out (or given as null). */
Result<std::optional<std::string>> optional_string_arg(const CommandCall& call, const char* key);
Result<std::optional<bool>> optional_bool_arg(const CommandCall& call, const char* key);

}  // namespace quorin
