#include "shell/shell.h"

#include <nlohmann/json.hpp>

#include "config/appOrigin.h"
#include "config/userFolders.h"
#include "platform/ports.h"
#include "shell/coreCommands.h"

namespace quorin {
namespace {

// Parsing is iterative, but writing a value back out is not: refuse deep
// nesting before any of it is parsed. Strings are skipped.
bool nested_deeper_than(std::string_view json, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        char c = json[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// One table for every page command: the shell's core, its own, then each
// facility's. A name declared twice is a build fault, found at start rather
// than when a page first calls it.
Result<CommandTable> table_of(std::vector<Command> own, const std::vector<std::unique_ptr<Facility>>& facilities) {
    std::vector<Command> declared = core_commands();
    for (Command& command : own) declared.push_back(std::move(command));
    for (const auto& facility : facilities) {
        for (Command& command : facility->commands()) declared.push_back(std::move(command));
    }
    return CommandTable::build(std::move(declared));
}

}  // namespace

ShellBuilder& ShellBuilder::facility(std::unique_ptr<Facility> facility) {
    facilities_.push_back(std::move(facility));
    return *this;
}

ShellBuilder& ShellBuilder::commands(std::vector<Command> commands) {
    for (Command& command : commands) commands_.push_back(std::move(command));
    return *this;
}

ShellBuilder& ShellBuilder::setup(SetupStep step) {
    setup_ = std::move(step);
    return *this;
}

ShellBuilder& ShellBuilder::when_window_gone(WindowGoneStep step) {
    window_gone_ = std::move(step);
    return *this;
}

Result<CommandTable> ShellBuilder::command_table() const { return table_of(commands_, facilities_); }

std::vector<std::string> ShellBuilder::facility_names() const {
    std::vector<std::string> names;
    for (const auto& f : facilities_) names.emplace_back(f->name());
    return names;
}

std::unique_ptr<Shell> ShellBuilder::build(const Ports& ports, AppContext context, ShellOptions options) && {
    std::unique_ptr<Shell> shell(new Shell(ports.loop, ports.windows, std::move(context), std::move(options)));
    shell->facilities_ = std::move(facilities_);
    shell->state_ = std::move(state_);
    shell->own_commands_ = std::move(commands_);
    shell->setup_ = std::move(setup_);
    shell->window_gone_ = std::move(window_gone_);
    return shell;
}

Result<int> Shell::run() {
    auto table = table_of(std::move(own_commands_), facilities_);
    own_commands_.clear();
    if (!table) return fail(table.error());
    commands_ = std::move(table.value());

    for (const auto& facility : facilities_) {
        auto flow = facility->init(*this);
        if (!flow) return fail(std::string(facility->name()) + ": " + flow.error());
        initialised_.emplace_back(facility->name());
        // A launch handed over to the running instance ends here, before
        // it shows anything.
        if (flow.value() == StartFlow::HandedOver) return 0;
    }

    const AppIdentity& id = context_.identity;
    windows_.set_asset_handler([this](const AssetRequest& request) {
        return serve_asset(context_.assets, request.path, request.origin, context_.content_security_policy);
    });
    windows_.set_message_handler(
        [this](const PageMessage& message, MessageReply reply) { handle_page_message(message, reply); });
    windows_.set_window_gone_handler([this](std::string_view label) {
        events_.forget_window(label);
        quit_requests_.window_gone(label);
        for (const auto& facility : facilities_) facility->window_gone(*this, label);
        if (window_gone_) window_gone_(*this, label);
    });

    WebSetup web{
        .app_name = id.product_name,
        .app_version = id.version,
        .default_icon_rgba = context_.default_window_icon.rgba,
        .default_icon_size = WindowIcon::size,
        .data_directory = user_data_folder(id.identifier),
        .cache_directory = user_cache_folder(id.identifier),
        .automation = options_.automation,
        .app_id = id.identifier,
        .page_origin = context_.page_origin,
        // Without a bound the engine waits for a third of the machine's
        // memory (at most 3 GB) before it frees anything, and a page that
        // opens note after note grows by megabytes with each: here it frees
        // caches past 200 MB of its own pages and collects in full past
        // 300 MB, looking every 5 s so a run of openings cannot outgrow it
        // between two looks. Lower lines did worse: a process that stays past
        // the full-collection line gains nothing from collecting every 5 s.
        .memory = {.limit_mb = 600, .conservative = 0.33, .strict = 0.5, .poll_seconds = 5},
        .small_resource_cache = true,
    };
    if (auto opened = windows_.open_display(web); !opened) return fail(opened.error());

    windows_.when_display_ready([this] {
        if (auto started = start_windows(); !started) {
            fatal_ = started.error();
            loop_.quit(101);
        }
    });
    int code = loop_.run_loop();
    // Before anything of the shell goes: background work may still use it.
    loop_.stop_background_work();
    if (fatal_) return fail(*fatal_);
    return code;
}

Result<void> Shell::start_windows() {
    for (const WindowRecord& record : context_.windows) {
        if (!record.create) continue;
        if (auto created = windows_.create_window(record); !created) return created;
    }
    if (setup_) {
        if (auto done = setup_(*this); !done) return fail("setup failed: " + done.error());
    }
    return {};
}

void Shell::handle_page_message(const PageMessage& message, const MessageReply& reply) {
    // Only the application's own pages may talk to the shell; the views
    // never navigate elsewhere, this is the second line of defence.
    if (!is_app_url(message.page_url, context_.page_origin)) {
        reply(fail("refused: the page is not part of the application"));
        return;
    }
    if (message.body.size() > max_page_message_bytes) {
        reply(fail("the command message is too large (" + std::to_string(message.body.size()) + " bytes, at most " +
                   std::to_string(max_page_message_bytes) + ")"));
        return;
    }
    if (nested_deeper_than(message.body, max_page_message_depth)) {
        reply(fail("the command message is nested too deeply"));
        return;
    }
    nlohmann::json parsed = nlohmann::json::parse(message.body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
        reply(fail("malformed command message"));
        return;
    }
    static const nlohmann::json no_args = nlohmann::json::object();
    const nlohmann::json& args = parsed.contains("args") ? parsed["args"] : no_args;
    if (!args.is_object()) {
        reply(fail("the arguments of a command must be an object"));
        return;
    }
    std::string name = parsed["cmd"].get<std::string>();
    try {
        handle_shell_command(CommandCall{message.window_label, name, args}, reply);
    } catch (const nlohmann::json::exception& e) {
        // An answer JSON cannot carry (a file name that is not UTF-8, say)
        // fails that one command; thrown on, it would end the process.
        reply(fail("cannot answer " + name + ": " + e.what()));
    }
}

void Shell::handle_shell_command(const CommandCall& call, const MessageReply& reply) {
    switch (commands_.check(context_.permissions, call.window_label, call.name)) {
        case CommandTable::Decision::Allowed: break;
        case CommandTable::Decision::Unknown: return reply(fail("unknown command: " + std::string(call.name)));
        case CommandTable::Decision::NotGranted:
            return reply(fail("command " + std::string(call.name) + " is not allowed in the window \"" +
                              std::string(call.window_label) + "\""));
    }
    const Command& command = *commands_.find(call.name);
    if (const auto* now = std::get_if<AnswerNow>(&command.handler)) return reply((*now)(*this, call));
    std::get<AnswerLater>(command.handler)(*this, call, reply);
}

}  // namespace quorin
