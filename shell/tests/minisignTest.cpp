/*
 * Checks the parsing of minisign keys and signature files and the verification of a package
 * against them. The cases take fixture files, often damage one part of the text, and hand the
 * result to the parsers directly or through one helper that chains key parsing, signature parsing
 * and the check. A key setting is the base64 of the whole key file, while a signature may come as
 * plain text or as base64. The error text shows which stage refused, so the refusal tests compare
 * it as well.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/minisign.h"
#include "updaterFixtures.h"

namespace quorin {
namespace {

using ::testing::HasSubstr;
using test::base64;
using test::fixture_key_setting;
using test::minisign_fixture;

// The span only points into the string and copies nothing, so the string has to live for as long
// as the span is used.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Stops at the first stage that fails. Parse errors get the prefix "key: " or "signature: ", while
// an error of the check itself is passed on without one.
Result<void> verify(const std::string& key_setting, const std::string& signature, const std::string& package) {
    auto key = parse_minisign_public_key(key_setting);
    if (!key) return fail("key: " + key.error());
    auto sig = parse_minisign_signature(signature);
    if (!sig) return fail("signature: " + sig.error());
    return verify_minisign(key.value(), sig.value(), bytes(package));
}

// The index counts from 0, so in a signature file 1 is the signature, 2 the trusted comment and 3
// the global signature. Each line is written back with a line end, also a last one that had none,
// and an index past the end replaces nothing.
std::string replace_line(const std::string& text, int index, const std::string& line) {
    std::istringstream in(text);
    std::string out, current;
    for (int i = 0; std::getline(in, current); ++i) out += (i == index ? line : current) + "\n";
    return out;
}

TEST(Minisign, VerifiesPrehashedAndLegacySignatures) {
    const std::string package = minisign_fixture("package");
    for (const char* name : {"package.minisig", "package.legacy.minisig"}) {
        std::string signature = minisign_fixture(name);
        EXPECT_TRUE(verify(fixture_key_setting(), signature, package)) << name;
        // Release replies may carry the signature file as base64.
        EXPECT_TRUE(verify(fixture_key_setting(), base64(signature), package)) << name << " as base64";
    }
    auto sig = parse_minisign_signature(minisign_fixture("package.minisig"));
    ASSERT_TRUE(sig);
    EXPECT_TRUE(sig.value().prehashed);
    EXPECT_EQ(sig.value().trusted_comment, "quorin 0.2.0 for linux");
    EXPECT_EQ(key_id_text(sig.value().key_id), "E65013F03632872A");
}

TEST(Minisign, AcceptsEveryWellFormedKeyWhateverItsIdLength) {
    // short-id.pub's id begins with zeros, which minisign leaves out of the
    // comment line: the file, and its base64, are shorter than usual.
    const std::string package = minisign_fixture("package");
    EXPECT_TRUE(verify(fixture_key_setting("short-id.pub"), minisign_fixture("package.short-id.minisig"), package));
    auto key = parse_minisign_public_key(fixture_key_setting("short-id.pub"));
    ASSERT_TRUE(key);
    // The printed id keeps its leading zeros and has all 16 digits, unlike the one in the key
    // file's comment.
    EXPECT_EQ(key_id_text(key.value().key_id), "00EB4D5BEF089DF7");

    std::string key_file = minisign_fixture("key.pub");
    std::string crlf;
    for (char c : key_file) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The same key is tried as it is, without its last character, and with CRLF line ends.
    for (const std::string& file : {key_file, key_file.substr(0, key_file.size() - 1), crlf}) {
        EXPECT_TRUE(parse_minisign_public_key(base64(file))) << file;
    }
}

TEST(Minisign, RefusesWhatTheKeyDidNotSign) {
    const std::string package = minisign_fixture("package");
    const std::string good = minisign_fixture("package.minisig");
    const std::string legacy = minisign_fixture("package.legacy.minisig");

    std::string tampered = package;
    // Flipping one bit of the last byte keeps the length, so only the content can give the change
    // away.
    tampered.back() ^= 1;
    std::string other_comment = replace_line(good, 2, "trusted comment: quorin 9.9.9 for linux");

    // The other key's material under the signing key's id: only the
    // signature check itself can tell.
    auto real = parse_minisign_public_key(fixture_key_setting());
    auto other = parse_minisign_public_key(fixture_key_setting("other.pub"));
    ASSERT_TRUE(real && other);
    MinisignPublicKey impostor = other.value();
    // Without the copied id the check would end earlier with "signed with key", as the plain
    // "another key" case does, and would not get as far as the signature.
    impostor.key_id = real.value().key_id;

    struct Case {
        const char* what;
        Result<void> outcome;
        const char* error;
    } cases[] = {
        {"tampered package", verify(fixture_key_setting(), good, tampered), "does not match its signature"},
        {"tampered package, legacy", verify(fixture_key_setting(), legacy, tampered), "does not match its signature"},
        {"tampered trusted comment", verify(fixture_key_setting(), other_comment, package),
         "trusted comment does not match"},
        {"another key", verify(fixture_key_setting("other.pub"), good, package), "signed with key E65013F03632872A"},
        {"another key with the same id",
         verify_minisign(impostor, parse_minisign_signature(good).value(), bytes(package)),
         "does not match its signature"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.outcome) << c.what;
        EXPECT_THAT(c.outcome.error(), HasSubstr(c.error)) << c.what;
    }
}

TEST(Minisign, RejectsMalformedKeys) {
    const std::string key_file = minisign_fixture("key.pub");
    // The key line is 56 characters, which is 42 bytes of base64. Cutting it to 52 leaves 39 bytes
    // that still decode, so that case is refused for its length and not for its encoding.
    const std::string key_line = key_file.substr(key_file.find('\n') + 1, 56);
    for (const std::string& setting : {
             std::string("not base64!"),
             base64(key_line),                                                // the key line alone
             base64("comment\n" + key_line + "\n"),                          // no untrusted comment
             base64(replace_line(key_file, 1, key_line.substr(0, 52))),      // short key
             base64(replace_line(key_file, 1, "RU" + key_line.substr(2))),   // not "Ed"
             base64(key_file + "RWQ\n"),                                     // a third line
         }) {
        EXPECT_FALSE(parse_minisign_public_key(setting)) << setting;
    }
}

TEST(Minisign, RejectsMalformedSignatures) {
    const std::string good = minisign_fixture("package.minisig");
    // The good file is split into its four lines so that each case below can damage one of them
    // and leave the others intact.
    std::istringstream in(good);
    std::string untrusted, sig_line, trusted, global_line;
    std::getline(in, untrusted);
    std::getline(in, sig_line);
    std::getline(in, trusted);
    std::getline(in, global_line);
    // The cuts at 80 and 40 characters fall on whole base64 groups, 60 and 30 bytes, so the text
    // still decodes and only the length is wrong. The 17 characters dropped from the trusted line
    // are its "trusted comment: " prefix.
    for (const std::string& text : {
             std::string(""),
             std::string("not a signature"),
             untrusted + "\n" + sig_line + "\n" + trusted + "\n",                      // no global signature
             replace_line(good, 2, "comment: " + trusted.substr(17)),                  // not a trusted comment
             replace_line(good, 1, sig_line.substr(0, 80)),                            // short signature
             replace_line(good, 1, "RX" + sig_line.substr(2)),                         // unknown algorithm
             replace_line(good, 3, global_line.substr(0, 40)),                         // short global signature
             replace_line(good, 3, "!" + global_line.substr(1)),                       // not base64
         }) {
        EXPECT_FALSE(parse_minisign_signature(text)) << text;
    }
}

}  // namespace
}  // namespace quorin
