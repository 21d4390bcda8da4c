/*
 * Keeps the table of routes and answers requests from it. The add functions append routes with
 * parsed patterns; `find` picks the best match, and the questions about a request's body, token
 * and work go through it just as `dispatch` does, so that they agree on the route. `dispatch` then
 * runs the handler and sends its reply. Matches point into the table and nothing here locks it, so
 * routes have to be added before requests are served.
 */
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

    // The body as the HTTP layer would have read it before routing, up to `limit` bytes (false
    // beyond them, with `too_long` set).
    bool read_whole_body(httplib::Request& req, httplib::ContentReader const& reader, std::size_t limit, bool& too_long)
    {
        std::size_t total = 0;
        // Counts content over the parts of a multipart body together, without their framing. The
        // piece that passes the limit is not stored, and answering false makes the reader stop and
        // fail.
        auto take = [&](std::size_t length) {
            total += length;
            too_long = total > limit;
            return !too_long;
        };
        if (!req.is_multipart_form_data())
            return reader([&](char const* data, std::size_t length) {
                if (!take(length))
                    return false;
                req.body.append(data, length);
                return true;
            });
        // The first callback opens a part and the second fills it, so `part` is set before any
        // content comes. The files are a multimap, whose iterators stay valid while further parts
        // are added.
        auto part = req.files.end();
        return reader(
            [&](httplib::MultipartFormData const& file) {
                part = req.files.emplace(file.name, file);
                return true;
            },
            [&](char const* data, std::size_t length) {
                if (!take(length))
                    return false;
                part->second.content.append(data, length);
                return true;
            });
    }

}

// The reference points into `params` and lives no longer than the request. An unknown name is a
// mistake in the handler, not in what the client sent, hence the fatal error.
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
    // A trailing slash counts: "/a/" gives "a" and an empty segment, and "/" gives a single empty
    // one.
    while (true) {
        auto slash = path.find('/');
        // Decoding comes after the split, so that an encoded slash stays inside its segment:
        // "/a%2Fb/c" gives "a/b" and "c". The false leaves plus signs as they are.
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
    // Patterns are split and decoded like targets, so literals are later compared decoded with
    // decoded.
    auto pieces = split_target_path(pattern);
    if (!pieces)
        fatal(fmt::format("Route pattern {} must begin with /", pattern));
    std::vector<Segment> segments;
    for (auto& piece : *pieces) {
        if (!segments.empty() && segments.back().kind == SegmentKind::Rest)
            fatal(fmt::format("Route pattern {} has segments after its rest placeholder", pattern));
        // This case must come first, since such a piece also ends with "}". "{path*}" has 7
        // characters, and the 4 from index 1 are "path".
        if (piece.starts_with('{') && piece.ends_with("*}"))
            segments.push_back({ SegmentKind::Rest, piece.substr(1, piece.size() - 3) });
        else if (piece.starts_with('{') && piece.ends_with('}'))
            segments.push_back({ SegmentKind::Placeholder, piece.substr(1, piece.size() - 2) });
        else
            segments.push_back({ SegmentKind::Literal, std::move(piece) });
    }
    return segments;
}

void Router::add(std::string method, std::string_view pattern, JsonHandler handler, std::size_t max_body_bytes)
{
    m_routes.push_back({ .method = std::move(method),
        .segments = parse_pattern(pattern),
        .json_handler = std::move(handler),
        .max_body_bytes = max_body_bytes });
}

void Router::add_outbound(std::string method, std::string_view pattern, JsonHandler handler)
{
    m_routes.push_back({ .method = std::move(method),
        .segments = parse_pattern(pattern),
        .json_handler = std::move(handler),
        .work = RouteWork::Outbound });
}

void Router::add_raw(std::string method, std::string_view pattern, RawHandler handler)
{
    m_routes.push_back(
        { .method = std::move(method), .segments = parse_pattern(pattern), .raw_handler = std::move(handler) });
}

void Router::add_upload(std::string_view pattern, UploadSinkFactory sink, UploadHandler handler)
{
    m_routes.push_back({ .method = "POST",
        .segments = parse_pattern(pattern),
        .upload_sink = std::move(sink),
        .upload_handler = std::move(handler) });
}

