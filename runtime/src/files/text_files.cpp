/*
 * Reads and writes text files in their own encoding, and manages the temporaries that writes go
 * through. Decoding yields UTF-8 together with the original encoding, the byte order and a hash of
 * the raw bytes, and encode_text uses that record to turn edited text back into the file's form.
 * Whole-file writes normally go to a temporary in the data folder that is then renamed into place.
 * prepare_temporary_folder clears what earlier runs left and empties that same folder, so it has
 * to run before any write begins.
 */
#include "files/text_files.h"

#include "base/random.h"
#include "common/text.h"
#include "files/os_error.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <iconv.h>
#include <openssl/evp.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace qm {

namespace {

    constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
    constexpr std::string_view UTF16LE_BOM = "\xFF\xFE";
    constexpr std::string_view UTF16BE_BOM = "\xFE\xFF";

    constexpr std::string_view NOT_TEXT = "The file is not UTF-8 text; it can only be previewed, not edited";

    /// The bytes converted with iconv; none when any byte sequence is invalid or incomplete.
    std::optional<std::string> convert(std::string_view bytes, char const* to, char const* from)
    {
        auto descriptor = ::iconv_open(to, from);
        if (descriptor == reinterpret_cast<iconv_t>(-1))
            return std::nullopt;
        // A first guess, so 100 bytes of input get 216 of output; where that is too little, the
        // E2BIG branch doubles it.
        std::string converted(bytes.size() * 2 + 16, '\0');
        // iconv takes a pointer to non-const input but does not write through it.
        auto* input = const_cast<char*>(bytes.data());
        auto input_left = bytes.size();
        std::size_t produced = 0;
        bool complete = true;
        bool flushing = false;
        while (true) {
            // The output pointer is worked out anew on each pass because resize may move the
            // buffer. The input pointer keeps its place, so after E2BIG the conversion goes on
            // where it stopped.
            auto* output = converted.data() + produced;
            auto output_left = converted.size() - produced;
            // Once all input is converted, a call without input flushes any shift state.
            auto result = flushing ? ::iconv(descriptor, nullptr, nullptr, &output, &output_left)
                                   : ::iconv(descriptor, &input, &input_left, &output, &output_left);
            produced = converted.size() - output_left;
            if (result == static_cast<std::size_t>(-1) && errno == E2BIG) {
                converted.resize(converted.size() * 2);
                continue;
            }
            // What is left is invalid input or a sequence cut off at the end; the whole result is
            // then dropped rather than returned in part.
            if (result == static_cast<std::size_t>(-1)) {
                complete = false;
                break;
            }
            if (flushing)
                break;
            flushing = true;
        }
        ::iconv_close(descriptor);
        if (!complete)
            return std::nullopt;
        converted.resize(produced);
        return converted;
    }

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
        return error(describe_os_error("open", path));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The file may have become shorter since its size was read, so the buffer is cut to what was
    // really read.
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

namespace {

    // write may take fewer bytes than it is offered, so the loop advances by what was taken: if 6
    // of 10 go through, the next call offers the last 4. An interrupted call is repeated, and a
    // count of zero is treated as a failure, so the loop cannot spin without progress.
    Result<void> write_unsynced(int fd, std::string_view bytes, fs::path const& path)
    {
        std::size_t offset = 0;
        while (offset < bytes.size()) {
            auto count = ::write(fd, bytes.data() + offset, bytes.size() - offset);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return error(describe_os_error("write", path));
            offset += static_cast<std::size_t>(count);
        }
        return {};
    }

