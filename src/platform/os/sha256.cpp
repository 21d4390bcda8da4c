/*
 * Hashes a byte string with OpenSSL in one call and writes the digest out as hexadecimal text; a
 * failing digest ends in fatal().
 */
#include "platform/os/sha256.h"

#include "common/fatal.h"

#include <openssl/evp.h>

namespace qm {

std::string sha256_hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        fatal("SHA-256 is unavailable in OpenSSL");
    constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA3 becomes "a3".
        text += HEX[digest[i] >> 4];
        text += HEX[digest[i] & 0x0F];
    }
    return text;
}

}
