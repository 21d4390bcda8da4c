#pragma once

#include "common/json.h"

#include <string>

namespace qm {

/// A JSON document as text. Text that is not UTF-8 (a file name, say) is carried with the
/// replacement character instead of failing.
inline std::string json_text(Json const& document)
{
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}