    fs::path temporary_folder(fs::path const& data_dir) { return data_dir / "tmp"; }

}

Result<void> write_synced(int fd, std::string_view bytes, fs::path const& path)
{
    QM_TRY(write_unsynced(fd, bytes, path));
    // A caller that renames the file afterwards relies on this: its content has been flushed
    // before the new name points to it.
    if (::fsync(fd) != 0)
        return error(describe_os_error("fsync", path));
    return {};
}

fs::path save_notes_folder(fs::path const& data_dir) { return temporary_folder(data_dir) / "saves"; }

// `open` must return a descriptor, or a negative number with errno set. It is called a second time
// when the first attempt fails with ENOENT and the folder has been made, so it must bear being
// repeated.
int open_in_temporary_folder(fs::path const& folder, std::function<int()> const& open)
{
    int fd = open();
    if (fd >= 0 || errno != ENOENT)
        return fd;
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) {
        // Callers build their message from errno after a negative result, so the library's error
        // code is handed on that way.
        errno = failure.value();
        return -1;
    }
    return open();
}

std::optional<std::string> read_only_refusal(
    int folder, char const* name, struct stat const& status, fs::path const& shown)
{
    // The superuser passes the access check whatever the write bits say, so the mode is read
    // instead: 0444 is refused and 0644 is not. For other users AT_EACCESS asks by the effective
    // user, as an open would.
    bool writable = ::geteuid() == 0 ? (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0
                                     : ::faccessat(folder, name, W_OK, AT_EACCESS) == 0;
    if (writable)
        return std::nullopt;
    return describe_os_error("open", shown.string(), EACCES);
}

bool is_save_temporary(std::string_view file_name) { return file_name.starts_with(SAVE_TEMPORARY_PREFIX); }

Result<void> write_file_atomically(
    fs::path const& path, std::string_view bytes, fs::path const& data_dir, FileAccess access)
{
    struct stat existing { };
    // lstat does not follow a link, so a link at `path` counts as no existing file: the rename
    // replaces the link itself, and no mode is copied from its target.
    bool exists = ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    // Replacing a file needs only the right to write its folder.
    if (auto refusal = exists ? read_only_refusal(AT_FDCWD, path.c_str(), existing, path) : std::nullopt)
        return error(*refusal);
    bool private_file = access == FileAccess::OwnerOnly;
    // Used where a new file would lose the old one's other names or owner. O_NOFOLLOW refuses a
    // link that has taken the name since the lstat.
    auto write_in_place = [&]() -> Result<void> {
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
        if (!fd)
            return error(describe_os_error("open", path));
        return write_synced(fd.get(), bytes, path);
    };
    // An owner-only file does not take this way: it has to become a new file of mode 0600, even if
    // the other names keep the old content.
    if (exists && existing.st_nlink > 1 && !private_file)
        return write_in_place();

    auto temporary = temporary_folder(data_dir) / random_token().substr(0, 16);
    // An owner-only file is created with 0600 at once, so that others cannot open it in the time
    // before fchmod.
    UniqueFd fd(open_in_temporary_folder(temporary_folder(data_dir), [&] {
        return ::open(
            temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, private_file ? 0600 : 0666);
    }));
    if (!fd)
        return error(describe_os_error("open", temporary));
    // The new file keeps the mode and owner of the one it replaces; the umask may also have
    // taken more from an owner-only file than its group and others' rights.
    Result<void> written;
    if (private_file && ::fchmod(fd.get(), 0600) != 0)
        written = error(describe_os_error("fchmod", temporary));
    else if (exists && !private_file && ::fchmod(fd.get(), existing.st_mode & 07777) != 0)
        written = error(describe_os_error("fchmod", temporary));
    bool owner_kept = !exists || (existing.st_uid == ::geteuid() && existing.st_gid == ::getegid())
        || ::fchown(fd.get(), existing.st_uid, existing.st_gid) == 0;
    // An owner-only file goes on even when the owner could not be kept, since writing in place
    // would leave the old file's mode as it was.
    if (written && (owner_kept || private_file))
        written = write_synced(fd.get(), bytes, temporary);
    fd.reset();
    if (written && !owner_kept && !private_file) {
        ::unlink(temporary.c_str());
        return write_in_place();
    }
    // rename cannot cross file systems, so `path` must be on the one that holds the temporary
    // folder; otherwise this fails and the temporary is removed.
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0)
        written = error(describe_os_error("rename", path));
    if (!written)
        ::unlink(temporary.c_str());
    return written;
}

