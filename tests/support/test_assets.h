/*
 * Turns a map of paths and plain contents into the asset set that the application otherwise gets
 * from its build. The constructor does all the work: it compresses the files, then builds the
 * tables of assets and script hashes that set() hands out. The hash tables hold string views into
 * strings of the same object, so it has to outlive their use.
 */
#pragma once

#include "platform/assets/embedded_frontend_assets.h"

#include <brotli/encode.h>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm::test {

/// An embedded asset set made at test time from plain files, compressed as the build does.
class TestAssets {
public:
    using Files = std::map<std::string, std::string>;

    explicit TestAssets(Files const& files, std::vector<std::string> global_hashes = {},
        std::map<std::string, std::vector<std::string>> inline_hashes = {})
        : m_plain(files)
        , m_global_hashes(std::move(global_hashes))
        , m_inline_hashes(std::move(inline_hashes))
    {
        // All files are compressed before the next loop refers to them, because a growing
        // m_compressed could move its strings.
        for (auto const& [path, plain] : m_plain)
            m_compressed.push_back(compress(plain));
        std::size_t i = 0;
        // Both loops walk the same sorted map, so index i pairs each path with its own compressed
        // bytes.
        for (auto const& [path, plain] : m_plain)
            m_files.push_back({ path, m_compressed[i++] });
        m_global_views.assign(m_global_hashes.begin(), m_global_hashes.end());
        // Hashes take two passes as well: m_inline_views is complete before m_documents refers to
        // its elements.
        for (auto const& [path, hashes] : m_inline_hashes)
            m_inline_views.push_back(std::vector<std::string_view>(hashes.begin(), hashes.end()));
        i = 0;
        for (auto const& [path, hashes] : m_inline_hashes)
            m_documents.push_back({ path, m_inline_views[i++] });
    }
    // The views in a copy would still point into the strings of the source object.
    TestAssets(TestAssets const&) = delete;

    EmbeddedFrontendAssets set() const { return { m_files, m_global_views, m_documents }; }

    static std::string compress(std::string const& plain)
    {
        std::string compressed(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
        // Brotli takes the buffer's capacity in size and leaves the number of bytes written there,
        // to which the string is then cut.
        std::size_t size = compressed.size();
        if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                reinterpret_cast<std::uint8_t const*>(plain.data()), &size,
                reinterpret_cast<std::uint8_t*>(compressed.data())))
            throw std::runtime_error("Brotli compression failed");
        compressed.resize(size);
        return compressed;
    }

private:
    Files m_plain;
    std::vector<std::string> m_compressed;
    std::vector<EmbeddedAsset> m_files;
    std::vector<std::string> m_global_hashes;
    std::map<std::string, std::vector<std::string>> m_inline_hashes;
    std::vector<std::string_view> m_global_views;
    std::vector<std::vector<std::string_view>> m_inline_views;
    std::vector<DocumentScriptHashes> m_documents;
};

}
