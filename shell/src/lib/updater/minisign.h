#pragma once
// Minisign public keys and signatures, verified with libsodium (Ed25519).
//
// Key file:        untrusted comment: ...
//                  base64("Ed" | key id (8) | public key (32))
// Signature file:  untrusted comment: ...
//                  base64("ED" or "Ed" | key id (8) | signature (64))
//                  trusted comment: ...
//                  base64(signature (64) of the line above's signature and the trusted comment)
// "ED" signs the BLAKE2b-512 hash of the file (what minisign makes by
// default), "Ed" (legacy, minisign -l) signs the file itself.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorin {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = true;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

/** The key from the base64 text of a whole minisign public-key file (two lines). */
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file);

/** A signature from the text of a .minisig file, or from the base64 of that text. */
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

/**
 * Checks that `key` signed `data` and the trusted comment. The error names
 * what did not match.
 */
Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> data);

/** The key id as minisign prints it (16 hex digits). */
std::string key_id_text(const KeyId& id);

}  // namespace quorin
