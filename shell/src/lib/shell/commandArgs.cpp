/*
 * Turns the named JSON arguments of a page command into typed C++ values or an error result. The
 * readers share one lookup and check the JSON type before converting, so a wrong type comes back
 * as an error result instead of a JSON exception. Required readers refuse null as a wrong type,
 * while optional ones take it as left out.
 */
#include "shell/commandArgs.h"

#include <nlohmann/json.hpp>

namespace quorin {

Error bad_argument(const CommandCall& call, const char* key, const char* expected) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(call.name) + "`: expected " +
                expected);
}

namespace {

const nlohmann::json* member(const CommandCall& call, const char* key) {
    // On JSON that is not an object, find gives end(), so such args read as having no arguments.
    auto it = call.args.find(key);
    return it == call.args.end() ? nullptr : &*it;
}

bool absent(const nlohmann::json* v) { return !v || v->is_null(); }

}  // namespace

Result<std::string> string_arg(const CommandCall& call, const char* key) {
    const nlohmann::json* v = member(call, key);
    if (!v || !v->is_string()) return bad_argument(call, key, "a string");
    return v->get<std::string>();
}

Result<bool> bool_arg(const CommandCall& call, const char* key) {
    const nlohmann::json* v = member(call, key);
    if (!v || !v->is_boolean()) return bad_argument(call, key, "a boolean");
    return v->get<bool>();
}

Result<std::int64_t> int_arg(const CommandCall& call, const char* key) {
    const nlohmann::json* v = member(call, key);
    // Judged by how the number is stored: 3 passes, while 3.0 is a float and is refused.
    if (!v || !v->is_number_integer()) return bad_argument(call, key, "an integer");
    return v->get<std::int64_t>();
}

Result<std::optional<std::string>> optional_string_arg(const CommandCall& call, const char* key) {
    const nlohmann::json* v = member(call, key);
    if (absent(v)) return std::optional<std::string>();
    if (!v->is_string()) return bad_argument(call, key, "a string");
    return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<bool>> optional_bool_arg(const CommandCall& call, const char* key) {
    const nlohmann::json* v = member(call, key);
    if (absent(v)) return std::optional<bool>();
    if (!v->is_boolean()) return bad_argument(call, key, "a boolean");
    return std::optional<bool>(v->get<bool>());
}

}  // namespace quorin
