#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

/// The largest image taken: a side of at most this many pixels…
inline constexpr std::int64_t MAX_IMAGE_SIDE = 32768;
/// …and at most this many pixels in all.
inline constexpr std::int64_t MAX_IMAGE_PIXELS = 150'000'000;

/// What an image's header says.
struct ImageInfo {
    /// "image/png", "image/jpeg" or "image/webp", by the content itself.
    std::string media_type;
    std::int64_t width {};
    std::int64_t height {};
};

/// Reads the format and pixel size of a PNG, JPEG or WebP image from its header alone, without
/// decoding a pixel; nullopt when the bytes begin no such image or its header is unreadable.
std::optional<ImageInfo> measure_image(std::string_view bytes);

}
