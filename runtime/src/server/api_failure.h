#pragma once

#include "base/domain_error.h"
#include "base/json_text.h"
#include "common/json.h"

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}

namespace qm {

/// A refused request: its HTTP status and the `detail` of its JSON error body, in one of the
/// three forms the page reads: a text, a list of {loc, msg} entries, or {code, detail}.
struct ApiFailure {
    int status { 500 };
    Json detail;

    ApiFailure(int status, Json detail)
        : status(status)
        , detail(std::move(detail))
    {
    }

    /// A failure of the runtime itself (storage, file system): 500 with its text, so that
    /// `QM_TRY` on a `Result` propagates into a handler's `Reply`.
    ApiFailure(std::string text)
        : ApiFailure(500, Json(std::move(text)))
    {
    }

    /// The answer to a refusal of the records: not found 404, a conflict 409, an invalid field 422
    /// with the member in the body, a failure of the runtime itself 500; so that `QM_TRY` on a
    /// `DomainResult` propagates into a handler's `Reply`.
    ApiFailure(DomainError const&);

    /// The detail as one text, for a record or the log: a text as it is, another form as JSON.
    std::string text() const;
};

/// What a JSON route handler answers: the reply body (sent with 200) or the failure.
template <typename T = Json> using Reply = std::expected<T, ApiFailure>;

std::unexpected<ApiFailure> fail(int status, std::string text);
/// {detail: {code, detail: text}}: the form that carries a machine-readable code.
std::unexpected<ApiFailure> fail_coded(int status, std::string code, std::string text);
/// 422 with one {loc: [where..., field], msg} entry: a malformed member of the request.
std::unexpected<ApiFailure> fail_field(std::vector<std::string> loc, std::string message);
std::unexpected<ApiFailure> fail_not_found(std::string text);

/// The one way an error reply is written: status plus {detail}.
void send_detail(httplib::Response&, int status, Json detail);
void send_failure(httplib::Response&, ApiFailure const&);
void send_json(httplib::Response&, Json const& body);
/// The same for a document already written as text (see `JsonWriter`), sent from that text itself,
/// which is let go once the reply is out.
void send_json_text(httplib::Response&, std::shared_ptr<std::string const> text);

/// The request body as a JSON object; an absent body reads as {} (body-less actions).
Reply<Json> read_json_body(httplib::Request const&);
/// The longest text a member may hold unless its reader allows more: far beyond any setting or
/// address, and small enough that lists of records stay small.
inline constexpr std::size_t MAX_TEXT_FIELD_BYTES = 64 * 1024;
/// The longest name or title.
inline constexpr std::size_t MAX_NAME_BYTES = 1024;
/// The longest message or prompt.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 1024 * 1024;

/// A string member of at most `max_bytes` bytes.
Reply<std::string> required_string(
    Json const& body, std::string_view field, std::size_t max_bytes = MAX_TEXT_FIELD_BYTES);
/// A member that may be absent or null (nullopt) but otherwise must be a string of at most
/// `max_bytes` bytes.
Reply<std::optional<std::string>> optional_string(
    Json const& body, std::string_view field, std::size_t max_bytes = MAX_TEXT_FIELD_BYTES);
/// The most entries a list member holds unless its reader allows another number: far beyond the
/// projects or conversations that one list puts in order.
inline constexpr std::size_t MAX_LIST_ITEMS = 10000;
/// The most capabilities (skills, agents, MCP servers, network modes) one message or task names.
inline constexpr std::size_t MAX_CAPABILITY_REFS = 256;
/// The most attachments one message carries, as many as the composer lets a user add.
inline constexpr std::size_t MAX_MESSAGE_ATTACHMENTS = 8;

/// A list of at most `max_items` strings of at most `max_item_bytes` bytes each; `loc` names it in
/// refusals.
Reply<std::vector<std::string>> string_list_value(
    Json const& list, std::vector<std::string> const& loc, std::size_t max_items, std::size_t max_item_bytes);
/// The member `field` as a `string_list_value`.
Reply<std::vector<std::string>> required_string_list(Json const& body, std::string_view field,
    std::size_t max_items = MAX_LIST_ITEMS, std::size_t max_item_bytes = MAX_NAME_BYTES);
/// A query parameter that must be present (it may be empty).
Reply<std::string> required_query(httplib::Request const&, std::string const& name);

}
