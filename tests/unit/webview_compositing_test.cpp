/*
 * Checks how web views come to draw with or without accelerated compositing.
 * compositing_for_renderer judges the name of the display's GL renderer and returns a reason with
 * its choice, while forced_compositing lets a user's environment variable settle the matter. The
 * first two tests call these functions directly with tables of input. The last one runs the
 * application's page policy in a headless shell and looks for both the choice and its reason in
 * the log.
 */
#include "lib/page_policy/app_page_policy.h"
#include "lib/page_policy/webview_compositing.h"
#include "platform/headless/headless_shell.h"
#include "support/captured_log.h"
#include "support/fake_environment.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    constexpr auto ACCELERATED = WebviewCompositing::EngineDefault;
    constexpr auto UNACCELERATED = WebviewCompositing::Unaccelerated;

    TEST(WebviewCompositing, AcceleratedOnlyWhereTheDisplaysGlRunsOnAGraphicsProcessor)
    {
        struct Case {
            // Nothing means the display offers no GL, which leads to unaccelerated drawing.
            DisplayRenderer renderer;
            WebviewCompositing compositing;
            char const* reason;
        };
        // A software renderer's name may stand anywhere in the text: the zink row has llvmpipe
        // inside its parentheses. The word LLVM alone must not decide, since the Radeon row holds
        // it too and stays accelerated.
        Case const cases[] = {
            { "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", ACCELERATED,
                "the display's GL renderer is Mesa Intel(R) UHD Graphics 620 (KBL GT2)" },
            // A graphics processor whose driver's compiler is LLVM.
            { "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", ACCELERATED,
                "the display's GL renderer is AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)" },
            { "NVIDIA GeForce RTX 3060/PCIe/SSE2", ACCELERATED,
                "the display's GL renderer is NVIDIA GeForce RTX 3060/PCIe/SSE2" },
            // A virtual machine's GL passed through to its host's graphics processor.
            { "virgl (Mesa Intel(R) Xe Graphics (TGL GT2))", ACCELERATED,
                "the display's GL renderer is virgl (Mesa Intel(R) Xe Graphics (TGL GT2))" },
            { "llvmpipe (LLVM 15.0.6, 256 bits)", UNACCELERATED,
                "the display's GL renderer, llvmpipe (LLVM 15.0.6, 256 bits), draws on the processor" },
            { "softpipe", UNACCELERATED, "the display's GL renderer, softpipe, draws on the processor" },
            { "Software Rasterizer", UNACCELERATED,
                "the display's GL renderer, Software Rasterizer, draws on the processor" },
            { "Mesa X11 swrast", UNACCELERATED, "the display's GL renderer, Mesa X11 swrast, draws on the processor" },
            { "Google SwiftShader", UNACCELERATED,
                "the display's GL renderer, Google SwiftShader, draws on the processor" },
            // A GL stack over a software Vulkan driver.
            { "zink (llvmpipe (LLVM 15.0.6, 256 bits))", UNACCELERATED,
                "the display's GL renderer, zink (llvmpipe (LLVM 15.0.6, 256 bits)), draws on the processor" },
            { std::nullopt, UNACCELERATED, "the display offers no GL" },
        };
        for (auto const& entry : cases) {
            auto const shown = entry.renderer.value_or("(no GL)");
            // The extra parentheses keep the comma inside the braces from splitting the macro's
            // arguments.
            EXPECT_EQ(compositing_for_renderer(entry.renderer), (CompositingChoice { entry.compositing, entry.reason }))
                << shown;
            // A missing renderer is unaccelerated without being a software renderer, so the
            // expected value also requires a name: softpipe gives true, no GL gives false.
            EXPECT_EQ(
                is_software_renderer(entry.renderer.value_or("")), entry.renderer && entry.compositing == UNACCELERATED)
                << shown;
        }
    }

    TEST(WebviewCompositing, TheUsersVariableDecidesEitherWayAndAnythingElseLeavesItToTheDisplay)
    {
        struct Case {
            std::map<std::string, std::string> variables;
            // Nothing means the variable forces no choice and the display's renderer is left to
            // decide.
            std::optional<CompositingChoice> forced;
            bool warned;
        };
        // The variable's name is the given prefix followed by _ACCELERATED_COMPOSITING, so the
        // same name without a prefix or with another one is ignored. Only lower-case on and off
        // count. An empty value passes silently like an unset one, while "OFF" and "1" are ignored
        // with a warning.
        Case const cases[] = {
            { { { "QUILLMERE_ACCELERATED_COMPOSITING", "on" } },
                CompositingChoice { ACCELERATED, "QUILLMERE_ACCELERATED_COMPOSITING is on" }, false },
            { { { "QUILLMERE_ACCELERATED_COMPOSITING", "off" } },
                CompositingChoice { UNACCELERATED, "QUILLMERE_ACCELERATED_COMPOSITING is off" }, false },
            { {}, std::nullopt, false },
            { { { "QUILLMERE_ACCELERATED_COMPOSITING", "" } }, std::nullopt, false },
            { { { "ACCELERATED_COMPOSITING", "off" }, { "OTHER_ACCELERATED_COMPOSITING", "off" } }, std::nullopt,
                false },
            { { { "QUILLMERE_ACCELERATED_COMPOSITING", "OFF" } }, std::nullopt, true },
            { { { "QUILLMERE_ACCELERATED_COMPOSITING", "1" } }, std::nullopt, true },
        };
        for (auto const& entry : cases) {
            // Made anew for each row, so that a warning from an earlier row can't be taken for
            // this one's.
            test::CapturedLog log;
            EXPECT_EQ(forced_compositing("QUILLMERE", test::fake_environment(entry.variables)), entry.forced)
                << testing::PrintToString(entry.variables);
            // The searched text stops at the opening quote, before the value, so one pattern
            // serves both "OFF" and "1".
            EXPECT_EQ(log.text().find("[WARN] QUILLMERE_ACCELERATED_COMPOSITING is neither on nor off but \"")
                    != std::string::npos,
                entry.warned)
                << log.text();
        }
    }

    TEST(WebviewCompositing, TheApplicationsPolicyLogsItsChoiceInOneLine)
    {
        test::CapturedLog log;
        HeadlessShell shell;
        // The policy is in place before the shell starts, and the log was opened before either, so
        // it also outlives the shell.
        shell.set_main_page_policy(app_page_policy(shell));
        ASSERT_TRUE(shell.start([](RunEvent&) {}));
        auto chosen = shell.on_main_thread([&] {
            return std::pair { shell.webview_compositing_for("llvmpipe (LLVM 15.0.6, 256 bits)"),
                shell.webview_compositing_for("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") };
        });
        // The call on the main thread can fail, so its result is checked before it is read.
        ASSERT_TRUE(chosen) << chosen.error();
        EXPECT_EQ(*chosen, std::pair(UNACCELERATED, ACCELERATED));
        auto text = log.text();
        // The pattern runs from the tag to the line break, so nothing may follow the reason on
        // that line.
        EXPECT_NE(text.find("[app_lib][INFO] Web views draw without accelerated compositing: the display's GL "
                            "renderer, llvmpipe (LLVM 15.0.6, 256 bits), draws on the processor\n"),
            std::string::npos)
            << text;
        EXPECT_NE(text.find("[app_lib][INFO] Web views draw with the engine's accelerated compositing: the display's "
                            "GL renderer is Mesa Intel(R) UHD Graphics 620 (KBL GT2)\n"),
            std::string::npos)
            << text;
    }

}
}
