// The desktop services of the GTK backend: global shortcuts (X11 key grabs,
// see globalShortcuts.h), the credential store (libsecret), notifications
// (libnotify), the native file dialogs and the user's folders.

#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "gtk/gtkPlatform.h"
#include "gtk/trayIcon.h"

namespace quorin {
namespace {

// --- credential store ------------------------------------------------------------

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

// --- dialogs -------------------------------------------------------------------

void apply_default_path(GtkFileChooser* chooser, const FileDialogRequest& request) {
    if (request.default_path.empty()) return;
    std::string path = request.default_path;
    bool has_folder = path.find('/') != std::string::npos;
    if (request.kind == FileDialogRequest::Kind::Save) {
        if (!has_folder) {
            gtk_file_chooser_set_current_name(chooser, path.c_str());
            return;
        }
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(chooser, path.c_str());
            return;
        }
        gchar* folder = g_path_get_dirname(path.c_str());
        gchar* name = g_path_get_basename(path.c_str());
        gtk_file_chooser_set_current_folder(chooser, folder);
        gtk_file_chooser_set_current_name(chooser, name);
        g_free(folder);
        g_free(name);
        return;
    }
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    }
}

}  // namespace

Result<void> GtkPlatform::register_shortcut_impl(const KeyCombo& combo, ShortcutHandler handler) {
    return shortcuts_.bind(combo, std::move(handler));
}

Result<void> GtkPlatform::unregister_shortcut_impl(const KeyCombo& combo) { return shortcuts_.unbind(combo); }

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

Result<void> GtkPlatform::show_notification_impl(const std::string& title, const std::string& body) {
    if (!session_bus_configured()) return fail("no session bus, so no notification server");
    if (!notify_is_initted() && !notify_init(setup_.app_name.c_str())) return fail("notifications cannot start");
    NotifyNotification* notification = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    GError* error = nullptr;
    bool shown = notify_notification_show(notification, &error);
    g_object_unref(notification);
    if (!shown) return fail(take_error(error, "the notification could not be shown"));
    return {};
}

// Shown and left to the main loop: the answer comes with the dialog's
// response, and the windows go on drawing and answering meanwhile.
void GtkPlatform::run_file_dialog_impl(const FileDialogRequest& request, FileDialogDone done) {
    bool save = request.kind == FileDialogRequest::Kind::Save;
    GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(save ? "Save File" : request.directory ? "Choose Folder" : "Open File", dialog_parent(),
                                    action, save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const FileFilter& filter : request.filters) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, filter.name.c_str());
        for (const std::string& extension : filter.extensions) {
            gtk_file_filter_add_pattern(f, extension == "*" ? "*" : ("*." + extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, f);
    }
    apply_default_path(chooser, request);

    struct Pending {
        GtkPlatform* platform;
        FileDialogDone done;
    };
    auto on_response = +[](GtkNativeDialog* native, gint response, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        GtkPlatform* platform = pending->platform;
        FileDialogDone done = std::move(pending->done);
        PickedPaths picked;
        if (response == GTK_RESPONSE_ACCEPT) {
            std::vector<std::string> paths;
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
            for (GSList* f = files; f; f = f->next) {
                paths.emplace_back(static_cast<char*>(f->data));
                g_free(f->data);
            }
            g_slist_free(files);
            picked = std::move(paths);
        }
        std::erase(platform->open_dialogs_, native);
        // Frees `pending`: nothing of it is used after this.
        g_signal_handlers_disconnect_by_data(native, data);
        g_object_unref(native);
        done(std::move(picked));
    };
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new Pending{this, std::move(done)},
                          [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
    open_dialogs_.push_back(GTK_NATIVE_DIALOG(dialog));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

std::string GtkPlatform::user_folder_impl(UserFolder folder) const {
    const char* path = nullptr;
    switch (folder) {
        case UserFolder::Home: path = g_get_home_dir(); break;
        case UserFolder::Documents: path = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); break;
        case UserFolder::Downloads: path = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); break;
        case UserFolder::Desktop: path = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP); break;
    }
    return path ? path : "";
}

Result<void> GtkPlatform::create_tray_impl(const TrayLayout& layout, TrayMenuHandler on_menu, TrayIconHandler on_icon,
                                           TrayStatusHandler on_status) {
    tray_ = std::make_unique<TrayIcon>(layout, std::move(on_menu), std::move(on_icon));
    tray_->start(std::move(on_status));
    return {};
}

}  // namespace quorin
