#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

/// The media type of a file by its extension (case-insensitive); "application/octet-stream"
/// for unknown ones, so that nothing unknown is rendered as a page or run as a script.
std::string content_type_for(std::filesystem::path const&);

/// Whether the page may show this media type straight from the API origin, in an image,
/// audio, video or PDF view: types that run no script of their own. SVG, HTML and XML can.
bool is_passive_media(std::string_view content_type);

/// The extension of a file name in lower case, with its dot (".png"); empty when it has none.
std::string lower_extension(std::string_view file_name);

}
