#pragma once
// The signed test package and its keys (tests/fixtures/minisign, made with
// minisign from a throwaway key pair whose secret half was discarded).

#include <sodium.h>

#include <fstream>
#include <sstream>
#include <string>

namespace quorin::test {

inline std::string minisign_fixture(const std::string& name) {
    std::ifstream in(std::string(QUORIN_MINISIGN_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

/** UPDATER_PUBLIC_KEY's form: base64 of the whole public-key file. */
inline std::string fixture_key_setting(const std::string& name = "key.pub") { return base64(minisign_fixture(name)); }

}  // namespace quorin::test
