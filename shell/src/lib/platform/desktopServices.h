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

enum class UserFolder { Home, Documents, Downloads, Desktop };
/** The folder a variable of the file scope names ("HOME", "DOCUMENT", "DOWNLOAD", "DESKTOP"). */
std::optional<UserFolder> user_folder_named(std::string_view variable);

class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // Main thread only.
    Result<void> show_notification(const std::string& title, const std::string& body);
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
    virtual Result<void> show_notification_impl(const std::string& title, const std::string& body) = 0;
    virtual void run_file_dialog_impl(const FileDialogRequest& request, FileDialogDone done) = 0;
    virtual std::string user_folder_impl(UserFolder folder) const = 0;
    virtual Result<void> open_uri_impl(std::string_view uri) = 0;
};

}  // namespace quorin
