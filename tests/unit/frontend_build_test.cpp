// The frontend build as the shell embeds it: the files of dist/, their names, and the policy of the boot page.

#include "lib/context/build_app_context.h"
#include "platform/assets/brotli.h"
#include "platform/assets/serve_asset.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <openssl/evp.h>
#include <regex>
#include <set>

namespace qm {
extern EmbeddedFrontendAssets const EMBEDDED_FRONTEND_ASSETS;

namespace {

    namespace fs = std::filesystem;

    fs::path const DIST = QM_FRONTEND_DIST_DIR;

    /// URL path ("/assets/…") to the file's bytes, for every file of dist/.
    std::map<std::string, std::string> const& dist_files()
    {
        static auto const files = [] {
            std::map<std::string, std::string> found;
            for (auto const& entry : fs::recursive_directory_iterator(DIST)) {
                if (entry.is_regular_file())
                    found["/" + fs::relative(entry.path(), DIST).generic_string()] = test::read_file(entry.path());
            }
            return found;
        }();
        return files;
    }

    /// The one file whose path matches `pattern`.
    std::pair<std::string, std::string> only_file(std::string const& pattern)
    {
        std::regex const matcher(pattern);
        std::vector<std::pair<std::string, std::string>> matches;
        for (auto const& file : dist_files()) {
            if (std::regex_match(file.first, matcher))
                matches.push_back(file);
        }
        EXPECT_EQ(matches.size(), 1u) << pattern;
        return matches.empty() ? std::pair<std::string, std::string> {} : matches.front();
    }

    // The eight characters of the build's content hash.
    constexpr char HASH[] = "[A-Za-z0-9_-]{8}";

    std::string with_hash(std::string const& pattern)
    {
        return std::regex_replace(pattern, std::regex("\\{hash\\}"), HASH);
    }

    constexpr std::array KATEX_FACES = { "AMS-Regular", "Caligraphic-Bold", "Caligraphic-Regular", "Fraktur-Bold",
        "Fraktur-Regular", "Main-Bold", "Main-BoldItalic", "Main-Italic", "Main-Regular", "Math-BoldItalic",
        "Math-Italic", "SansSerif-Bold", "SansSerif-Italic", "SansSerif-Regular", "Script-Regular", "Size1-Regular",
        "Size2-Regular", "Size3-Regular", "Size4-Regular", "Typewriter-Regular" };

    TEST(FrontendBuild, DistHoldsTheAssetTableRowByRow)
    {
        struct Row {
            std::string pattern;
            std::size_t count;
        };
        std::vector<Row> const table = {
            { "/index.html", 1 },
            { "/assets/index-{hash}\\.js", 1 },
            { "/assets/index-{hash}\\.css", 1 },
            { "/assets/MobilePdfPreview-{hash}\\.js", 1 },
            { "/assets/pdf\\.worker-{hash}\\.mjs", 1 },
            { "/assets/markdownWorker-{hash}\\.js", 1 },
            { "/assets/dist-js-{hash}\\.js", 1 },
            { "/assets/icon-{hash}\\.png", 1 },
            { "/quillmere-web-icon\\.svg", 1 },
            { "/assets/KaTeX_[A-Za-z0-9]+-[A-Za-z]+-{hash}\\.(woff2|woff|ttf)", 59 },
        };
        std::map<std::string, std::size_t> counts;
        for (auto const& [path, bytes] : dist_files()) {
            std::vector<std::string> rows;
            for (auto const& row : table) {
                if (std::regex_match(path, std::regex(with_hash(row.pattern))))
                    rows.push_back(row.pattern);
            }
            EXPECT_EQ(rows.size(), 1u) << path << " matches " << rows.size() << " rows";
            for (auto const& row : rows)
                ++counts[row];
        }
        for (auto const& row : table)
            EXPECT_EQ(counts[row.pattern], row.count) << row.pattern;
        EXPECT_EQ(dist_files().size(), 68u);

        // Every face in every format, but for the one woff2 that the style sheet carries inline.
        for (std::string face : KATEX_FACES) {
            for (std::string extension : { "woff2", "woff", "ttf" }) {
                std::regex font(with_hash("/assets/KaTeX_" + face + "-{hash}\\." + extension));
                auto present = std::ranges::any_of(
                    dist_files(), [&](auto const& file) { return std::regex_match(file.first, font); });
                EXPECT_EQ(present, face != "Size3-Regular" || extension != "woff2") << face << "." << extension;
            }
        }
    }

    TEST(FrontendBuild, StyleSheetHasTheAppsRulesThenKatexWithFontsOfTheSet)
    {
        auto [path, sheet] = only_file(with_hash("/assets/index-{hash}\\.css"));
        std::regex const address(R"(url\(\s*["']?([^"')]+)["']?\s*\))");
        std::set<std::string> named;
        for (std::sregex_iterator at(sheet.begin(), sheet.end(), address), end; at != end; ++at) {
            std::string target = (*at)[1];
            if (target.starts_with("data:")) {
                EXPECT_TRUE(target.starts_with("data:font/woff2;base64,")) << target.substr(0, 40);
                continue;
            }
            EXPECT_TRUE(dist_files().contains(target)) << target;
            named.insert(target);
        }
        EXPECT_EQ(named.size(), 59u);

