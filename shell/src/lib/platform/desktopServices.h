#pragma once
// What the desktop does for the program: notifications, the native file
// dialogs, the user's folders, and opening outside addresses.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorin {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct FileDialogRequest {
    enum class Kind { Open, Save } kind = Kind::Open;
    std::vector<FileFilter> filters;
    bool multiple = false;    // open: more than one file
    bool directory = false;   // open: pick folders
    std::string default_path; // a folder, a file name or a full path
};

/** Paths the user picked; nothing when the dialog was cancelled. */
using PickedPaths = std::optional<std::vector<std::string>>;
using FileDialogDone = std::function<void(Result<PickedPaths>)>;
/** Runs once, on the main thread, when the notification server has answered. */
using NotificationDone = std::function<void(Result<void>)>;

enum class UserFolder { Home, Documents, Downloads, Desktop };
/** The folder a variable of the file scope names ("HOME", "DOCUMENT", "DOWNLOAD", "DESKTOP"). */
std::optional<UserFolder> user_folder_named(std::string_view variable);

class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // Main thread only.
    /** Asks the desktop to show a notification and returns at once; `done` runs with the server's answer. */
    void show_notification(const std::string& title, const std::string& body, NotificationDone done);
    /**
     * Shows a native open or save dialog for the front window and returns at
     * once; `done` runs once, on the main thread, when the user has answered.
     */
    void run_file_dialog(const FileDialogRequest& request, FileDialogDone done);
    /** The user's folder of that kind; empty when it is not known. */
    std::string user_folder(UserFolder folder) const;
    /** Opens an outside address with the desktop's default handler. */
    Result<void> open_uri(std::string_view uri);

protected:
    virtual void show_notification_impl(const std::string& title, const std::string& body, NotificationDone done) = 0;
    virtual void run_file_dialog_impl(const FileDialogRequest& request, FileDialogDone done) = 0;
    virtual std::string user_folder_impl(UserFolder folder) const = 0;
    virtual Result<void> open_uri_impl(std::string_view uri) = 0;
};

}  // namespace quorin
