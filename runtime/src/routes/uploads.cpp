/*
 * Takes a multipart upload piece by piece, so that the whole body need not be held in memory.
 * UploadReceiver::begin asks the admission and makes the parser from the boundary; each take feeds
 * the parser, which calls back start_part and take_content; end checks that the body was complete
 * and held a file. The first field named "file" becomes the upload, and the bytes of the other
 * fields are only counted. A false result stops the reading, with the reason in m_refusal, except
 * for a file beyond its limit, which the route recognizes by its size.
 */
#include "routes/uploads.h"

#include "server/request_head.h"

#include <algorithm>
#include <fmt/format.h>

namespace qm {

namespace {

    // The most bytes of the other fields of an upload: the page sends none.
    constexpr std::int64_t MAX_OTHER_FIELD_BYTES = 64 * 1024;
    // The most bytes of one part's header fields: far beyond a name and a type.
    constexpr std::size_t MAX_PART_HEAD_BYTES = 16 * 1024;

    // The boundary that a multipart/form-data type names; empty for another type.
    std::string boundary_of(std::string_view content_type)
    {
        if (!content_type.starts_with("multipart/form-data"))
            return {};
        auto at = content_type.find("boundary=");
        if (at == std::string_view::npos)
            return {};
        // Takes what lies between "boundary=", nine characters long, and the next semicolon.
        // Without a semicolon the count wraps to a huge number, and substr then ends at the end of
        // the text.
        auto boundary = trimmed_blanks(content_type.substr(at + 9, content_type.find(';', at) - at - 9));
        if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
            boundary = boundary.substr(1, boundary.size() - 2);
        return std::string(boundary);
    }

    // The value of the parameter `name` of a Content-Disposition ("form-data; name=…; filename=…"),
    // quoted or not; none when it is missing.
    std::optional<std::string> disposition_parameter(std::string_view value, std::string_view name)
    {
        while (!value.empty()) {
            auto semicolon = value.find(';');
            // Drops everything up to the next semicolon, so the first round removes the leading
            // "form-data" and each later one the parameter that did not match.
            value.remove_prefix(semicolon == std::string_view::npos ? value.size() : semicolon + 1);
            auto parameter = trimmed_blanks(value);
            auto equals = parameter.find('=');
            if (equals == std::string_view::npos
                || !equal_ignoring_case(trimmed_blanks(parameter.substr(0, equals)), name))
                continue;
            auto rest = trimmed_blanks(parameter.substr(equals + 1));
            if (!rest.starts_with('"'))
                return std::string(rest.substr(0, rest.find(';')));
            std::string text;
            for (std::size_t index = 1; index < rest.size(); ++index) {
                if (rest[index] == '"')
                    return text;
                // A backslash makes the next character plain text, so an escaped quote does not
                // end the value.
                if (rest[index] == '\\' && index + 1 < rest.size())
                    ++index;
                text.push_back(rest[index]);
            }
            // The closing quote is missing: the value counts as absent rather than cut short.
            return std::nullopt;
        }
        return std::nullopt;
    }

}

// A multipart/form-data body read as it arrives: each part's header fields, then its content as it
// comes. The body begins with its first delimiter; what follows the last one is dropped.
class UploadReceiver::Parts {
public:
    explicit Parts(std::string const& boundary)
        : m_first("--" + boundary)
        , m_delimiter("\r\n--" + boundary)
    {
    }

    enum class Outcome { Going, Stopped, Malformed };

