// The desktop services of the GTK backend: notifications (the desktop's
// notification server, over the session bus), the native file dialogs and the
// user's folders.

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "gtk/gtkPlatform.h"
#include "gtk/trayIcon.h"

namespace quorin {
namespace {

// --- dialogs -------------------------------------------------------------------

void apply_default_path(GtkFileChooser* chooser, const FileDialogRequest& request) {
    // An empty path leaves the chooser at whatever place it opens by itself.
    if (request.default_path.empty()) return;
    std::string path = request.default_path;
    // For a Save, the slash separates a bare name from a path: "notes.md" only fills in the name
    // field, while "/tmp/a/notes.md" also picks the folder.
    bool has_folder = path.find('/') != std::string::npos;
    if (request.kind == FileDialogRequest::Kind::Save) {
        if (!has_folder) {
            gtk_file_chooser_set_current_name(chooser, path.c_str());
            return;
        }
        // Tested before the split below, which would otherwise turn an existing folder "/tmp/out"
        // into the folder "/tmp" and a proposed file name "out".
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(chooser, path.c_str());
            return;
        }
        // The file need not exist yet: "/tmp/a/new.md" gives "/tmp/a" and "new.md". Both are newly
        // allocated strings, freed below once the chooser has been given them.
        gchar* folder = g_path_get_dirname(path.c_str());
        gchar* name = g_path_get_basename(path.c_str());
        gtk_file_chooser_set_current_folder(chooser, folder);
        gtk_file_chooser_set_current_name(chooser, name);
        g_free(folder);
        g_free(name);
        return;
    }
    // To open, a folder is entered and an existing file is preselected; a path that names nothing
    // is ignored, so the dialog still comes up.
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    }
}

// --- notifications -------------------------------------------------------------

// One notification on its way: the bus is reached and the server asked
// without waiting on the main thread, which goes on drawing meanwhile.
struct PendingNotification {
    std::string app_name;
    std::string title;
    std::string body;
    NotificationDone done;
};

// Last step of a notification. It takes back the pointer that notification_bus_ready released, so
// the request is freed on either return, after its `done` has run.
void notification_answered(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (!answer) return pending->done(fail(take_error(error, "the notification could not be shown")));
    // The server's reply is not read: that it came at all is the success reported.
    g_variant_unref(answer);
    pending->done({});
}

// Second step, run from the main loop once the connection is there or has failed. The unique_ptr
// owns the request until the call is sent, so the early return frees it.
void notification_bus_ready(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) return pending->done(fail(take_error(error, "no session bus, so no notification server")));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    GVariant* parameters = g_variant_new("(susss@as@a{sv}i)", pending->app_name.c_str(), 0u, "",
                                         pending->title.c_str(), pending->body.c_str(),
                                         g_variant_new_strv(nullptr, 0),
                                         g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1);
    // The variant holds copies of the strings and is consumed by the call. release() passes the
    // request to notification_answered, which runs on failure too; a reply of another type than
    // "(u)" counts as a failure.
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, notification_answered, pending.release());
    // Only this function's reference goes; the call under way keeps the connection alive until it
    // is answered.
    g_object_unref(bus);
}

}  // namespace

// `done` runs once: before this returns when no session bus is configured, otherwise later from
// one of the two callbacks above.
void GtkPlatform::show_notification_impl(const std::string& title, const std::string& body, NotificationDone done) {
    if (!session_bus_configured()) return done(fail("no session bus, so no notification server"));
    // The new request belongs to notification_bus_ready from here on.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, notification_bus_ready,
              new PendingNotification{setup_.app_name, title, body, std::move(done)});
}

// Shown and left to the main loop: the answer comes with the dialog's
// response, and the windows go on drawing and answering meanwhile.
void GtkPlatform::run_file_dialog_impl(const FileDialogRequest& request, FileDialogDone done) {
    // Save is tested first throughout, so `directory` has no effect on a Save request.
    bool save = request.kind == FileDialogRequest::Kind::Save;
    GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    // The caller owns this reference, unlike that of an ordinary GTK widget. It is dropped after
    // the response, or by the platform's destructor if none came.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(save ? "Save File" : request.directory ? "Choose Folder" : "Open File", dialog_parent(),
                                    action, save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const FileFilter& filter : request.filters) {
        // A new filter has a floating reference, which the chooser takes over when it is added, so
        // nothing is unreferenced here.
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, filter.name.c_str());
        for (const std::string& extension : filter.extensions) {
            // Extensions come without a dot: "md" becomes the pattern "*.md", and "*" alone
            // matches every file.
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
        // Moved out first, because `pending` is freed before the handler is called.
        FileDialogDone done = std::move(pending->done);
        PickedPaths picked;
        if (response == GTK_RESPONSE_ACCEPT) {
            std::vector<std::string> paths;
            // Both the list and the strings in it are the caller's to free, hence the g_free for
            // each entry and the g_slist_free after the loop.
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
            for (GSList* f = files; f; f = f->next) {
                paths.emplace_back(static_cast<char*>(f->data));
                g_free(f->data);
            }
            g_slist_free(files);
            picked = std::move(paths);
        }
        // Taken off the list before the reference is dropped, so the platform's destructor never
        // meets a dialog already released.
        std::erase(platform->open_dialogs_, native);
        // Frees `pending`: nothing of it is used after this.
        g_signal_handlers_disconnect_by_data(native, data);
        g_object_unref(native);
        // Called last, with locals only: the handler may open another dialog without disturbing
        // this one.
        done(std::move(picked));
    };
    // The closure owns the Pending and deletes it on disconnection, which also covers a dialog the
    // destructor disconnects unanswered.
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
    // GLib returns null for a special folder that is not set up, which becomes an empty string
    // here. The path belongs to GLib, so it is copied and not freed.
    return path ? path : "";
}

}  // namespace quorin
