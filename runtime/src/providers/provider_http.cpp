/*
 * Sends one blocking HTTP request through libcurl and returns the status with the whole body.
 * Headers are checked before anything is sent, the options are set from the request and the route,
 * and collect() gathers the reply in a Transfer while curl_easy_perform() runs. The handle, the
 * header list and the Transfer belong to the single call, so calls share nothing but the one-time
 * global setup.
 */
#include "providers/provider_http.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <string_view>

namespace qm {

namespace {

    struct Transfer {
        std::string body;
        bool too_large { false };
    };

    std::size_t collect(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        auto bytes = size * count;
        // Checked before the append, so the body does not grow past the limit. Returning fewer
        // bytes than were given makes libcurl stop the transfer, and the flag tells the sender
        // why.
        if (transfer.body.size() + bytes > PROVIDER_REPLY_LIMIT) {
            transfer.too_large = true;
            return 0;
        }
        transfer.body.append(data, bytes);
        return bytes;
    }

    struct CurlCleanup {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };
    struct HeaderListCleanup {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

}

Result<ProviderResponse> send_provider_request(ProviderRequest const& request, ProviderRoute const& route)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    // A line break in a header (a pasted key, say) would end the header there and begin another the
    // caller never meant; libcurl sends header lines as given. The value is not repeated: it is a secret.
    for (auto const& line : request.headers) {
        // The length 3 is given because a view made from the literal alone would end at its NUL
        // and not search for one.
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return error(fmt::format("Could not send the request to {}: a header (the API key, perhaps) holds a line "
                                     "break or a NUL character",
                request.url));
    }

    std::unique_ptr<CURL, CurlCleanup> handle(curl_easy_init());
    if (!handle)
        return error("curl_easy_init failed");
    Transfer transfer;
    std::unique_ptr<curl_slist, HeaderListCleanup> headers;
    // Appending returns the head of the list, so ownership is let go for the call and taken back
    // with its result. libcurl does not copy the list; it has to live until the transfer ends.
    for (auto const& line : request.headers)
        headers.reset(curl_slist_append(headers.release(), line.c_str()));

    auto* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
    // several threads send.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(PROVIDER_TIMEOUT.count() * 1000));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Replaces just the method word; whether a body goes along is decided by the fields below.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
        // libcurl keeps this pointer without copying, which holds because the request outlives the
        // call. The explicit size sends a body with a NUL in full.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body->size()));
    }
    // NB: the system route leaves the proxy to libcurl, which reads http_proxy, https_proxy and no_proxy.
    if (route.transport_mode == "direct") {
        // An empty proxy, unlike an unset one, turns off the proxy of the environment variables.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    } else if (route.transport_mode == "proxy") {
        curl_easy_setopt(curl, CURLOPT_PROXY, route.proxy_url.c_str());
        // The empty list overrides no_proxy, so no host is exempt from the custom proxy.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    }

    auto code = curl_easy_perform(curl);
    // Comes before the check of the code, since a transfer stopped by collect() also ends with an
    // error code, a less telling one.
    if (transfer.too_large)
        return error(fmt::format("The reply of {} is larger than {} MiB", request.url, PROVIDER_REPLY_LIMIT >> 20));
    if (code != CURLE_OK) {
        // The proxy address may carry credentials, so it is not repeated.
        std::string via = route.transport_mode == "proxy" ? " through the custom proxy" : "";
        return error(fmt::format("Could not reach {}{}: {}", request.url, via, curl_easy_strerror(code)));
    }
    ProviderResponse response;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    return response;
}

}