    /// Reads on: calls the receiver's part start and content as they come. Stopped when one of
    /// them said so; the body is then read no further.
    Outcome take(std::string_view bytes, UploadReceiver& receiver)
    {
        // Bytes after the last delimiter are accepted and dropped, not added to the buffer.
        if (m_step == Step::Ended)
            return Outcome::Going;
        m_buffer.append(bytes);
        // One call may pass through several parts, and one step may need several calls: the loop
        // runs until a step lacks bytes, the body ends or it is given up.
        while (true) {
            switch (m_step) {
            case Step::First:
                if (m_buffer.size() < m_first.size())
                    return keep(0);
                if (!m_buffer.starts_with(m_first))
                    return Outcome::Malformed;
                m_buffer.erase(0, m_first.size());
                m_step = Step::AfterDelimiter;
                break;
            case Step::AfterDelimiter: {
                // A lone "-" at the end of the buffer does not match yet; it holds no line end
                // either, so it waits below for the next bytes.
                if (m_buffer.starts_with("--")) {
                    m_step = Step::Ended;
                    m_buffer.clear();
                    return Outcome::Going;
                }
                // NB: padding may follow the delimiter before its line ends.
                auto end = m_buffer.find('\n');
                if (end == std::string::npos)
                    return m_buffer.size() > MAX_PART_HEAD_BYTES ? Outcome::Malformed : keep(0);
                // The carriage return is still in front of the line feed that was found, so a line
                // with nothing else counts as empty. Any other text after the delimiter is
                // malformed.
                if (!trimmed_blanks(std::string_view(m_buffer).substr(0, end)).empty()
                    && trimmed_blanks(std::string_view(m_buffer).substr(0, end)) != "\r")
                    return Outcome::Malformed;
                m_buffer.erase(0, end + 1);
                m_step = Step::Head;
                break;
            }
            case Step::Head: {
                // NB: a part without header fields begins with the empty line that ends them.
                auto end = m_buffer.starts_with("\r\n") ? 0 : m_buffer.find("\r\n\r\n");
                // The head is erased with its ending: two bytes for an empty head, four otherwise,
                // so that the content begins right after the empty line.
                auto ending = end == 0 ? 2 : 4;
                if (end == std::string::npos)
                    return m_buffer.size() > MAX_PART_HEAD_BYTES ? Outcome::Malformed : keep(0);
                if (end > MAX_PART_HEAD_BYTES)
                    return Outcome::Malformed;
                // The head is a view into the buffer, so the part must be started before the
                // buffer is erased.
                if (!start_part(std::string_view(m_buffer).substr(0, end), receiver))
                    return Outcome::Stopped;
                m_buffer.erase(0, end + ending);
                m_step = Step::Content;
                break;
            }
            case Step::Content: {
                auto at = m_buffer.find(m_delimiter);
                if (at == std::string::npos) {
                    // The end may hold the start of a delimiter: it waits for what comes next.
                    auto kept = std::min(m_buffer.size(), m_delimiter.size() - 1);
                    // A delimiter of 10 bytes holds back the last 9: with 100 bytes buffered, 91
                    // are passed on. Passing on all of them would put the start of a split
                    // delimiter into the file.
                    if (!receiver.take_content(std::string_view(m_buffer).substr(0, m_buffer.size() - kept)))
                        return Outcome::Stopped;
                    return keep(kept);
                }
                if (!receiver.take_content(std::string_view(m_buffer).substr(0, at)))
                    return Outcome::Stopped;
                // The delimiter begins with the line break before it, so that break does not
                // become part of the content.
                m_buffer.erase(0, at + m_delimiter.size());
                m_step = Step::AfterDelimiter;
                break;
            }
            case Step::Ended:
                return Outcome::Going;
            }
        }
    }

    bool ended() const { return m_step == Step::Ended; }

private:
    enum class Step { First, AfterDelimiter, Head, Content, Ended };

    // Keeps the last `count` bytes of the buffer for the next call.
    Outcome keep(std::size_t count)
    {
        // A count of 0 leaves the whole buffer as it is, which the steps before the content use to
        // wait for more bytes. The content step passes 0 only when the buffer is already empty.
        if (count > 0)
            m_buffer.erase(0, m_buffer.size() - count);
        return Outcome::Going;
    }

    static bool start_part(std::string_view head, UploadReceiver& receiver)
    {
        std::string name;
        std::string file_name;
        std::string content_type;
        for_each_field(head, [&](std::string_view field, std::string_view value) {
            if (equal_ignoring_case(trimmed_blanks(field), "Content-Disposition")) {
                // A missing name becomes empty, which makes the part an ordinary other field.
                name = disposition_parameter(value, "name").value_or("");
                file_name = disposition_parameter(value, "filename").value_or("");
            } else if (equal_ignoring_case(trimmed_blanks(field), "Content-Type")) {
                content_type = value;
            }
        });
        return receiver.start_part(name, std::move(file_name), std::move(content_type));
    }