        auto first_katex = sheet.find("font-family:KaTeX_");
        ASSERT_NE(first_katex, std::string::npos);
        // The preview's styles travel in this sheet, not beside its module; the application's rules come first.
        for (auto rule : { ".shell", ".mobile-pdf-preview", ".message-markdown" }) {
            EXPECT_NE(sheet.find(rule), std::string::npos) << rule;
            EXPECT_LT(sheet.rfind(rule), first_katex) << rule;
        }
    }

    TEST(FrontendBuild, LazyModulesStayOutOfTheMainModule)
    {
        auto [main_path, main_module] = only_file(with_hash("/assets/index-{hash}\\.js"));
        auto [pdf_path, pdf_module] = only_file(with_hash("/assets/MobilePdfPreview-{hash}\\.js"));
        auto [worker_path, worker] = only_file(with_hash("/assets/pdf\\.worker-{hash}\\.mjs"));
        auto [dialog_path, dialog_module] = only_file(with_hash("/assets/dist-js-{hash}\\.js"));
        auto [markdown_path, markdown_worker] = only_file(with_hash("/assets/markdownWorker-{hash}\\.js"));
        auto name_of = [](std::string const& path) { return fs::path(path).filename().string(); };

        // The main module names the two lazy modules and the markdown worker, the PDF module names its worker.
        EXPECT_NE(main_module.find(name_of(pdf_path)), std::string::npos);
        EXPECT_NE(main_module.find(name_of(dialog_path)), std::string::npos);
        EXPECT_NE(main_module.find(name_of(markdown_path)), std::string::npos);
        EXPECT_EQ(main_module.find(name_of(worker_path)), std::string::npos);
        EXPECT_NE(pdf_module.find(name_of(worker_path)), std::string::npos);
        // The math typesetter runs in the markdown worker only.
        EXPECT_NE(markdown_worker.find("renderToString"), std::string::npos);
        EXPECT_EQ(main_module.find("renderToString"), std::string::npos);
        // What each of them holds is nowhere else.
        EXPECT_NE(pdf_module.find("isEvalSupported"), std::string::npos);
        EXPECT_EQ(main_module.find("isEvalSupported"), std::string::npos);
        EXPECT_NE(dialog_module.find("plugin:dialog|open"), std::string::npos);
        EXPECT_EQ(main_module.find("plugin:dialog|open"), std::string::npos);
        EXPECT_LT(dialog_module.size(), 1024u);
    }

    TEST(FrontendBuild, IconsHaveTheirSizes)
    {
        auto [png_path, png] = only_file(with_hash("/assets/icon-{hash}\\.png"));
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        auto be32 = [&](std::size_t at) {
            return std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16
                | std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint32_t(std::uint8_t(png[at + 3]));
        };
        EXPECT_EQ(be32(16), 512u);
        EXPECT_EQ(be32(20), 512u);
        EXPECT_EQ(png[24], 8); // bits per channel
        EXPECT_EQ(png[25], 6); // RGBA

        auto const& svg = dist_files().at("/quillmere-web-icon.svg");
        EXPECT_TRUE(std::regex_search(svg, std::regex(R"(<svg width="32" height="32" [^>]*viewBox=)"))) << svg;
    }

    TEST(FrontendBuild, EmbeddedSetHoldsEveryFileOfDistCompressed)
    {
        std::set<std::string> embedded;
        for (auto const& asset : EMBEDDED_FRONTEND_ASSETS.files) {
            embedded.insert(std::string(asset.path));
            auto it = dist_files().find(std::string(asset.path));
            ASSERT_NE(it, dist_files().end()) << asset.path;
            EXPECT_LT(asset.compressed.size(), it->second.size() + 16) << asset.path;
            auto plain = brotli_decompress(asset.compressed);
            ASSERT_TRUE(plain) << asset.path;
            EXPECT_TRUE(*plain == it->second) << asset.path;
        }
        EXPECT_EQ(embedded.size(), dist_files().size());
    }

    /// 'sha256-{base64}' of `bytes`, worked out here apart from the build's own step.
    std::string source_expression(std::string_view bytes)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr), 1);
        std::string base64(4 * ((length + 2) / 3) + 1, '\0');
        base64.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, int(length)));
        return "'sha256-" + base64 + "'";
    }

    /// The sources of `directive` in `policy`.
    std::vector<std::string> directive_sources(std::string const& policy, std::string const& directive)
    {
        std::smatch found;
        if (!std::regex_search(policy, found, std::regex("(?:^|; )" + directive + " ([^;]*)")))
            return {};
        std::vector<std::string> sources;
        std::string const list = found[1];
        std::regex const word("\\S+");
        for (std::sregex_iterator at(list.begin(), list.end(), word), end; at != end; ++at)
            sources.push_back(at->str());
        return sources;
    }

    TEST(FrontendBuild, BootPagePolicyHasSelfAndTheHashesOfTheSixScripts)
    {
        std::set<std::string> expected { "'self'" };
        for (auto pattern :
            { "/assets/index-{hash}\\.js", "/assets/MobilePdfPreview-{hash}\\.js", "/assets/pdf\\.worker-{hash}\\.mjs",
                "/assets/markdownWorker-{hash}\\.js", "/assets/dist-js-{hash}\\.js" })
            expected.insert(source_expression(only_file(with_hash(pattern)).second));
        // The boot script: the exact text between the tags of the page's one inline script.
        auto const& page = dist_files().at("/index.html");
        std::smatch boot;
        ASSERT_TRUE(std::regex_search(page, boot, std::regex("<script>([\\s\\S]*?)</script>")));
        expected.insert(source_expression(boot[1].str()));
        ASSERT_EQ(expected.size(), 7u);

        for (auto request : { "/index.html", "/", "/settings" }) {
            auto served = serve_asset(EMBEDDED_FRONTEND_ASSETS, CONTENT_SECURITY_POLICY, request);
            ASSERT_TRUE(served && served->content_security_policy) << request;
            auto sources = directive_sources(*served->content_security_policy, "script-src");
            EXPECT_EQ(sources.size(), 7u) << *served->content_security_policy;
            EXPECT_EQ(std::set(sources.begin(), sources.end()), expected) << request;
        }
    }

}
}
