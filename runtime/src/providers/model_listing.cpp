/*
 * Asks a model provider over HTTP what it offers. list_provider_models() builds the provider's own
 * listing request, sends it and turns the differently shaped entries into one form, where a detail
 * the entry does not state stays unset. detect_request_protocol() posts to two paths and judges
 * from the status alone whether each exists. Both pass on a failure to reach the provider as an
 * error, which is distinct from an answer that refuses.
 */
#include "providers/model_listing.h"

#include "common/json.h"
#include "common/json_parse.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <string_view>
#include <unordered_set>

namespace qm {

namespace {

    constexpr std::string_view ANTHROPIC_URL = "https://api.anthropic.com";
    constexpr std::string_view GEMINI_URL = "https://generativelanguage.googleapis.com";

    std::string without_trailing_slashes(std::string url)
    {
        while (url.ends_with('/'))
            url.pop_back();
        return url;
    }

    bool ends_with_segment(std::string_view url, std::string_view segment) { return url.ends_with(segment); }

    ProviderRequest listing_request(ProviderEndpoint const& endpoint)
    {
        auto base = without_trailing_slashes(endpoint.base_url);
        if (endpoint.provider == "anthropic") {
            if (base.empty())
                base = ANTHROPIC_URL;
            auto root = ends_with_segment(base, "/v1") ? base : base + "/v1";
            return { .url = root + "/models?limit=1000",
                .headers = { "x-api-key: " + endpoint.api_key, "anthropic-version: 2023-06-01" } };
        }
        if (endpoint.provider == "google_genai") {
            if (base.empty())
                base = GEMINI_URL;
            // The || binds tighter than the ?:, so either version ending keeps the base as it is,
            // and /v1beta is added when neither is there.
            auto root = ends_with_segment(base, "/v1beta") || ends_with_segment(base, "/v1") ? base : base + "/v1beta";
            return { .url = root + "/models?pageSize=1000", .headers = { "x-goog-api-key: " + endpoint.api_key } };
        }
        // Here the base has to hold its version segment already, since none is added, and an empty
        // base has no default to fall back on.
        return { .url = base + "/models", .headers = { "Authorization: Bearer " + endpoint.api_key } };
    }

    // The provider's own words on a refusal, kept short: OpenAI's {error: {message}}, or a text.
    std::string refusal_text(std::string const& body)
    {
        // A body that is not JSON becomes null and gives an empty text; the caller then reports
        // the status alone.
        auto json = parse_json(body).value_or(Json());
        std::string text;
        if (json.is_object()) {
            // Without an "error" member the object itself is taken for the error, so {"message":
            // "no access"} gives "no access" just as the nested form does.
            auto const& error = json.contains("error") ? json["error"] : json;
            if (error.is_string())
                text = error.get<std::string>();
            else if (error.is_object() && error.contains("message") && error["message"].is_string())
                text = error["message"].get<std::string>();
        }
        if (text.size() > 300)
            text = text.substr(0, 300) + "…";
        return text;
    }

    std::optional<std::int64_t> context_window_of(Json const& entry)
    {
        // The first key with a positive integer wins. A zero, a negative number or a number given
        // as text counts as not stated, and the next key is tried.
        for (auto key : { "context_length", "context_window", "max_context_length", "max_model_len", "max_input_tokens",
                 "inputTokenLimit" }) {
            auto found = entry.find(key);
            if (found != entry.end() && found->is_number_integer() && found->get<std::int64_t>() > 0)
                return found->get<std::int64_t>();
        }
        return std::nullopt;
    }

    std::optional<bool> takes_images(Json const& modalities)
    {
        // No list means unknown, so the caller looks elsewhere; a list without "image", even an
        // empty one, is a definite no.
        if (!modalities.is_array())
            return std::nullopt;
        return std::ranges::any_of(modalities, [](Json const& item) { return item == "image"; });
    }

    // Input modalities as OpenRouter and others list them, or a capability flag.
    std::optional<bool> vision_input_of(Json const& entry)
    {
        // The places are tried in order and the first that says anything decides, also when it
        // says no: a list of just "text" here ends the search before the capability flags are
        // read.
        if (auto found = entry.find("architecture"); found != entry.end() && found->is_object())
            if (auto vision = takes_images(found->value("input_modalities", Json())))
                return vision;
        if (auto vision = takes_images(entry.value("input_modalities", Json())))
            return vision;
        if (auto found = entry.find("modalities"); found != entry.end()) {
            // Either an object with an "input" list or the list itself.
            if (auto vision = takes_images(found->is_object() ? found->value("input", Json()) : *found))
                return vision;
        }
        if (auto found = entry.find("capabilities"); found != entry.end() && found->is_object()) {
            if (auto vision = found->find("vision"); vision != found->end() && vision->is_boolean())
                return vision->get<bool>();
            if (auto image = found->find("image_input"); image != found->end() && image->is_object()
                && image->contains("supported") && (*image)["supported"].is_boolean())
                return (*image)["supported"].get<bool>();
        }
        return std::nullopt;
    }

