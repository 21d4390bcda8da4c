/*
 * Turns an already opened file into an HTTP answer, as raw bytes or as JSON with its text.
 * `send_blob` adds a sandbox header where the type calls for it and hands over to `send_file`,
 * which checks the ranges before it sets up a provider that reads the file piece by piece.
 * `text_content_reply` reads the text in one go and answers 422 if that fails.
 */
#include "routes/file_replies.h"

#include "files/content_types.h"
#include "files/project_paths.h"
#include "files/text_files.h"

#include <algorithm>
#include <fmt/format.h>
#include <httplib.h>
#include <memory>

namespace fs = std::filesystem;

namespace qm {

void send_file(httplib::Request const& req, httplib::Response& res, OpenedFile file, std::string const& content_type)
{
    auto size = file.size;
    // A range is [first, last] or, with first -1, the last `last` bytes.
    auto unsatisfiable = [size](std::pair<ssize_t, ssize_t> const& range) {
        // With size 100, a range may start at 99 but not at 100. The cast comes after the sign
        // test, so a negative start cannot wrap to a huge one.
        return range.first < 0 ? range.second == 0 || size == 0 : static_cast<std::uintmax_t>(range.first) >= size;
    };
    if (std::ranges::any_of(req.ranges, unsatisfiable)) {
        res.set_header("Content-Range", fmt::format("bytes */{}", size));
        return send_detail(res, 416, "The requested range lies beyond the end of the file");
    }
    res.set_header("Cache-Control", "no-cache");
    // The provider runs after this function has returned, and std::function needs a copyable
    // callable, so the file is shared. `size` was taken before this move.
    auto shared = std::make_shared<OpenedFile>(std::move(file));
    res.set_content_provider(static_cast<std::size_t>(size), content_type,
        [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Each call sends at most 64 KiB and the library asks again from the next offset. A
            // failed or empty read returns false, which ends the transfer.
            auto bytes = read_opened_file(*shared, offset, std::min<std::size_t>(length, 64 * 1024));
            return bytes && !bytes->empty() && sink.write(bytes->data(), bytes->size());
        });
}

void send_blob(httplib::Request const& req, httplib::Response& res, OpenedFile file, std::string const& content_type)
{
    if (!is_passive_media(content_type))
        res.set_header("Content-Security-Policy", "sandbox; default-src 'none'");
    send_file(req, res, std::move(file), content_type);
}

Reply<Json> text_content_reply(OpenedFile const& file, std::string const& name)
{
    auto text = read_text_file(file, name, MAX_TEXT_FILE_BYTES);
    if (!text)
        return fail(422, text.error());
    return Json { { "content", std::move(text->content) }, { "revision", text->revision },
        { "encoding", text->encoding } };
}

}
