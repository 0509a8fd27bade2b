// Files read and written in pieces: within the file scope, owned by the
// window that opened them, bounded in size and piece, and refused when the
// file changes under the reader.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "facilities/openFiles.h"
#include "runningShell.h"

namespace quorin::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Adds the quotes and escapes, so the result can be spliced straight into the hand-built commands
// below. The text must be valid UTF-8, or dump throws.
std::string json_text(const std::string& s) { return nlohmann::json(s).dump(); }

// Decoded bytes never outnumber the base64 characters, so a buffer of the text's size is enough
// and is cut to the real length afterwards.
std::string unbase64(const std::string& text) {
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    // With a null end pointer, libsodium also rejects text that has unparsed characters left at
    // its end.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        ADD_FAILURE() << "not base64: " << text.substr(0, 40);
    }
    bytes.resize(length);
    return bytes;
}

class FileInPieces : public ::testing::Test {
protected:
    struct Opened {
        std::int64_t rid;
        std::uint64_t size;
    };

    // The window argument names the sender of the command, which is what the ownership tests vary.
    // A refusal comes back as the error.
    Result<Opened> open(const fs::path& path, bool writing = false, const std::string& window = "main") {
        auto answer = app.call(R"({"cmd":"fs.open","args":{"path":)" + json_text(path.string()) +
                                   R"(,"write":)" + (writing ? "true" : "false") + "}}",
                               window);
        if (!answer) return fail(answer.error());
        auto parsed = nlohmann::json::parse(answer.value());
        return Opened{parsed.at("rid").get<std::int64_t>(), parsed.at("size").get<std::uint64_t>()};
    }
    // The command answers with a JSON string holding base64. It is decoded here so that the tests
    // can compare raw bytes.
    Result<std::string> read(std::int64_t rid, std::int64_t offset, std::int64_t length,
                             const std::string& window = "main") {
        auto answer = app.call(R"({"cmd":"fs.read","args":{"rid":)" + std::to_string(rid) + R"(,"offset":)" +
                                   std::to_string(offset) + R"(,"length":)" + std::to_string(length) + "}}",
                               window);
        if (!answer) return fail(answer.error());
        return unbase64(nlohmann::json::parse(answer.value()).get<std::string>());
    }
    // Sends the data as plain JSON text and returns the answer undecoded: the end of what has been
    // written so far, such as "5" after five bytes at offset 0.
    Result<std::string> write(std::int64_t rid, std::int64_t offset, const std::string& data,
                              const std::string& window = "main") {
        return app.call(R"({"cmd":"fs.write","args":{"rid":)" + std::to_string(rid) + R"(,"offset":)" +
                            std::to_string(offset) + R"(,"data":)" + json_text(data) + "}}",
                        window);
    }
    // For a file opened for writing this is also the step that puts the new content in place, so
    // its result matters as much as that of a write.
    Result<std::string> close(std::int64_t rid, const std::string& window = "main") {
        return app.call(R"({"cmd":"resources.close","args":{"rid":)" + std::to_string(rid) + "}}", window);
    }

    // Must stay declared before docs, whose initializer reads the home folder from it.
    RunningShell app;
    fs::path docs = app.home.home() / "Documents";
};

TEST_F(FileInPieces, ReadsAnyRangeAsBytesAndNothingPastTheEnd) {
    // A character of several bytes falls across the pieces' borders: pieces are bytes, not text.
    std::string text = "{\"t\":\"é€😀\"}\n";
    write_file(docs / "b.json", text);
    auto opened = open(docs / "b.json");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened.value().size, text.size());
    std::string joined;
    // The text is 18 bytes long, with é at 6 and 7, € at 8 to 10 and the emoji at 11 to 14. The
    // piece at offset 6 therefore holds é and just the first byte of €.
    for (std::int64_t at = 0; at < static_cast<std::int64_t>(text.size()); at += 3) {
        joined += read(opened.value().rid, at, 3).value();
    }
    EXPECT_EQ(joined, text);
    // Bytes 7 to 10 are the second half of é and the whole of €, so the range starts inside a
    // character.
    EXPECT_EQ(read(opened.value().rid, 7, 4).value(), text.substr(7, 4));
    // Starting at the end or far beyond it gives an empty piece and no error, while a range that
    // merely runs over the end is cut short: asking for 100 bytes two before the end gives two.
    EXPECT_EQ(read(opened.value().rid, static_cast<std::int64_t>(text.size()), 3).value(), "");
    EXPECT_EQ(read(opened.value().rid, 1000, 3).value(), "");
    EXPECT_EQ(read(opened.value().rid, text.size() - 2, 100).value(), text.substr(text.size() - 2));

    // A negative offset, a negative length and a length one byte over the maximum all get the same
    // message.
    for (auto [offset, length] : {std::pair<std::int64_t, std::int64_t>{-1, 3}, {0, -1},
                                  {0, static_cast<std::int64_t>(max_piece_bytes) + 1}}) {
        EXPECT_THAT(read(opened.value().rid, offset, length).error(), HasSubstr("at most 8 MiB at once"))
            << offset << " " << length;
    }
    EXPECT_EQ(close(opened.value().rid).value(), "null");
    // Once closed, the number is dead for reading and for a second close alike.
    EXPECT_THAT(read(opened.value().rid, 0, 3).error(), HasSubstr("no open file numbered"));
    EXPECT_FALSE(close(opened.value().rid));
}

