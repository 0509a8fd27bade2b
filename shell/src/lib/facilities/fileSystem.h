#pragma once

#include "shell/facility.h"

namespace quorin {

/**
 * Reading and writing whole text files for the pages (fs.read_text_file
 * {path}, fs.write_text_file {path, contents}), within the file scope of
 * the permission set and the files picked in dialogs. The file work runs
 * off the main thread and answers through the reply.
 */
class FileSystemFacility : public Facility {
public:
    std::string_view name() const override { return "file system"; }
    Result<StartFlow> init(Shell& shell) override;
    bool handle_deferred_command(Shell& shell, const CommandCall& call, CommandReply reply) override;
};

/** Text files larger than this are not read into a page. */
inline constexpr std::size_t max_text_file_bytes = 32 * 1024 * 1024;

}  // namespace quorin
