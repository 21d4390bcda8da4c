#pragma once

#include <string>

namespace qm {

/// The current UTC time as "2024-05-01T12:00:00.123Z"; texts of this form sort in time order.
std::string utc_now();

}
