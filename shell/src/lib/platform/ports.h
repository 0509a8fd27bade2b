#pragma once
// The shell's ports onto the desktop, one per capability.
//
// Layering: the shell's rules (start-up order, facilities, commands, asset
// service, navigation policy) live in platform-free code under src/lib and
// talk to the desktop only through these ports. A port's public methods are
// not virtual: they hold the rules every backend shares (checks, defaults,
// ordering, posting to the main thread) and forward to the protected
// `*_impl` hooks. A backend implements only the hooks: platform/gtk for the
// real program (every GTK, WebKit and GLib call lives there), platform/fake
// for tests (records the calls). Each facility is handed only the ports it
// uses; the composition root (src/app) hands them out. To extend a port, add
// a public method with its rule and a pure-virtual hook, then implement the
// hook in both backends; a new capability is a port of its own.

#include "platform/credentialStore.h"
#include "platform/desktopServices.h"
#include "platform/httpClient.h"
#include "platform/mainLoop.h"
#include "platform/program.h"
#include "platform/shortcuts.h"
#include "platform/tray.h"
#include "platform/webWindows.h"

namespace quorin {

/**
 * The base of a backend that implements every port in one object (both
 * backends do). The ports that post back to the main thread are handed the
 * backend's own main loop.
 */
class AllPorts : public MainLoop,
                 public WebWindows,
                 public Program,
                 public Tray,
                 public Shortcuts,
                 public CredentialStore,
                 public HttpClient,
                 public DesktopServices {
protected:
    AllPorts() : Program(static_cast<MainLoop&>(*this)), HttpClient(static_cast<MainLoop&>(*this)) {}
};

/** Every port of one backend, as the composition root hands them out. */
struct Ports {
    MainLoop& loop;
    WebWindows& windows;
    Program& program;
    Tray& tray;
    Shortcuts& shortcuts;
    CredentialStore& secrets;
    HttpClient& http;
    DesktopServices& desktop;

    /** The ports of a backend; not explicit, so that the backend is handed on as its ports. */
    Ports(AllPorts& backend)
        : loop(backend),
          windows(backend),
          program(backend),
          tray(backend),
          shortcuts(backend),
          secrets(backend),
          http(backend),
          desktop(backend) {}
};

}  // namespace quorin
