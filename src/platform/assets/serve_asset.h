#pragma once

#include "common/result.h"
#include "platform/assets/content_security_policy.h"
#include "platform/assets/embedded_frontend_assets.h"

#include <functional>
#include <optional>
#include <string>

namespace qm {

/// One answer of the asset scheme.
struct ServedAsset {
    /// The path of the file that answered (after the fallbacks).
    std::string path;
    std::string body;
    std::string mime_type;
    /// Set for HTML documents: the policy with this load's nonces and the document's script hashes.
    std::optional<std::string> content_security_policy;
};

using NonceSource = std::function<std::string()>;

/// Answers a request of the main web view from the embedded set: resolves the
/// path (unknown paths get the boot page), decompresses the file, types it and,
/// for an HTML document, replaces its nonce placeholders by fresh nonces and
/// extends `policy` with them and with the document's script hashes. Fails only
/// for a broken set.
Result<ServedAsset> serve_asset(EmbeddedFrontendAssets const&, std::string_view policy, std::string_view request_path,
    NonceSource const& make_nonce = random_nonce);

}
