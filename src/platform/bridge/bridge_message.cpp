/*
 * Translates between the page's bridge messages and C++ values, and builds the scripts that run in
 * the page. Incoming text is parsed without exceptions and checked in a fixed order: JSON object,
 * token, id and command, then arguments. Outgoing values pass through the JSON encoder, which
 * replaces invalid UTF-8 instead of throwing.
 */
#include "platform/bridge/bridge_message.h"

#include <sodium.h>

namespace qm {

namespace {

    // sodium_memcmp takes the same time wherever the bytes differ. It reads the given count from
    // both sides, so the lengths must be compared first.
    bool tokens_match(std::string_view given, std::string_view expected)
    {
        return given.size() == expected.size() && sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
    }

}

std::expected<BridgeRequest, BridgeRefusal> parse_bridge_request(
    std::string_view message, std::string_view expected_token)
{
    Json json = Json::parse(message, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::unexpected(BridgeRefusal { 0, "The bridge message is not a JSON object" });
    auto id = json.find("id");
    // A missing, negative, fractional or textual id becomes 0, which stands for "no usable id"; a
    // real call must therefore use 1 or more.
    std::uint64_t call_id = id != json.end() && id->is_number_unsigned() ? id->get<std::uint64_t>() : 0;
    auto refuse = [&](std::string text) { return std::unexpected(BridgeRefusal { call_id, std::move(text) }); };

    auto token = json.find("token");
    // An empty expected token refuses everything; without this test an empty token in the message
    // would match it.
    if (expected_token.empty() || token == json.end() || !token->is_string()
        || !tokens_match(token->get_ref<std::string const&>(), expected_token))
        return refuse("The bridge refused a message from outside the application page");
    auto command = json.find("cmd");
    if (call_id == 0 || command == json.end() || !command->is_string())
        return refuse("The bridge message lacks its id or command");
    BridgeRequest request { .id = call_id, .command = command->get<std::string>(), .args = Json::object() };
    // Missing and null arguments both leave the empty object set above, so commands can search
    // `args` without checking its type.
    if (auto args = json.find("args"); args != json.end() && !args->is_null()) {
        if (!args->is_object())
            return refuse("The arguments of " + request.command + " must be a JSON object");
        request.args = std::move(*args);
    }
    return request;
}

std::string bridge_reply(std::uint64_t id, Result<Json> const& result)
{
    Json reply { { "id", id }, { "ok", result.has_value() } };
    if (result)
        reply["value"] = *result;
    else
        reply["error"] = result.error();
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string bridge_script(std::string_view shim_source, std::string_view token)
{
    Json config { { "token", token } };
    // Gives "(function)({...});"; the parentheses make the shim an expression that can be called
    // at once.
    return "(" + std::string(shim_source) + ")(" + config.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
}

std::string event_delivery_script(
    std::string_view event, Json const& payload, std::vector<EventDelivery> const& deliveries)
{
    Json list = Json::array();
    for (auto const& delivery : deliveries) {
        // Handler 7 with event id 3 gives an entry whose "handler" is 7 and whose "event" holds
        // the id 3, the name and the payload.
        list.push_back({ { "handler", delivery.handler },
            { "event", { { "event", event }, { "id", delivery.event_id }, { "payload", payload } } } });
    }
    // The leading test makes the script do nothing in a page that has no bridge object.
    return "window.__QUILLMERE_SHELL__ && window.__QUILLMERE_SHELL__.__deliver("
        + list.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
}

}
