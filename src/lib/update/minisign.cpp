/*
 * Decodes minisign public keys and checks minisign signatures over a block of bytes with
 * libsodium. Both entry points unpack two layers of Base64: the text of the whole file first, then
 * single lines inside it. The verifier takes a decoded key and checks form, lengths, key id, data
 * signature and global signature in that order, stopping at the first mismatch.
 */
#include "lib/update/minisign.h"

#include "common/fatal.h"

#include <algorithm>
#include <fmt/format.h>
#include <sodium.h>
#include <span>
#include <string>
#include <vector>

namespace qm {

namespace {

    constexpr std::string_view UNTRUSTED_COMMENT = "untrusted comment:";
    // The closing space counts: the global signature covers the text that starts right after it.
    constexpr std::string_view TRUSTED_COMMENT = "trusted comment: ";
    constexpr std::size_t SIGNATURE_SIZE = crypto_sign_BYTES;

    void initialize_sodium_once()
    {
        // The static is initialised once, even when several threads arrive together. sodium_init
        // gives 1 when the library was already initialised, so only a negative result is a
        // failure.
        static bool const ready = sodium_init() >= 0;
        if (!ready)
            fatal("libsodium could not be initialised");
    }

    Result<std::string> decode_base64(std::string_view text, std::string_view what)
    {
        // Four characters carry three bytes, and the extra 3 leaves room for an incomplete last
        // group: 56 characters reserve 45 bytes, of which a 42-byte key line fills 42.
        std::string bytes(text.size() / 4 * 3 + 3, '\0');
        std::size_t length = 0;
        char const* end = nullptr;
        int status = sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
            text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL);
        // Given an end pointer, libsodium may stop at a character it cannot decode and still
        // return 0. Comparing the stop position with the end of the text rejects whatever follows,
        // a trailing line break included.
        if (status != 0 || end != text.data() + text.size())
            return error(fmt::format("{} is not valid Base64", what));
        bytes.resize(length);
        return bytes;
    }

    // The lines of a minisign file; a carriage return before a line feed belongs to the break.
    std::vector<std::string_view> split_lines(std::string_view text)
    {
        // The views point into `text`, so the decoded file must outlive them. A final line break
        // adds no empty line: "a\nb\n" gives two lines.
        std::vector<std::string_view> lines;
        while (!text.empty()) {
            auto end = text.find('\n');
            auto line = text.substr(0, end);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            lines.push_back(line);
            if (end == std::string_view::npos)
                break;
            text.remove_prefix(end + 1);
        }
        return lines;
    }

    std::string hex_key_id(std::span<std::uint8_t const, 8> key_id)
    {
        // minisign shows the id as the little-endian number it stores.
        std::string text;
        // Walks from the last byte to the first; testing before the decrement lets the unsigned
        // index stop after 0.
        for (auto i = key_id.size(); i-- > 0;)
            text += fmt::format("{:02X}", key_id[i]);
        return text;
    }

    bool verify_detached(std::string_view signature, std::string_view message, MinisignPublicKey const& key)
    {
        return crypto_sign_verify_detached(reinterpret_cast<unsigned char const*>(signature.data()),
                   reinterpret_cast<unsigned char const*>(message.data()), message.size(), key.key.data())
            == 0;
    }

}

Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_key_file)
{
    initialize_sodium_once();
    auto file = QM_TRY(decode_base64(base64_key_file, "The updater public key"));
    auto lines = split_lines(file);
    if (lines.size() < 2 || !lines[0].starts_with(UNTRUSTED_COMMENT))
        return error("The updater public key is not a minisign public key file");
    auto key = QM_TRY(decode_base64(lines[1], "The updater public key line"));
    // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which is where
    // the offsets 2 and 10 below come from.
    if (key.size() != 42 || !key.starts_with("Ed"))
        return error("The updater public key is not an Ed25519 minisign key");
    MinisignPublicKey result;
    std::copy_n(key.begin() + 2, 8, result.key_id.begin());
    std::copy_n(key.begin() + 10, 32, result.key.begin());
    return result;
}

Result<void> verify_minisign_signature(
    MinisignPublicKey const& key, std::string_view data, std::string_view base64_signature_file)
{
    initialize_sodium_once();
    auto file = QM_TRY(decode_base64(base64_signature_file, "The update signature"));
    auto lines = split_lines(file);
    // The four lines are a comment, the signature, a second comment and the global signature;
    // further lines are ignored.
    if (lines.size() < 4 || !lines[0].starts_with(UNTRUSTED_COMMENT) || !lines[2].starts_with(TRUSTED_COMMENT))
        return error("The update signature is not a minisign signature file");
    auto signature_line = QM_TRY(decode_base64(lines[1], "The update signature line"));
    auto global_signature = QM_TRY(decode_base64(lines[3], "The update signature's global signature"));
    // The signature line holds 2 + 8 + 64 = 74 bytes. Checking this first keeps the fixed offsets
    // below within bounds.
    if (signature_line.size() != 2 + 8 + SIGNATURE_SIZE || global_signature.size() != SIGNATURE_SIZE)
        return error("The update signature has the wrong length");

    std::string_view algorithm = std::string_view(signature_line).substr(0, 2);
    std::array<std::uint8_t, 8> key_id;
    std::copy_n(signature_line.begin() + 2, 8, key_id.begin());
    std::string_view signature = std::string_view(signature_line).substr(10);
    // The id is only a label. A match proves nothing about the data, but a mismatch gives a
    // clearer message than a failed signature would.
    if (key_id != key.key_id)
        return error(fmt::format("The update was signed with another key ({}) than the updater's ({})",
            hex_key_id(key_id), hex_key_id(key.key_id)));

    if (algorithm == "ED") {
        // The full 64 bytes are needed: BLAKE2b takes the output length into the hash, so a
        // shorter digest would not be a prefix of this one.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest;
        crypto_generichash(
            digest.data(), digest.size(), reinterpret_cast<unsigned char const*>(data.data()), data.size(), nullptr, 0);
        if (!verify_detached(
                signature, std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size()), key))
            return error("The update signature does not match the downloaded archive");
    } else if (algorithm == "Ed") {
        if (!verify_detached(signature, data, key))
            return error("The update signature does not match the downloaded archive");
    } else {
        return error("The update signature uses an unknown algorithm");
    }

    // The global signature covers the 64 raw signature bytes followed by the comment text without
    // its prefix, which ties that comment to this very signature.
    std::string signed_comment(signature);
    signed_comment += lines[2].substr(TRUSTED_COMMENT.size());
    if (!verify_detached(global_signature, signed_comment, key))
        return error("The update signature's trusted comment does not match its global signature");
    return {};
}

}
