/*
 * Turns a shortcut text such as "Ctrl+Shift+N" into modifier flags and one X keysym name, or an
 * error that quotes the text. parse_accelerator cuts the text into modifiers and a last key;
 * apply_modifier takes the former, keysym_of the latter. Names are compared without regard to
 * ASCII case. The key table also supplies the list of canonical names.
 */
#include "shortcut/accelerator.h"

#include "core/utf8.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorin {
namespace {

// Byte by byte, so the lengths must match. The casts matter: tolower is undefined for a negative
// char, which a byte of a non-ASCII character can be.
bool equals_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

struct NamedKey {
    std::string_view spelling;
    std::string_view keysym;
    /** The spelling the recorder writes, not one of the other accepted ones. */
    bool canonical;
};

// Named keys with their X keysyms, from the table the recorder shares.
constexpr NamedKey named_keys[] = {
#include "keyNames.inc"
};

// Printable ASCII characters other than letters and digits, as the web view
// reports them with Shift or on other layouts.
constexpr std::array<std::pair<char, std::string_view>, 32> punctuation{{
    {'!', "exclam"},      {'"', "quotedbl"},    {'#', "numbersign"},  {'$', "dollar"},
    {'%', "percent"},     {'&', "ampersand"},   {'\'', "apostrophe"}, {'(', "parenleft"},
    {')', "parenright"},  {'*', "asterisk"},    {'+', "plus"},        {',', "comma"},
    {'-', "minus"},       {'.', "period"},      {'/', "slash"},       {':', "colon"},
    {';', "semicolon"},   {'<', "less"},        {'=', "equal"},       {'>', "greater"},
    {'?', "question"},    {'@', "at"},          {'[', "bracketleft"}, {'\\', "backslash"},
    {']', "bracketright"}, {'^', "asciicircum"}, {'_', "underscore"}, {'`', "grave"},
    {'{', "braceleft"},   {'|', "bar"},         {'}', "braceright"},  {'~', "asciitilde"},
}};

// Tries the named keys first, then F1 to F24, then a single character, so a spelling in the table
// wins over the later rules. No value means that the key is unknown.
std::optional<std::string> keysym_of(std::string_view key) {
    for (const NamedKey& named : named_keys) {
        if (equals_folded(key, named.spelling)) return std::string(named.keysym);
    }
    // A lone "F" is too short for this branch and stays a letter. With at most two digits, n
    // cannot overflow.
    if ((key.size() == 2 || key.size() == 3) && (key[0] == 'F' || key[0] == 'f')) {
        int n = 0;
        for (char c : key.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            n = n * 10 + (c - '0');
        }
        // "F5" and "F24" pass; "F0", "F05" and "F25" do not, as a leading zero is refused even
        // where the number would fit.
        if (key[1] != '0' && n >= 1 && n <= 24) return "F" + std::to_string(n);
        return std::nullopt;
    }
    auto cp = single_code_point(key);
    if (!cp) return std::nullopt;
    if (*cp < 0x80) {
        char c = static_cast<char>(*cp);
        if (std::isalnum(static_cast<unsigned char>(c))) {
            // Letters give the lower-case keysym: "N" and "n" both become "n", and an upper-case
            // letter does not set Shift.
            return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
        for (const auto& [ch, keysym] : punctuation) {
            if (ch == c) return std::string(keysym);
        }
        return std::nullopt;  // control characters and the space character itself
    }
    if (*cp < 0xA0) return std::nullopt;  // C1 controls
    // X names every other character by its code point ("U00E4" for "ä").
    char name[12];
    // At least four hex digits, more when needed: the highest code point gives "U10FFFF", which
    // fits the buffer with its terminator.
    std::snprintf(name, sizeof name, "U%04X", static_cast<unsigned>(*cp));
    return std::string(name);
}

// Sets the flag that the name stands for; false means that it is no modifier, and the combo is
// left as it was. Naming a modifier twice, as in "Ctrl+Control+N", changes nothing further.
bool apply_modifier(KeyCombo& combo, std::string_view name) {
    if (equals_folded(name, "Ctrl") || equals_folded(name, "Control") || equals_folded(name, "CmdOrCtrl") ||
        equals_folded(name, "CommandOrControl")) {
        combo.ctrl = true;
    } else if (equals_folded(name, "Alt")) {
        combo.alt = true;
    } else if (equals_folded(name, "Shift")) {
        combo.shift = true;
    } else if (equals_folded(name, "Super") || equals_folded(name, "Meta") || equals_folded(name, "Cmd") ||
               equals_folded(name, "Command")) {
        combo.super = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// The views point into the static key table, so they outlive the call.
std::vector<std::string_view> accelerator_key_names() {
    std::vector<std::string_view> names;
    for (const NamedKey& named : named_keys) {
        if (named.canonical) names.push_back(named.spelling);
    }
    return names;
}

// Traced for "Ctrl+Shift+N": the last "+" splits off the key "N", the loop takes "Ctrl" and then
// "Shift" from the rest, and the result has ctrl and shift set with keysym "n". Modifiers are
// checked before the key, so a text with both wrong reports the modifier.
Result<KeyCombo> parse_accelerator(std::string_view text) {
    std::string quoted = "\"" + std::string(text) + "\"";
    if (text.empty()) return fail("the shortcut is empty");

    // "+" is a key of its own: "Ctrl++" or a lone "+".
    std::string_view key;
    std::string_view modifiers;
    if (text == "+") {
        key = text;
    } else if (text.ends_with("++")) {
        key = text.substr(text.size() - 1);
        // Drops the separator as well as the key: "Ctrl++" leaves "Ctrl".
        modifiers = text.substr(0, text.size() - 2);
    } else {
        std::size_t last = text.rfind('+');
        key = last == std::string_view::npos ? text : text.substr(last + 1);
        modifiers = last == std::string_view::npos ? std::string_view() : text.substr(0, last);
        // Caught here because the loop below would not run for "+N", and the text would pass as a
        // plain "N".
        if (last != std::string_view::npos && modifiers.empty()) return fail(quoted + " starts with \"+\"");
    }

    KeyCombo combo;
    while (!modifiers.empty()) {
        std::size_t plus = modifiers.find('+');
        // Without a further "+", find gives npos and substr takes all that is left.
        std::string_view part = modifiers.substr(0, plus);
        if (part.empty()) return fail(quoted + " has an empty part");
        if (!apply_modifier(combo, part)) {
            return fail("\"" + std::string(part) + "\" in " + quoted + " is not a modifier (Ctrl, Alt, Shift or Super)");
        }
        modifiers = plus == std::string_view::npos ? std::string_view() : modifiers.substr(plus + 1);
        // A separator with nothing after it, as in "Ctrl++N", where the modifiers are "Ctrl+". The
        // loop would otherwise end as if the text were well formed.
        if (plus != std::string_view::npos && modifiers.empty()) return fail(quoted + " has an empty part");
    }
    // Reached by a text such as "Ctrl+".
    if (key.empty()) return fail(quoted + " has no key after its modifiers");
    // A throwaway combo, so testing the key for a modifier name cannot set a flag in the result.
    // "Ctrl+Shift" ends here.
    KeyCombo probe;
    if (apply_modifier(probe, key)) return fail(quoted + " has no key, only modifiers");
    auto keysym = keysym_of(key);
    if (!keysym) return fail("unknown key \"" + std::string(key) + "\" in " + quoted);
    combo.keysym = std::move(*keysym);
    return combo;
}

}  // namespace quorin
