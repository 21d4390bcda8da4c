#pragma once

#include "common/result.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace qm {

/// An Ed25519 public key in minisign's form.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 32> key {};
};

/// Decodes the Base64 text of a whole minisign public-key file (an untrusted
/// comment line, then the Base64 key line).
Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_key_file);

/// Checks the Base64 text of a whole minisign signature file over `data`: the
/// key id, the signature (prehashed "ED" with BLAKE2b-512, or legacy "Ed" over
/// the raw bytes) and the global signature over the trusted comment.
Result<void> verify_minisign_signature(
    MinisignPublicKey const&, std::string_view data, std::string_view base64_signature_file);

}
