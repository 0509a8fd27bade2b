/*
 * Applies the rules that desktop backends share, then forwards each request to its virtual hook;
 * the file dialog request is the one changed on the way.
 */
#include "platform/desktopServices.h"

namespace quorin {

void DesktopServices::show_notification(const std::string& title, const std::string& body, NotificationDone done) {
    show_notification_impl(title, body, std::move(done));
}

void DesktopServices::run_file_dialog(const FileDialogRequest& request, FileDialogDone done) {
    FileDialogRequest checked = request;
    // Both flags apply to open dialogs alone, so a Save request with multiple set reaches the hook
    // with it cleared.
    if (checked.kind == FileDialogRequest::Kind::Save) checked.multiple = checked.directory = false;
    run_file_dialog_impl(checked, std::move(done));
}

std::string DesktopServices::user_folder(UserFolder folder) const { return user_folder_impl(folder); }

Result<void> DesktopServices::open_uri(std::string_view uri) { return open_uri_impl(uri); }

// The match is exact: "DOCUMENT" gives Documents, "document" gives nullopt.
std::optional<UserFolder> user_folder_named(std::string_view variable) {
    if (variable == "HOME") return UserFolder::Home;
    if (variable == "DOCUMENT") return UserFolder::Documents;
    if (variable == "DOWNLOAD") return UserFolder::Downloads;
    if (variable == "DESKTOP") return UserFolder::Desktop;
    return std::nullopt;
}

}  // namespace quorin
