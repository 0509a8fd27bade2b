#include "shell/shell.h"

#include <nlohmann/json.hpp>

#include "config/appOrigin.h"
#include "config/userFolders.h"

namespace quorin {

ShellBuilder& ShellBuilder::facility(std::unique_ptr<Facility> facility) {
    facilities_.push_back(std::move(facility));
    return *this;
}

ShellBuilder& ShellBuilder::command_handler(ShellCommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
}

ShellBuilder& ShellBuilder::setup(SetupStep step) {
    setup_ = std::move(step);
    return *this;
}

std::vector<std::string> ShellBuilder::facility_names() const {
    std::vector<std::string> names;
    for (const auto& f : facilities_) names.emplace_back(f->name());
    return names;
}

std::unique_ptr<Shell> ShellBuilder::build(Platform& platform, AppContext context, ShellOptions options) && {
    std::unique_ptr<Shell> shell(new Shell(platform, std::move(context), std::move(options)));
    shell->facilities_ = std::move(facilities_);
    shell->state_ = std::move(state_);
    shell->command_handler_ = std::move(command_handler_);
    shell->setup_ = std::move(setup_);
    return shell;
}

Result<int> Shell::run() {
    for (const auto& facility : facilities_) {
        auto flow = facility->init(*this);
        if (!flow) return fail(std::string(facility->name()) + ": " + flow.error());
        initialised_.emplace_back(facility->name());
        // A launch handed over to the running instance ends here, before
        // it shows anything.
        if (flow.value() == StartFlow::HandedOver) return 0;
    }

    const AppIdentity& id = context_.identity;
    platform_.set_asset_handler([this](const AssetRequest& request) {
        return serve_asset(context_.assets, request.path, request.origin);
    });
    platform_.set_message_handler(
        [this](const PageMessage& message, MessageReply reply) { handle_page_message(message, reply); });

    WebSetup web{
        .app_name = id.product_name,
        .app_version = id.version,
        .default_icon_rgba = context_.default_window_icon.rgba,
        .default_icon_size = WindowIcon::size,
        .data_directory = user_data_folder(id.identifier),
        .cache_directory = user_cache_folder(id.identifier),
        .automation = options_.automation,
    };
    if (auto opened = platform_.open_display(web); !opened) return fail(opened.error());

    platform_.post_to_main([this] {
        if (auto started = start_windows(); !started) {
            fatal_ = started.error();
            platform_.quit(101);
        }
    });
    int code = platform_.run_loop();
    if (fatal_) return fail(*fatal_);
    return code;
}

Result<void> Shell::start_windows() {
    for (const WindowRecord& record : context_.windows) {
        if (!record.create) continue;
        if (auto created = platform_.create_window(record); !created) return created;
    }
    if (setup_) {
        if (auto done = setup_(*this); !done) return fail("setup failed: " + done.error());
    }
    return {};
}

void Shell::handle_page_message(const PageMessage& message, const MessageReply& reply) {
    // Only the application's own pages may talk to the shell; the views
    // never navigate elsewhere, this is the second line of defence.
    if (!is_app_url(message.page_url)) {
        reply(fail("refused: the page is not part of the application"));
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
    reply(dispatch(CommandCall{message.window_label, name, args}));
}

CommandResult Shell::dispatch(const CommandCall& call) {
    if (command_handler_) {
        if (auto answer = command_handler_(*this, call)) return std::move(*answer);
    }
    for (const auto& facility : facilities_) {
        if (auto answer = facility->handle_command(*this, call)) return std::move(*answer);
    }
    return fail("unknown command: " + std::string(call.name));
}

}  // namespace quorin
