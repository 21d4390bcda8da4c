#include "fake_model_provider.h"

#include <nlohmann/json.hpp>

namespace qm::test {

namespace {

    using Json = nlohmann::json;

    void send(httplib::Response& response, int status, Json const& body)
    {
        response.status = status;
        response.set_content(body.dump(), "application/json");
    }

    Json openai_listing()
    {
        return { { "object", "list" },
            { "data",
                { { { "id", "vision-large" }, { "object", "model" }, { "context_length", 32768 },
                      { "architecture", { { "input_modalities", { "text", "image" } } } } },
                    { { "id", "chat-small" }, { "object", "model" } },
                    { { "id", "chat-mini" }, { "object", "model" } } } } };
    }

    Json refusal(std::string const& message) { return { { "error", { { "message", message } } } }; }

}

void add_fake_provider_routes(httplib::Server& server, std::string key)
{
    auto bearer = [key](httplib::Request const& request) {
        return request.get_header_value("Authorization") == "Bearer " + key;
    };

    for (std::string prefix : { "/v1", "/chat-only/v1" }) {
        server.Get(prefix + "/models", [bearer](httplib::Request const& request, httplib::Response& response) {
            if (!bearer(request))
                return send(response, 401, refusal("Incorrect API key provided"));
            send(response, 200, openai_listing());
        });
        server.Post(prefix + "/chat/completions", [](httplib::Request const&, httplib::Response& response) {
            send(response, 400, refusal("messages must not be empty"));
        });
    }
    server.Post("/v1/responses", [](httplib::Request const&, httplib::Response& response) {
        send(response, 400, refusal("input must not be empty"));
    });

    server.Get("/anthropic/v1/models", [key](httplib::Request const& request, httplib::Response& response) {
        if (request.get_header_value("x-api-key") != key || !request.has_header("anthropic-version"))
            return send(response, 401, { { "type", "error" }, { "error", { { "message", "invalid x-api-key" } } } });
        send(response, 200,
            { { "data", { { { "id", "claude-test" }, { "type", "model" }, { "max_input_tokens", 200000 } } } },
                { "has_more", false } });
    });

    server.Get("/gemini/v1beta/models", [key](httplib::Request const& request, httplib::Response& response) {
        if (request.get_header_value("x-goog-api-key") != key)
            return send(response, 400, refusal("API key not valid"));
        send(response, 200,
            { { "models",
                { { { "name", "models/gemini-test" }, { "inputTokenLimit", 1048576 },
                      { "supportedGenerationMethods", { "generateContent", "countTokens" } } },
                    { { "name", "models/embedding-test" },
                        { "supportedGenerationMethods", { "embedContent" } } } } } });
    });

    // Listings beyond what a client should take in: arrays nested 20,000 deep after the list, or
    // 100,000 keys.
    server.Get("/deep/v1/models", [](httplib::Request const&, httplib::Response& response) {
        response.set_content(R"({"data":[{"id":"m"}],"nested":)" + std::string(20'000, '[') + std::string(20'000, ']')
                + R"(,"after":1})",
            "application/json");
    });
    server.Get("/wide/v1/models", [](httplib::Request const&, httplib::Response& response) {
        std::string body = R"({"data":[{"id":"m"}])";
        for (int index = 0; index < 100'000; ++index)
            body += ",\"k" + std::to_string(index) + "\":0";
        response.set_content(body + "}", "application/json");
    });

    server.Get("/huge/v1/models", [](httplib::Request const&, httplib::Response& response) {
        response.set_content(std::string(9 * 1024 * 1024, ' '), "application/json");
    });
}

}