TEST_F(FileInPieces, WritesPiecesAndReplacesTheFileOnlyWhenClosed) {
    write_file(docs / "out.json", "the previous backup");
    ::chmod((docs / "out.json").c_str(), 0600);
    auto opened = open(docs / "out.json", true);
    ASSERT_TRUE(opened) << opened.error();
    std::int64_t rid = opened.value().rid;
    // The answers count bytes, not characters: the first piece has 5, and the second adds 5 more
    // because ü takes two, which makes 10.
    EXPECT_EQ(write(rid, 0, "{\"a\":").value(), "5");
    EXPECT_EQ(write(rid, 5, "\"ü\"}").value(), "10");
    EXPECT_EQ(write(rid, 0, "{").value(), "10");  // over what was written: the end stays
    EXPECT_THAT(read(rid, 0, 3).error(), HasSubstr("opened for writing"));
    // All the pieces have been accepted by now, yet the target still has its old content; it
    // changes with the close below.
    EXPECT_EQ(read_file(docs / "out.json"), "the previous backup");
    EXPECT_EQ(close(rid).value(), "null");
    EXPECT_EQ(read_file(docs / "out.json"), "{\"a\":\"ü\"}");
    // The mode 0600 set on the old file carries over to the one that takes its place.
    EXPECT_EQ(fs::status(docs / "out.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    auto reading = open(docs / "out.json");
    EXPECT_THAT(write(reading.value().rid, 0, "x").error(), HasSubstr("opened for reading"));

    // A new file, in a folder below the scope's folder.
    auto fresh = open(docs / "folder" / "new.json", true);
    ASSERT_FALSE(fresh);  // no such folder
    fs::create_directories(docs / "folder");
    fresh = open(docs / "folder" / "new.json", true);
    ASSERT_TRUE(fresh) << fresh.error();
    ASSERT_TRUE(write(fresh.value().rid, 0, "new"));
    ASSERT_TRUE(close(fresh.value().rid));
    EXPECT_EQ(read_file(docs / "folder" / "new.json"), "new");
}

TEST_F(FileInPieces, WritesBytesThatAreNotTextFromBase64) {
    std::string bytes;
    // Covers every byte value, including NUL and sequences that are not valid UTF-8 and so could
    // not travel as JSON text.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    std::string base64(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(base64.data(), base64.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the terminating NUL, which must not end up in the command.
    base64.pop_back();
    auto piece = [&](std::int64_t rid, std::int64_t offset, const std::string& data, const char* encoding) {
        return app.call(R"({"cmd":"fs.write","args":{"rid":)" + std::to_string(rid) + R"(,"offset":)" +
                        std::to_string(offset) + R"(,"data":)" + json_text(data) + R"(,"encoding":")" + encoding + "\"}}");
    };

    fs::create_directories(docs);
    auto opened = open(docs / "scan.bin", true);
    ASSERT_TRUE(opened) << opened.error();
    std::int64_t rid = opened.value().rid;
    EXPECT_EQ(piece(rid, 0, base64, "base64").value(), "256");
    // "AAEC" decodes to the three bytes 0, 1 and 2, which moves the end from 256 to 259.
    EXPECT_EQ(piece(rid, 256, "AAEC", "base64").value(), "259");
    // Not base64, or no known encoding: nothing written, the end stays.
    for (auto [data, encoding] : {std::pair{"AA=A!", "base64"}, {"QUJD", "latin1"}}) {
        // Offset 259 is the current end and would be accepted, so the refusal can only come from
        // the data or the encoding.
        EXPECT_FALSE(piece(rid, 259, data, encoding)) << data << " " << encoding;
    }
    ASSERT_TRUE(close(rid));
    // The length is given because the appended bytes begin with a NUL, where a plain C string
    // would stop.
    EXPECT_EQ(read_file(docs / "scan.bin"), bytes + std::string("\x00\x01\x02", 3));
}

TEST_F(FileInPieces, AnUnfinishedWriteLeavesTheOldFileAndNoTrace) {
    write_file(docs / "out.json", "the previous backup");
    // Run after each abandoned write. Listing the folder catches a partly written file left under
    // another name, which comparing the content alone would miss.
    auto only_the_old_file = [&] {
        EXPECT_EQ(read_file(docs / "out.json"), "the previous backup");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(docs)) names.push_back(entry.path().filename().string());
        EXPECT_THAT(names, ::testing::UnorderedElementsAre("out.json"));
    };

    // Its window went before it was closed.
    ASSERT_TRUE(app.call(R"({"cmd":"open_quick_note"})"));
    auto opened = open(docs / "out.json", true, "quick-note");
    ASSERT_TRUE(opened);
    ASSERT_TRUE(write(opened.value().rid, 0, "half a back", "quick-note"));
    ASSERT_TRUE(app.call(R"({"cmd":"window.close"})", "quick-note"));
    only_the_old_file();

    // The page gave up on it.
    opened = open(docs / "out.json", true);
    ASSERT_TRUE(write(opened.value().rid, 0, "half a back"));
    // The discard flag makes this close throw the written piece away; without it, "half a back"
    // would become the file.
    EXPECT_EQ(app.call(R"({"cmd":"resources.close","args":{"rid":)" + std::to_string(opened.value().rid) +
                       R"(,"discard":true}})").value(), "null");
    only_the_old_file();

    // A piece was refused: closing it does not make the rest the backup.
    opened = open(docs / "out.json", true);
    ASSERT_TRUE(write(opened.value().rid, 0, "half a back"));
    // "half a back" ends at 11, so a piece at 50 would leave a gap of bytes nobody wrote.
    EXPECT_THAT(write(opened.value().rid, 50, "up").error(), HasSubstr("at or before the end written so far"));
    EXPECT_THAT(close(opened.value().rid).error(), HasSubstr("the file was left as it was"));
    only_the_old_file();
}

