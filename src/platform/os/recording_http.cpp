/*
 * Stands in for the network: get() logs each request, looks its URL up in the table that serve()
 * fills, and replays the stored answer through the caller's chunk handler, with one mutex guarding
 * both table and log.
 */
#include "platform/os/recording_http.h"

#include <fmt/format.h>

namespace qm {

void RecordingHttp::serve(std::string url, Response response)
{
    std::lock_guard lock(m_mutex);
    m_responses[std::move(url)] = std::move(response);
}

void RecordingHttp::serve_body(std::string url, std::string body)
{
    serve(std::move(url), Response { .status = 200, .headers = {}, .chunks = { std::move(body) } });
}

std::vector<RecordingHttp::Request> RecordingHttp::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

Result<HttpResponseHead> RecordingHttp::get(std::string const& url, std::vector<HttpHeader> const& headers,
    HttpChunkHandler const& on_chunk, HttpLimits const& limits)
{
    Response response;
    {
        std::lock_guard lock(m_mutex);
        // Logged before the lookup, so that requests to unknown URLs and those served a failure
        // show up in requests() too.
        m_requests.push_back({ url, headers, limits, HttpLimits::Clock::now() });
        auto found = m_responses.find(url);
        if (found == m_responses.end())
            return error(fmt::format("HTTP request to {} failed: Could not resolve host", url));
        // Copied, so that the callbacks below run without the lock and a later serve() of this URL
        // leaves a transfer under way unchanged.
        response = found->second;
    }
    if (response.failure)
        return error(*response.failure);
    HttpResponseHead head { .status = response.status, .headers = response.headers };
    for (std::size_t index = 0; index < response.chunks.size(); ++index) {
        if (response.before_chunk)
            response.before_chunk(index);
        QM_TRY(on_chunk(head, response.chunks[index]));
    }
    return head;
}

}
