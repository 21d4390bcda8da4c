#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace qm {

/// Replaces `target` with `bytes` so that no reader ever sees a partly
/// written file: the bytes go to the sibling "{name}.tmp" (a stale one is
/// removed first), are flushed to the disk and then renamed over the target.
/// The file gets exactly `permissions`.
Result<void> write_file_via_temp(
    std::filesystem::path const& target, std::string_view bytes, mode_t permissions = 0600);

/// The whole file; errors are the system's texts.
Result<std::string> read_whole_file(std::filesystem::path const&);

/// Whether the path's metadata can be read, links followed; any failure counts as absence.
bool path_exists(std::filesystem::path const&);

Result<void> remove_file(std::filesystem::path const&);

}
