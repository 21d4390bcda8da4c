/*
 * Makes minisign public keys and signatures in memory, so that a test can sign data without a key
 * on disk. The constructor draws one key pair and one key id, and both output methods use them, so
 * a signature names the same id as the signer's public key. Each output is a whole minisign text
 * file encoded once more, so the key and signature lines inside it are Base64 twice over.
 */
#pragma once

#include <array>
#include <cstdint>
#include <sodium.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qm::test {

inline std::string base64(std::string_view bytes)
{
    // The encoded length counts the closing NUL, which the resize below cuts off: 3 bytes give a
    // buffer of 5 and a text of 4 characters.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

/// A throw-away minisign key pair made with libsodium, writing files in
/// minisign's formats (checked against the minisign tool in the minisign tests).
class MinisignSigner {
public:
    enum class Form {
        Prehashed,
        Legacy,
    };

    MinisignSigner()
    {
        // A repeated sodium_init returns 1, so only a negative result is a failure and one process
        // can make several signers.
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium could not be initialised");
        crypto_sign_keypair(m_public_key.data(), m_secret_key.data());
        randombytes_buf(m_key_id.data(), m_key_id.size());
    }

    /// Base64 of the whole public-key file, as the application context holds it.
    std::string public_key_file_base64() const
    {
        std::string key_line = "Ed" + bytes(m_key_id) + bytes(m_public_key);
        return base64("untrusted comment: minisign public key test\n" + base64(key_line) + "\n");
    }

    /// Base64 of the whole signature file over `data`.
    std::string sign(std::string_view data, Form form = Form::Prehashed,
        std::string_view trusted_comment = "timestamp:1700000000\tfile:update.bin") const
    {
        std::string signed_bytes(data);
        if (form == Form::Prehashed) {
            // The prehashed form signs the 64-byte BLAKE2b digest in place of the data itself; the
            // legacy form signs the data as given.
            std::array<unsigned char, crypto_generichash_BYTES_MAX> digest;
            crypto_generichash(digest.data(), digest.size(), reinterpret_cast<unsigned char const*>(data.data()),
                data.size(), nullptr, 0);
            signed_bytes = bytes(digest);
        }
        std::string signature = detached(signed_bytes);
        // The second signature covers the raw 64 signature bytes followed by the comment text,
        // without the "trusted comment: " label, and so ties the comment to this signature.
        std::string global = detached(signature + std::string(trusted_comment));
        std::string line = std::string(form == Form::Prehashed ? "ED" : "Ed") + bytes(m_key_id) + signature;
        return base64("untrusted comment: signature from minisign secret key\n" + base64(line)
            + "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64(global) + "\n");
    }

private:
    template <std::size_t N> static std::string bytes(std::array<unsigned char, N> const& array)
    {
        // The explicit length keeps zero bytes inside keys and signatures, where a C string would
        // end early.
        return std::string(reinterpret_cast<char const*>(array.data()), N);
    }

    std::string detached(std::string_view message) const
    {
        std::array<unsigned char, crypto_sign_BYTES> signature;
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<unsigned char const*>(message.data()),
            message.size(), m_secret_key.data());
        return bytes(signature);
    }

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> m_public_key;
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> m_secret_key;
    std::array<unsigned char, 8> m_key_id;
};

}
