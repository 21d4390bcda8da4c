/*
 * Keeps an arriving request body in a nameless file and reads it back by offset. `begin` must
 * succeed before `take` is called, as it opens the descriptor both directions share. `m_size` is
 * at once the next write position and the end for readers.
 */
#include "server/body_sink.h"

#include "files/os_error.h"
#include "files/text_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace qm {

namespace {

    // A file that has no name: O_TMPFILE, or where the file system has none, a name removed at once.
    int open_nameless_file(std::filesystem::path const& folder)
    {
        return open_in_temporary_folder(folder, [&] {
            int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            // Only these errors mean that O_TMPFILE is not supported here; others are returned as
            // they are.
            if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
                return fd;
            // `mkostemp` writes the chosen name into this string, which `unlink` then needs.
            auto pattern = (folder / "body-XXXXXX").string();
            fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd >= 0)
                ::unlink(pattern.c_str());
            return fd;
        });
    }

}

KeptBody::KeptBody(std::filesystem::path folder, std::uint64_t max_bytes)
    : m_folder(std::move(folder))
    , m_max_bytes(max_bytes)
{
}

KeptBody::~KeptBody()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool KeptBody::begin()
{
    m_fd = open_nameless_file(m_folder);
    if (m_fd < 0)
        m_refusal = ApiFailure("The request body cannot be kept: " + describe_os_error("open", m_folder));
    return m_fd >= 0;
}

bool KeptBody::take(std::string_view bytes)
{
    // `m_size` never exceeds the limit, so the subtraction cannot wrap as a sum could: with 90 of
    // 100 bytes kept, 11 more are refused and none of them written.
    if (bytes.size() > m_max_bytes - m_size) {
        m_refusal = ApiFailure(413, Json("The request body is too large"));
        return false;
    }
    while (!bytes.empty()) {
        auto written = ::pwrite(m_fd, bytes.data(), bytes.size(), static_cast<off_t>(m_size));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so ENOSPC is reported for it.
        if (written <= 0) {
            m_refusal = ApiFailure("The request body cannot be kept: "
                + describe_os_error("pwrite", m_folder.string(), written < 0 ? errno : ENOSPC));
            return false;
        }
        // A write may be short; the rest follows from the new end.
        m_size += static_cast<std::uint64_t>(written);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

ssize_t KeptBody::read_kept(std::uint64_t offset, char* destination, std::size_t size) const
{
    // Past the end, the subtraction below would wrap.
    if (offset >= m_size)
        return 0;
    auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_size - offset));
    while (true) {
        auto count = ::pread(m_fd, destination, wanted, static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR)
            continue;
        return count;
    }
}

}
