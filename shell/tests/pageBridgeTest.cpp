/*
 * Drives the commands open to the pages through JSON messages, on a fake platform and a temporary
 * home: who may call what, malformed input, events between pages, sign-in tokens, files, dialogs,
 * autostart and notifications. For each message the shell finds the command, checks the calling
 * window and then the arguments, and the tests look at the answer and at what the fake recorded.
 * Token and file commands answer later, so tests use call to get the finished answer and
 * send_message to look at the time in between. The file tests share a fixture in which a drop or a
 * dialog opens paths that later reads and writes in the same run may use.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "runningShell.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testing::read_file;
using testing::RunningShell;
using testing::write_file;

// Quotes and escapes a text so that it can be pasted into a message, and gives the form in which a
// string answer comes back. The library throws on text that is not UTF-8, so it suits only names
// and contents that are.
std::string json_text(const std::string& s) { return nlohmann::json(s).dump(); }

TEST(PermissionSet, BothWindowsGetTheSameCommandsAndNoOtherWindowGetsAny) {
    RunningShell app;
    for (const char* window : {"main", "quick-note"}) {
        EXPECT_EQ(app.call(R"({"cmd":"app.version"})", window).value(), R"("0.1.9")") << window;
    }
    // Some of these commands need arguments and get none, yet the answer speaks of the window:
    // permission is decided before the arguments are looked at.
    for (const char* cmd : {"app.version", "event.listen", "token.read", "fs.read_text_file", "process.exit",
                            "autostart.enable", "updater.check"}) {
        auto answer = app.call(std::string(R"({"cmd":")") + cmd + R"(","args":{}})", "settings");
        ASSERT_FALSE(answer) << cmd;
        EXPECT_EQ(answer.error(), std::string("command ") + cmd + " is not allowed in the window \"settings\"");
    }
    // process.exit was among the refused commands, so no exit code may have reached the platform.
    EXPECT_FALSE(app.platform.quit_code);
}

TEST(PermissionSet, CommandsThePagesDoNotUseAreNotOffered) {
    RunningShell app;
    for (const char* cmd : {"shortcut.register_all", "window.set_size", "window.set_title", "window.create",
                            "opener.execute", "fs.remove", "fs.read_dir", "process.kill", "updater.install", ""}) {
        // The messages come from a window that holds the page permissions, so the refusal is about
        // the command not existing and not about who asks.
        auto answer = app.call(std::string(R"({"cmd":")") + cmd + R"("})", "quick-note");
        ASSERT_FALSE(answer) << cmd;
        EXPECT_EQ(answer.error(), std::string("unknown command: ") + cmd);
    }
}

TEST(CommandTable, EveryCommandHasAHandlerAndIsOpenToTheRightWindows) {
    RunningShell app;
    const PermissionSet& permissions = app.shell->context().permissions;
    const CommandTable& table = app.shell->commands();
    // The native commands are open to any window; the rest only to the windows granted them.
    const std::vector<std::string> native = {"get_quick_note_shortcut", "set_quick_note_shortcut",
                                             "get_start_minimized",     "set_start_minimized",
                                             "open_quick_note",         "send_notification",
                                             "get_app_version"};
    // The loop further down sees only what the table contains and could not notice a native
    // command that is missing, so the names are looked up first.
    for (const std::string& name : native) EXPECT_NE(table.find(name), nullptr) << name;

    // The window names are repeated by hand in the loop below. If the permission set gains or
    // loses one, this stops the test before those checks mislead.
    ASSERT_THAT(permissions.page_windows, UnorderedElementsAre("main", "quick-note"));
    for (const auto& [name, command] : table.commands()) {
        // A handler is a variant of callables, one answering at once and one answering later. The
        // visit asks whichever is held whether it contains a function.
        EXPECT_TRUE(std::visit([](const auto& handler) { return static_cast<bool>(handler); }, command.handler)) << name;
        bool is_native = std::find(native.begin(), native.end(), name) != native.end();
        // The rule works in both directions: a new command that is open to every window fails here
        // until it is added to the native list.
        EXPECT_EQ(command.callers, is_native ? Callers::EveryWindow : Callers::GrantedWindows) << name;
        for (const char* window : {"main", "quick-note"}) {
            EXPECT_EQ(table.check(permissions, window, name), CommandTable::Decision::Allowed) << name << " " << window;
        }
        EXPECT_EQ(table.check(permissions, "settings", name),
                  is_native ? CommandTable::Decision::Allowed : CommandTable::Decision::NotGranted)
            << name;
    }
}

TEST(CommandTable, RefusesANameDeclaredTwiceOrWithoutAHandlerBeforeTheShellStarts) {
    // Serves only as a handler that is present; none of these shells gets far enough to run it.
    const AnswerNow answer = [](Shell&, const CommandCall&) -> CommandResult { return null_answer; };
    const struct {
        std::vector<Command> extra;
        const char* error;
    } cases[] = {
        // The same name as a command of the shell's core, of a facility, and twice among the extra ones.
        {{{"app.version", Callers::EveryWindow, answer}}, "the page command app.version is declared twice"},
        {{{"fs.read", Callers::GrantedWindows, AnswerLater()}}, "the page command fs.read has no handler"},
        {{{"opener.open", Callers::GrantedWindows, answer}}, "the page command opener.open is declared twice"},
        {{{"x.y", Callers::GrantedWindows, answer}, {"x.y", Callers::EveryWindow, answer}},
         "the page command x.y is declared twice"},
    };
    for (const auto& c : cases) {
        // The platform and the home are declared before the shell, so they are destroyed after it.
        // Each case gets a new pair, so no recorded call carries over to the next.
        FakePlatform platform;
        testing::TempHome home;
        ShellBuilder builder = make_shell_builder(platform);
        // The extra commands join those the builder already holds, which is why a single
        // "app.version" is enough to make a duplicate.
        builder.commands(c.extra);
        auto shell = std::move(builder).build(platform, build_app_context(AssetTable(generated::fixture_assets)),
                                              ShellOptions{.args = {"/usr/bin/quorin"}});
        // Building does not report the bad table; the error comes out of run, before any step that
        // touches the platform.
        auto ran = shell->run();
        ASSERT_FALSE(ran) << c.error;
        EXPECT_EQ(ran.error(), c.error);
        // Nothing of the desktop was touched: no instance lock, no window.
        EXPECT_THAT(platform.calls, IsEmpty()) << c.error;
    }
}

TEST(PageMessages, BadInputIsRefusedWithoutEffect) {
    RunningShell app;
    // One byte over the limit, and all of it spaces: the answer names the size and not the format,
    // so the length is checked before the text is parsed.
    EXPECT_THAT(app.call(std::string(max_page_message_bytes + 1, ' ')).error(),
                HasSubstr("the command message is too large"));
    // Every bracket is closed, so the message is valid JSON and only its depth of 100 can be the
    // reason for the refusal.
    std::string deep = R"({"cmd":"event.emit","args":{"event":"tray-sync","payload":)" + std::string(100, '[') +
                       std::string(100, ']') + "}}";
    EXPECT_EQ(app.call(deep).error(), "the command message is nested too deeply");
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(app.call(R"({"cmd":"event.emit","args":{"event":"tray-sync","payload":")" + std::string(100, '[') +
                         R"("}})"));
    EXPECT_EQ(app.call(R"({"cmd":"app.version")").error(), "malformed command message");
    // This is well-formed JSON, but a command name that is not a string gets the same answer as
    // the broken text above.
    EXPECT_EQ(app.call(R"({"cmd":7})").error(), "malformed command message");
    // The calling window is allowed to use all of these commands, so each refusal comes from the
    // argument the error names.
    const std::pair<const char*, const char*> wrong_types[] = {
        {R"({"cmd":"event.listen","args":{"event":5}})", "invalid args `event` for command `event.listen`"},
        {R"({"cmd":"token.write","args":{"entry":"access_token","value":null}})",
         "invalid args `value` for command `token.write`"},
        {R"({"cmd":"fs.write_text_file","args":{"path":"/tmp/x","contents":{}}})",
         "invalid args `contents` for command `fs.write_text_file`"},
        {R"({"cmd":"dialog.open","args":{"multiple":"yes"}})", "invalid args `multiple` for command `dialog.open`"},
        {R"({"cmd":"dialog.save","args":{"filters":[{"name":"JSON","extensions":"json"}]}})",
         "invalid args `filters` for command `dialog.save`"},
        {R"({"cmd":"notification.notify","args":{"body":"no title"}})",
         "invalid args `title` for command `notification.notify`"},
    };
    for (const auto& [body, error] : wrong_types) EXPECT_THAT(app.call(body).error(), HasSubstr(error)) << body;
    // The three records are checked once at the end, so they cover every message above, including
    // the write to the token store and the two dialogs.
    EXPECT_THAT(app.platform.calls, IsEmpty());
    EXPECT_THAT(app.platform.secrets, IsEmpty());
    EXPECT_THAT(app.platform.dialogs, IsEmpty());
}

TEST(PageEvents, OnlyKnownEventsAndEveryListeningPageGetsThem) {
    RunningShell app;
    // Listening and emitting both check the name against the known events, so a page can neither
    // wait for nor send one it made up.
    EXPECT_EQ(app.call(R"({"cmd":"event.listen","args":{"event":"quit-all"}})").error(), "unknown event: quit-all");
    EXPECT_EQ(app.call(R"({"cmd":"event.emit","args":{"event":"channel:1"}})").error(), "unknown event: channel:1");

    // The quick note window has to exist before its page can listen and receive scripts.
    ASSERT_TRUE(app.call(R"({"cmd":"open_quick_note"})"));
    ASSERT_TRUE(app.call(R"({"cmd":"event.listen","args":{"event":"tray-sync"}})", "main"));
    ASSERT_TRUE(app.call(R"({"cmd":"event.listen","args":{"event":"tray-sync"}})", "quick-note"));
    // The emitting page gets its own event too; the payload is sent as ASCII JSON.
    ASSERT_TRUE(app.call(R"({"cmd":"event.emit","args":{"event":"tray-sync","payload":{"t":"</script>\u2028é"}}})",
                         "quick-note"));
    const std::string script =
        R"(window.__quorinShell&&window.__quorinShell.dispatch("tray-sync",{"t":"</script>\u2028\u00e9"}))";
    // The order is fixed too: main is served first although the event came from the quick note
    // page.
    EXPECT_THAT(app.platform.scripts, ElementsAre(std::pair<std::string, std::string>("main", script),
                                                  std::pair<std::string, std::string>("quick-note", script)));

    // A closed window, and a page that stopped listening, get nothing.
    ASSERT_TRUE(app.call(R"({"cmd":"window.close"})", "quick-note"));
    EXPECT_FALSE(app.platform.windows.contains("quick-note"));
    ASSERT_TRUE(app.call(R"({"cmd":"event.unlisten","args":{"event":"tray-sync"}})", "main"));
    // Drops the scripts of the first event, so that the check below speaks only of the second.
    app.platform.scripts.clear();
    // No payload is given here, and the event is still accepted; having no listener is not an
    // error either.
    ASSERT_TRUE(app.call(R"({"cmd":"event.emit","args":{"event":"tray-sync"}})"));
    EXPECT_THAT(app.platform.scripts, IsEmpty());
}

TEST(WindowClose, ClosesTheQuickNoteWindowButOnlyHidesTheMainWindow) {
    RunningShell app;
    ASSERT_TRUE(app.call(R"({"cmd":"window.close"})"));
    // The window must still exist, only invisible; the next line would have nothing to look up
    // otherwise.
    ASSERT_TRUE(app.platform.windows.contains("main"));
    EXPECT_FALSE(app.platform.windows.at("main").visible);
}

TEST(CredentialStore, KeepsTheTwoSignInTokens) {
    RunningShell app;
    // Null means that there is no such entry. An entry stored with an empty text reads back as an
    // empty JSON string, as refresh_token does below, so a page can tell the two apart.
    EXPECT_EQ(app.call(R"({"cmd":"token.read","args":{"entry":"access_token"}})").value(), "null");
    ASSERT_TRUE(app.call(R"({"cmd":"token.write","args":{"entry":"access_token","value":"eyJ.a.b"}})"));
    ASSERT_TRUE(app.call(R"({"cmd":"token.write","args":{"entry":"refresh_token","value":""}})"));
    EXPECT_EQ(app.call(R"({"cmd":"token.read","args":{"entry":"access_token"}})", "quick-note").value(),
              R"("eyJ.a.b")");
    EXPECT_EQ(app.call(R"({"cmd":"token.read","args":{"entry":"refresh_token"}})").value(), R"("")");
    ASSERT_TRUE(app.call(R"({"cmd":"token.remove","args":{"entry":"access_token"}})"));
    // Removing an entry that is already gone succeeds, so a page may sign out twice.
    ASSERT_TRUE(app.call(R"({"cmd":"token.remove","args":{"entry":"access_token"}})"));
    EXPECT_EQ(app.call(R"({"cmd":"token.read","args":{"entry":"access_token"}})").value(), "null");
    for (const char* entry : {"user", "password", ""}) {
        auto answer = app.call(std::string(R"({"cmd":"token.write","args":{"entry":")") + entry +
                               R"(","value":"x"}})");
        EXPECT_EQ(answer.error(), std::string("unknown credential entry: ") + entry);
    }
    // The exact content shows that the unknown entry names were refused before they reached the
    // store.
    EXPECT_THAT(app.platform.secrets, ElementsAre(std::pair<const std::string, std::string>("refresh_token", "")));
}

TEST(CredentialStore, AnswersWhenTheStoreDoesWithoutHoldingUpOtherCommands) {
    RunningShell app;
    app.platform.secrets["access_token"] = "eyJ.a.b";
    std::optional<Result<std::string>> read, written;
    // Unlike call, send_message returns without waiting, so the callback can still be outstanding
    // on the next line.
    app.platform.send_message("main", "quorin://app/", R"({"cmd":"token.read","args":{"entry":"access_token"}})",
                              [&](Result<std::string> r) { read = std::move(r); });
    app.platform.send_message("main", "quorin://app/",
                              R"({"cmd":"token.write","args":{"entry":"refresh_token","value":"r1"}})",
                              [&](Result<std::string> r) { written = std::move(r); });
    // While the store has not answered, the shell goes on answering.
    EXPECT_FALSE(read || written);
    EXPECT_EQ(app.call(R"({"cmd":"get_start_minimized"})").value(), "false");
    // Waiting for the unrelated answer above also let the two pending ones arrive.
    ASSERT_TRUE(read && written);
    EXPECT_EQ(read->value(), R"("eyJ.a.b")");
    EXPECT_EQ(written->value(), "null");
    EXPECT_EQ(app.platform.secrets.at("refresh_token"), "r1");
}

// Reading without a store counts as finding nothing, so the page sees a signed-out user. Writing
// and removing must fail, because the page would otherwise believe that the change was kept.
TEST(CredentialStore, WithoutAStoreReadsFindNothingAndWritesFailWithoutTheToken) {
    RunningShell app;
    app.platform.secret_store_error = "no session bus";
    EXPECT_EQ(app.call(R"({"cmd":"token.read","args":{"entry":"access_token"}})").value(), "null");
    auto written = app.call(R"({"cmd":"token.write","args":{"entry":"access_token","value":"secret-jwt"}})");
    ASSERT_FALSE(written);
    // The message names the entry and the reason but not the value, and the error stream checked
    // below stays empty, so the token turns up in neither.
    EXPECT_EQ(written.error(), "the system credential store did not keep the access_token: no session bus");
    EXPECT_FALSE(app.call(R"({"cmd":"token.remove","args":{"entry":"refresh_token"}})"));
    EXPECT_EQ(app.errors.str(), "");
}

// A token that exists but cannot be read is an error and not null; with null the page would take
// the user for signed out.
TEST(CredentialStore, ALockedKeyringIsNoSignedOutUser) {
    RunningShell app;
    app.platform.secrets["access_token"] = "eyJ.locked";
    app.platform.keyring_locked = true;
    auto read = app.call(R"({"cmd":"token.read","args":{"entry":"access_token"}})");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "the sign-in could not be read from the system credential store: " +
                                std::string(secret_store_locked));
    // An entry that is not there is still nothing, locked or not.
    EXPECT_EQ(app.call(R"({"cmd":"token.read","args":{"entry":"refresh_token"}})").value(), "null");
}

// Runs each test on a new shell whose temporary home lies beside a second folder, "outside", that
// the file commands may not reach by default. Its helpers send real command messages from the main
// window, so the tests pass through the same checks as a page does.
class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        outside = app.home.root() / "outside";
        fs::create_directories(outside);
        write_file(outside / "secret.txt", "outside the home");
        write_file(app.home.home() / "Documents" / "notes.md", "# Notes\n");
    }

    // A successful read answers with the contents as JSON text, so tests compare it with json_text
    // of what they expect.
    Result<std::string> read(const fs::path& path) {
        return app.call(R"({"cmd":"fs.read_text_file","args":{"path":)" + json_text(path.string()) + "}}");
    }
    Result<std::string> write(const fs::path& path, const std::string& text) {
        return app.call(R"({"cmd":"fs.write_text_file","args":{"path":)" + json_text(path.string()) +
                        R"(,"contents":)" + json_text(text) + "}}");
    }

    RunningShell app;
    fs::path outside;
};

TEST_F(FileCommands, DroppedFilesAreReadableByTheirWindowOnceDroppedNotBefore) {
    write_file(outside / "minutes.txt", "dropped");
    fs::create_directories(outside / "folder");
    // The same path is read again after the drop, so this shows that the drop is what opens it.
    EXPECT_FALSE(read(outside / "minutes.txt"));
    EXPECT_EQ(app.call(R"({"cmd":"drop.take_files"})").value(), "[]");

    app.platform.drop_files("main", {(outside / "minutes.txt").string(), (outside / "folder").string()});
    // Another window's page gets nothing of this drop; the dropping window's gets it once.
    EXPECT_EQ(app.call(R"({"cmd":"drop.take_files"})", "quick-note").value(), "[]");
    auto taken = nlohmann::json::parse(app.call(R"({"cmd":"drop.take_files"})").value());
    // Only the file is listed; the folder dropped with it is left out of the answer.
    EXPECT_EQ(taken, nlohmann::json::parse(R"([{"path":)" + json_text((outside / "minutes.txt").string()) +
                                           R"(,"name":"minutes.txt"}])"));
    EXPECT_EQ(app.call(R"({"cmd":"drop.take_files"})").value(), "[]");
    // Taking the list empties it but does not end the access: the file stays readable afterwards.
    EXPECT_EQ(read(outside / "minutes.txt").value(), json_text("dropped"));
    // A dropped folder opens nothing below it, and the files beside the dropped one stay closed.
    write_file(outside / "folder" / "inside.txt", "x");
    EXPECT_FALSE(read(outside / "folder" / "inside.txt"));
    EXPECT_FALSE(read(outside / "secret.txt"));
}

TEST_F(FileCommands, ReadAndWriteTextFilesInTheHomeFolder) {
    fs::path home = app.home.home();
    EXPECT_EQ(read(home / "Documents" / "notes.md").value(), json_text("# Notes\n"));
    ASSERT_EQ(write(home / "export.md", "ünïcode\n").value(), "null");
    EXPECT_EQ(read_file(home / "export.md"), "ünïcode\n");
    // Paths are taken as given: the page names the file itself.
    EXPECT_THAT(read(home / "Documents" / ".." / "export.md").error(), HasSubstr("must not contain"));
    fs::create_symlink(home / "Documents", home / "Docs");
    // The link points to a folder inside the home, so the refusal is about the link itself and not
    // about where it leads.
    EXPECT_THAT(read(home / "Docs" / "notes.md").error(), HasSubstr("passes through a symbolic link"));
}

// Opening a FIFO in the ordinary way waits for the other end, so a file command that did so would
// hang this test instead of failing it.
TEST_F(FileCommands, FifosAndOtherSpecialFilesAreRefusedWithoutBlocking) {
    fs::path fifo = app.home.home() / "Documents" / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THAT(read(fifo).error(), HasSubstr("not a regular file"));
    EXPECT_THAT(write(fifo, "x").error(), HasSubstr("not a regular file"));  // nobody reads it
    // With O_NONBLOCK the reading end opens although nobody writes. From here on a writer could
    // open the pipe and succeed, so the refusal must not depend on the open failing.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_THAT(write(fifo, "x").error(), HasSubstr("not a regular file"));  // someone does
    char byte;
    // A result of 0 or -1 means that the refused write left no byte in the pipe.
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
    EXPECT_EQ(app.call(R"({"cmd":"app.version"})").value(), R"("0.1.9")");
}

TEST_F(FileCommands, FileWorkIsNotDoneOnTheCallingThread) {
    // The callback holds its own share of the result, so the result exists for as long as the
    // callback does, even if the test ends early.
    auto answer = std::make_shared<std::optional<Result<std::string>>>();
    app.platform.send_message("main", "quorin://app/",
                              R"({"cmd":"fs.read_text_file","args":{"path":)" +
                                  json_text((app.home.home() / "Documents" / "notes.md").string()) + "}}",
                              [answer](Result<std::string> r) { *answer = std::move(r); });
    // This looks at the optional inside the shared pointer: sending the message has not produced
    // an answer yet, and one arrives only once the posted work is run.
    EXPECT_FALSE(*answer);
    app.platform.run_posted();
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->value(), json_text("# Notes\n"));
}

TEST_F(FileCommands, NoSpellingOfAPathEscapesTheScope) {
    fs::path home = app.home.home();
    // Two links inside the home lead out of it, one through a folder and one straight to a file,
    // to cover both places where a link can stand in a path.
    fs::create_symlink(outside, home / "escape");
    fs::create_symlink(outside / "secret.txt", home / "secret-link.txt");
    write_file(home / ".bashrc", "alias ls=rm");
    // The list also holds hidden files inside the home and a relative path, so being below the
    // home folder is not enough for access.
    const fs::path refused[] = {
        outside / "secret.txt",
        home / ".." / "outside" / "secret.txt",
        home / "Documents" / ".." / ".." / "outside" / "secret.txt",
        home / "missing" / ".." / ".." / "outside" / "secret.txt",
        home / "escape" / "secret.txt",
        home / "secret-link.txt",
        home / ".bashrc",
        home / ".config" / "autostart" / "evil.desktop",
        "Documents/notes.md",
        "",
    };
    // Each path is tried for reading and for writing. The comparisons below then show that no
    // write got through in spite of its error.
    for (const fs::path& path : refused) {
        EXPECT_FALSE(read(path)) << path;
        EXPECT_FALSE(write(path, "overwritten")) << path;
    }
    EXPECT_EQ(read_file(outside / "secret.txt"), "outside the home");
    EXPECT_EQ(read_file(home / ".bashrc"), "alias ls=rm");
    // A refused write must not leave the missing parent folder behind either.
    EXPECT_FALSE(fs::exists(home / ".config" / "autostart"));
    EXPECT_THAT(read(outside / "secret.txt").error(), HasSubstr("is not allowed"));
}

TEST_F(FileCommands, AFilePickedInADialogMayBeUsedForTheRestOfTheRun) {
    fs::path picked = outside / "backup.json";
    app.platform.dialog_answer = std::vector<std::string>{picked.string()};
    // The fake returns the prepared path as if the user had picked it. The command answers with
    // that path and opens it for the write and the read that follow.
    ASSERT_EQ(app.call(R"({"cmd":"dialog.save","args":{"defaultPath":"quorin-backup.json",
                           "filters":[{"name":"JSON","extensions":["json"]}]}})").value(),
              json_text(picked.string()));
    ASSERT_TRUE(write(picked, R"({"app":"Quorin"})"));
    EXPECT_EQ(read(picked).value(), json_text(R"({"app":"Quorin"})"));
    // Only that file: its neighbours stay out of reach.
    EXPECT_FALSE(read(outside / "secret.txt"));

    ASSERT_EQ(app.platform.dialogs.size(), 1u);
    const FileDialogRequest& request = app.platform.dialogs[0];
    EXPECT_EQ(request.kind, FileDialogRequest::Kind::Save);
    // A bare name starts in the home folder, not where the program was started.
    EXPECT_EQ(request.default_path, (app.home.home() / "quorin-backup.json").string());
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "JSON");
    EXPECT_THAT(request.filters[0].extensions, ElementsAre("json"));
}

TEST_F(FileCommands, ADialogStartsInTheUserFolderThePageNames) {
    fs::path home = app.home.home();
    fs::create_directories(home / "Downloads");
    app.platform.folders[UserFolder::Downloads] = (home / "Downloads").string();
    app.platform.folders[UserFolder::Documents] = (home / "Gone").string();  // named, but not there
    // The user cancels each dialog. The command then answers null, but the request is recorded,
    // and its start path is what this test is about.
    app.platform.dialog_answer = std::nullopt;
    struct Case {
        const char* command;
        std::string given;
        std::string start;
    };
    // A known folder name at the front is replaced by that folder, or by the home if the folder is
    // unknown or missing: "$DOCUMENT/a.md" becomes a.md in the home. "$5 plan.md" has no slash and
    // counts as a bare name, "$NOPE/a.md" passes unchanged, and so does a bare name given to the
    // open dialog.
    const Case cases[] = {
        {"dialog.save", "$DOWNLOAD/Q1_Q2 scan.bin", (home / "Downloads" / "Q1_Q2 scan.bin").string()},
        {"dialog.save", "$DOCUMENT/a.md", (home / "a.md").string()},
        {"dialog.save", "$DESKTOP/a.md", (home / "a.md").string()},  // no such folder known
        {"dialog.save", "Plan.md", (home / "Plan.md").string()},
        {"dialog.save", "$5 plan.md", (home / "$5 plan.md").string()},
        {"dialog.save", "$NOPE/a.md", "$NOPE/a.md"},
        {"dialog.save", (outside / "b.json").string(), (outside / "b.json").string()},
        {"dialog.open", "notes.md", "notes.md"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that entry 0 is the request just made.
        app.platform.dialogs.clear();
        ASSERT_EQ(app.call(std::string(R"({"cmd":")") + c.command + R"(","args":{"defaultPath":)" + json_text(c.given) + "}}")
                      .value(),
                  "null");
        ASSERT_EQ(app.platform.dialogs.size(), 1u);
        EXPECT_EQ(app.platform.dialogs[0].default_path, c.start) << c.given;
    }
}

TEST_F(FileCommands, OpenDialogAnswers) {
    app.platform.dialog_answer = std::nullopt;
    EXPECT_EQ(app.call(R"({"cmd":"dialog.open"})").value(), "null");
    app.platform.dialog_answer = std::vector<std::string>{(outside / "secret.txt").string(), "/tmp/b.json"};
    EXPECT_EQ(app.call(R"({"cmd":"dialog.open","args":{"multiple":true}})").value(),
              nlohmann::json(*app.platform.dialog_answer).dump());
    // This file is refused elsewhere in the fixture; being among several picked paths is enough to
    // open it.
    EXPECT_TRUE(read(outside / "secret.txt"));
    // A picked folder opens its tree.
    app.platform.dialog_answer = std::vector<std::string>{outside.string()};
    ASSERT_TRUE(app.call(R"({"cmd":"dialog.open","args":{"directory":true}})"));
    // The new file was never picked itself. A folder chosen in a dialog covers what lies below it,
    // for writing too, while a dropped folder does not.
    EXPECT_TRUE(write(outside / "new.txt", "x"));
}

TEST_F(FileCommands, APickedNameThatIsNotUtf8IsRefusedAndTheShellGoesOn) {
    // File names are bytes; a Latin-1 one cannot travel in a JSON answer.
    app.platform.dialog_answer = std::vector<std::string>{(outside / "caf\xE9.json").string()};
    auto answer = app.call(R"({"cmd":"dialog.open"})");
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), HasSubstr("dialog.open"));
    EXPECT_EQ(app.call(R"({"cmd":"app.version"})").value(), R"("0.1.9")");
}

TEST_F(FileCommands, ReadsOnlyUtf8TextFiles) {
    // The first byte, 89, cannot begin a UTF-8 character, so the contents fail as text whatever
    // the file is called.
    write_file(app.home.home() / "image.png", "\x89PNG\r\n\x1a\n\xff");
    EXPECT_THAT(read(app.home.home() / "image.png").error(), HasSubstr("not a UTF-8 text file"));
    EXPECT_THAT(read(app.home.home() / "Documents").error(), HasSubstr("not a regular file"));
    // For a file that is missing, the system's own error text is passed on.
    EXPECT_THAT(read(app.home.home() / "missing.txt").error(), HasSubstr("No such file"));
}

TEST(StartAtLogin, IsAnAutostartEntryThatStartsThisProgramWithAutostart) {
    RunningShell app;
    // The path gathers the characters that need care in an Exec line: space, quote, percent,
    // dollar and backslash.
    app.platform.executable = "/opt/My \"Apps\"/100% $HOME\\quorin";
    EXPECT_EQ(app.call(R"({"cmd":"autostart.is_enabled"})").value(), "false");
    ASSERT_EQ(app.call(R"({"cmd":"autostart.enable"})").value(), "null");
    EXPECT_EQ(app.call(R"({"cmd":"autostart.is_enabled"})", "quick-note").value(), "true");
    fs::path entry = app.home.home() / ".config" / "autostart" / "Quorin.desktop";
    // Two rounds of escaping apply. Inside the quoted argument a backslash goes before each quote,
    // dollar and backslash, and then every backslash is doubled for the file format. One quote
    // thus becomes two backslashes and a quote, one backslash becomes four, and a percent sign is
    // written twice.
    EXPECT_EQ(read_file(entry), "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Version=1.0\n"
                                "Name=Quorin\n"
                                "Exec=\"/opt/My \\\\\"Apps\\\\\"/100%% \\\\$HOME\\\\\\\\quorin\" --autostart\n"
                                "Terminal=false\n"
                                "X-GNOME-Autostart-enabled=true\n");
    ASSERT_TRUE(app.call(R"({"cmd":"autostart.disable"})"));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(app.call(R"({"cmd":"autostart.is_enabled"})").value(), "false");
    // Disabling again, with no entry left to delete, still succeeds.
    EXPECT_TRUE(app.call(R"({"cmd":"autostart.disable"})"));
}

TEST(Notifications, ShowTheTitleAndBody) {
    RunningShell app;
    ASSERT_TRUE(app.call(R"({"cmd":"notification.notify","args":{"title":"Update ready"}})", "quick-note"));
    // A notification without a body is shown with an empty one; only the title is required by this
    // command.
    EXPECT_THAT(app.platform.notifications, ElementsAre(std::pair<std::string, std::string>("Update ready", "")));
    app.platform.notification_error = "no notification server";
    EXPECT_EQ(app.call(R"({"cmd":"notification.notify","args":{"title":"a","body":"b"}})").error(),
              "no notification server");
}

}  // namespace
}  // namespace quorin