    bool generates_content(Json const& entry)
    {
        auto methods = entry.value("supportedGenerationMethods", Json());
        // An entry without this list is kept, so providers that do not send it lose no models.
        return !methods.is_array() || std::ranges::find(methods, Json("generateContent")) != methods.end();
    }

}

Result<std::vector<ListedModel>> list_provider_models(ProviderEndpoint const& endpoint)
{
    auto request = listing_request(endpoint);
    auto reply = QM_TRY(send_provider_request(request, endpoint.route));
    // The query is ours; the page is told the address it knows.
    auto shown_url = request.url.substr(0, request.url.find('?'));
    if (reply.status < 200 || reply.status >= 300) {
        auto text = refusal_text(reply.body);
        return error(fmt::format("{} answered HTTP {}{}", shown_url, reply.status, text.empty() ? "" : ": " + text));
    }
    auto parsed = parse_json(reply.body);
    if (!parsed && parsed.error().beyond_limits)
        return error(fmt::format("{} answered a model list that holds {}", shown_url, parsed.error().text));
    // Text that is not JSON becomes null here and is reported below as an answer without a model
    // list.
    auto json = std::move(parsed).value_or(Json());
    auto list_key = endpoint.provider == "google_genai" ? "models" : "data";
    if (!json.is_object() || !json.contains(list_key) || !(*json.find(list_key)).is_array())
        return error(fmt::format("{} answered without a model list", shown_url));
    std::vector<ListedModel> models;
    std::unordered_set<std::string> listed;
    for (auto const& entry : json[list_key]) {
        if (!entry.is_object())
            continue;
        auto id_key = endpoint.provider == "google_genai" ? "name" : "id";
        auto id = entry.value(id_key, Json());
        if (!id.is_string() || id.get<std::string>().empty() || !generates_content(entry))
            continue;
        auto name = id.get<std::string>();
        // Drops the 7 characters of the prefix: "models/abc" is listed as "abc".
        if (endpoint.provider == "google_genai" && name.starts_with("models/"))
            name = name.substr(7);
        // Checked after the prefix is gone, so "models/abc" and "abc" count as one model. The
        // first is kept, which preserves the provider's order.
        if (!listed.insert(name).second)
            continue;
        models.push_back(
            { .id = name, .context_window = context_window_of(entry), .vision_input = vision_input_of(entry) });
    }
    return models;
}

Result<ProtocolDetection> detect_request_protocol(ProviderEndpoint const& endpoint)
{
    auto base = without_trailing_slashes(endpoint.base_url);
    // The bodies name a model in either case; this stands in when the profile has none.
    auto model = endpoint.model.empty() ? std::string("protocol-probe") : endpoint.model;
    std::vector<std::string> headers { "Content-Type: application/json" };
    // Without a key the header is left out rather than sent with an empty token.
    if (!endpoint.api_key.empty())
        headers.push_back("Authorization: Bearer " + endpoint.api_key);
    // Both bodies are invalid on purpose (nothing to answer), so no model runs and nothing is billed.
    std::array<std::pair<std::string, Json>, 2> probes { {
        { "/chat/completions", Json { { "model", model }, { "messages", Json::array() }, { "max_tokens", 1 } } },
        { "/responses", Json { { "model", model }, { "input", Json::array() }, { "max_output_tokens", 1 } } },
    } };
    // In the order of the probes: 0 is chat completions, 1 is responses.
    std::array<bool, 2> exists {};
    for (std::size_t index = 0; index < probes.size(); ++index) {
        // If either request gets no answer at all, the detection ends with that error, so "none"
        // means that both paths answered and neither exists.
        auto reply = QM_TRY(send_provider_request({ .method = "POST",
                                                      .url = base + probes[index].first,
                                                      .headers = headers,
                                                      .body = probes[index].second.dump() },
            endpoint.route));
        // A refusal still proves the route: 400 for the empty conversation or 401 for a missing
        // key counts as existing.
        exists[index] = reply.status != 404 && reply.status != 405 && reply.status != 501;
    }
    if (exists[0] && exists[1])
        return ProtocolDetection { "responses", "both" };
    if (exists[1])
        return ProtocolDetection { "responses", "responses" };
    if (exists[0])
        return ProtocolDetection { "chat_completions", "chat_completions" };
    return ProtocolDetection { "", "none" };
}

}
