/*
 * Picks a MIME type in two passes: first the content against a table of binary signatures, then
 * the lower-cased extension of the path against a second table. Content therefore wins over the
 * name: PNG bytes under "/a.jpg" give "image/png". The returned views refer to string literals, so
 * they stay valid after both arguments are gone.
 */
#include "platform/assets/mime_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace qm {

namespace {

    // Matches when `magic` stands exactly at `offset`. Magics that contain zero bytes need an
    // explicit length, since a view made from a plain literal stops at the first zero.
    struct Signature {
        std::string_view magic;
        std::size_t offset;
        std::string_view mime_type;
    };

    // Binary formats only: text formats cannot be told apart by their bytes
    // (a script and a style sheet both look like plain text).
    constexpr std::array SIGNATURES {
        Signature { "\x89PNG\r\n\x1a\n", 0, "image/png" },
        Signature { "\xff\xd8\xff", 0, "image/jpeg" },
        Signature { "GIF87a", 0, "image/gif" },
        Signature { "GIF89a", 0, "image/gif" },
        Signature { "WEBP", 8, "image/webp" },
        Signature { std::string_view("\x00\x00\x01\x00", 4), 0, "image/vnd.microsoft.icon" },
        Signature { "wOFF", 0, "font/woff" },
        Signature { "wOF2", 0, "font/woff2" },
        Signature { std::string_view("\x00\x01\x00\x00\x00", 5), 0, "font/ttf" },
        Signature { "OTTO", 0, "font/otf" },
        Signature { "%PDF-", 0, "application/pdf" },
        Signature { std::string_view("\x00"
                                     "asm",
                        4),
            0, "application/wasm" },
    };

    // Keys are lower case and without the dot, because the lookup lower-cases the extension before
    // comparing; a key with capitals would not be found.
    constexpr auto EXTENSIONS = std::to_array<std::pair<std::string_view, std::string_view>>({
        { "css", "text/css" },
        { "gif", "image/gif" },
        { "htm", "text/html" },
        { "html", "text/html" },
        { "ico", "image/vnd.microsoft.icon" },
        { "jpeg", "image/jpeg" },
        { "jpg", "image/jpeg" },
        { "js", "text/javascript" },
        { "json", "application/json" },
        { "map", "application/json" },
        { "mjs", "text/javascript" },
        { "otf", "font/otf" },
        { "pdf", "application/pdf" },
        { "png", "image/png" },
        { "svg", "image/svg+xml" },
        { "ttf", "font/ttf" },
        { "txt", "text/plain" },
        { "wasm", "application/wasm" },
        { "webp", "image/webp" },
        { "woff", "font/woff" },
        { "woff2", "font/woff2" },
    });

}

std::string_view mime_type_for(std::string_view path, std::string_view content)
{
    for (auto const& signature : SIGNATURES) {
        // The size test keeps substr within range, as it throws for an offset past the end. "WEBP"
        // at offset 8 needs at least 12 bytes.
        if (content.size() >= signature.offset + signature.magic.size()
            && content.substr(signature.offset, signature.magic.size()) == signature.magic)
            return signature.mime_type;
    }

    auto name_start = path.rfind('/');
    // Only the last segment is searched for a dot, so "/v1.2/readme" has no extension instead of
    // "2/readme".
    auto name = name_start == std::string_view::npos ? path : path.substr(name_start + 1);
    // The last dot counts: "app.min.js" gives "js".
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string extension(name.substr(dot + 1));
        // The unsigned char parameter matters: std::tolower is undefined for negative values other
        // than EOF.
        std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
        for (auto const& [known, mime_type] : EXTENSIONS) {
            if (known == extension)
                return mime_type;
        }
    }
    return "application/octet-stream";
}

}
