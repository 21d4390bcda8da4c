#include "routes/uploads.h"

#include <fmt/format.h>
#include <httplib.h>

namespace qm {

namespace {

    // The most bytes of the other fields of an upload: the page sends none.
    constexpr std::int64_t MAX_OTHER_FIELD_BYTES = 64 * 1024;

}

Reply<Upload> receive_upload(httplib::Request const& req, httplib::ContentReader const& reader,
    std::filesystem::path const& data_dir, UploadRule const& rule)
{
    if (!req.is_multipart_form_data())
        return fail_field({ "body", "file" }, "Send the file as the multipart field \"file\"");
    std::optional<Upload> upload;
    std::optional<ApiFailure> refused;
    bool in_file = false;
    std::int64_t max_bytes = 0;
    std::int64_t other_bytes = 0;
    Result<void> written;
    bool read = reader(
        [&](httplib::MultipartFormData const& part) {
            in_file = !upload && part.name == "file";
            if (!in_file)
                return true;
            upload.emplace(Upload { .file_name = part.filename, .content_type = part.content_type });
            auto terms = rule(part.filename);
            if (!terms) {
                refused = terms.error();
                return false;
            }
            max_bytes = terms->max_bytes;
            if (terms->keep) {
                auto file = TemporaryFile::create(data_dir);
                if (file)
                    upload->content.emplace(std::move(*file));
                else
                    written = error(file.error());
            }
            return true;
        },
        [&](char const* data, std::size_t length) {
            if (!in_file) {
                other_bytes += static_cast<std::int64_t>(length);
                if (other_bytes > MAX_OTHER_FIELD_BYTES)
                    refused = ApiFailure(413,
                        Json(fmt::format(
                            "The upload's fields besides the file exceed {} bytes", MAX_OTHER_FIELD_BYTES)));
                return !refused;
            }
            upload->size += static_cast<std::int64_t>(length);
            if (upload->size > max_bytes) {
                upload->content.reset();
                return false;
            }
            if (upload->content && written) {
                written = upload->content->append({ data, length });
                if (!written)
                    upload->content.reset();
            }
            return true;
        });
    if (refused)
        return std::unexpected(*refused);
    if (upload && upload->size > max_bytes)
        return std::move(*upload);
    if (!read)
        return fail(400, "The upload could not be read");
    if (!written)
        return std::unexpected(ApiFailure(written.error()));
    if (!upload)
        return fail_field({ "body", "file" }, "Send the file as the multipart field \"file\"");
    return std::move(*upload);
}

}
