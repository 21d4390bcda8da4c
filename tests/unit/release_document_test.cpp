/*
 * Checks how a release document is turned into an offered update, and how the placeholders of an
 * endpoint address are filled. The document tests go through read(), which compares against a
 * fixed current version, 0.2.78, and flattens the result into one line with describe(). An outcome
 * is thus an error, "none" when the document holds nothing newer, or the release with its address
 * and signature.
 */
#include "lib/update/release_document.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qm {
namespace {

    // Without an installer kind the target has a single platform key, "linux-x86_64"; with "deb"
    // the key "linux-x86_64-deb" is tried before it.
    ReleaseTarget linux_x86_64(std::optional<std::string> installer_kind = std::nullopt)
    {
        return ReleaseTarget { .os = "linux", .arch = "x86_64", .installer_kind = std::move(installer_kind) };
    }

    // The outer result must be tested before the optional inside it, as a failed read has no
    // optional to look at. Missing notes are written as "null", so they can be told apart from
    // empty ones.
    std::string describe(Result<std::optional<OfferedRelease>> const& read)
    {
        if (!read)
            return "error: " + read.error();
        if (!*read)
            return "none";
        auto const& release = **read;
        return fmt::format("{} notes={} url={} signature={}", release.version, release.notes.value_or("null"),
            release.url, release.signature);
    }

    std::string read(std::string_view document, ReleaseTarget const& target = linux_x86_64())
    {
        return describe(read_release_document(document, parse_semantic_version("0.2.78").value(), target));
    }

    // The cases also fix the order of the checks. A bad date is an error even on release 0.2.78,
    // which would otherwise give "none", so dates are read before versions are compared. The
    // address and signature come after that comparison: 0.1.0 without either is simply "none".
    TEST(ReleaseDocument, Fields)
    {
        struct Case {
            char const* name;
            char const* document;
            char const* outcome;
        };
        // "name" is another spelling of "version", so giving both is a duplicate even when the
        // values agree. For the dates, 29 February exists in 2024 but not in 2025, and second 60
        // is accepted as a leap second.
        Case const cases[] = {
            { "top-level url and signature",
                R"({"version":"0.2.79","notes":"Fixes","url":"https://u.test/a.bin","signature":"c2ln"})",
                "0.2.79 notes=Fixes url=https://u.test/a.bin signature=c2ln" },
            { "name for version", R"({"name":"0.2.79","url":"https://u.test/a.bin","signature":"c2ln"})",
                "0.2.79 notes=null url=https://u.test/a.bin signature=c2ln" },
            { "both version and name", R"({"name":"0.2.79","version":"0.2.79","url":"u","signature":"s"})",
                "error: Invalid release document: duplicate field `version`" },
            { "no version", R"({"url":"u","signature":"s"})",
                "error: Invalid release document: missing field `version`" },
            { "version not semantic", R"({"version":"v0.2.79","url":"u","signature":"s"})",
                "error: Invalid release document: invalid version `v0.2.79`: unexpected character 'v' while parsing "
                "major version number" },
            { "same version", R"({"version":"0.2.78","url":"u","signature":"s"})", "none" },
            { "older version, nothing else checked", R"({"version":"0.1.0"})", "none" },
            { "null notes and date", R"({"version":"0.2.79","notes":null,"pub_date":null,"url":"u","signature":"s"})",
                "0.2.79 notes=null url=u signature=s" },
            { "valid dates",
                R"({"version":"0.2.79","pub_date":"2024-02-29T23:59:60.123+05:30","url":"u","signature":"s"})",
                "0.2.79 notes=null url=u signature=s" },
            { "bad date", R"({"version":"0.2.79","pub_date":"2025-02-29T08:15:02Z","url":"u","signature":"s"})",
                "error: invalid value for `pub_date`: the date is out of range" },
            { "bad date on an old release", R"({"version":"0.2.78","pub_date":"yesterday"})",
                "error: invalid value for `pub_date`: not an RFC 3339 date-time" },
            { "date without offset",
                R"({"version":"0.2.79","pub_date":"2025-01-31T08:15:02","url":"u","signature":"s"})",
                "error: invalid value for `pub_date`: not an RFC 3339 date-time" },
            { "date a number", R"({"version":"0.2.79","pub_date":1700000000,"url":"u","signature":"s"})",
                "error: invalid value for `pub_date`: invalid type: integer `1700000000`, expected a string" },
            { "notes a number", R"({"version":"0.2.79","notes":1,"url":"u","signature":"s"})",
                "error: Invalid release document: `notes`: invalid type: integer `1`, expected a string" },
            { "missing signature", R"({"version":"0.2.79","url":"u"})",
                "error: Invalid release document: missing field `signature`" },
            { "not an object", R"(["0.2.79"])",
                "error: Invalid release document: invalid type: sequence, expected a map" },
            { "not JSON", "<html>", "error: Invalid release document: " },
        };
        for (auto const& c : cases) {
            std::string outcome = read(c.document);
            // An expected outcome that ends in ": " is only a beginning: what follows is the JSON
            // parser's own message, which is not fixed here.
            if (std::string_view(c.outcome).ends_with(": "))
                EXPECT_TRUE(outcome.starts_with(c.outcome)) << c.name << ": " << outcome;
            else
                EXPECT_EQ(outcome, c.outcome) << c.name;
        }
    }

