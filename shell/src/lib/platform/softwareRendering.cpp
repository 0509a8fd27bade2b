#include "platform/softwareRendering.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace quorin {

bool is_software_gl_renderer(std::string_view renderer) {
    std::string folded(renderer);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::array<std::string_view, 5> software{"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                       "swiftshader"};
    return std::any_of(software.begin(), software.end(),
                       [&](std::string_view name) { return folded.find(name) != std::string::npos; });
}

}  // namespace quorin
