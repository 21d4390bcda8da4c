#pragma once

#include <string>
#include <string_view>

namespace qm {

/// The MIME type of a served file: from its leading bytes where they are a
/// known signature, otherwise from the path's extension (".js" and ".mjs" are
/// JavaScript, so module workers start), else "application/octet-stream".
std::string_view mime_type_for(std::string_view path, std::string_view content);

}
