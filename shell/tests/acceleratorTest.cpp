/*
 * Checks parse_accelerator from three sides: texts with the exact KeyCombo they must give, the
 * whole shared table of key names behind several modifier prefixes, and malformed texts with the
 * reason the error must name. The first and last run over tables of cases, so a new spelling needs
 * just one more row.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shortcut/accelerator.h"

namespace quorin {
namespace {

using ::testing::HasSubstr;

// Four flags of one type stand side by side, so a swapped pair would still compile: the order here
// is ctrl, alt, shift, super.
KeyCombo combo(std::string keysym, bool ctrl, bool alt = false, bool shift = false, bool super = false) {
    return KeyCombo{ctrl, alt, shift, super, std::move(keysym)};
}

// What the settings page's recorder writes, and a few usual spellings.
TEST(Accelerator, ParsesTheRecordersTexts) {
    // In "Ctrl++" the last plus is the key itself. Letters come out in lower case, "K" as "k", and
    // Shift stays set beside a shifted sign such as "!".
    const std::pair<const char*, KeyCombo> cases[] = {
        {"Ctrl+Space", combo("space", true)},
        {"Ctrl+Alt+Shift+Super+K", combo("k", true, true, true, true)},
        {"Alt+7", combo("7", false, true)},
        {"Ctrl+Shift+!", combo("exclam", true, false, true)},
        {"Ctrl++", combo("plus", true)},
        {"Super+/", combo("slash", false, false, false, true)},
        {"Ctrl+Up", combo("Up", true)},
        {"Ctrl+Right", combo("Right", true)},
        {"Alt+Escape", combo("Escape", false, true)},
        {"Ctrl+Enter", combo("Return", true)},
        {"Ctrl+Backspace", combo("BackSpace", true)},
        {"Ctrl+Delete", combo("Delete", true)},
        {"Alt+Tab", combo("Tab", false, true)},
        {"Ctrl+F1", combo("F1", true)},
        {"Shift+F24", combo("F24", false, false, true)},
        {"Ctrl+PageDown", combo("Page_Down", true)},
        {"Super+MediaPlayPause", combo("XF86AudioPlay", false, false, false, true)},
        {"Ctrl+Ä", combo("U00C4", true)},
        {"control+space", combo("space", true)},
        {"CmdOrCtrl+N", combo("n", true)},
        {"F5", combo("F5", false)},
    };
    for (const auto& [text, expected] : cases) {
        auto parsed = parse_accelerator(text);
        // Stops the test at a refused text, since value() may be read only after a success.
        ASSERT_TRUE(parsed) << text << ": " << parsed.error();
        EXPECT_EQ(parsed.value(), expected) << text;
    }
}

// Every name of the table the recorder shares is one the parser binds, with
// any modifiers in front of it.
TEST(Accelerator, AcceptsEveryNameOfTheSharedKeyTable) {
    auto names = accelerator_key_names();
    // An empty table would let the loops pass without checking anything.
    ASSERT_GE(names.size(), 30u);
    for (std::string_view name : names) {
        for (const char* modifiers : {"Ctrl+", "Alt+Shift+", "Ctrl+Alt+Shift+Super+"}) {
            std::string text = modifiers + std::string(name);
            auto parsed = parse_accelerator(text);
            ASSERT_TRUE(parsed) << text << ": " << parsed.error();
            EXPECT_FALSE(parsed.value().keysym.empty()) << text;
        }
    }
}

TEST(Accelerator, RefusesWhatIsNoKeyCombination) {
    // Near misses of valid texts: F0 and F25 lie just outside F1 to F24, a trailing space belongs
    // to the key's name, and "\xC3" is a UTF-8 lead byte with nothing after it.
    const std::pair<const char*, const char*> cases[] = {
        {"", "empty"},
        {"Ctrl+", "no key"},
        {"Ctrl+Shift", "only modifiers"},
        {"+A", "starts with"},
        {"Ctrl++A", "empty part"},
        {"Ctrl+A+B", "\"A\" in \"Ctrl+A+B\" is not a modifier"},
        {"Hyper+A", "is not a modifier"},
        {"Ctrl+Foo", "unknown key \"Foo\""},
        {"Ctrl+F25", "unknown key"},
        {"Ctrl+F0", "unknown key"},
        {"Ctrl+ ", "unknown key"},
        {"Ctrl+Space ", "unknown key"},
        {"Ctrl+\xC3", "unknown key"},
    };
    for (const auto& [text, reason] : cases) {
        auto parsed = parse_accelerator(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_THAT(parsed.error(), HasSubstr(reason)) << text;
    }
}

}  // namespace
}  // namespace quorin
