#pragma once
// The self-updater: asks the compiled-in release-check endpoint for a newer
// release, downloads its package with progress reports to the calling page,
// verifies it against the compiled-in minisign key and only then replaces
// the program's executable. The restart that follows is process control's.
//
// Page commands:
//   updater.check                      -> null, or {rid, version, currentVersion, notes, pubDate}
//   updater.download_and_install {rid, channel}
//       -> null once verified and installed; the calling page's channel
//          gets {"event":"Started","data":{"contentLength"?}}, then
//          {"event":"Progress","data":{"chunkLength"}}..., then
//          {"event":"Finished","data":{}}.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/httpClient.h"
#include "platform/mainLoop.h"
#include "platform/program.h"
#include "shell/facility.h"
#include "updater/minisign.h"
#include "updater/releaseCheck.h"

namespace quorin {

class UpdaterFacility : public Facility {
public:
    UpdaterFacility(HttpClient& http, MainLoop& loop, Program& program) : http_(http), loop_(loop), program_(program) {}
    std::string_view name() const override { return "updater"; }
    Result<StartFlow> init(Shell& shell) override;
    std::vector<Command> commands() override;

private:
    void check(Shell& shell, std::size_t endpoint, CommandReply reply);
    void answer_check(Shell& shell, const Release& release, const CommandReply& reply);
    void download_and_install(Shell& shell, const CommandCall& call, CommandReply reply);

    HttpClient& http_;
    MainLoop& loop_;     // the package is verified and installed off it
    Program& program_;   // whose executable an install replaces
    std::optional<MinisignPublicKey> key_;
    std::string key_error_;
    std::map<std::int64_t, Release> releases_;  // by the handle the page holds
    std::int64_t next_rid_ = 1;
    bool installing_ = false;
};

}  // namespace quorin
