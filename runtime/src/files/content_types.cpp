/*
 * Maps file names to content types by their extension, and sorts content types into passive media
 * and the rest. The lookup lower-cases the extension and searches a fixed table with it.
 */
#include "files/content_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace qm {

namespace {

    // Keys carry their dot and are in lower case, as `lower_extension` gives them. The size must
    // equal the number of rows: a larger one would add empty pairs, and a name without an
    // extension would match those and get an empty type.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 48> CONTENT_TYPES { {
        { ".html", "text/html; charset=utf-8" },
        { ".htm", "text/html; charset=utf-8" },
        { ".css", "text/css; charset=utf-8" },
        { ".js", "text/javascript; charset=utf-8" },
        { ".mjs", "text/javascript; charset=utf-8" },
        { ".json", "application/json" },
        { ".map", "application/json" },
        { ".txt", "text/plain; charset=utf-8" },
        { ".md", "text/markdown; charset=utf-8" },
        { ".markdown", "text/markdown; charset=utf-8" },
        { ".csv", "text/csv; charset=utf-8" },
        { ".xml", "application/xml" },
        { ".yaml", "text/yaml; charset=utf-8" },
        { ".yml", "text/yaml; charset=utf-8" },
        { ".log", "text/plain; charset=utf-8" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".gif", "image/gif" },
        { ".webp", "image/webp" },
        { ".svg", "image/svg+xml" },
        { ".ico", "image/x-icon" },
        { ".bmp", "image/bmp" },
        { ".avif", "image/avif" },
        { ".pdf", "application/pdf" },
        { ".mp3", "audio/mpeg" },
        { ".wav", "audio/wav" },
        { ".ogg", "audio/ogg" },
        { ".oga", "audio/ogg" },
        { ".opus", "audio/opus" },
        { ".flac", "audio/flac" },
        { ".aac", "audio/aac" },
        { ".m4a", "audio/mp4" },
        { ".weba", "audio/webm" },
        { ".mp4", "video/mp4" },
        { ".webm", "video/webm" },
        { ".mov", "video/quicktime" },
        { ".mkv", "video/x-matroska" },
        { ".avi", "video/x-msvideo" },
        { ".mpeg", "video/mpeg" },
        { ".mpg", "video/mpeg" },
        { ".woff", "font/woff" },
        { ".woff2", "font/woff2" },
        { ".ttf", "font/ttf" },
        { ".otf", "font/otf" },
        { ".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document" },
        { ".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" },
        { ".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation" },
    } };

}

std::string lower_extension(std::string_view file_name)
{
    auto dot = file_name.rfind('.');
    // A slash after the last dot means the dot belongs to a folder: "a.b/readme" has no extension,
    // while "x.tar.GZ" gives ".gz" and ".env" gives ".env".
    if (dot == std::string_view::npos || file_name.find('/', dot) != std::string_view::npos)
        return {};
    std::string extension(file_name.substr(dot));
    // tolower is undefined for negative values, hence the unsigned parameter.
    std::ranges::transform(
        extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool is_passive_media(std::string_view content_type)
{
    // Parameters are cut off, so "text/plain; charset=utf-8" is judged as "text/plain"; without a
    // semicolon the whole text is kept. The comparisons expect lower case.
    auto type = content_type.substr(0, content_type.find(';'));
    // SVG can carry script, so it has to be turned away before the "image/" prefix lets it in.
    if (type == "image/svg+xml")
        return false;
    return type == "application/pdf" || type.starts_with("image/") || type.starts_with("audio/")
        || type.starts_with("video/");
}

std::string content_type_for(std::filesystem::path const& file)
{
    auto extension = lower_extension(file.filename().string());
    auto found = std::ranges::find(CONTENT_TYPES, extension, &std::pair<std::string_view, std::string_view>::first);
    // An unknown or absent extension is served as plain bytes.
    return std::string(found != CONTENT_TYPES.end() ? found->second : "application/octet-stream");
}

}