    TEST(ReleaseDocument, PlatformKeysAndTheirFallback)
    {
        constexpr char const* BOTH
            = R"({"version":"0.2.79","url":"https://u.test/top.bin","signature":"top","platforms":{
        "linux-x86_64-deb":{"url":"https://u.test/deb.bin","signature":"deb"},
        "linux-x86_64":{"url":"https://u.test/plain.bin","signature":"plain"},
        "windows-x86_64":{"url":"https://u.test/win.bin","signature":"win"}}})";
        EXPECT_EQ(read(BOTH), "0.2.79 notes=null url=https://u.test/plain.bin signature=plain")
            << "platforms win over the top level";
        // The key with the installer kind exists, so it wins over the plain one.
        EXPECT_EQ(read(BOTH, linux_x86_64("deb")), "0.2.79 notes=null url=https://u.test/deb.bin signature=deb");
        // There is no "linux-x86_64-rpm" entry, so the lookup falls back to "linux-x86_64".
        EXPECT_EQ(read(BOTH, linux_x86_64("rpm")), "0.2.79 notes=null url=https://u.test/plain.bin signature=plain");

        // The deb entry lacks a signature and the plain one an address. Such an entry counts as
        // not found, and the two halves are not joined into one release. The complete Windows
        // entry does not help, because its key is not one of those tried for Linux.
        constexpr char const* INCOMPLETE = R"({"version":"0.2.79","platforms":{
        "linux-x86_64-deb":{"url":"https://u.test/deb.bin"},
        "linux-x86_64":{"signature":"plain"},
        "windows-x86_64":{"url":"https://u.test/win.bin","signature":"win"}}})";
        // The message lists the keys in the order they were tried: one without an installer kind,
        // two with "deb".
        EXPECT_EQ(read(INCOMPLETE),
            "error: None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object");
        EXPECT_EQ(read(INCOMPLETE, linux_x86_64("deb")),
            "error: None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the "
            "response `platforms` object");
        // An empty array is refused as the wrong type; it is not treated like an absent
        // `platforms`.
        EXPECT_EQ(read(R"({"version":"0.2.79","platforms":[]})"),
            "error: Invalid release document: `platforms`: invalid type: sequence, expected a map");
    }

    TEST(ReleaseDocument, EndpointPlaceholdersPlainAndPercentEncoded)
    {
        // A target without an installer kind fills {{bundle_type}} with "unknown", and a
        // placeholder that appears twice is filled both times.
        EXPECT_EQ(fill_endpoint_placeholders(
                      "https://u.test/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}&again={{target}}",
                      "0.2.78", linux_x86_64()),
            "https://u.test/linux/x86_64/0.2.78?kind=unknown&again=linux");
        // %7B and %7D are the escaped forms of "{" and "}", as a placeholder looks once the
        // address has been through a URL parser.
        EXPECT_EQ(fill_endpoint_placeholders("https://u.test/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/"
                                             "%7B%7Bcurrent_version%7D%7D/%7B%7Bbundle_type%7D%7D",
                      "0.2.78", linux_x86_64("deb")),
            "https://u.test/linux-x86_64/0.2.78/deb");
        // An unknown name stays in the address as it is, and so do escapes with lowercase hex
        // digits, because the match is on the exact text.
        EXPECT_EQ(fill_endpoint_placeholders("https://u.test/{{other}}/%7b%7btarget%7d%7d", "0.2.78", linux_x86_64()),
            "https://u.test/{{other}}/%7b%7btarget%7d%7d")
            << "only the four names, in the encoding the URL parser writes";
    }

    // With no installer kind, a running program looks up the plain platform key. The architecture
    // depends on the build, so the test asks only that it is not empty.
    TEST(ReleaseDocument, RunningTargetIsLinuxWithoutAnInstallerKind)
    {
        auto target = running_release_target();
        EXPECT_EQ(target.os, "linux");
        EXPECT_FALSE(target.installer_kind);
        EXPECT_FALSE(target.arch.empty());
    }

}
}
