#pragma once

#include <httplib.h>
#include <string>

namespace qm::test {

/// The key the fake provider accepts unless it is given another: 12 characters.
inline constexpr char const* FAKE_PROVIDER_KEY = "sk-test-0001";

/// A model provider on the loopback interface for the runtime's and the browser's tests. It
/// answers, with `key` required as each provider expects it:
/// - `/v1`: OpenAI-compatible; `GET /models` lists "vision-large" (32768 tokens, image input),
///   "chat-small" and "chat-mini"; `POST /chat/completions` and `/responses` refuse the empty
///   request with 400, so both protocols exist;
/// - `/chat-only/v1`: the same listing, but only `/chat/completions` exists;
/// - `/anthropic/v1/models` (x-api-key) and `/gemini/v1beta/models` (x-goog-api-key);
/// - `/huge/v1/models`: a reply larger than any listing the runtime accepts;
/// - `/deep/v1/models` and `/wide/v1/models`: listings with arrays nested 20,000 deep or 100,000 keys.
void add_fake_provider_routes(httplib::Server&, std::string key = FAKE_PROVIDER_KEY);

}
