/*
 * Parses minisign keys and signatures into fixed-size arrays and checks package data against them.
 * Both parsers split the text into lines, decode the base64 ones and demand exact lengths before
 * copying any field. Verification then needs two signatures to hold: one over the data or its
 * hash, and one over the first signature plus the trusted comment. A signature's trusted comment
 * proves nothing until verify_minisign has succeeded.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

namespace quorin {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The static runs sodium_init once, even with several threads calling. The result 1 means it was
// already initialised, so only negative values are failures.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // Four characters hold three bytes, and the extra 3 covers an incomplete last group: 56
    // characters get room for 45 bytes, of which a key line fills 42.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character and reports where,
    // rather than failing. Comparing it with the end of the text refuses trailing characters, line
    // ends included.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

/** The lines of a key or signature file, without line ends; a final empty line is dropped. */
std::vector<std::string_view> lines_of(std::string_view text) {
    // The lines are views into the text, so the caller must keep its buffer alive while using
    // them.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Reads N bytes unchecked; the caller must have verified the source's length.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
    std::copy(from, from + N, to.begin());
}

}  // namespace

std::string key_id_text(const KeyId& id) {
    // minisign shows the id as a little-endian number.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    // Starts from the last byte: an id of bytes 01 02 03 04 05 06 07 08 becomes
    // "0807060504030201".
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        text += hex[*it >> 4];
        text += hex[*it & 0xF];
    }
    return text;
}

// Two layers of base64 come off here: the outer one around the whole file, then the one on its
// second line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file) {
    auto file = base64_decode(base64_file);
    if (!file) return fail("the public key is not base64 text");
    std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    auto lines = lines_of(text);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
        return fail("the public key is not a minisign public-key file");
    }
    auto raw = base64_decode(lines[1]);
    // 2 bytes of algorithm, 8 of key id and 32 of key make 42, hence the offsets 2 and 10 below.
    if (!raw || raw->size() != 42) return fail("the public key line is malformed");
    if (std::memcmp(raw->data(), "Ed", 2) != 0) return fail("the public key is not an Ed25519 key");
    MinisignPublicKey key;
    copy_into(key.key_id, raw->data() + 2);
    copy_into(key.key, raw->data() + 10);
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    std::string decoded;
    if (!text.starts_with(untrusted_prefix)) {
        // The base64 form of the file, as release replies often carry it.
        std::string_view trimmed = text;
        while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
        auto bytes = base64_decode(trimmed);
        if (!bytes) return fail("the signature is neither a minisign signature nor its base64");
        decoded.assign(bytes->begin(), bytes->end());
        // The text now views `decoded`, which is declared outside this block so that the lines cut
        // from it stay valid.
        text = decoded;
    }
    auto lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
        return fail("the signature is not a minisign signature");
    }
    auto raw = base64_decode(lines[1]);
    // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
    if (!raw || raw->size() != 74) return fail("the signature line is malformed");
    MinisignSignature sig;
    if (std::memcmp(raw->data(), "ED", 2) == 0) {
        sig.prehashed = true;
    } else if (std::memcmp(raw->data(), "Ed", 2) == 0) {
        sig.prehashed = false;
    } else {
        return fail("the signature uses an unknown algorithm");
    }
    copy_into(sig.key_id, raw->data() + 2);
    copy_into(sig.signature, raw->data() + 10);
    sig.trusted_comment = lines[2].substr(trusted_prefix.size());
    auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64) return fail("the trusted comment's signature is malformed");
    copy_into(sig.global_signature, global->data());
    return sig;
}

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> data) {
    if (!sodium_ready()) return fail("the signature library did not start");
    // Comparing the ids first lets the error name both keys; the signature check alone would only
    // say that something does not match.
    if (signature.key_id != key.key_id) {
        return fail("the package was signed with key " + key_id_text(signature.key_id) + ", not with " +
                    key_id_text(key.key_id));
    }
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    std::span<const std::uint8_t> message = data;
    if (signature.prehashed) {
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        // From here the signature is checked over the 64-byte digest instead of the data.
        message = digest;
    }
    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) != 0) {
        return fail("the package does not match its signature");
    }
    // The trusted comment is signed together with the signature, so that
    // neither can be swapped for another.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    // The signed bytes are the 64 raw signature bytes followed by the comment without its "trusted
    // comment: " prefix or line end.
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0) {
        return fail("the trusted comment does not match its signature");
    }
    return {};
}

}  // namespace quorin
