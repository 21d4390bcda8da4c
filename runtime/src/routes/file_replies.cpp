#include "routes/file_replies.h"

#include "files/content_types.h"
#include "files/project_paths.h"
#include "files/text_files.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <fstream>
#include <httplib.h>
#include <memory>

namespace fs = std::filesystem;

namespace qm {

void send_file(
    httplib::Request const& req, httplib::Response& res, fs::path const& path, std::string const& content_type)
{
    std::error_code failure;
    if (!fs::is_regular_file(path, failure))
        return send_detail(res, 404, "Not a file: " + path.filename().string());
    auto size = fs::file_size(path, failure);
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (failure || !*file)
        return send_detail(res, 404, describe_os_error("open", path, failure));
    // A range is [first, last] or, with first -1, the last `last` bytes.
    auto unsatisfiable = [size](std::pair<ssize_t, ssize_t> const& range) {
        return range.first < 0 ? range.second == 0 || size == 0 : static_cast<std::uintmax_t>(range.first) >= size;
    };
    if (std::ranges::any_of(req.ranges, unsatisfiable)) {
        res.set_header("Content-Range", fmt::format("bytes */{}", size));
        return send_detail(res, 416, "The requested range lies beyond the end of the file");
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_content_provider(static_cast<std::size_t>(size), content_type,
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::array<char, 64 * 1024> buffer;
            file->clear();
            file->seekg(static_cast<std::streamoff>(offset));
            auto wanted = static_cast<std::streamsize>(std::min(length, buffer.size()));
            file->read(buffer.data(), wanted);
            auto got = file->gcount();
            return got > 0 && sink.write(buffer.data(), static_cast<std::size_t>(got));
        });
}

void send_blob(
    httplib::Request const& req, httplib::Response& res, fs::path const& path, std::string const& content_type)
{
    if (!is_passive_media(content_type))
        res.set_header("Content-Security-Policy", "sandbox; default-src 'none'");
    send_file(req, res, path, content_type);
}

Reply<TextContent> text_content(fs::path const& file)
{
    std::error_code failure;
    if (!fs::is_regular_file(file, failure))
        return fail(400, fmt::format("{} is not a file", file.filename().string()));
    auto text = read_text_file(file, MAX_TEXT_FILE_BYTES);
    if (!text)
        return fail(422, text.error());
    return std::move(*text);
}

Reply<Json> text_content_reply(fs::path const& file)
{
    auto text = QM_TRY(text_content(file));
    return Json { { "content", std::move(text.content) }, { "revision", text.revision },
        { "encoding", text.encoding } };
}

}
