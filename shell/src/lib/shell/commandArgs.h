#pragma once
// Reading a command's named arguments. A missing or mistyped argument
// rejects the call with a text that names the argument and the command.

#include <cstdint>
#include <string>

#include "shell/facility.h"

namespace quorin {

Result<std::string> string_arg(const CommandCall& call, const char* key);
Result<bool> bool_arg(const CommandCall& call, const char* key);
Result<std::int64_t> int_arg(const CommandCall& call, const char* key);

}  // namespace quorin
