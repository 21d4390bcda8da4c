/*
 * Builds the JSON error replies and reads typed values out of a request's body and query. Each
 * reader gives back either the value or a 422 `ApiFailure` whose `loc` leads to the faulty member,
 * so a handler can hand it straight up. A handler calls `read_json_body` first: the member readers
 * look up names in the object it returns. Failures end in `send_detail`, which puts the detail
 * under the key "detail".
 */
#include "server/api_failure.h"

#include "common/json_parse.h"
#include "common/result.h"

#include <fmt/format.h>
#include <httplib.h>

namespace qm {

namespace {

    // The one {loc, msg} entry of a 422 detail.
    Json field_detail(std::vector<std::string> loc, std::string message)
    {
        // Each inner pair starts with a string, so the braces make an object, not a list of lists.
        Json entry { { "loc", std::move(loc) }, { "msg", std::move(message) } };
        return Json::array({ std::move(entry) });
    }

    ApiFailure answer_to(DomainError const& error)
    {
        switch (error.kind) {
        case ErrorKind::NotFound:
            return { 404, Json(error.text) };
        case ErrorKind::Conflict:
            return { 409, Json(error.text) };
        case ErrorKind::InvalidField: {
            // The path starts at the body: an `error.field` of "name" gives the loc ["body",
            // "name"].
            std::vector<std::string> loc { "body" };
            loc.insert(loc.end(), error.field.begin(), error.field.end());
            return { 422, field_detail(std::move(loc), error.text) };
        }
        // Leaves the switch for the 500 below, which also answers a kind that no case names.
        case ErrorKind::Internal:
            break;
        }
        return { 500, Json(error.text) };
    }

}

ApiFailure::ApiFailure(DomainError const& error)
    : ApiFailure(answer_to(error))
{
}

// Reading a string out of another JSON form would throw, hence the test first.
std::string ApiFailure::text() const { return detail.is_string() ? detail.get<std::string>() : json_text(detail); }

std::unexpected<ApiFailure> fail(int status, std::string text)
{
    return std::unexpected(ApiFailure(status, Json(std::move(text))));
}

std::unexpected<ApiFailure> fail_coded(int status, std::string code, std::string text)
{
    // `send_detail` wraps this once more, so the text ends up at detail.detail in the reply and
    // the code at detail.code.
    return std::unexpected(ApiFailure(status, Json { { "code", std::move(code) }, { "detail", std::move(text) } }));
}

std::unexpected<ApiFailure> fail_field(std::vector<std::string> loc, std::string message)
{
    return std::unexpected(ApiFailure(422, field_detail(std::move(loc), std::move(message))));
}

std::unexpected<ApiFailure> fail_not_found(std::string text) { return fail(404, std::move(text)); }

void send_detail(httplib::Response& res, int status, Json detail)
{
    res.status = status;
    res.set_content(json_text(Json { { "detail", std::move(detail) } }), "application/json");
}

void send_failure(httplib::Response& res, ApiFailure const& failure)
{
    send_detail(res, failure.status, failure.detail);
}

void send_json(httplib::Response& res, Json const& body)
{
    res.status = 200;
    res.set_content(json_text(body), "application/json");
}

void send_json_text(httplib::Response& res, std::shared_ptr<std::string const> text)
{
    res.status = 200;
    // NB: the head is the same as for a body set as content: a provider of known length gets a
    // Content-Length, and these replies are never compressed.
    auto length = text->size();
    // The length is taken beforehand because the capture empties `text`, and the order in which
    // arguments are evaluated is not fixed. The capture then keeps the document alive for as long
    // as httplib holds the provider.
    res.set_content_provider(length, "application/json",
        [text = std::move(text)](std::size_t offset, std::size_t size, httplib::DataSink& sink) {
            return sink.write(text->data() + offset, size);
        });
}

Reply<Json> read_json_body(httplib::Request const& req)
{
    // Comes before parsing, which would refuse an empty text as invalid JSON.
    if (req.body.empty())
        return Json::object();
    auto body = parse_json(req.body);
    // Tested before the general failure, which would otherwise hide which limit was passed; the
    // error's text completes the sentence.
    if (!body && body.error().beyond_limits)
        return fail_field({ "body" }, "The request body holds " + body.error().text);
    if (!body)
        return fail_field({ "body" }, "The request body is not valid JSON");
    if (!body->is_object())
        return fail_field({ "body" }, "The request body must be a JSON object");
    return std::move(*body);
}

namespace {

