#include <gtest/gtest.h>

#include "platform/softwareRendering.h"

using quorin::is_software_gl_renderer;

TEST(SoftwareRendering, KnowsTheProcessorDrawnRenderers) {
    for (const char* name : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer",
                             "Mesa DRI swrast", "Google SwiftShader", "LLVMPIPE"}) {
        EXPECT_TRUE(is_software_gl_renderer(name)) << name;
    }
}

TEST(SoftwareRendering, LeavesGraphicsCardsAlone) {
    for (const char* name : {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)",
                             "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "NVIDIA GeForce RTX 3060/PCIe/SSE2",
                             "virgl (Apple M1)", ""}) {
        EXPECT_FALSE(is_software_gl_renderer(name)) << name;
    }
}