Result<TemporaryFile> TemporaryFile::create(fs::path const& data_dir)
{
    auto path = temporary_folder(data_dir) / random_token().substr(0, 16);
    int fd = open_in_temporary_folder(temporary_folder(data_dir),
        [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666); });
    if (fd < 0)
        return error(describe_os_error("open", path));
    return TemporaryFile(fd, std::move(path));
}

// An object abandoned before move_to succeeds deletes its file here. After a successful move the
// path is empty, and only the descriptor is closed.
TemporaryFile::~TemporaryFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

Result<void> TemporaryFile::append(std::string_view bytes)
{
    // Appends are not flushed one by one; move_to flushes them all at once. m_size grows only
    // after the whole piece has been written.
    QM_TRY(write_unsynced(m_fd, bytes, m_path));
    m_size += bytes.size();
    return {};
}

Result<void> TemporaryFile::move_to(fs::path const& destination)
{
    if (::fsync(m_fd) != 0)
        return error(describe_os_error("fsync", m_path));
    if (::rename(m_path.c_str(), destination.c_str()) != 0)
        return error(describe_os_error("rename", destination));
    // Cleared only once the rename has succeeded, so that after any failure the destructor still
    // removes the temporary.
    m_path.clear();
    return {};
}

namespace {

    // Removes the name of the open folder when it is a regular file that a save left.
    void remove_save_temporary(int folder, std::string const& name)
    {
        // The prefix and the type must both match, so a note that names some other file, or a link
        // or folder with that prefix, deletes nothing.
        struct stat status { };
        if (is_save_temporary(name) && ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(status.st_mode))
            ::unlinkat(folder, name.c_str(), 0);
    }

    constexpr std::uintmax_t MAX_NOTE_BYTES = 64 * 1024;

}