TEST_F(FileInPieces, OpensOnlyRegularFilesWithinTheScope) {
    fs::path outside = app.home.root() / "outside.json";
    write_file(outside, "secret");
    fs::create_directories(docs / "folder");
    fs::create_symlink(outside, docs / "link.json");
    ASSERT_EQ(mkfifo((docs / "pipe").c_str(), 0600), 0);
    // The pipe needs care in particular: a plain blocking open of it would wait for a writer and
    // hang the test instead of failing.
    for (const fs::path& path : {outside, docs / "link.json", docs / "pipe", docs / "folder",
                                 app.home.home() / ".bashrc", docs / ".." / ".." / "outside.json"}) {
        EXPECT_FALSE(open(path)) << path;
        EXPECT_FALSE(open(path, true)) << path;
    }
    // The refused opens for writing must not have emptied the file either.
    EXPECT_EQ(read_file(outside), "secret");
    // A missing file inside the scope gets an ordinary read error, so the caller can tell it from
    // a refusal.
    EXPECT_THAT(open(docs / "missing.json").error(), StartsWith("cannot read " + (docs / "missing.json").string()));
    // Until the user picks it in a dialog.
    app.platform.dialog_answer = std::vector<std::string>{outside.string()};
    // The answer set on the test platform stands for the user's choice; running the command is
    // what brings the path into the scope.
    ASSERT_TRUE(app.call(R"({"cmd":"dialog.open","args":{}})"));
    auto picked = open(outside);
    ASSERT_TRUE(picked) << picked.error();
    EXPECT_EQ(read(picked.value().rid, 0, 100).value(), "secret");
}

TEST_F(FileInPieces, AFileBelongsToItsWindowAndGoesWithIt) {
    write_file(docs / "b.json", "0123456789");
    ASSERT_TRUE(app.call(R"({"cmd":"open_quick_note"})"));
    auto mine = open(docs / "b.json", false, "quick-note");
    auto main = open(docs / "b.json", false, "main");
    ASSERT_TRUE(mine && main);
    // Another window's number gets the same answer as one that does not exist.
    EXPECT_THAT(read(mine.value().rid, 0, 4, "main").error(), HasSubstr("no open file numbered"));
    EXPECT_THAT(close(mine.value().rid, "main").error(), HasSubstr("no open file numbered"));
    EXPECT_EQ(read(mine.value().rid, 0, 4, "quick-note").value(), "0123");

    ASSERT_TRUE(app.call(R"({"cmd":"window.close"})", "quick-note"));
    ASSERT_TRUE(app.call(R"({"cmd":"open_quick_note"})"));
    // The new window has the same label as the closed one, yet it does not inherit the old file.
    // The main window's file, opened on the same path, stays usable.
    EXPECT_THAT(read(mine.value().rid, 0, 4, "quick-note").error(), HasSubstr("no open file numbered"));
    EXPECT_EQ(read(main.value().rid, 4, 4, "main").value(), "4567");
}

