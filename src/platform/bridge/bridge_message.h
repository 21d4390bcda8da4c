#pragma once

#include "common/json.h"
#include "common/result.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

/// One call of the page's bridge object, as the injected shim sends it:
/// {"token", "id", "cmd", "args"}.
struct BridgeRequest {
    std::uint64_t id {};
    std::string command;
    /// Always an object; {} when the page sent none.
    Json args;
};

/// Why a message was refused, with the id of the call when it had one, so that
/// the refusal reaches the right promise.
struct BridgeRefusal {
    std::uint64_t id {};
    std::string text;
};

/// Reads a message of the shim. Messages without this run's token come from
/// somewhere other than the main page's own top frame and are refused.
std::expected<BridgeRequest, BridgeRefusal> parse_bridge_request(
    std::string_view message, std::string_view expected_token);

/// The answer the shim turns into a fulfilled or rejected promise:
/// {"id", "ok": true, "value"} or {"id", "ok": false, "error": text}.
std::string bridge_reply(std::uint64_t id, Result<Json> const& result);

/// The shim's source called with its configuration, every value JSON-encoded.
/// `shim_source` is a function expression taking {token}.
std::string bridge_script(std::string_view shim_source, std::string_view token);

/// One delivery of an event to one of the page's callbacks.
struct EventDelivery {
    std::uint64_t handler {};
    std::uint64_t event_id {};
};

/// The script that hands {event, id, payload} to each callback, in order.
std::string event_delivery_script(std::string_view event, Json const& payload, std::vector<EventDelivery> const&);

}