    Reply<std::string> bounded_text(Json const& value, std::string_view field, std::size_t max_bytes)
    {
        // The caller has checked that the value is a string: `get_ref` throws on another type. The
        // reference lets an overlong text be refused without copying it.
        auto const& text = value.get_ref<std::string const&>();
        // Counts bytes, not characters: under a limit of 1024, 600 two-byte letters (1200 bytes)
        // are refused, while exactly 1024 bytes pass.
        if (text.size() > max_bytes)
            return fail_field({ "body", std::string(field) }, fmt::format("At most {} bytes", max_bytes));
        return text;
    }

}

Reply<std::string> required_string(Json const& body, std::string_view field, std::size_t max_bytes)
{
    auto found = body.find(field);
    // Null is refused like an absent member; an empty string passes.
    if (found == body.end() || !found->is_string())
        return fail_field({ "body", std::string(field) }, "Field required: a string");
    return bounded_text(*found, field, max_bytes);
}

Reply<std::optional<std::string>> optional_string(Json const& body, std::string_view field, std::size_t max_bytes)
{
    auto found = body.find(field);
    // Absent and null give the same nullopt, so the caller cannot tell them apart; an empty string
    // is a value.
    if (found == body.end() || found->is_null())
        return std::optional<std::string>();
    if (!found->is_string())
        return fail_field({ "body", std::string(field) }, "Must be a string or null");
    return std::optional(QM_TRY(bounded_text(*found, field, max_bytes)));
}

Reply<std::vector<std::string>> string_list_value(
    Json const& list, std::vector<std::string> const& loc, std::size_t max_items, std::size_t max_item_bytes)
{
    if (!list.is_array())
        return fail_field(loc, "Must be a list of strings");
    // Checked before the loop, so that an overlong list costs no copies.
    if (list.size() > max_items)
        return fail_field(loc, fmt::format("At most {} entries", max_items));
    std::vector<std::string> items;
    for (auto const& item : list) {
        auto item_loc = loc;
        // Earlier entries were all added, so the count so far is this entry's index: a bad third
        // entry is named "2". The first bad entry refuses the whole list.
        item_loc.push_back(std::to_string(items.size()));
        if (!item.is_string())
            return fail_field(std::move(item_loc), "Must be a string");
        if (item.get_ref<std::string const&>().size() > max_item_bytes)
            return fail_field(std::move(item_loc), fmt::format("At most {} bytes", max_item_bytes));
        items.push_back(item.get<std::string>());
    }
    return items;
}

Reply<std::vector<std::string>> required_string_list(
    Json const& body, std::string_view field, std::size_t max_items, std::size_t max_item_bytes)
{
    auto found = body.find(field);
    // Gives an absent member and one of the wrong type the same message, which `string_list_value`
    // could not do for an absent one.
    if (found == body.end() || !found->is_array())
        return fail_field({ "body", std::string(field) }, "Field required: a list of strings");
    return string_list_value(*found, { "body", std::string(field) }, max_items, max_item_bytes);
}

Reply<std::string> required_query(httplib::Request const& req, std::string const& name)
{
    // Without this test an absent parameter would read as an empty one, since httplib returns an
    // empty string for both.
    if (!req.has_param(name))
        return fail_field({ "query", name }, "Query parameter required");
    return req.get_param_value(name);
}

}
