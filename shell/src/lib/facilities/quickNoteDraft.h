#pragma once
// The quick note's unsaved text, kept by the shell in a small file of its
// own (quick-note.json in the program's data folder) so that it outlives a
// crash of the page or a kill of the whole program: the quick-note page
// keeps nothing in the web storage, which belongs to the main page.
//
// The page hands over its draft (a JSON object of its own making) as it
// changes and reads it back when it loads:
//   quick_note.keep {draft}   answers null once that draft, or a later one, is on disk
//   quick_note.kept           the draft, or null when there is none
//   quick_note.forget         answers null once the file is gone
// The file work runs off the main thread, one write at a time; a draft
// handed over while one is being written replaces any other still waiting,
// so the file always ends with the newest.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/facility.h"

namespace quorin {

class MainLoop;

/** A draft larger than this is refused (its JSON text, in bytes). */
inline constexpr std::size_t max_quick_note_draft_bytes = 8 * 1024 * 1024;

/** The file name of the draft in the data folder. */
inline constexpr const char* quick_note_draft_file = "quick-note.json";

/** One file's contents, written and read off the main thread; main thread only. */
class DraftFile : public std::enable_shared_from_this<DraftFile> {
public:
    using Done = std::function<void(Result<void>)>;
    using ReadDone = std::function<void(Result<std::optional<std::string>>)>;

    DraftFile(MainLoop& loop, std::string path) : loop_(loop), path_(std::move(path)) {}

    /** Puts `contents` on disk (none: removes the file); `done` once it or a later state is there. */
    void put(std::optional<std::string> contents, Done done);
    /** What the file holds, counting what is handed over and not yet written. */
    void read(ReadDone done);

private:
    void write_next();

    MainLoop& loop_;
    std::string path_;
    bool known_ = false;    // current_ is the file's state (read, or handed over since)
    bool loading_ = false;
    std::optional<std::string> current_;
    std::vector<ReadDone> readers_;
    bool writing_ = false;
    bool dirty_ = false;  // current_ has changed since the write under way began
    std::vector<Done> waiting_;
};

class QuickNoteDraftFacility : public Facility {
public:
    explicit QuickNoteDraftFacility(MainLoop& loop) : loop_(loop) {}
    std::string_view name() const override { return "quick-note draft"; }
    Result<StartFlow> init(Shell& shell) override;
    std::vector<Command> commands() override;

private:
    MainLoop& loop_;  // the draft is written and read off it
};

/** Forgets the quick note's draft (the user closed its window); a shell without one does nothing. */
void forget_quick_note_draft(Shell& shell);

}  // namespace quorin
