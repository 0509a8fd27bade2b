#pragma once
// Whether the machine's OpenGL is drawn by the processor rather than a
// graphics card: there, the web view's composited drawing costs more than
// it saves.

#include <filesystem>
#include <string_view>

namespace quorin {

/** True for the renderer names of the software OpenGL implementations (Mesa's llvmpipe, softpipe, swrast; SwiftShader). */
bool is_software_gl_renderer(std::string_view renderer);

/**
 * Whether the device folder `dev` (/dev) holds a node that a graphics
 * driver draws through: a DRM node (dri/card*, dri/renderD*) or the NVIDIA
 * driver's control node. Without one, OpenGL can only be drawn by the
 * processor, which is known then without starting a driver.
 */
bool has_graphics_device(const std::filesystem::path& dev);

}  // namespace quorin
