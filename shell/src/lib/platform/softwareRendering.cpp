/*
 * Two independent checks for software drawing: one looks for known names inside a renderer string,
 * the other for device nodes under a given folder.
 */
#include "platform/softwareRendering.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <system_error>

namespace quorin {

bool is_software_gl_renderer(std::string_view renderer) {
    std::string folded(renderer);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Searched for as substrings of the lowered name, so "LLVMPIPE (256 bits)" matches "llvmpipe";
    // an entry with a capital letter would never match.
    constexpr std::array<std::string_view, 5> software{"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                       "swiftshader"};
    return std::any_of(software.begin(), software.end(),
                       [&](std::string_view name) { return folded.find(name) != std::string::npos; });
}

bool has_graphics_device(const std::filesystem::path& dev) {
    std::error_code error;
    if (std::filesystem::exists(dev / "nvidiactl", error)) return true;
    // A missing or unreadable dri folder sets `error`, which ends the loop: the answer is then
    // false, not an exception.
    for (std::filesystem::directory_iterator it(dev / "dri", error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        // Not the by-path folder of links beside them.
        if (name.starts_with("card") || name.starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace quorin
