/*
 * Checks the way from a requested path to the answer a page gets: path resolution with its
 * fallbacks, decompression, content type, and for HTML documents the nonces and the policy.
 * Several tests share the asset set from frontend(); those that need a set of another shape build
 * their own. The nonce in the body and the one in the policy must agree within a load and differ
 * between loads, so the document test takes the value from the policy and looks for it in the
 * body.
 */
#include "lib/context/build_app_context.h"
#include "platform/assets/asset_path.h"
#include "platform/assets/brotli.h"
#include "platform/assets/content_security_policy.h"
#include "platform/assets/mime_type.h"
#include "platform/assets/serve_asset.h"
#include "support/test_assets.h"

#include <gtest/gtest.h>
#include <set>

namespace qm {
namespace {

    // Two style placeholders show that replacement does not stop at the first. The boot script has
    // no nonce and is covered by a hash in the policy instead.
    constexpr std::string_view BOOT_PAGE = "<html><head><script>boot()</script>"
                                           "<style nonce=\"__QUILLMERE_STYLE_NONCE__\"></style></head>"
                                           "<body><style nonce=\"__QUILLMERE_STYLE_NONCE__\"></style></body></html>";

    test::TestAssets const& frontend()
    {
        // Built once and shared between tests, hence const. The woff2 content is given its length
        // of 8, since a string built from the literal alone would end at the first zero byte. The
        // hash list holds for the set and the last argument ties a hash to one page; both end up
        // in the script-src of /index.html.
        static test::TestAssets const assets(
            test::TestAssets::Files {
                { "/index.html", std::string(BOOT_PAGE) },
                { "/x", "x" },
                { "/y.html", "<p>y</p>" },
                { "/z/index.html", "<p>z</p>" },
                { "/assets/index-1.js", "main()" },
                { "/assets/index-1.css", "body{}" },
                { "/assets/pdf.worker-1.mjs", "worker()" },
                { "/assets/KaTeX_Main-Regular-1.woff2", std::string("wOF2\0\1\0\0", 8) },
                { "/assets/icon-1.png", "\x89PNG\r\n\x1a\nrest" },
                { "/assets/a b.js", "spaced()" },
            },
            { "'sha256-main'", "'sha256-pdf'", "'sha256-worker'", "'sha256-dialog'" },
            { { "/index.html", { "'sha256-boot'" } } });
        return assets;
    }

    // Gives (none) for a path that does not resolve; the text has no leading slash, so it cannot
    // be mistaken for a path of the set.
    std::string resolved(std::string_view request)
    {
        return resolve_asset_path(frontend().set(), request).value_or("(none)");
    }

    TEST(AssetScheme, ResolvesPathsWithTheirFallbacks)
    {
        EXPECT_EQ(resolved("/"), "/index.html");
        EXPECT_EQ(resolved(""), "/index.html");
        EXPECT_EQ(resolved("/settings"), "/index.html"); // not in the set: the boot page
        EXPECT_EQ(resolved("/x"), "/x"); // found unchanged before any suffix is tried
        EXPECT_EQ(resolved("/y"), "/y.html");
        EXPECT_EQ(resolved("/z"), "/z/index.html");
        EXPECT_EQ(resolved("/z/"), "/z/index.html"); // trailing "/" dropped first
        EXPECT_EQ(resolved("/assets/a%20b.js"), "/assets/a b.js");
        EXPECT_EQ(resolved("/assets/index-1.js/"), "/assets/index-1.js");
        EXPECT_EQ(resolved("/%zz"), "/index.html"); // a malformed escape is kept and not found
    }

    TEST(AssetScheme, SetWithoutBootPageHasNoFallback)
    {
        test::TestAssets assets(test::TestAssets::Files { { "/a.js", "a" } });
        EXPECT_EQ(resolve_asset_path(assets.set(), "/a.js"), "/a.js");
        // Nothing matches /b and there is no /index.html to fall back on, so resolving gives no
        // value and serving gives an error.
        EXPECT_EQ(resolve_asset_path(assets.set(), "/b"), std::nullopt);
        EXPECT_FALSE(serve_asset(assets.set(), CONTENT_SECURITY_POLICY, "/b"));
    }

    TEST(AssetScheme, TypesFilesByContentThenExtension)
    {
        struct Case {
            std::string_view path;
            std::string_view content;
            std::string_view expected;
        };
        // A PNG signature outranks the extension, the extension is matched without regard to case,
        // and application/octet-stream is the answer when neither tells.
        for (auto const& [path, content, expected] : {
                 Case { "/a.js", "export {}", "text/javascript" },
                 Case { "/pdf.worker.mjs", "self.onmessage = null", "text/javascript" },
                 Case { "/a.css", "body{}", "text/css" },
                 Case { "/KaTeX.woff2", "wOF2....", "font/woff2" },
                 Case { "/KaTeX.woff", "wOFF....", "font/woff" },
                 Case { "/index.html", "<!doctype html>", "text/html" },
                 Case { "/icon.svg", "<svg/>", "image/svg+xml" },
                 Case { "/icon", "\x89PNG\r\n\x1a\n", "image/png" }, // content wins without an extension
                 Case { "/misnamed.js", "\x89PNG\r\n\x1a\n", "image/png" }, // and over a wrong one
                 Case { "/A.JS", "x", "text/javascript" },
                 Case { "/noext", "plain", "application/octet-stream" },
             }) {
            EXPECT_EQ(mime_type_for(path, content), expected) << path;
        }
    }

