#pragma once

#include <cstdint>
#include <string>

namespace qm {

/// A copyable reference to a web view of the shell; dropping it closes nothing.
/// Operations on a web view that is gone do nothing.
struct WebviewHandle {
    std::string label;
    std::uint64_t id {};
};

}
