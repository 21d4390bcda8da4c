/*
 * Runs a URL through libcurl's parser and returns its normalised text and scheme, or libcurl's own
 * description of the fault.
 */
#include "platform/os/url.h"

#include "common/text.h"

#include <curl/curl.h>
#include <memory>

namespace qm {

Result<AbsoluteUrl> parse_absolute_url(std::string_view text)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url)
        return error("out of memory");
    std::string input(trim_controls_and_spaces(text));
    // The flag admits schemes that libcurl cannot transfer; as no flag supplies a default scheme,
    // text without one is refused.
    if (auto code = curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME); code != CURLUE_OK)
        return error(curl_url_strerror(code));

    auto part = [&](CURLUPart which) -> Result<std::string> {
        char* value = nullptr;
        if (auto code = curl_url_get(url.get(), which, &value, 0); code != CURLUE_OK)
            return error(curl_url_strerror(code));
        // libcurl allocates the part, so it is copied and then released with curl_free().
        std::string copy(value);
        curl_free(value);
        return copy;
    };
    auto normalised = QM_TRY(part(CURLUPART_URL));
    auto scheme = QM_TRY(part(CURLUPART_SCHEME));
    return AbsoluteUrl { .text = std::move(normalised), .scheme = std::move(scheme) };
}

}