    TEST(AssetScheme, ServesDecompressedFilesWithoutPolicyOutsideDocuments)
    {
        auto served = serve_asset(frontend().set(), CONTENT_SECURITY_POLICY, "/assets/pdf.worker-1.mjs");
        ASSERT_TRUE(served) << served.error();
        EXPECT_EQ(served->body, "worker()");
        EXPECT_EQ(served->mime_type, "text/javascript");
        EXPECT_FALSE(served->content_security_policy);
    }

    TEST(AssetScheme, DocumentPolicyCarriesHashesAndAFreshStyleNonce)
    {
        // Both paths lead to /index.html, so the two answers should differ by their nonces alone.
        auto first = serve_asset(frontend().set(), CONTENT_SECURITY_POLICY, "/settings");
        auto second = serve_asset(frontend().set(), CONTENT_SECURITY_POLICY, "/");
        ASSERT_TRUE(first && second);
        ASSERT_TRUE(first->content_security_policy && second->content_security_policy);
        EXPECT_EQ(first->path, "/index.html");
        EXPECT_EQ(first->mime_type, "text/html");

        auto const& policy = *first->content_security_policy;
        // The page's own hash comes before those of the whole set, and the semicolon in the search
        // text shows that nothing follows them.
        EXPECT_NE(
            policy.find("script-src 'self' 'sha256-boot' 'sha256-main' 'sha256-pdf' 'sha256-worker' 'sha256-dialog';"),
            std::string::npos)
            << policy;
        auto nonce_at = policy.find("style-src 'self' 'unsafe-inline' 'nonce-");
        ASSERT_NE(nonce_at, std::string::npos) << policy;
        auto nonce_start = nonce_at + std::string_view("style-src 'self' 'unsafe-inline' 'nonce-").size();
        std::string nonce = policy.substr(nonce_start, policy.find('\'', nonce_start) - nonce_start);
        EXPECT_EQ(nonce.size(), 24u); // 16 random bytes in Base64

        // Both placeholders carry this load's nonce; the next load has another one.
        std::string expected_body(BOOT_PAGE);
        // Searching from the start again ends once no placeholder is left, because the Base64
        // nonce cannot contain one.
        for (auto at = expected_body.find(STYLE_NONCE_PLACEHOLDER); at != std::string::npos;
             at = expected_body.find(STYLE_NONCE_PLACEHOLDER))
            expected_body.replace(at, STYLE_NONCE_PLACEHOLDER.size(), nonce);
        EXPECT_EQ(first->body, expected_body);
        EXPECT_EQ(second->content_security_policy->find(nonce), std::string::npos);
        EXPECT_EQ(second->body.find(nonce), std::string::npos);

        // Everything else of the policy is unchanged.
        auto without_additions = policy;
        without_additions.erase(without_additions.find(" 'sha256-boot'"),
            std::string_view(" 'sha256-boot' 'sha256-main' 'sha256-pdf' 'sha256-worker' 'sha256-dialog'").size());
        // The 9 extra characters are the 8 of the search text, from the space to the hyphen, and
        // the closing quote: 24 + 9 = 33 are removed.
        without_additions.erase(without_additions.find(" 'nonce-"), nonce.size() + 9);
        EXPECT_EQ(without_additions, CONTENT_SECURITY_POLICY);
    }

    TEST(AssetScheme, ScriptNoncePlaceholderGetsItsOwnNonce)
    {
        test::TestAssets assets(
            test::TestAssets::Files { { "/index.html", "<script nonce=\"__QUILLMERE_SCRIPT_NONCE__\"></script>" } });
        // Counting makes the draws visible: the script gets n2, the second value. The page has no
        // style placeholder, so n1 appears in neither body nor policy and style-src stays as it
        // was.
        int calls = 0;
        auto served = serve_asset(
            assets.set(), "script-src 'self'; style-src 'self'", "/", [&] { return "n" + std::to_string(++calls); });
        ASSERT_TRUE(served);
        EXPECT_EQ(served->body, "<script nonce=\"n2\"></script>");
        EXPECT_EQ(served->content_security_policy, "script-src 'self' 'nonce-n2'; style-src 'self'");
    }

    TEST(AssetScheme, PolicySourcesAddMissingDirective)
    {
        // The missing directive is appended at the end, and the list is written anew with its
        // uneven spaces evened out.
        EXPECT_EQ(add_policy_sources("default-src 'self';  img-src data: ;", "style-src", { "'nonce-a'" }),
            "default-src 'self'; img-src data:; style-src 'nonce-a'");
        // The directive name has to match as a whole: script-src-elem begins with script-src but
        // gets no source.
        EXPECT_EQ(add_policy_sources("script-src-elem x; script-src 'self'", "script-src", { "'h'" }),
            "script-src-elem x; script-src 'self' 'h'");
    }

    TEST(AssetScheme, NoncesAreRandom)
    {
        std::set<std::string> nonces;
        for (int i = 0; i < 32; ++i)
            nonces.insert(random_nonce());
        // The set drops duplicates, so 32 entries mean that no two draws were equal.
        EXPECT_EQ(nonces.size(), 32u);
    }

    TEST(AssetScheme, DamagedCompressedFileIsAnError)
    {
        auto compressed = test::TestAssets::compress(std::string(1000, 'a'));
        EXPECT_EQ(brotli_decompress(compressed), std::string(1000, 'a'));
        // A stream cut in half must fail as a whole instead of giving the part that could be
        // unpacked.
        EXPECT_FALSE(brotli_decompress(compressed.substr(0, compressed.size() / 2)));
        EXPECT_FALSE(brotli_decompress("not brotli at all"));
    }

}
}
