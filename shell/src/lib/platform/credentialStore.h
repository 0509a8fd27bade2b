#pragma once
// The desktop's credential store, which keeps the sign-in tokens.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorin {

/**
 * Why a read of the credential store failed when the entry exists but its
 * keyring stayed locked: the unlock prompt was cancelled or could not show.
 */
inline constexpr std::string_view secret_store_locked = "the keyring that holds it stayed locked";

using SecretReadDone = std::function<void(Result<std::optional<std::string>>)>;
using SecretDone = std::function<void(Result<void>)>;

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Main thread only. The store may take long (it can ask the user to
    // unlock or create a keyring): each call returns at once and reports
    // later, on the main thread, through `done`, exactly once.
    /**
     * The stored text of `entry`, or nothing when there is none or the
     * desktop has no store at all; fails when the store cannot give it
     * (`secret_store_locked`: its keyring stayed locked).
     */
    void read_secret(const std::string& entry, SecretReadDone done);
    void write_secret(const std::string& entry, const std::string& value, SecretDone done);
    /** A missing entry is no error. */
    void remove_secret(const std::string& entry, SecretDone done);

protected:
    virtual void read_secret_impl(const std::string& entry, SecretReadDone done) = 0;
    virtual void write_secret_impl(const std::string& entry, const std::string& value, SecretDone done) = 0;
    virtual void remove_secret_impl(const std::string& entry, SecretDone done) = 0;
};

}  // namespace quorin
