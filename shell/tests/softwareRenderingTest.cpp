/*
 * Checks how a renderer's name is judged to be drawn by the processor, and how a device folder is
 * judged to hold a graphics device. The name tests compare plain strings, while the device test
 * builds a small folder tree for each case and passes its root in, so the result does not depend
 * on the machine's own hardware.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/softwareRendering.h"

using quorin::is_software_gl_renderer;

TEST(SoftwareRendering, KnowsTheProcessorDrawnRenderers) {
    // The last name repeats the first in capitals: the match ignores case.
    for (const char* name : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer",
                             "Mesa DRI swrast", "Google SwiftShader", "LLVMPIPE"}) {
        EXPECT_TRUE(is_software_gl_renderer(name)) << name;
    }
}

TEST(SoftwareRendering, LeavesGraphicsCardsAlone) {
    // The first name contains "LLVM 15.0.6" yet is a real card, so "LLVM" alone must not match. An
    // empty name counts as not processor-drawn.
    for (const char* name : {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)",
                             "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "NVIDIA GeForce RTX 3060/PCIe/SSE2",
                             "virgl (Apple M1)", ""}) {
        EXPECT_FALSE(is_software_gl_renderer(name)) << name;
    }
}

TEST(SoftwareRendering, FindsAGraphicsDeviceOnlyWhereADriverHasANode) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // A trailing slash asks for an empty folder; otherwise a one-byte file is made.
        std::vector<const char*> nodes;  // files under the device folder
        bool device;
    };
    const std::vector<Case> cases{
        {"no dri folder", {"null", "tty0"}, false},
        {"an empty dri folder", {"dri/"}, false},
        {"only the by-path links' folder", {"dri/by-path/"}, false},
        {"a render node", {"dri/renderD128"}, true},
        {"a card node only", {"dri/card0"}, true},
        {"the NVIDIA driver", {"nvidiactl", "nvidia0"}, true},
    };
    for (const Case& c : cases) {
        fs::path dev = fs::temp_directory_path() / ("quorin-dev-" + std::to_string(::getpid()));
        // Every case reuses this path, so leftovers would leak into the next result.
        fs::remove_all(dev);
        fs::create_directories(dev);
        for (std::string node : c.nodes) {
            if (node.ends_with('/')) {
                fs::create_directories(dev / node);
            } else {
                // An ofstream does not create missing folders, so "dri" must exist before
                // "dri/card0" is written.
                fs::create_directories((dev / node).parent_path());
                std::ofstream(dev / node).put('\n');
            }
        }
        EXPECT_EQ(quorin::has_graphics_device(dev), c.device) << c.name;
        fs::remove_all(dev);
    }
}
