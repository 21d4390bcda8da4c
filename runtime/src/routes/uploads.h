#pragma once

#include "files/text_files.h"
#include "server/api_failure.h"
#include "server/body_sink.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

/// What a route checks before any of the upload is read (that its conversation takes uploads, say).
using UploadAdmission = std::function<Reply<void>()>;

/// Takes an upload's body as it arrives (see `BodySink`), keeping the content of the field "file"
/// in the data folder's temporary folder when the rule says so. The admission is asked first, and
/// the taking stops as soon as the upload is refused, or its file is longer than its rule allows:
/// the rest of the body is never read, and the connection is closed after the answer. Fields
/// besides the file may hold at most 64 KiB.
class UploadReceiver final : public BodySink {
public:
    /// `content_type`: the request's, which names the parts' boundary.
    UploadReceiver(std::string content_type, std::filesystem::path data_dir, UploadRule, UploadAdmission);
    ~UploadReceiver() override;

    bool begin() override;
    bool take(std::string_view bytes) override;
    bool end() override;
    std::optional<ApiFailure> const& refusal() const override { return m_refusal; }

    /// The upload once the body was taken; its file is beyond its limit when the taking stopped
    /// there. Taken once.
    Upload take_upload();

private:
    class Parts;

    bool refuse(ApiFailure failure);
    bool start_part(std::string const& name, std::string file_name, std::string content_type);
    bool take_content(std::string_view bytes);

    std::string m_content_type;
    std::filesystem::path m_data_dir;
    UploadRule m_rule;
    UploadAdmission m_admit;
    std::unique_ptr<Parts> m_parts;
    std::optional<Upload> m_upload;
    bool m_in_file {};
    std::int64_t m_max_bytes {};
    std::int64_t m_other_bytes {};
    std::optional<ApiFailure> m_refusal;
};

/// The sink of an upload route (see `Router::add_upload`), as the route made it: what it took.
Reply<Upload> received_upload(BodySink&);

}
