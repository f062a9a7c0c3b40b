/*
 * Checks the choice between accelerated and software drawing. A probe result, either a GL renderer
 * with its direct flag or an error, goes into choose_rendering together with the optional override
 * value. The choice that comes back holds the decision, whether the override made it, and a
 * renderer text, which rendering_log_text turns into one log line. The tests take these in turn:
 * the probe alone, the override against the probe, then the wording.
 */
#include "desktop/rendering.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brivo::desktop {
namespace {

using Probed = std::expected<GlRenderer, GlProbeError>;

TEST(RenderingTest, OnlyADirectHardwareRendererCountsAsAccelerated) {
    struct Case {
        Probed probed;
        bool accelerated;
        // The text meant for the log: the name as probed, with a suffix when rendering is
        // indirect, or a fixed phrase when there is no name or no renderer.
        const char* renderer;
        const char* why;
    };
    // The radeonsi row contains "LLVM" as well, so software renderers have to be recognised by the
    // whole word llvmpipe and not by llvm. The indirect row has a hardware name and is still
    // refused, because direct rendering is a condition of its own.
    const Case cases[] = {
        {std::unexpected(GlProbeError::NoDisplay), false, "nessun display", "no display connection"},
        {std::unexpected(GlProbeError::NoGl), false, "nessun GL", "no GLX or no context"},
        {GlRenderer{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, false, "llvmpipe (LLVM 15.0.6, 256 bits)",
         "Mesa's llvmpipe"},
        {GlRenderer{"softpipe", true}, false, "softpipe", "Mesa's softpipe"},
        {GlRenderer{"Software Rasterizer", true}, false, "Software Rasterizer", "the classic swrast"},
        {GlRenderer{"LLVMPIPE", true}, false, "LLVMPIPE", "any capitals"},
        {GlRenderer{"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", true}, true,
         "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", "a hardware driver"},
        {GlRenderer{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true}, true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)",
         "Mesa's hardware driver"},
        {GlRenderer{"AMD Radeon RX 6600", false}, false, "AMD Radeon RX 6600, indiretto",
         "no direct rendering"},
        {GlRenderer{"", true}, false, "senza nome", "an empty name"},
    };
    for (const Case& c : cases) {
        const RenderingChoice choice = choose_rendering(c.probed, std::nullopt);
        EXPECT_EQ(choice.accelerated, c.accelerated) << c.why;
        EXPECT_EQ(choice.renderer, c.renderer) << c.why;
        EXPECT_FALSE(choice.overridden) << c.why;
    }
}

TEST(RenderingTest, TheOverrideVariableDecidesWhenItNamesAChoice) {
    const Probed hardware = GlRenderer{"NVIDIA GeForce GTX 1060/PCIe/SSE2", true};
    const Probed software = GlRenderer{"llvmpipe (LLVM 15.0.6, 256 bits)", true};
    const Probed none = std::unexpected(GlProbeError::NoGl);
    struct Case {
        // Points at one of the three probes above, which outlive the table.
        const Probed* probed;
        std::optional<std::string_view> value;
        bool accelerated;
        bool overridden;
        const char* why;
    };
    // Each value that counts asks for the opposite of what its probe would give, and the
    // "Software" row would turn to false if capitals were ignored. A wrong reading of the variable
    // therefore shows in the result.
    const Case cases[] = {
        {&hardware, "software", false, true, "software over a hardware driver"},
        {&software, "accelerated", true, true, "accelerated over llvmpipe"},
        {&none, "accelerated", true, true, "accelerated without GL"},
        {&software, "", false, false, "empty: detected"},
        {&hardware, "Software", true, false, "other capitals are not a choice"},
        {&software, "gpu", false, false, "an unknown value: detected"},
    };
    for (const Case& c : cases) {
        const RenderingChoice choice = choose_rendering(*c.probed, c.value);
        EXPECT_EQ(choice.accelerated, c.accelerated) << c.why;
        // Tells a decision by the variable from one by the probe: an unknown value such as "gpu"
        // leaves this false and the detected result in place.
        EXPECT_EQ(choice.overridden, c.overridden) << c.why;
    }
}

TEST(RenderingTest, TheLogLineNamesTheChoiceAndTheRenderer) {
    EXPECT_EQ(rendering_log_text(choose_rendering(GlRenderer{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, std::nullopt)),
              "disegno software (renderer: llvmpipe (LLVM 15.0.6, 256 bits))");
    // The override changes the decision but not the renderer, so the line still names llvmpipe and
    // adds that the variable decided.
    EXPECT_EQ(rendering_log_text(choose_rendering(GlRenderer{"llvmpipe", true}, "accelerated")),
              "disegno accelerato (renderer: llvmpipe; scelto da BRIVO_RENDERING)");
    EXPECT_EQ(rendering_log_text(choose_rendering(std::unexpected(GlProbeError::NoDisplay), std::nullopt)),
              "disegno software (renderer: nessun display)");
}

}  // namespace
}  // namespace brivo::desktop
