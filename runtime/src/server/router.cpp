#include "server/router.h"

#include "common/fatal.h"

#include <algorithm>
#include <fmt/format.h>
#include <httplib.h>

namespace qm {

namespace {

    bool is_write_method(std::string_view method)
    {
        return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
    }

}

std::string const& RouteRequest::param(std::string_view name) const
{
    for (auto const& [key, value] : params) {
        if (key == name)
            return value;
    }
    fatal(fmt::format("Route parameter {} is not part of the pattern", name));
}

std::optional<std::vector<std::string>> split_target_path(std::string_view target)
{
    std::string_view path = target.substr(0, target.find('?'));
    if (!path.starts_with('/'))
        return std::nullopt;
    std::vector<std::string> segments;
    path.remove_prefix(1);
    while (true) {
        auto slash = path.find('/');
        segments.push_back(httplib::detail::decode_url(std::string(path.substr(0, slash)), false));
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

std::string routed_method(httplib::Request const& req) { return req.method == "HEAD" ? "GET" : req.method; }

bool is_other_local_client(httplib::Request const& req) { return !req.has_header("Origin"); }

std::vector<Router::Segment> Router::parse_pattern(std::string_view pattern)
{
    auto pieces = split_target_path(pattern);
    if (!pieces)
        fatal(fmt::format("Route pattern {} must begin with /", pattern));
    std::vector<Segment> segments;
    for (auto& piece : *pieces) {
        if (!segments.empty() && segments.back().kind == SegmentKind::Rest)
            fatal(fmt::format("Route pattern {} has segments after its rest placeholder", pattern));
        if (piece.starts_with('{') && piece.ends_with("*}"))
            segments.push_back({ SegmentKind::Rest, piece.substr(1, piece.size() - 3) });
        else if (piece.starts_with('{') && piece.ends_with('}'))
            segments.push_back({ SegmentKind::Placeholder, piece.substr(1, piece.size() - 2) });
        else
            segments.push_back({ SegmentKind::Literal, std::move(piece) });
    }
    return segments;
}

void Router::add(std::string method, std::string_view pattern, JsonHandler handler)
{
    m_routes.push_back(
        { .method = std::move(method), .segments = parse_pattern(pattern), .json_handler = std::move(handler) });
}

void Router::add_raw(std::string method, std::string_view pattern, RawHandler handler)
{
    m_routes.push_back(
        { .method = std::move(method), .segments = parse_pattern(pattern), .raw_handler = std::move(handler) });
}

void Router::add_stream(std::string_view pattern, RawHandler handler)
{
    m_routes.push_back(
        { .method = "GET", .segments = parse_pattern(pattern), .raw_handler = std::move(handler), .stream = true });
}

void Router::add_secret_read(std::string_view pattern, JsonHandler handler, SecretRule rule)
{
    m_routes.push_back({ .method = "GET",
        .segments = parse_pattern(pattern),
        .json_handler = std::move(handler),
        .secret_rule = std::move(rule),
        .secret = true });
}

std::optional<Router::Match> Router::find(httplib::Request const& req, bool any_method) const
{
    return find(routed_method(req), req.target, any_method);
}

std::optional<Router::Match> Router::find(std::string_view method, std::string_view target, bool any_method) const
{
    auto path = split_target_path(target);
    if (!path)
        return std::nullopt;

    std::optional<Match> best;
    std::vector<SegmentKind> best_rank;
    for (auto const& route : m_routes) {
        if (!any_method && route.method != method)
            continue;
        Match match { &route, {} };
        std::vector<SegmentKind> rank;
        bool matches = true;
        std::size_t index = 0;
        for (auto const& segment : route.segments) {
            rank.push_back(segment.kind);
            if (segment.kind == SegmentKind::Rest) {
                std::string rest;
                for (std::size_t i = index; i < path->size(); ++i)
                    rest += (i == index ? "" : "/") + (*path)[i];
                match.params.emplace_back(segment.text, std::move(rest));
                index = path->size();
                break;
            }
            if (index >= path->size()) {
                matches = false;
                break;
            }
            std::string const& piece = (*path)[index++];
            if (segment.kind == SegmentKind::Literal && piece != segment.text) {
                matches = false;
                break;
            }
            // An empty placeholder value would turn "/a//b" into a call with a blank identifier.
            if (segment.kind == SegmentKind::Placeholder) {
                if (piece.empty()) {
                    matches = false;
                    break;
                }
                match.params.emplace_back(segment.text, piece);
            }
        }
        if (!matches || index != path->size())
            continue;
        if (!best || std::ranges::lexicographical_compare(best_rank, rank)) {
            best = std::move(match);
            best_rank = std::move(rank);
        }
    }
    return best;
}

bool Router::is_stream_request(std::string_view method, std::string_view target) const
{
    auto match = find(method == "HEAD" ? "GET" : method, target, false);
    return match && match->route->stream;
}

bool Router::has_path(httplib::Request const& req) const { return find(req, /* any_method */ true).has_value(); }

bool Router::requires_token(httplib::Request const& req) const
{
    if (is_write_method(req.method))
        return true;
    auto match = find(req, false);
    if (!match || !match->route->secret)
        return false;
    return !match->route->secret_rule || match->route->secret_rule(req);
}

void Router::dispatch(httplib::Request const& req, httplib::Response& res) const
{
    auto match = find(req, false);
    if (!match) {
        if (has_path(req))
            return send_detail(res, 405, "Method Not Allowed");
        return send_detail(res, 404, "Not Found");
    }
    RouteRequest route_request { req, std::move(match->params) };
    if (match->route->raw_handler)
        return match->route->raw_handler(route_request, res);
    auto reply = match->route->json_handler(route_request);
    if (!reply)
        return send_failure(res, reply.error());
    send_json(res, *reply);
}

}
