/*
 * Edits a content security policy as text and makes the nonces that go into it. The policy is
 * taken apart at its semicolons and rebuilt piece by piece, so extra blanks and empty parts around
 * separators disappear.
 */
#include "platform/assets/content_security_policy.h"

#include "common/text.h"

#include <array>
#include <sodium.h>
#include <stdexcept>

namespace qm {

std::string add_policy_sources(
    std::string_view policy, std::string_view directive, std::vector<std::string_view> const& sources)
{
    std::string result;
    bool found = false;
    auto append_sources = [&] {
        for (auto source : sources) {
            result += ' ';
            result += source;
        }
    };
    std::size_t start = 0;
    // `<=` lets an empty policy or one ending in ";" run one more round, whose empty part is
    // skipped; start then passes the size and ends the loop.
    while (start <= policy.size()) {
        auto end = policy.find(';', start);
        if (end == std::string_view::npos)
            end = policy.size();
        auto part = trim(policy.substr(start, end - start));
        start = end + 1;
        if (part.empty())
            continue;
        if (!result.empty())
            result += "; ";
        result += part;
        // The whole name is compared, so "script-src-elem 'self'" does not count as "script-src".
        auto name = part.substr(0, part.find_first_of(" \t"));
        if (name == directive) {
            found = true;
            append_sources();
        }
    }
    // With empty `sources` the bare directive name is still added.
    if (!found) {
        if (!result.empty())
            result += "; ";
        result += directive;
        append_sources();
    }
    return result;
}

std::string random_nonce()
{
    // sodium_init may be called repeatedly; it returns 1 when already initialised, so only
    // negative values are failures.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    std::array<unsigned char, 16> bytes;
    randombytes_buf(bytes.data(), bytes.size());
    // 16 bytes become 24 Base64 characters, and the macro adds one for the terminating zero that
    // the return relies on.
    std::array<char, sodium_base64_ENCODED_LEN(16, sodium_base64_VARIANT_ORIGINAL)> text;
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    return text.data();
}

}
