#pragma once

#include <cstdint>

namespace qm {

/// Where and how a preview web view is laid out, in the page's logical pixels.
struct PreviewLayoutRequest {
    double x {};
    double y {};
    double width {};
    double height {};
    bool visible {};
    double zoom {};
    std::uint64_t epoch {};
    double viewport_height {};
};

}
