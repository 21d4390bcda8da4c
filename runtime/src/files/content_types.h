#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

/// The media type of a file by its extension (case-insensitive); "application/octet-stream"
/// for unknown ones, so that nothing unknown is rendered as a page or run as a script.
std::string content_type_for(std::filesystem::path const&);

/// The extension of a file name in lower case, with its dot (".png"); empty when it has none.
std::string lower_extension(std::string_view file_name);

}
