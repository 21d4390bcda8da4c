#pragma once

#include "platform/main_page_policy.h"
#include "platform/os/environment.h"

#include <optional>
#include <string>
#include <string_view>

namespace qm {

/// How the web views composite, and why, in words for the log.
struct CompositingChoice {
    WebviewCompositing compositing;
    std::string reason;

    bool operator==(CompositingChoice const&) const = default;
};

/// The variable with which a user decides the compositing: `{prefix}_ACCELERATED_COMPOSITING`, "on" for the
/// engine's accelerated compositing whatever the display, "off" for none.
std::string compositing_variable(std::string_view technical_prefix);

/// The user's decision from the variable; nothing when it is unset or empty. Any other value than "on" or "off" is
/// logged as a warning and decides nothing.
std::optional<CompositingChoice> forced_compositing(std::string_view technical_prefix, EnvironmentLookup const&);

/// Whether `renderer` is a rasteriser that runs on the processor (llvmpipe, softpipe, swrast and their kind).
bool is_software_renderer(std::string_view renderer);

/// Accelerated compositing only where the display renders GL on a graphics processor: on a software rasteriser it
/// would draw every frame twice on the processor, the page's and the compositor's, beside the page's own work.
CompositingChoice compositing_for_renderer(DisplayRenderer const&);

/// The one line the log says the choice in.
std::string compositing_log_line(CompositingChoice const&);

}
