/*
 * Lookups in the embedded file set; the results point into the set's own data and must not outlive
 * it.
 */
#include "platform/assets/embedded_frontend_assets.h"

#include <algorithm>

namespace qm {

EmbeddedAsset const* EmbeddedFrontendAssets::find(std::string_view path) const
{
    // Binary search, so `files` has to be sorted ascending by path; an unsorted set would make
    // existing files seem missing.
    auto found = std::ranges::lower_bound(files, path, {}, &EmbeddedAsset::path);
    if (found == files.end() || found->path != path)
        return nullptr;
    return &*found;
}

std::vector<std::string_view> EmbeddedFrontendAssets::script_hashes_for(std::string_view document_path) const
{
    std::vector<std::string_view> hashes;
    for (auto const& document : inline_script_hashes) {
        if (document.path == document_path)
            hashes.insert(hashes.end(), document.hashes.begin(), document.hashes.end());
    }
    // Global hashes apply to every document, even one without an entry of its own.
    hashes.insert(hashes.end(), global_script_hashes.begin(), global_script_hashes.end());
    return hashes;
}

}