void Router::add_stream(std::string_view pattern, RawHandler handler)
{
    m_routes.push_back({ .method = "GET",
        .segments = parse_pattern(pattern),
        .raw_handler = std::move(handler),
        .work = RouteWork::Stream });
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
                // Joins what is left of the path again: "/files/{p*}" gets "a/b" from
                // "/files/a/b". With nothing left the value is empty, so "/files" matches as well.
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
        // The index falls short of the path's size when the target has more segments than the
        // pattern.
        if (!matches || index != path->size())
            continue;
        // Ranks are compared segment by segment from the left, in the order of the `SegmentKind`
        // values, and the greater one wins. The comparison is strict, so among equals the route
        // added first stays.
        if (!best || std::ranges::lexicographical_compare(best_rank, rank)) {
            best = std::move(match);
            best_rank = std::move(rank);
        }
    }
    return best;
}

RouteWork Router::work_of(std::string_view method, std::string_view target) const
{
    // This `find` takes the method as it stands, so HEAD has to become GET here, as
    // `routed_method` does for the other one. A target without a route counts as local work.
    auto match = find(method == "HEAD" ? "GET" : method, target, false);
    return match ? match->route->work : RouteWork::Local;
}

std::optional<std::size_t> Router::body_limit(httplib::Request const& req) const
{
    auto match = find(req, false);
    // None means that no limit applies, as an upload's sink takes the body while it arrives; it
    // does not mean that no route was found, which gives the default limit.
    if (match && match->route->upload_handler)
        return std::nullopt;
    return match ? match->route->max_body_bytes : MAX_BODY_BYTES;
}

BodyPlan Router::body_plan(httplib::Request const& req) const
{
    auto match = find(req, false);
    // No handler would use this body: `dispatch` answers such a request with 404 or 405.
    if (!match)
        return { .unread = true };
    if (match->route->upload_sink)
        return { .sink = match->route->upload_sink(RouteRequest { req, std::move(match->params) }) };
    return { .max_bytes = match->route->max_body_bytes };
}

bool Router::has_path(httplib::Request const& req) const { return find(req, /* any_method */ true).has_value(); }

bool Router::has_route(httplib::Request const& req) const { return find(req, false).has_value(); }

bool Router::requires_token(httplib::Request const& req) const
{
    // Decided before any route is looked up, so a write to an unknown path needs the token too.
    if (is_write_method(req.method))
        return true;
    auto match = find(req, false);
    if (!match || !match->route->secret)
        return false;
    // A secret route without a rule needs the token for any request; a rule narrows that to the
    // requests for which it answers true.
    return !match->route->secret_rule || match->route->secret_rule(req);
}

void Router::dispatch(httplib::Request const& req, httplib::Response& res, httplib::ContentReader const* reader) const
{
    auto match = find(req, false);
    if (!match) {
        // A path that matches under another method gives 405; 404 is left for targets that no
        // pattern matches.
        if (has_path(req))
            return send_detail(res, 405, "Method Not Allowed");
        return send_detail(res, 404, "Not Found");
    }
    Route const* route = match->route;
    if (reader && !route->upload_handler) {
        // The request is const, so the body is read into a copy. The second `dispatch` is given
        // that copy and no reader, and so cannot come back to this branch.
        httplib::Request whole = req;
        bool too_long = false;
        if (!read_whole_body(whole, *reader, route->max_body_bytes, too_long)) {
            if (too_long)
                return send_detail(res, 413, "The request body is too large");
            // The reader failed for another reason than the limit: an error status already set is
            // kept, otherwise it becomes 400.
            if (res.status < 400)
                res.status = 400;
            return;
        }
        return dispatch(whole, res);
    }
    // The parameters move out of `match` here; `route` was taken before and points into the table,
    // so it stays usable.
    RouteRequest route_request { req, std::move(match->params) };
    // The kind of route shows in which handler is set. A raw handler fills the response itself, so
    // the reply handling below is skipped.
    if (route->raw_handler)
        return route->raw_handler(route_request, res);
    Reply<Json> reply;
    if (route->upload_handler) {
        // NB: every body of an upload goes to its sink as it arrives; a request without one has an
        // empty body.
        auto* sink = body_sink();
        std::unique_ptr<BodySink> empty;
        if (!sink) {
            empty = route->upload_sink(route_request);
            // The sink goes through its begin and end without data, so that it can refuse an empty
            // upload in its own words; the 400 is used when it names no refusal. If it accepts,
            // `empty` owns it until the handler has returned.
            if (!empty->begin() || !empty->end())
                return send_failure(res, empty->refusal().value_or(ApiFailure(400, Json("The upload is empty"))));
            sink = empty.get();
        }
        reply = route->upload_handler(route_request, *sink);
    } else {
        reply = route->json_handler(route_request);
    }
    if (!reply)
        return send_failure(res, reply.error());
    send_json(res, *reply);
}

}