Result<void> prepare_temporary_folder(fs::path const& data_dir)
{
    std::error_code failure;
    // Each note names a temporary beside a project file that a crash left behind, by the path its
    // folder had (links resolved). The folder is found again following no link, so that a link put
    // on that path since leads nowhere.
    for (auto it = fs::directory_iterator(save_notes_folder(data_dir), failure);
         !failure && it != fs::directory_iterator(); it.increment(failure)) {
        auto named = read_file_bytes(it->path(), MAX_NOTE_BYTES);
        // A note that cannot be used is passed over and does not stop the start; it goes with the
        // whole folder below.
        if (!named || named->find('\0') != std::string::npos)
            continue;
        fs::path temporary(*named);
        if (!temporary.is_absolute())
            continue;
        // relative_path strips the leading slash, so a note of /work/p/x opens work/p beneath "/".
        auto folder = open_beneath("/", temporary.parent_path().relative_path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder.fd)
            remove_save_temporary(folder.fd.get(), temporary.filename().string());
    }
    // Saves that an earlier build let links steer into the data folder left theirs there.
    if (UniqueFd folder(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder) {
        // The names are gathered first because deleting entries during the iteration leaves it
        // unspecified which ones it still returns.
        std::vector<std::string> names;
        for (auto it = fs::directory_iterator(data_dir, failure); !failure && it != fs::directory_iterator();
             it.increment(failure))
            names.push_back(it->path().filename().string());
        for (auto const& name : names)
            remove_save_temporary(folder.get(), name);
    }
    // Errors of the loops above are dropped, such as that of a notes folder that does not exist
    // yet. Only clearing and making the folder decide the result.
    failure.clear();
    // The notes lie in this folder, so it may be emptied only after they have been read.
    fs::remove_all(temporary_folder(data_dir), failure);
    if (failure)
        return error(describe_os_error("remove_all", temporary_folder(data_dir), failure));
    fs::create_directories(save_notes_folder(data_dir), failure);
    if (failure)
        return error(describe_os_error("create_directories", save_notes_folder(data_dir), failure));
    return {};
}

std::unique_lock<std::mutex> lock_for_writing(fs::path const& real)
{
    // A few mutexes shared by all files: two files may wait for each other, which is harmless.
    static std::array<std::mutex, 64> s_writers;
    // One path gives the same mutex each time, so writers of one file take turns, provided they
    // pass the same resolved spelling. A thread must not hold two of these locks: two paths can
    // share a mutex, and std::mutex cannot be locked twice by one thread.
    return std::unique_lock(s_writers[std::hash<std::string>()(real.string()) % s_writers.size()]);
}

std::string revision_of(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    // Two digits a byte with the leading zero kept (10 gives 0a), so the 32 bytes of SHA-256 make
    // 64 characters.
    for (unsigned int i = 0; i < length; ++i)
        hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

Result<TextContent> decode_text(std::string bytes)
{
    // The revision is taken from the raw bytes, before a byte order mark is removed or anything is
    // converted, so the same text in another encoding has another revision.
    TextContent text { .revision = revision_of(bytes), .encoding = "utf-8" };
    std::string_view view(bytes);
    // A byte order mark settles the encoding, so it is looked for first; GB18030 is tried only on
    // bytes that are not valid UTF-8. `view` points into `bytes` and must not be used once a
    // branch has changed them.
    if (view.starts_with(UTF8_BOM)) {
        bytes.erase(0, UTF8_BOM.size());
        text.encoding = "utf-8-sig";
    } else if (view.starts_with(UTF16LE_BOM) || view.starts_with(UTF16BE_BOM)) {
        text.big_endian = view.starts_with(UTF16BE_BOM);
        // The two bytes of the mark are left out: FF FE 41 00 passes on 41 00, which is "A" in
        // little-endian order.
        auto decoded = convert(view.substr(UTF16LE_BOM.size()), "UTF-8", text.big_endian ? "UTF-16BE" : "UTF-16LE");
        if (!decoded)
            return error(std::string(NOT_TEXT));
        text.encoding = "utf-16";
        bytes = std::move(*decoded);
    } else if (!is_valid_utf8(bytes)) {
        auto decoded = convert(view, "UTF-8", "GB18030");
        if (!decoded)
            return error(std::string(NOT_TEXT));
        text.encoding = "gb18030";
        bytes = std::move(*decoded);
    }
    // This is the first validity check for what follows a UTF-8 byte order mark, as that branch
    // only removes the mark.
    if (!is_valid_utf8(bytes))
        return error(std::string(NOT_TEXT));
    text.content = std::move(bytes);
    return text;
}

Result<TextContent> read_text_file(fs::path const& path, std::uintmax_t max_bytes)
{
    return decode_text(QM_TRY(read_file_bytes(path, max_bytes)));
}

Result<TextContent> read_text_file(OpenedFile const& file, std::string_view name, std::uintmax_t max_bytes)
{
    // The limit is compared with the size recorded in `file`, before anything is read into memory.
    if (file.size > max_bytes)
        return error(
            fmt::format("{} is too large to open as text ({} bytes; the limit is {})", name, file.size, max_bytes));
    return decode_text(QM_TRY(read_opened_file(file, 0, static_cast<std::size_t>(file.size))));
}

Result<std::string> encode_text(std::string_view content, TextContent const& original)
{
    if (original.encoding == "utf-8-sig")
        return std::string(UTF8_BOM) + std::string(content);
    if (original.encoding == "utf-8")
        return std::string(content);
    auto utf16 = original.encoding == "utf-16";
    std::optional<std::string> encoded;
    if (utf16)
        encoded = convert(content, original.big_endian ? "UTF-16BE" : "UTF-16LE", "UTF-8");
    else if (original.encoding == "gb18030")
        encoded = convert(content, "GB18030", "UTF-8");
    // `encoded` is empty when iconv rejects the text, and also when the encoding is none of the
    // four that decode_text sets.
    if (!encoded)
        return error(fmt::format("The text cannot be written as {}", original.encoding));
    // Puts back the mark that decode_text removed; the converters with a named byte order write
    // none themselves.
    return utf16 ? std::string(original.big_endian ? UTF16BE_BOM : UTF16LE_BOM) + *encoded : std::move(*encoded);
}

}
