#include "files/text_files.h"

#include "common/text.h"
#include "server/random.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm {

namespace {

    constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

}

Result<std::string> read_file_bytes(fs::path const& path, std::uintmax_t max_bytes)
{
    std::error_code failure;
    auto size = fs::file_size(path, failure);
    if (failure)
        return error(fmt::format("{} cannot be read: {}", path.filename().string(), failure.message()));
    if (size > max_bytes)
        return error(fmt::format(
            "{} is too large to open as text ({} bytes; the limit is {})", path.filename().string(), size, max_bytes));
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return error(fmt::format("open({}): {} (os error {})", path.string(), std::strerror(errno), errno));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

Result<void> write_file_atomically(fs::path const& path, std::string_view bytes, FileAccess access)
{
    auto temporary = path;
    temporary += fmt::format(".{}.tmp", random_uuid().substr(0, 8));
    auto os_error = [](std::string_view call, fs::path const& target) {
        return fmt::format("{}({}): {} (os error {})", call, target.string(), std::strerror(errno), errno);
    };
    mode_t mode = access == FileAccess::OwnerOnly ? S_IRUSR | S_IWUSR : 0666;
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return error(os_error("open", temporary));
    // NB: the umask may have taken more from an owner-only file than its group and others' rights.
    bool written = access != FileAccess::OwnerOnly || ::fchmod(fd, mode) == 0;
    std::size_t offset = 0;
    while (written && offset < bytes.size()) {
        auto count = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        if (written)
            offset += static_cast<std::size_t>(count);
    }
    written = written && ::fsync(fd) == 0;
    auto failure = written ? std::string() : os_error("write", temporary);
    ::close(fd);
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        failure = os_error("rename", path);
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return error(failure);
    }
    return {};
}

std::unique_lock<std::mutex> lock_for_writing(fs::path const& real)
{
    // A few mutexes shared by all files: two files may wait for each other, which is harmless.
    static std::array<std::mutex, 64> s_writers;
    return std::unique_lock(s_writers[std::hash<std::string>()(real.string()) % s_writers.size()]);
}

std::string revision_of(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i)
        hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

Result<TextContent> decode_text(std::string bytes)
{
    TextContent text { .revision = revision_of(bytes), .encoding = "utf-8" };
    if (std::string_view(bytes).starts_with(UTF8_BOM)) {
        bytes.erase(0, UTF8_BOM.size());
        text.encoding = "utf-8-sig";
    }
    if (!is_valid_utf8(bytes))
        return error("The file is not UTF-8 text; it can only be previewed, not edited");
    text.content = std::move(bytes);
    return text;
}

Result<TextContent> read_text_file(fs::path const& path, std::uintmax_t max_bytes)
{
    return decode_text(QM_TRY(read_file_bytes(path, max_bytes)));
}

std::string encode_text(std::string_view content, std::string_view encoding)
{
    return encoding == "utf-8-sig" ? std::string(UTF8_BOM) + std::string(content) : std::string(content);
}

}