TEST_F(FileInPieces, AWindowHoldsAFewFilesAndOpeningMoreClosesTheOneUsedLongestAgo) {
    write_file(docs / "b.json", "abc");
    std::vector<std::int64_t> rids;
    // Fills the window exactly to its limit, so the next open has to push one file out.
    for (std::size_t i = 0; i < max_open_files_per_window; ++i) rids.push_back(open(docs / "b.json").value().rid);
    ASSERT_TRUE(read(rids[0], 0, 1));  // the first is used again: the second is now the oldest
    auto extra = open(docs / "b.json");
    ASSERT_TRUE(extra);
    EXPECT_TRUE(read(rids[0], 0, 1));
    EXPECT_THAT(read(rids[1], 0, 1).error(), HasSubstr("no open file numbered"));
    // The files from the third on are still open, so opening one more closed just one.
    for (std::size_t i = 2; i < rids.size(); ++i) EXPECT_TRUE(read(rids[i], 0, 1)) << i;
    // Numbers are never given twice.
    EXPECT_GT(extra.value().rid, rids.back());
}

TEST_F(FileInPieces, ATooLargeFileIsRefusedBeforeAnythingIsRead) {
    fs::path huge = docs / "huge.json";
    write_file(huge, "");
    fs::resize_file(huge, max_piecewise_file_bytes + 1);  // sparse: costs no disk
    EXPECT_THAT(open(huge).error(), HasSubstr("the file is too large (more than 512 MiB)"));
    // A file of exactly the maximum size is still accepted; the limit is inclusive.
    fs::resize_file(huge, max_piecewise_file_bytes);
    EXPECT_TRUE(open(huge));
}

TEST_F(FileInPieces, AFileThatChangesWhileItIsReadIsRefused) {
    // The first two changes alter the size, which is 10 bytes at first; the third keeps it and can
    // be noticed only by the modification time.
    const std::pair<const char*, std::function<void(const fs::path&)>> changes[] = {
        {"grown", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "more"; }},
        {"cut", [](const fs::path& p) { fs::resize_file(p, 4); }},
        {"rewritten in place", [](const fs::path& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f << "XXXX";
             // Closing flushes the bytes, which sets the modification time. Setting it by hand has
             // to come after that or it would be overwritten.
             f.close();
             // Same size: only the time shows it; make sure it moves.
             timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
             utimensat(AT_FDCWD, p.c_str(), times, 0);
         }},
    };
    for (const auto& [name, change] : changes) {
        fs::path path = docs / (std::string(name) + ".json");
        write_file(path, "0123456789");
        auto opened = open(path);
        ASSERT_TRUE(opened) << name;
        // This read succeeds before the change, which ties the later refusal to the change and not
        // to the open.
        EXPECT_EQ(read(opened.value().rid, 0, 4).value(), "0123") << name;
        change(path);
        EXPECT_THAT(read(opened.value().rid, 4, 4).error(), HasSubstr("the file changed while it was read")) << name;
    }
}

TEST_F(FileInPieces, FileWorkIsNotDoneOnTheCallingThread) {
    write_file(docs / "b.json", "abc");
    // Shared with the callback, so the storage lives as long as either side needs it. The outer
    // optional tells whether an answer has come at all, the Result inside it whether the command
    // succeeded.
    auto answer = std::make_shared<std::optional<Result<std::string>>>();
    app.platform.send_message("main", "quorin://app/",
                              R"({"cmd":"fs.open","args":{"path":)" + json_text((docs / "b.json").string()) + "}}",
                              [answer](Result<std::string> r) { *answer = std::move(r); });
    // Sending the message returns without an answer; the work is only queued until run_posted lets
    // it finish and deliver the result.
    EXPECT_FALSE(*answer);
    app.platform.run_posted();
    ASSERT_TRUE(*answer);
    EXPECT_THAT((*answer)->value(), HasSubstr("\"size\":3"));
}

}  // namespace
}  // namespace quorin::testing
