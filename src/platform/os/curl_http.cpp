/*
 * Performs a blocking HTTPS GET with libcurl. A Transfer on the caller's stack links the callbacks
 * to get(): header lines build up its head, body bytes go straight to the caller's handler with
 * that head, and a handler's refusal is kept there until curl returns. Limits on time and speed
 * are turned into curl options before the transfer starts.
 */
#include "platform/os/curl_http.h"

#include "common/text.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <memory>
#include <mutex>

namespace qm {

namespace {

    struct Transfer {
        HttpChunkHandler const& on_chunk;
        HttpResponseHead head;
        // Why our own callback stopped the transfer; curl only says "write error".
        std::optional<std::string> stopped_because;
    };

    // Every response of the transfer (redirects and interim answers included)
    // starts with a status line; only the last response's fields are kept.
    size_t receive_header_line(char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // Drops the fields of an earlier response, so a redirect's headers don't mix with
            // those of the final answer.
            transfer.head = {};
            auto code_start = line.find(' ');
            if (code_start != std::string_view::npos) {
                auto code = line.substr(code_start + 1, 3);
                transfer.head.status = 0;
                for (char digit : code) {
                    if (digit < '0' || digit > '9')
                        break;
                    // For "HTTP/2 404" the digits build up as 4, 40, 404; a non-digit ends the
                    // number early.
                    transfer.head.status = transfer.head.status * 10 + (digit - '0');
                }
            }
            return size * count;
        }
        if (auto colon = line.find(':'); colon != std::string_view::npos)
            transfer.head.headers.push_back(
                { std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))) });
        return size * count;
    }

    size_t receive_body(char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        if (auto accepted = transfer.on_chunk(transfer.head, std::string_view(data, size * count)); !accepted) {
            transfer.stopped_because = std::move(accepted).error();
            // Anything other than the full count makes curl end the transfer.
            return CURL_WRITEFUNC_ERROR;
        }
        return size * count;
    }

    void initialize_curl_once()
    {
        static std::once_flag once;
        // Objects may be constructed on several threads at once; call_once makes the others wait
        // until the global set-up is done.
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

}

CurlHttp::CurlHttp(CurlHttpOptions options)
    : m_options(std::move(options))
{
    initialize_curl_once();
}

Result<HttpResponseHead> CurlHttp::get(std::string const& url, std::vector<HttpHeader> const& headers,
    HttpChunkHandler const& on_chunk, HttpLimits const& limits)
{
    std::optional<std::chrono::milliseconds> time_left;
    if (limits.deadline) {
        // Rounds up so that a remaining 0.4 ms becomes 1 ms. A zero must not get past the check
        // below, because curl takes a timeout of 0 as no limit.
        time_left = std::chrono::ceil<std::chrono::milliseconds>(*limits.deadline - HttpLimits::Clock::now());
        if (time_left->count() <= 0)
            return error(fmt::format("HTTP request to {} failed: no time was left for it", url));
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return error("Unable to start an HTTP request");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(nullptr, curl_slist_free_all);
    for (auto const& header : headers) {
        auto line = fmt::format("{}: {}", header.name, header.value);
        // On failure the list built so far still belongs to header_list, which frees it on return.
        auto* extended = curl_slist_append(header_list.get(), line.c_str());
        if (!extended)
            return error("Unable to start an HTTP request");
        // Appending to a non-empty list returns the same head, so reset() without this release
        // would free the list still in use.
        header_list.release();
        header_list.reset(extended);
    }

    // Holds a reference to on_chunk, which is valid because the transfer ends before get()
    // returns.
    Transfer transfer { .on_chunk = on_chunk, .head = {}, .stopped_because = std::nullopt };
    char error_buffer[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    // Keeps curl from using signals for its timeouts, which would affect the whole multithreaded
    // process.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_options.connect_timeout.count()));
    if (time_left)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(time_left->count()));
    // Together with the next option this ends a transfer that stays below the given rate for the
    // whole window, even when no deadline is set.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.min_bytes_per_second));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.slow_window.count()));
    if (m_options.ca_file)
        curl_easy_setopt(handle, CURLOPT_CAINFO, m_options.ca_file->c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, receive_header_line);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receive_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(handle);
    // Comes before the check of curl's code, since a refusal by the handler also makes the
    // transfer fail and the handler's own error says more.
    if (transfer.stopped_because)
        return error(std::move(*transfer.stopped_because));
    if (code != CURLE_OK) {
        // The buffer starts zeroed, so an empty first byte means curl left no detail and its
        // general text for the code is used.
        std::string_view detail
            = error_buffer[0] ? std::string_view(error_buffer) : std::string_view(curl_easy_strerror(code));
        return error(fmt::format("HTTP request to {} failed: {}", url, detail));
    }
    // An HTTP error status such as 404 also arrives here as a success; the caller has to look at
    // head.status.
    return std::move(transfer.head);
}

}
