#include "platform/os/url.h"

#include <curl/curl.h>
#include <memory>

namespace qm {

namespace {

std::string_view trim_controls_and_spaces(std::string_view text)
{
    auto is_trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_trimmed(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_trimmed(text.back()))
        text.remove_suffix(1);
    return text;
}

}

Result<AbsoluteUrl> parse_absolute_url(std::string_view text)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url)
        return error("out of memory");
    std::string input(trim_controls_and_spaces(text));
    if (auto code = curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME); code != CURLUE_OK)
        return error(curl_url_strerror(code));

    auto part = [&](CURLUPart which) -> Result<std::string> {
        char* value = nullptr;
        if (auto code = curl_url_get(url.get(), which, &value, 0); code != CURLUE_OK)
            return error(curl_url_strerror(code));
        std::string copy(value);
        curl_free(value);
        return copy;
    };
    auto normalised = QM_TRY(part(CURLUPART_URL));
    auto scheme = QM_TRY(part(CURLUPART_SCHEME));
    return AbsoluteUrl { .text = std::move(normalised), .scheme = std::move(scheme) };
}

}
