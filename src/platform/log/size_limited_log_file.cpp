/*
 * Appends log records to one file and keeps a running count of its bytes, so that a write need not
 * ask the file system for the size. open() takes the count from the file it finds, write() adds to
 * it, and both turn to begin_anew() at the limit. There is no lock here: Logger::write() calls in
 * under its own mutex.
 */
#include "platform/log/size_limited_log_file.h"

#include "platform/os/os_error.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::log {

namespace {

    Result<UniqueFd> open_for_append(std::filesystem::path const& path)
    {
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        if (!fd)
            return qm::error(fmt::format("{}: {}", path.string(), last_os_error_text()));
        return fd;
    }

}

Result<std::unique_ptr<SizeLimitedLogFile>> SizeLimitedLogFile::open(
    std::filesystem::path const& directory, std::string_view file_name, std::uint64_t limit)
{
    std::error_code failure;
    std::filesystem::create_directories(directory, failure);
    if (failure)
        return qm::error(fmt::format("{}: {}", directory.string(), os_error_text(failure)));

    // The extension is replaced, not added: "shell.txt" and "shell" both become "shell.log".
    auto path = directory / std::filesystem::path(file_name).replace_extension("log");
    UniqueFd fd = QM_TRY(open_for_append(path));
    struct stat status { };
    std::uint64_t size = ::fstat(fd.get(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    std::unique_ptr<SizeLimitedLogFile> file(new SizeLimitedLogFile(path, std::move(fd), size, limit));
    if (size >= limit)
        QM_TRY(file->begin_anew());
    return file;
}

SizeLimitedLogFile::SizeLimitedLogFile(std::filesystem::path path, UniqueFd fd, std::uint64_t size, std::uint64_t limit)
    : m_path(std::move(path))
    , m_fd(std::move(fd))
    , m_size(size)
    , m_limit(limit)
{
}

Result<void> SizeLimitedLogFile::begin_anew()
{
    m_fd.reset();
    ::unlink(m_path.c_str());
    // When this fails, m_size keeps its old value, so the next record that would pass the limit
    // tries again.
    m_fd = QM_TRY(open_for_append(m_path));
    m_size = 0;
    return {};
}

void SizeLimitedLogFile::write(std::string_view record)
{
    // With a limit of 40000 and 39990 bytes held, a record of 10 still fits, while one of 11
    // begins the file anew. An empty file takes a record of any length, since beginning anew would
    // gain no room.
    if (m_size > 0 && m_size + record.size() > m_limit && !begin_anew())
        return;
    if (!m_fd)
        return;
    auto written = ::write(m_fd.get(), record.data(), record.size());
    if (written > 0)
        m_size += static_cast<std::uint64_t>(written);
}

}
