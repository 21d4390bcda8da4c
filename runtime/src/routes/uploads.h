#pragma once

#include "files/text_files.h"
#include "server/api_failure.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace httplib {
struct Request;
class ContentReader;
}

namespace qm {

/// The multipart field "file" of an upload.
struct Upload {
    std::string file_name;
    std::string content_type;
    /// Bytes of the field's content that arrived: beyond its route's limit when the reading
    /// stopped there.
    std::int64_t size {};
    /// The content, when the route keeps it and it stayed within the limit.
    std::optional<TemporaryFile> content;
};

/// What a route takes of an uploaded file: at most `max_bytes`, kept on disk or only counted.
struct UploadTerms {
    std::int64_t max_bytes;
    bool keep;
};

/// The terms for a file of this name, or the route's refusal of it.
using UploadRule = std::function<Reply<UploadTerms>(std::string const& file_name)>;

/// Reads the body as it arrives, keeping the content of the field "file" in the data folder's
/// temporary folder when the rule says so. Reading stops as soon as the upload is refused, or its
/// file is longer than its rule allows: the rest of the body is never read, and the connection is
/// closed after the answer. Fields besides the file may hold at most 64 KiB.
Reply<Upload> receive_upload(
    httplib::Request const&, httplib::ContentReader const&, std::filesystem::path const& data_dir, UploadRule const&);

}