    std::string m_first;
    std::string m_delimiter;
    Step m_step { Step::First };
    std::string m_buffer;
};

UploadReceiver::UploadReceiver(
    std::string content_type, std::filesystem::path data_dir, UploadRule rule, UploadAdmission admit)
    : m_content_type(std::move(content_type))
    , m_data_dir(std::move(data_dir))
    , m_rule(std::move(rule))
    , m_admit(std::move(admit))
{
}

UploadReceiver::~UploadReceiver() = default;

// Returns false so that a caller can store the reason and stop in one statement.
bool UploadReceiver::refuse(ApiFailure failure)
{
    m_refusal = std::move(failure);
    return false;
}

bool UploadReceiver::begin()
{
    // An empty admission admits everything. It is asked before the content type is looked at, so
    // its refusal takes precedence.
    if (m_admit) {
        if (auto admitted = m_admit(); !admitted)
            return refuse(admitted.error());
    }
    auto boundary = boundary_of(m_content_type);
    if (boundary.empty())
        return refuse(fail_field({ "body", "file" }, "Send the file as the multipart field \"file\"").error());
    m_parts = std::make_unique<Parts>(boundary);
    return true;
}

bool UploadReceiver::take(std::string_view bytes)
{
    // m_parts exists only after begin has returned true, so take and end must not be called before
    // that.
    switch (m_parts->take(bytes, *this)) {
    case Parts::Outcome::Going:
        return true;
    // The receiver itself stopped the parser, and any refusal is already stored; setting one here
    // would hide it, or would turn a file that is too long into an unreadable upload.
    case Parts::Outcome::Stopped:
        return false;
    case Parts::Outcome::Malformed:
        break;
    }
    return refuse(ApiFailure(400, Json("The upload could not be read")));
}

bool UploadReceiver::end()
{
    // The body ended before its closing delimiter, so the file may be cut short.
    if (!m_parts->ended())
        return refuse(ApiFailure(400, Json("The upload could not be read")));
    if (!m_upload)
        return refuse(fail_field({ "body", "file" }, "Send the file as the multipart field \"file\"").error());
    return true;
}

bool UploadReceiver::start_part(std::string const& name, std::string file_name, std::string content_type)
{
    // Only the first "file" counts. A second one finds m_upload set and falls under the limit of
    // the other fields.
    m_in_file = !m_upload && name == "file";
    if (!m_in_file)
        return true;
    m_upload.emplace(Upload { .file_name = std::move(file_name), .content_type = std::move(content_type) });
    // The rule sees the name before any content is taken, so a refused file costs no disk space.
    auto terms = m_rule(m_upload->file_name);
    if (!terms)
        return refuse(terms.error());
    m_max_bytes = terms->max_bytes;
    if (terms->keep) {
        auto file = TemporaryFile::create(m_data_dir);
        if (!file)
            return refuse(ApiFailure(file.error()));
        m_upload->content.emplace(std::move(*file));
    }
    return true;
}

bool UploadReceiver::take_content(std::string_view bytes)
{
    if (!m_in_file) {
        m_other_bytes += static_cast<std::int64_t>(bytes.size());
        if (m_other_bytes > MAX_OTHER_FIELD_BYTES)
            return refuse(ApiFailure(
                413, Json(fmt::format("The upload's fields besides the file exceed {} bytes", MAX_OTHER_FIELD_BYTES))));
        return true;
    }
    // Counted before the limit is tested, so the size tells the route that the limit was passed:
    // with a limit of 100, pieces of 60 and 60 give 120, and the second is not written. Exactly
    // 100 is accepted.
    m_upload->size += static_cast<std::int64_t>(bytes.size());
    // A file beyond its limit is not kept: its route answers for it.
    if (m_upload->size > m_max_bytes) {
        m_upload->content.reset();
        return false;
    }
    if (m_upload->content && !bytes.empty()) {
        if (auto written = m_upload->content->append(bytes); !written)
            return refuse(ApiFailure(written.error()));
    }
    return true;
}

// Needs an upload that was started, and moves it out, so a second call would get emptied members.
Upload UploadReceiver::take_upload() { return std::move(*m_upload); }

Reply<Upload> received_upload(BodySink& sink)
{
    auto* receiver = dynamic_cast<UploadReceiver*>(&sink);
    if (!receiver)
        return fail(500, "The upload's body was not taken by its route");
    return receiver->take_upload();
}

}
