/*
 * Checks how a Router picks a handler for a method and target, and what it answers when none fits
 * or the handler fails. Most tests share one table whose handlers echo their own name and captured
 * parameters, so a single string shows which route ran and what it received. Requests are built in
 * memory and handed straight to the router, so no socket takes part. The last test builds a small
 * router for each row and follows a DomainError from the handler to the status and JSON body.
 */
#include "server/router.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace qm {

namespace {

    httplib::Request request(std::string method, std::string target)
    {
        httplib::Request req;
        req.method = std::move(method);
        req.target = std::move(target);
        return req;
    }

    // Answers which route ran, with its parameters.
    std::string route(Router const& router, std::string method, std::string target)
    {
        httplib::Response res;
        router.dispatch(request(std::move(method), std::move(target)), res);
        // A refusal comes back as its bare number, such as "405", so one string comparison covers
        // both outcomes. The body is parsed on status 200 alone.
        return res.status == 200 ? Json::parse(res.body)["route"].get<std::string>() : std::to_string(res.status);
    }

    Router sample_router()
    {
        Router router;
        // The name is captured by copy because the handlers outlive this function inside the
        // returned router.
        auto named = [](std::string name) {
            return [name](RouteRequest const& request) -> Reply<Json> {
                std::string route = name;
                for (auto const& [key, value] : request.params)
                    route += " " + key + "=" + value;
                return Json { { "route", route } };
            };
        };
        router.add("POST", "/profiles/{id}/default", named("default"));
        router.add("POST", "/profiles/models/preview", named("preview"));
        router.add("PATCH", "/projects/{id}", named("project"));
        router.add("PUT", "/projects/order", named("order"));
        router.add("GET", "/files/{path*}", named("files"));
        router.add_secret_read("/profiles/{id}/api-key", named("key"));
        // The predicate narrows the guard: reading the settings needs the token when the target
        // ends with reveal=true.
        router.add_secret_read("/servers/{id}/settings", named("settings"),
            [](httplib::Request const& req) { return req.target.ends_with("reveal=true"); });
        return router;
    }

}

TEST(Router, LiteralSegmentsWinAndSegmentsAreDecodedAfterSplitting)
{
    auto router = sample_router();
    EXPECT_EQ(route(router, "POST", "/profiles/models/preview"), "preview");
    EXPECT_EQ(route(router, "POST", "/profiles/p1/default"), "default id=p1");
    EXPECT_EQ(route(router, "PUT", "/projects/order"), "order");
    // The literal route is registered for PUT, so under PATCH the word "order" falls through to
    // the placeholder.
    EXPECT_EQ(route(router, "PATCH", "/projects/order"), "project id=order");
    EXPECT_EQ(route(router, "PATCH", "/projects/a%2Fb?x=1"), "project id=a/b")
        << "an encoded / stays inside its segment";
    EXPECT_EQ(route(router, "GET", "/files/a%20b/c.html"), "files path=a b/c.html");
    // No HEAD route is registered; the GET route answers it.
    EXPECT_EQ(route(router, "HEAD", "/files/x"), "files path=x");
}

TEST(Router, UnknownPathsAndMethodsAreRefused)
{
    auto router = sample_router();
    // This path fits the PATCH route, hence 405; a path that fits no route under any method gives
    // 404.
    EXPECT_EQ(route(router, "GET", "/projects/p1"), "405");
    EXPECT_EQ(route(router, "GET", "/nothing"), "404");
    EXPECT_EQ(route(router, "POST", "/profiles//default"), "404") << "an empty identifier matches no placeholder";
    EXPECT_EQ(route(router, "PATCH", "/projects/p1/extra"), "404");
}

TEST(Router, TheTokenGuardsWritesAndSecretReads)
{
    auto router = sample_router();
    struct Case {
        char const* method;
        char const* target;
        bool token;
    };
    // DELETE /anything has no route, yet it needs the token: a write is guarded whether or not the
    // table knows its path.
    for (auto row : { Case { "POST", "/profiles/p1/default", true }, Case { "DELETE", "/anything", true },
             Case { "GET", "/files/a", false }, Case { "GET", "/profiles/p1/api-key", true },
             Case { "GET", "/servers/s/settings", false }, Case { "GET", "/servers/s/settings?reveal=true", true } })
        EXPECT_EQ(router.requires_token(request(row.method, row.target)), row.token) << row.method << " " << row.target;
}

TEST(Router, ARefusalOfTheRecordsIsAnsweredWithItsStatusAndDetail)
{
    struct Case {
        char const* title;
        DomainError error;
        int status;
        Json detail;
    };
    std::vector<Case> const cases {
        { "not found", DomainError(ErrorKind::NotFound, "Run not found"), 404, "Run not found" },
        { "conflict", DomainError(ErrorKind::Conflict, "Stop it first"), 409, "Stop it first" },
        { "invalid field", DomainError(ErrorKind::InvalidField, "Elsewhere", { "conversation_id" }), 422,
            Json::array({ { { "loc", { "body", "conversation_id" } }, { "msg", "Elsewhere" } } }) },
        { "a failure of the runtime", DomainError("disk I/O error"), 500, "disk I/O error" },
    };
    for (auto const& row : cases) {
        Router router;
        router.add("GET", "/refused", [&row](RouteRequest const&) -> Reply<Json> {
            // The failed result makes QM_TRY leave the handler with the error, so the return below
            // is not reached.
            QM_TRY(DomainResult<void>(std::unexpected(row.error)));
            return Json::object();
        });
        httplib::Response res;
        router.dispatch(request("GET", "/refused"), res);
        EXPECT_EQ(res.status, row.status) << row.title;
        EXPECT_EQ(Json::parse(res.body), Json({ { "detail", row.detail } })) << row.title;
    }
}

}
