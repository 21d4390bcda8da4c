#pragma once

#include "common/result.h"
#include "providers/provider_http.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

/// A model profile as far as reaching its provider goes.
struct ProviderEndpoint {
    /// "openai_compatible", "anthropic" or "google_genai".
    std::string provider;
    /// Empty for Anthropic and Gemini means their official endpoint.
    std::string base_url;
    std::string api_key;
    /// The model the protocol probes name.
    std::string model;
    ProviderRoute route;
};

/// One model of a provider's listing, with what the listing says of it.
struct ListedModel {
    std::string id;
    std::optional<std::int64_t> context_window;
    /// Whether the model takes images; nullopt when the listing does not say.
    std::optional<bool> vision_input;
};

/// Reads the endpoint's model list in the provider's order: OpenAI-compatible `GET {base}/models`
/// with a bearer key, Anthropic `GET /v1/models` with `x-api-key`, Gemini `GET /v1beta/models` with
/// `x-goog-api-key` (models that cannot generate content are left out).
Result<std::vector<ListedModel>> list_provider_models(ProviderEndpoint const&);

struct ProtocolDetection {
    /// "responses", "chat_completions", or empty when neither route exists.
    std::string request_protocol;
    /// "both", "responses", "chat_completions" or "none".
    std::string outcome;
};

/// Asks an OpenAI-compatible endpoint which of `/chat/completions` and `/responses` exist, with a
/// request each that a provider refuses without running a model (an empty conversation). A route
/// exists unless it answers 404, 405 or 501; Responses is preferred when both do.
Result<ProtocolDetection> detect_request_protocol(ProviderEndpoint const&);

}
