#include "fake_model_provider.h"
#include "runtime_harness.h"
#include "smoke/loopback_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qm::test {

namespace {

    /// The fake provider on a free loopback port, served from a thread of the test.
    class ProviderServer {
    public:
        std::string url(std::string const& path) const
        {
            return fmt::format("http://127.0.0.1:{}{}", m_server.port(), path);
        }

    private:
        LoopbackServer m_server { [](httplib::Server& server) { add_fake_provider_routes(server); } };
    };

    // Nothing listens on port 1 of the loopback interface.
    constexpr char const* CLOSED_URL = "http://127.0.0.1:1/v1";

    class Providers : public ::testing::Test {
    protected:
        void SetUp() override { runtime.start(); }

        Json draft(std::string const& base_url, Json extra = Json::object()) const
        {
            Json body { { "name", "Fake" }, { "provider", "openai_compatible" }, { "model", "" },
                { "base_url", base_url }, { "api_key", FAKE_PROVIDER_KEY }, { "temperature", 0.2 },
                { "request_protocol", "chat_completions" }, { "transport_mode", "direct" }, { "proxy_url", "" } };
            body.update(extra);
            return body;
        }

        HttpReply preview(Json const& body) const
        {
            return runtime.write("POST", "/model-profiles/models/preview", body);
        }

        std::string save(Json body) const
        {
            body["is_default"] = true;
            auto reply = runtime.write("POST", "/model-profiles", body);
            EXPECT_EQ(reply.status, 200) << reply.body;
            return reply.json["id"];
        }

        ProviderServer provider;
        TemporaryFolder folder;
        // A proxy of the environment that nobody runs: only the system route goes through it.
        RuntimeProcess runtime { folder.path() / "data",
            { { "http_proxy", CLOSED_URL }, { "https_proxy", CLOSED_URL }, { "no_proxy", "" }, { "NO_PROXY", "" } } };
    };

    std::string detail_text(HttpReply const& reply) { return reply.detail().get<std::string>(); }

}

TEST_F(Providers, PreviewReadsTheListingWithWhatItAdvertises)
{
    auto reply = preview(draft(provider.url("/v1/")));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json["models"], (Json { "vision-large", "chat-small", "chat-mini" }));
    EXPECT_EQ(reply.json["capabilities"][0],
        (Json { { "model_id", "vision-large" }, { "context_window", 32768 }, { "vision_state", "supported" },
            { "source", "provider" }, { "vision_source", "provider" } }));
    EXPECT_EQ(reply.json["capabilities"][1],
        (Json { { "model_id", "chat-small" }, { "context_window", nullptr }, { "vision_state", "unknown" },
            { "source", "unknown" }, { "vision_source", "unknown" } }));
}

TEST_F(Providers, PreviewSpeaksEachProvidersListingRoute)
{
    struct Case {
        char const* provider;
        char const* path;
        Json models;
        Json context_window;
    };
    for (auto const& [kind, path, models, context_window] :
        { Case { "anthropic", "/anthropic", Json { "claude-test" }, Json(200000) },
            Case { "google_genai", "/gemini/", Json { "gemini-test" }, Json(1048576) } }) {
        auto body = draft(provider.url(path), { { "provider", kind }, { "request_protocol", "provider_native" } });
        auto reply = preview(body);
        ASSERT_EQ(reply.status, 200) << kind << reply.body;
        EXPECT_EQ(reply.json["models"], models) << kind;
        EXPECT_EQ(reply.json["capabilities"][0]["context_window"], context_window) << kind;
        body["api_key"] = "sk-wrong";
        EXPECT_EQ(preview(body).status, 502) << kind;
    }
}

TEST_F(Providers, PreviewUsesTheStoredKeyOfAStoredProfileAndNeedsOne)
{
    auto id = save(draft(provider.url("/v1"), { { "model", "chat-small" } }));
    auto masked = preview(draft(provider.url("/v1"), { { "id", id }, { "api_key", "************" } }));
    ASSERT_EQ(masked.status, 200) << masked.body;
    EXPECT_EQ(masked.json["models"].size(), 3u);

    auto without_key = draft(provider.url("/v1"));
    without_key.erase("api_key");
    EXPECT_EQ(preview(without_key).status, 409);
}

TEST_F(Providers, FailuresNameTheProvidersStatusOrTheConnectionFailure)
{
    auto refused = preview(draft(provider.url("/v1"), { { "api_key", "sk-wrong" } }));
    EXPECT_EQ(refused.status, 502);
    EXPECT_EQ(detail_text(refused), provider.url("/v1/models") + " answered HTTP 401: Incorrect API key provided");

    auto unreachable = preview(draft(CLOSED_URL));
    EXPECT_EQ(unreachable.status, 502);
    EXPECT_TRUE(detail_text(unreachable).starts_with("Could not reach http://127.0.0.1:1/v1/models: "))
        << unreachable.body;

    auto huge = preview(draft(provider.url("/huge/v1")));
    EXPECT_EQ(huge.status, 502);
    EXPECT_NE(detail_text(huge).find("larger than 8 MiB"), std::string::npos) << huge.body;
}

