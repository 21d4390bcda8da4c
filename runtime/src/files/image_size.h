#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qm {

struct ImageSize {
    std::int64_t width {};
    std::int64_t height {};
};

/// The pixel size of a PNG, JPEG or WebP image; nullopt when the bytes are none of these.
std::optional<ImageSize> image_size(std::string_view bytes);

}
