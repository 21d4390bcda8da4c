#pragma once

#include "common/result.h"
#include "platform/os/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace qm::log {

/// One log file that never grows past its limit: when the next record would
/// pass it, the file is deleted and begun anew with that record. No older file
/// is kept.
class SizeLimitedLogFile {
public:
    static constexpr std::uint64_t DEFAULT_LIMIT = 40000;

    /// Creates `directory` with its missing parents and opens `file_name` in it
    /// for appending, its extension replaced by "log". A file already at the
    /// limit is begun anew.
    static Result<std::unique_ptr<SizeLimitedLogFile>> open(
        std::filesystem::path const& directory, std::string_view file_name, std::uint64_t limit = DEFAULT_LIMIT);

    SizeLimitedLogFile(SizeLimitedLogFile const&) = delete;
    SizeLimitedLogFile& operator=(SizeLimitedLogFile const&) = delete;

    std::filesystem::path const& path() const { return m_path; }

    /// Writes one whole record; write errors are dropped, as a logger cannot report them.
    void write(std::string_view record);

private:
    SizeLimitedLogFile(std::filesystem::path path, UniqueFd fd, std::uint64_t size, std::uint64_t limit);
    Result<void> begin_anew();

    std::filesystem::path m_path;
    UniqueFd m_fd;
    std::uint64_t m_size;
    std::uint64_t m_limit;
};

}
