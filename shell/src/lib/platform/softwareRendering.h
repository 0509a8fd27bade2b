#pragma once
// Whether the machine's OpenGL is drawn by the processor rather than a
// graphics card: there, the web view's composited drawing costs more than
// it saves.

#include <string_view>

namespace quorin {

/** True for the renderer names of the software OpenGL implementations (Mesa's llvmpipe, softpipe, swrast; SwiftShader). */
bool is_software_gl_renderer(std::string_view renderer);

}  // namespace quorin
