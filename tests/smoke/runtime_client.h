/*
 * Sends JSON and file requests to the runtime over one HTTP client and hands back the parsed
 * replies. Writes share a request token that the first of them fetches through `get` and later
 * ones reuse. A refused call is recorded as a test failure but does not stop the test, so callers
 * still receive a value.
 */
#pragma once

#include "common/json.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <string>

namespace qm::test {

/// The runtime on the application's port as the application's own page reaches it; each call fails the test
/// when the runtime refuses it.
class RuntimeClient {
public:
    static constexpr int PORT = 8767;
    static constexpr char ORIGIN[] = "quillmere://localhost";

    // Default headers go out with every request, so the token fetch and the health check carry the
    // origin too.
    RuntimeClient() { m_client.set_default_headers({ { "Origin", ORIGIN } }); }

    /// Whether the runtime answers at all.
    bool answers() { return static_cast<bool>(m_client.Get("/health")); }

    Json get(std::string const& path)
    {
        auto reply = m_client.Get(path);
        EXPECT_TRUE(reply && reply->status == 200) << path;
        // No reply gives a null value; a body that isn't JSON gives a discarded one instead of
        // throwing.
        return reply ? Json::parse(reply->body, nullptr, false) : Json();
    }

    Json post(std::string const& path, Json const& body)
    {
        auto reply = m_client.Post(path, write_headers(), body.dump(), "application/json");
        // Any status below 300 passes, so a 201 or 204 is as good as a 200, unlike in `get`.
        EXPECT_TRUE(reply && reply->status < 300) << path << (reply ? reply->body : "");
        return reply ? Json::parse(reply->body, nullptr, false) : Json();
    }

    Json put(std::string const& path, Json const& body)
    {
        auto reply = m_client.Put(path, write_headers(), body.dump(), "application/json");
        EXPECT_TRUE(reply && reply->status < 300) << path << (reply ? reply->body : "");
        return reply ? Json::parse(reply->body, nullptr, false) : Json();
    }

    Json patch(std::string const& path, Json const& body)
    {
        auto reply = m_client.Patch(path, write_headers(), body.dump(), "application/json");
        EXPECT_TRUE(reply && reply->status < 300) << path << (reply ? reply->body : "");
        return reply ? Json::parse(reply->body, nullptr, false) : Json();
    }

    Json upload(std::string const& path, std::string const& name, std::string const& type, std::string bytes)
    {
        // The form field is always "file"; `name` is the file name sent with it.
        httplib::MultipartFormDataItems form { { "file", std::move(bytes), name, type } };
        auto reply = m_client.Post(path, write_headers(), form);
        EXPECT_TRUE(reply && reply->status < 300) << path << (reply ? reply->body : "");
        return reply ? Json::parse(reply->body, nullptr, false) : Json();
    }

private:
    httplib::Headers write_headers()
    {
        // An answer without a token leaves this empty, so the next write asks again.
        if (m_token.empty())
            m_token = get("/runtime/request-token").value("token", "");
        return { { "X-Quillmere-Request-Token", m_token } };
    }

    httplib::Client m_client { "127.0.0.1", PORT };
    std::string m_token;
};

}
