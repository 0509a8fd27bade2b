// The credential store of the GTK backend: the Secret Service through
// libsecret's asynchronous calls.

#include <libsecret/secret.h>

#include <memory>

#include "gtk/gtkPlatform.h"
#include "gtk/trayIcon.h"

namespace quorin {
namespace {

const SecretSchema* token_schema() {
    static const SecretSchema schema = {
        "com.quorin.desktop.Token",
        SECRET_SCHEMA_NONE,
        {{"entry", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

Result<void> credential_store_reachable() {
    if (!session_bus_configured()) return fail("no session bus, so no credential store (Secret Service)");
    return {};
}

}  // namespace

// libsecret's asynchronous calls: the store may show a prompt (unlock or
// create a keyring) or hang, and the windows must go on meanwhile. Each
// callback owns its `done` and reports exactly once.
//
// A read searches the service itself rather than asking for the password:
// the plain lookup answers "nothing stored" for an item whose keyring stayed
// locked (the unlock prompt cancelled, or no prompt could show), and the
// page must not take a locked keyring for a signed-out user.
namespace {

struct SecretRead {
    std::string entry;
    GCancellable* cancellable;
    SecretReadDone done;
};

// No Secret Service on the bus at all: a desktop without a store keeps no
// sign-in, which is no error to show at every start.
bool store_missing(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND);
}

void finish_read(std::unique_ptr<SecretRead> read, GError* error, const char* fallback) {
    if (store_missing(error)) {
        g_clear_error(&error);
        return read->done(std::optional<std::string>());
    }
    read->done(fail(take_error(error, fallback)));
}

void secret_items_found(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SecretRead> read(static_cast<SecretRead*>(data));
    GError* error = nullptr;
    GList* items = secret_service_search_finish(SECRET_SERVICE(source), result, &error);
    if (error) return finish_read(std::move(read), error, "the credential store did not answer");
    std::optional<std::string> value;
    bool locked = false;
    for (GList* i = items; i; i = i->next) {
        auto* item = SECRET_ITEM(i->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        if (SecretValue* secret = secret_item_get_secret(item)) {
            if (const gchar* text = secret_value_get_text(secret)) value = text;
            secret_value_unref(secret);
            if (value) break;
        }
    }
    g_list_free_full(items, g_object_unref);
    if (value || !locked) return read->done(std::move(value));
    read->done(fail(std::string(secret_store_locked)));
}

void secret_service_reached(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SecretRead> read(static_cast<SecretRead*>(data));
    GError* error = nullptr;
    SecretService* service = secret_service_get_finish(result, &error);
    // No store to reach at all (no bus behind the address, no service on
    // it) is a desktop without one, as with no session bus.
    if (error) {
        g_clear_error(&error);
        return read->done(std::optional<std::string>());
    }
    GHashTable* attributes = secret_attributes_build(token_schema(), "entry", read->entry.c_str(), nullptr);
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    GCancellable* cancellable = read->cancellable;
    secret_service_search(service, token_schema(), attributes, flags, cancellable, secret_items_found, read.release());
    g_hash_table_unref(attributes);
    g_object_unref(service);
}

}  // namespace

void GtkPlatform::read_secret_impl(const std::string& entry, SecretReadDone done) {
    if (!credential_store_reachable()) return done(std::optional<std::string>());
    secret_service_get(SECRET_SERVICE_NONE, shutdown_, secret_service_reached,
                       new SecretRead{entry, shutdown_, std::move(done)});
}

namespace {

void finish_secret_change(GError* error, bool changed, SecretDone& done, const char* fallback) {
    if (error || !changed) return done(fail(take_error(error, fallback)));
    done({});
}

}  // namespace

void GtkPlatform::write_secret_impl(const std::string& entry, const std::string& value, SecretDone done) {
    if (auto reachable = credential_store_reachable(); !reachable) return done(fail(reachable.error()));
    std::string label = setup_.app_name + " " + entry;
    secret_password_store(
        token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), shutdown_,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<SecretDone> done(static_cast<SecretDone*>(data));
            GError* error = nullptr;
            bool stored = secret_password_store_finish(result, &error);
            finish_secret_change(error, stored, *done, "the credential store refused to store it");
        },
        new SecretDone(std::move(done)), "entry", entry.c_str(), nullptr);
}

void GtkPlatform::remove_secret_impl(const std::string& entry, SecretDone done) {
    if (auto reachable = credential_store_reachable(); !reachable) return done(fail(reachable.error()));
    secret_password_clear(
        token_schema(), shutdown_, [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<SecretDone> done(static_cast<SecretDone*>(data));
            GError* error = nullptr;
            // FALSE without an error: there was nothing to remove.
            secret_password_clear_finish(result, &error);
            finish_secret_change(error, true, *done, "the credential store refused to remove it");
        },
        new SecretDone(std::move(done)), "entry", entry.c_str(), nullptr);
}

}  // namespace quorin
