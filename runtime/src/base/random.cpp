/*
 * Turns bytes from OpenSSL's random generator into lower-case hexadecimal text, two digits a byte.
 */
#include "base/random.h"

#include "common/fatal.h"

#include <array>
#include <fmt/format.h>
#include <openssl/rand.h>

namespace qm {

namespace {

    template <std::size_t N> std::array<unsigned char, N> random_bytes()
    {
        std::array<unsigned char, N> bytes {};
        // Only an answer of 1 means the bytes were filled; otherwise the array would still hold
        // its zeros.
        if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
            fatal("RAND_bytes failed: the system's random generator is unavailable");
        return bytes;
    }

}

std::string random_uuid()
{
    auto bytes = random_bytes<16>();
    // Version and variant bits: 0xff becomes 0x4f in byte 6 and 0xbf in byte 8.
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

std::string random_token()
{
    std::string text;
    for (unsigned char byte : random_bytes<32>())
        text += fmt::format("{:02x}", byte);
    return text;
}

}
