#pragma once

#include <memory>

#include "platform/desktopServices.h"
#include "platform/mainLoop.h"
#include "shell/facility.h"

namespace quorin {

/**
 * Reading and writing whole text files for the pages (fs.read_text_file
 * {path}, fs.write_text_file {path, contents}), within the file scope of
 * the permission set and the files picked in dialogs, and files of any size
 * up to max_piecewise_file_bytes in pieces: fs.open {path, write?} gives
 * {rid, size}; fs.read {rid, offset, length} gives the bytes as base64 text
 * ("" past the end); fs.write {rid, offset, data, encoding?} writes the
 * text's UTF-8, or with encoding "base64" the bytes it stands for, and
 * gives the end written so far; resources.close {rid, discard?} (a
 * written file takes the old one's place then, unless discarded). The file work
 * runs off the main thread and answers through the reply.
 */
class FileSystemFacility : public Facility {
public:
    FileSystemFacility(MainLoop& loop, DesktopServices& desktop);
    ~FileSystemFacility() override;
    std::string_view name() const override { return "file system"; }
    Result<StartFlow> init(Shell& shell) override;
    std::vector<Command> commands() override;
    void window_gone(Shell& shell, std::string_view label) override;

private:
    MainLoop& loop_;
    DesktopServices& desktop_;
    std::shared_ptr<class OpenFiles> open_files_;
};

/** Text files larger than this are not read into a page. */
inline constexpr std::size_t max_text_file_bytes = 32 * 1024 * 1024;

}  // namespace quorin
