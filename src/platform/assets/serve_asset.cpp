/*
 * Runs a request through path resolution, decompression and typing, and gives HTML documents a
 * policy of their own. The caller's `policy` is copied before it is extended, so nonces do not
 * carry over from one load to the next.
 */
#include "platform/assets/serve_asset.h"

#include "common/text.h"
#include "platform/assets/asset_path.h"
#include "platform/assets/brotli.h"
#include "platform/assets/mime_type.h"

namespace qm {

Result<ServedAsset> serve_asset(EmbeddedFrontendAssets const& assets, std::string_view policy,
    std::string_view request_path, NonceSource const& make_nonce)
{
    auto path = resolve_asset_path(assets, request_path);
    if (!path)
        return error("The embedded frontend has no boot page");
    // The lookup cannot give null here, as resolve_asset_path returns only paths it found in this
    // same set.
    auto body = brotli_decompress(assets.find(*path)->compressed);
    if (!body)
        return error("Unable to decompress the embedded file " + *path + ": " + body.error());

    ServedAsset served {
        .path = *path,
        .body = std::move(*body),
        .mime_type = {},
        .content_security_policy = std::nullopt,
    };
    // Typed by the resolved path and the decompressed bytes; the compressed ones would not show
    // the file's signature.
    served.mime_type = mime_type_for(served.path, served.body);
    if (!served.path.ends_with(".html"))
        return served;

    auto script_sources = assets.script_hashes_for(served.path);
    std::string csp(policy);
    // script_sources holds views, so the nonce's text needs a string that lives until the final
    // add_policy_sources call.
    std::string style_source;
    std::string script_nonce_source;
    // The nonce enters the policy only if replace_all reports a replacement; otherwise style-src
    // stays as it was.
    if (std::string nonce = make_nonce(); replace_all(served.body, STYLE_NONCE_PLACEHOLDER, nonce)) {
        style_source = "'nonce-" + nonce + "'";
        csp = add_policy_sources(csp, "style-src", { style_source });
    }
    if (std::string nonce = make_nonce(); replace_all(served.body, SCRIPT_NONCE_PLACEHOLDER, nonce)) {
        script_nonce_source = "'nonce-" + nonce + "'";
        script_sources.push_back(script_nonce_source);
    }
    // Runs without a script nonce too, because the document's hashes still have to reach
    // script-src.
    served.content_security_policy = add_policy_sources(csp, "script-src", script_sources);
    return served;
}

}
