/*
 * Decides whether the web views use accelerated compositing and words the reason for the log. The
 * user's setting comes from an environment variable and may decide nothing, whereas the display's
 * renderer gives a decision in every case. Both paths yield a CompositingChoice, which
 * compositing_log_line turns into one sentence.
 */
#include "lib/page_policy/webview_compositing.h"

#include "common/text.h"
#include "platform/log/log.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace qm {

namespace {

    // How drivers name the rasterisers that run on the processor: Mesa's, and those of the other GL stacks a
    // virtual machine or a remote desktop may offer.
    constexpr std::array SOFTWARE_RENDERER_NAMES = { "llvmpipe", "softpipe", "swrast", "software rasterizer",
        "swiftshader", "software renderer", "basic render driver", "mesa offscreen" };

}

std::string compositing_variable(std::string_view technical_prefix)
{
    return fmt::format("{}_ACCELERATED_COMPOSITING", technical_prefix);
}

std::optional<CompositingChoice> forced_compositing(
    std::string_view technical_prefix, EnvironmentLookup const& environment)
{
    auto name = compositing_variable(technical_prefix);
    auto value = environment(name.c_str());
    if (!value || value->empty())
        return std::nullopt;
    // The match is exact and case-sensitive, so "ON" or "1" ends at the warning below.
    if (*value == "on")
        return CompositingChoice { WebviewCompositing::EngineDefault, name + " is on" };
    if (*value == "off")
        return CompositingChoice { WebviewCompositing::Unaccelerated, name + " is off" };
    // An environment value may hold arbitrary bytes, so one that is not UTF-8 is replaced before
    // it reaches the log.
    log::warn("{} is neither on nor off but \"{}\": the display decides the web views' compositing", name,
        is_valid_utf8(*value) ? *value : std::string("(not UTF-8)"));
    return std::nullopt;
}

bool is_software_renderer(std::string_view renderer)
{
    // The search is for a substring of the lowercased name, so "LLVMpipe (256 bits)" matches
    // "llvmpipe"; the table's entries must therefore stay lowercase.
    auto lower = ascii_lowercase(renderer);
    return std::ranges::any_of(
        SOFTWARE_RENDERER_NAMES, [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

CompositingChoice compositing_for_renderer(DisplayRenderer const& renderer)
{
    // An absent renderer has to be handled first, because the lines after it dereference the
    // optional.
    if (!renderer)
        return { WebviewCompositing::Unaccelerated, "the display offers no GL" };
    if (is_software_renderer(*renderer))
        return { WebviewCompositing::Unaccelerated,
            fmt::format("the display's GL renderer, {}, draws on the processor", *renderer) };
    return { WebviewCompositing::EngineDefault, fmt::format("the display's GL renderer is {}", *renderer) };
}

std::string compositing_log_line(CompositingChoice const& choice)
{
    return fmt::format("Web views draw {}: {}",
        choice.compositing == WebviewCompositing::EngineDefault ? "with the engine's accelerated compositing"
                                                                : "without accelerated compositing",
        choice.reason);
}

}
