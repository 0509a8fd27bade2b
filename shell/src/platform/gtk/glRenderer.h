#pragma once
// The name of the OpenGL renderer the machine's EGL gives a program, as the
// web views will get it ("llvmpipe (LLVM 15.0.6, 256 bits)", "AMD Radeon
// ..."). Opens a display connection and a context of its own: call it off
// the main thread.

#include <optional>
#include <string>

namespace quorin {

/** The renderer's name, or nothing when EGL or OpenGL ES is not available. */
std::optional<std::string> read_gl_renderer();

}  // namespace quorin
