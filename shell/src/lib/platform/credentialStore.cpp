/*
 * Checks the entry name in one place for every store: an empty name is answered with an error
 * through `done` and never reaches the virtual call, so implementations can count on a non-empty
 * one.
 */
#include "platform/credentialStore.h"

namespace quorin {

void CredentialStore::read_secret(const std::string& entry, SecretReadDone done) {
    if (entry.empty()) return done(fail("a credential entry needs a name"));
    read_secret_impl(entry, std::move(done));
}

void CredentialStore::write_secret(const std::string& entry, const std::string& value, SecretDone done) {
    if (entry.empty()) return done(fail("a credential entry needs a name"));
    write_secret_impl(entry, value, std::move(done));
}

void CredentialStore::remove_secret(const std::string& entry, SecretDone done) {
    if (entry.empty()) return done(fail("a credential entry needs a name"));
    remove_secret_impl(entry, std::move(done));
}

}  // namespace quorin