TEST_F(Providers, AKeyHoldingALineBreakIsNeverSentAsHeadersOfItsOwn)
{
    // The fake provider takes the key before the break: a request that went out would be answered.
    for (std::string breaking :
        { std::string("\r\nX-Injected: 1"), std::string("\nX-Injected: 1"), std::string("\0X-Injected: 1", 14) }) {
        for (auto const& [kind, path] : { std::pair { "openai_compatible", "/v1" },
                 std::pair { "anthropic", "/anthropic" }, std::pair { "google_genai", "/gemini" } }) {
            auto reply = preview(draft(provider.url(path),
                { { "provider", kind },
                    { "request_protocol",
                        kind == std::string("openai_compatible") ? "chat_completions" : "provider_native" },
                    { "api_key", FAKE_PROVIDER_KEY + breaking } }));
            EXPECT_EQ(reply.status, 502) << kind << reply.body;
            EXPECT_NE(reply.body.find("holds a line break or a NUL character"), std::string::npos)
                << kind << reply.body;
            EXPECT_EQ(reply.body.find(FAKE_PROVIDER_KEY), std::string::npos) << "the key is not repeated";
        }
    }
}

TEST_F(Providers, EachRouteReachesTheProviderItsOwnWay)
{
    EXPECT_EQ(preview(draft(provider.url("/v1"), { { "transport_mode", "direct" } })).status, 200);
    // The environment's proxy is the system route's, and nobody listens there.
    auto system = preview(draft(provider.url("/v1"), { { "transport_mode", "system" } }));
    EXPECT_EQ(system.status, 502) << system.body;
    auto proxied = preview(draft(
        provider.url("/v1"), { { "transport_mode", "proxy" }, { "proxy_url", "http://user:hunter2@127.0.0.1:1" } }));
    EXPECT_EQ(proxied.status, 502);
    EXPECT_NE(detail_text(proxied).find("through the custom proxy"), std::string::npos) << proxied.body;
    // The proxy's credentials are not repeated to the page.
    EXPECT_EQ(detail_text(proxied).find("hunter2"), std::string::npos) << proxied.body;
}

TEST_F(Providers, DetectionTellsWhichProtocolRoutesExist)
{
    struct Case {
        char const* path;
        char const* protocol;
        char const* outcome;
    };
    for (auto const& [path, protocol, outcome] : { Case { "/v1", "responses", "both" },
             Case { "/chat-only/v1", "chat_completions", "chat_completions" }, Case { "/anthropic/v1", "", "none" } }) {
        auto reply = runtime.write("POST", "/model-profiles/models/detect-protocol", draft(provider.url(path)));
        ASSERT_EQ(reply.status, 200) << path << reply.body;
        EXPECT_EQ(reply.json, (Json { { "request_protocol", protocol }, { "outcome", outcome } })) << path;
    }
    EXPECT_EQ(runtime.write("POST", "/model-profiles/models/detect-protocol", draft(CLOSED_URL)).status, 502);
    EXPECT_EQ(runtime
                  .write("POST", "/model-profiles/models/detect-protocol",
                      draft(provider.url("/anthropic"),
                          { { "provider", "anthropic" }, { "request_protocol", "provider_native" } }))
                  .status,
        422);
}

TEST_F(Providers, RefreshRecordsTheListingAndAutoReadsTheEndpointAgain)
{
    auto id = save(draft(provider.url("/v1"), { { "model", "vision-large" } }));
    auto refreshed = runtime.write("POST", "/model-profiles/" + id + "/models/refresh");
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    EXPECT_EQ(refreshed.json["models"], (Json { "vision-large", "chat-small", "chat-mini" }));
    EXPECT_EQ(refreshed.json["capabilities"][0]["context_window"], 32768);

    auto capabilities = "/model-profiles/" + id + "/model-capabilities";
    ASSERT_EQ(
        runtime
            .write("PUT", capabilities,
                Json { { "model_id", "vision-large" }, { "context_window", 8000 }, { "vision_state", "unsupported" } })
            .status,
        200);
    auto restored = runtime.write("POST", capabilities + "/auto", Json { { "model_id", "vision-large" } });
    ASSERT_EQ(restored.status, 200) << restored.body;
    EXPECT_EQ(restored.json["context_window"], 32768);
    EXPECT_EQ(restored.json["vision_state"], "supported");
    EXPECT_EQ(restored.json["source"], "provider");
    EXPECT_EQ(restored.json["vision_source"], "provider");

    struct Case {
        char const* model;
        char const* code;
    };
    for (auto const& [model, code] :
        { Case { "chat-small", "capability_not_advertised" }, Case { "unlisted", "capability_model_not_listed" } }) {
        auto reply = runtime.write("POST", capabilities + "/auto", Json { { "model_id", model } });
        EXPECT_EQ(reply.status, 409) << reply.body;
        EXPECT_EQ(reply.detail()["code"], code);
    }
}

}
