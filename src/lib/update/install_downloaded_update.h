#pragma once

#include "common/result.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

struct App;

/// "Downloaded update version {recorded} does not match the available version {offered}".
std::string format_version_mismatch(std::string_view recorded, std::string_view offered);

/// Installs the pending update: under the busy mark, loads it, asks its
/// endpoint again, makes sure the same version is still offered and that the
/// stored archive carries the release's signature, then hands it to the
/// updater, which stops the sidecar, starts the installer and ends the
/// process. Returns only when it could not, with the reason. Its requests end
/// by `deadline` when one is given.
std::unexpected<std::string> install_downloaded_update(
    App&, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}
