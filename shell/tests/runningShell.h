#pragma once
// A shell started on the fake platform, with a throwaway home and
// configuration folder, for tests of what the pages and the desktop do
// with it afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fake/fakePlatform.h"
#include "fixtureTables.h"
#include "app/run.h"

namespace quorin::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/** HOME and XDG_CONFIG_HOME in a fresh folder for the life of the object. */
class TempHome {
public:
    TempHome() {
        char pattern[] = "/tmp/quorin-test-XXXXXX";
        root_ = mkdtemp(pattern);
        home_ = root_ / "home";
        std::filesystem::create_directories(home_);
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    }
    ~TempHome() {
        std::error_code ignored;
        std::filesystem::permissions(config_folder(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root_, ignored);
    }
    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path config_folder() const { return home_ / ".config" / "com.quorin.desktop"; }
    std::filesystem::path data_folder() const { return home_ / ".local/share" / "com.quorin.desktop"; }

private:
    std::filesystem::path root_;
    std::filesystem::path home_;
};

/** The program as it runs after its start, on the fake platform. */
class RunningShell {
public:
    /** With `start_now`, started and with the calls of the start forgotten. */
    explicit RunningShell(bool start_now = true, std::vector<std::string> args = {"/usr/bin/quorin"})
        : args_(std::move(args)) {
        platform.folders[UserFolder::Home] = home.home().string();
        if (!start_now) return;
        (void)start();
        platform.calls.clear();
    }

    /** Starts the shell; the calls of the start are kept. */
    Result<int> start() {
        ShellOptions options;
        options.args = args_;
        options.errors = &errors;
        shell = make_shell_builder(platform).build(platform, build_app_context(AssetTable(generated::fixture_assets)),
                                           std::move(options));
        return shell->run();
    }

    Result<std::string> call(const std::string& body, const std::string& window = "main",
                             const std::string& page = "quorin://app/") {
        // Commands that answer later (file work, say) answer once the posted work has run.
        auto answer = std::make_shared<std::optional<Result<std::string>>>();
        platform.send_message(window, page, body, [answer](Result<std::string> r) { *answer = std::move(r); });
        platform.run_posted();
        if (!*answer) return fail("no reply");
        return **answer;
    }

    TempHome home;
    FakePlatform platform;
    std::ostringstream errors;
    std::unique_ptr<Shell> shell;

private:
    std::vector<std::string> args_;
};

}  // namespace quorin::testing
