#pragma once

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <thread>

namespace qm::test {

/// A stand-in installer: a shell script that writes its arguments to `marker`.
inline std::string marker_writing_installer(std::filesystem::path const& marker)
{
    return fmt::format(
        "#!/bin/sh\necho \"$@\" > '{}.tmp' && mv '{}.tmp' '{}'\n", marker.string(), marker.string(), marker.string());
}

/// Waits until a detached process has written `path` (whole, by rename); false when it never does.
inline bool wait_for_file(std::filesystem::path const& path)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}
