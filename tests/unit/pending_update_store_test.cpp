/*
 * Exercises the storage of one downloaded update, kept as an archive file plus a JSON record of
 * its version, address, notes, length and digest. Tests write the two files by hand or through
 * save_pending_update, load them again, and compare both the answer and what is left on disk.
 * Loading judges content: a pair that is incomplete, malformed, mismatched or not newer than the
 * running version is deleted, while faults in the surroundings, such as an unreadable path, leave
 * the files alone. The last tests cover the pieces underneath: removal, writing through a
 * temporary file, hashing and archive verification.
 */
#include "lib/update/pending_update_store.h"
#include "platform/os/files.h"
#include "platform/os/sha256.h"
#include "support/update_test_app.h"

#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>

namespace qm {
namespace {

    namespace fs = std::filesystem;
    using test::read_file;
    using test::TempDir;
    using test::UpdateTestApp;
    using test::write_file;

    // Three bytes long, to agree with the "bytes":3 that the records in these tests carry.
    constexpr char const* ARCHIVE = "abc";
    // Digest of ARCHIVE in lower case. The case of the letters matters, since the same digest in
    // capitals fails validation in the table below.
    constexpr char const* ABC_SHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    constexpr char const* URL = "https://updates.test/latest.json";

    // Builds a record that is valid for ARCHIVE unless an argument spoils it. The doubled braces
    // are fmt's escape for literal ones. Arguments go in without JSON escaping, so a quote or
    // backslash in them would break the record's syntax instead of testing its value.
    std::string record(std::string_view version, std::string_view sha256 = ABC_SHA256, std::string_view url = URL)
    {
        return fmt::format(
            R"({{"version":"{}","url":"{}","body":"Notes","bytes":3,"sha256":"{}"}})", version, url, sha256);
    }

    // Flattens the three possible outcomes of a load into one string, so that a table row can
    // state its expectation as plain text. The error has to be tested first, because the optional
    // inside the result exists only on success. A missing body prints as "null".
    std::string describe(Result<std::optional<PendingUpdate>> const& loaded)
    {
        if (!loaded)
            return "error: " + loaded.error();
        if (!*loaded)
            return "none";
        auto const& metadata = (*loaded)->metadata;
        return fmt::format("pending {} body={}", metadata.version, metadata.body.value_or("null"));
    }

    TEST(PendingUpdateStore, LoadOutcomes)
    {
        // Tells whether the files a case wrote must still be there after loading.
        enum class Files {
            Kept,
            Removed,
        };
        // An empty optional means that the file is not written at all. An outcome that ends in ":
        // " is matched as a prefix, any other outcome as the full text.
        struct Case {
            char const* name;
            std::optional<std::string> archive;
            std::optional<std::string> record;
            std::string outcome;
            Files files;
        };
        // Ends in ": " on purpose of the comparison below: used alone it is a prefix, and with a
        // detail appended it becomes an exact expectation.
        std::string const invalid_metadata = "error: Invalid pending update metadata: ";
        std::string const failed_validation = "error: Pending update archive failed validation";
        // The running version in these cases is 0.2.78. By precedence 0.2.79-beta.1 is newer and
        // 0.2.78-beta.1 is older, because a pre-release sorts before its release. 0.2.78+1 is also
        // offered as newer, although semantic versioning gives build metadata no weight in
        // precedence, so the comparison here must take it into account. Records may be objects or
        // five-element arrays in field order; unknown members are skipped, but a repeated known
        // field is an error.
        Case const cases[] = {
            { "only the archive", ARCHIVE, std::nullopt, "none", Files::Removed },
            { "only the record", std::nullopt, record("0.2.79"), "none", Files::Removed },
            { "valid pair", ARCHIVE, record("0.2.79"), "pending 0.2.79 body=Notes", Files::Kept },
            { "digest in capitals", ARCHIVE,
                record("0.2.79", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"), failed_validation,
                Files::Removed },
            { "wrong digest", ARCHIVE, record("0.2.79", std::string(64, '0')), failed_validation, Files::Removed },
            { "archive one byte short", "ab", record("0.2.79"), failed_validation, Files::Removed },
            { "version of three blanks", ARCHIVE, record("   "), failed_validation, Files::Removed },
            { "blank url", ARCHIVE, record("0.2.79", ABC_SHA256, " "), failed_validation, Files::Removed },
            { "leading v", ARCHIVE, record("v0.2.79"),
                "error: Invalid pending update version: unexpected character 'v' while parsing major version number",
                Files::Removed },
            { "five-element array", ARCHIVE, fmt::format(R"(["0.2.79","{}",null,3,"{}"])", URL, ABC_SHA256),
                "pending 0.2.79 body=null", Files::Kept },
            { "four-element array", ARCHIVE, fmt::format(R"(["0.2.79","{}",null,3])", URL),
                invalid_metadata + "invalid length 4, expected struct PendingUpdateMetadata with 5 elements",
                Files::Removed },
            { "extra member", ARCHIVE,
                fmt::format(
                    R"({{"extra":[1,{{}}],"sha256":"{}","bytes":3,"url":"{}","version":"0.2.79"}})", ABC_SHA256, URL),
                "pending 0.2.79 body=null", Files::Kept },
            { "version twice", ARCHIVE,
                fmt::format(
                    R"({{"version":"0.2.79","version":"0.2.80","url":"{}","bytes":3,"sha256":"{}"}})", URL, ABC_SHA256),
                invalid_metadata + "duplicate field `version`", Files::Removed },
            { "body twice", ARCHIVE,
                fmt::format(R"({{"version":"0.2.79","body":null,"body":"x","url":"{}","bytes":3,"sha256":"{}"}})", URL,
                    ABC_SHA256),
                invalid_metadata + "duplicate field `body`", Files::Removed },
            { "missing sha256", ARCHIVE, fmt::format(R"({{"version":"0.2.79","url":"{}","bytes":3}})", URL),
                invalid_metadata + "missing field `sha256`", Files::Removed },
            { "negative bytes", ARCHIVE,
                fmt::format(R"({{"version":"0.2.79","url":"{}","bytes":-3,"sha256":"{}"}})", URL, ABC_SHA256),
                invalid_metadata + "invalid value: integer `-3`, expected u64", Files::Removed },
            { "bytes as text", ARCHIVE,
                fmt::format(R"({{"version":"0.2.79","url":"{}","bytes":"3","sha256":"{}"}})", URL, ABC_SHA256),
                invalid_metadata + "invalid type: string \"3\", expected u64", Files::Removed },
            { "body a number", ARCHIVE,
                fmt::format(R"({{"version":"0.2.79","url":"{}","body":1,"bytes":3,"sha256":"{}"}})", URL, ABC_SHA256),
                invalid_metadata + "invalid type: integer `1`, expected a string or null", Files::Removed },
            { "trailing line break", ARCHIVE, record("0.2.79") + "\n", "pending 0.2.79 body=Notes", Files::Kept },
            { "second object", ARCHIVE, record("0.2.79") + "\n{}", invalid_metadata, Files::Removed },
            { "not JSON", ARCHIVE, "pending", invalid_metadata, Files::Removed },
            { "equal to the running version", ARCHIVE, record("0.2.78"), "none", Files::Removed },
            { "older", ARCHIVE, record("0.2.77"), "none", Files::Removed },
            { "newer pre-release", ARCHIVE, record("0.2.79-beta.1"), "pending 0.2.79-beta.1 body=Notes", Files::Kept },
            { "pre-release of the running version", ARCHIVE, record("0.2.78-beta.1"), "none", Files::Removed },
            { "running version with build metadata", ARCHIVE, record("0.2.78+1"), "pending 0.2.78+1 body=Notes",
                Files::Kept },
        };
        for (auto const& c : cases) {
            // A fresh fixture for each case, since a load may delete files and leftovers would
            // change the next outcome.
            UpdateTestApp fixture;
            if (c.archive)
                write_file(fixture.archive_path(), *c.archive);
            if (c.record)
                write_file(fixture.record_path(), *c.record);

            auto outcome = describe(load_pending_update(fixture.app));
            // The rows "second object" and "not JSON" leave the parser's own wording open and fix
            // just the prefix in front of it.
            if (c.outcome.ends_with(": "))
                EXPECT_TRUE(outcome.starts_with(c.outcome)) << c.name << ": " << outcome;
            else
                EXPECT_EQ(outcome, c.outcome) << c.name;
            bool kept = c.files == Files::Kept;
            // A file the case did not write must be absent in either event. For "only the record"
            // the archive is expected missing because it never existed, and the record because an
            // incomplete pair is removed.
            EXPECT_EQ(fs::exists(fixture.archive_path()), kept && c.archive) << c.name;
            EXPECT_EQ(fs::exists(fixture.record_path()), kept && c.record) << c.name;
        }
    }

    TEST(PendingUpdateStore, NothingStoredCreatesNothing)
    {
        UpdateTestApp fixture;
        EXPECT_EQ(describe(load_pending_update(fixture.app)), "none");
        // Looks one level above the updates directory, so a load that created any part of that
        // path on the way would be noticed.
        EXPECT_FALSE(fs::exists(fixture.updates_dir().parent_path()));
    }

    TEST(PendingUpdateStore, FaultsThatRemoveNothing)
    {
        {
            UpdateTestApp fixture;
            write_file(fixture.archive_path(), ARCHIVE);
            // A directory in the record's place makes the read itself fail, with error 21 on
            // Linux. That says nothing about the record's content, so the archive must survive.
            fs::create_directories(fixture.record_path());
            EXPECT_EQ(describe(load_pending_update(fixture.app)), "error: Is a directory (os error 21)");
            EXPECT_TRUE(fs::exists(fixture.archive_path()));
        }
        {
            UpdateTestApp fixture;
            // "0.2" lacks its patch number. The stored pair is valid, and a fault in the
            // application's own version must not cost the user the download.
            fixture.app.version = "0.2";
            write_file(fixture.archive_path(), ARCHIVE);
            write_file(fixture.record_path(), record("0.2.79"));
            EXPECT_EQ(describe(load_pending_update(fixture.app)),
                "error: Invalid current application version: unexpected end of input while parsing patch version "
                "number");
            EXPECT_TRUE(fs::exists(fixture.archive_path()));
            EXPECT_TRUE(fs::exists(fixture.record_path()));
        }
        {
            UpdateTestApp fixture;
            // Loading and saving both hand on the directory error unchanged, without a prefix of
            // their own.
            fixture.app.app_data_dir = error("Unable to resolve the application data directory");
            EXPECT_EQ(
                describe(load_pending_update(fixture.app)), "error: Unable to resolve the application data directory");
            EXPECT_EQ(save_pending_update(fixture.app, "0.2.79", URL, std::nullopt, ARCHIVE),
                Result<void>(error("Unable to resolve the application data directory")));
        }
    }

    TEST(PendingUpdateStore, WritesTheRecordInFieldOrderWithTwoSpaceIndent)
    {
        UpdateTestApp fixture;
        ASSERT_TRUE(
            save_pending_update(fixture.app, "0.2.79", "https://updates.test/a/latest.json", std::nullopt, ARCHIVE));
        // Compares the whole file, so field order, indent and the absence of a final line break
        // are all fixed. The caller passes neither length nor digest: 3 and the hash are worked
        // out from the archive "abc".
        EXPECT_EQ(read_file(fixture.record_path()),
            "{\n"
            "  \"version\": \"0.2.79\",\n"
            "  \"url\": \"https://updates.test/a/latest.json\",\n"
            "  \"body\": null,\n"
            "  \"bytes\": 3,\n"
            "  \"sha256\": \"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"\n"
            "}");
        EXPECT_EQ(read_file(fixture.archive_path()), ARCHIVE);
        EXPECT_EQ(describe(load_pending_update(fixture.app)), "pending 0.2.79 body=null");
    }

    TEST(PendingUpdateStore, RecordEscapesOnlyWhatJsonRequires)
    {
        // The bytes value is the largest unsigned 64-bit number, which a detour through a double
        // or a signed integer would not preserve. The digest "x" survives too, because parsing
        // checks types and leaves the digest to archive verification.
        PendingUpdateMetadata metadata { .version = "0.2.79",
            .url = "https://u.test/a/b",
            .body = "Fixes \"quotes\", \\ and\n\t\x01 — ünïcode",
            .bytes = 18446744073709551615ull,
            .sha256 = "x" };
        auto text = serialize_pending_update_metadata(metadata);
        EXPECT_NE(text.find(R"("body": "Fixes \"quotes\", \\ and\n\t\u0001 — ünïcode")"), std::string::npos) << text;
        EXPECT_NE(text.find(R"("url": "https://u.test/a/b")"), std::string::npos) << text;
        EXPECT_EQ(parse_pending_update_metadata(text), metadata);
    }

    TEST(PendingUpdateStore, SavingReplacesThePairAndAStaleTemporaryFile)
    {
        UpdateTestApp fixture;
        ASSERT_TRUE(save_pending_update(fixture.app, "0.2.79", URL, "old", "old archive"));
        // Sits at the temporary name used for the record, so the second save has to get past it
        // and leave nothing there.
        write_file(fixture.updates_dir() / "pending-update.json.tmp", "left by a failed write");
        ASSERT_TRUE(save_pending_update(fixture.app, "0.2.80", URL, "new", "new archive"));

        EXPECT_FALSE(fs::exists(fixture.updates_dir() / "pending-update.json.tmp"));
        EXPECT_FALSE(fs::exists(fixture.updates_dir() / "pending-update.bin.tmp"));
        EXPECT_EQ(read_file(fixture.archive_path()), "new archive");
        EXPECT_EQ(describe(load_pending_update(fixture.app)), "pending 0.2.80 body=new");
        // Owner read and write and nothing else: an additional bit for group or others would fail
        // the comparison.
        EXPECT_EQ(fs::status(fixture.archive_path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }

    TEST(PendingUpdateStore, ClearingStopsAtTheFirstFailedRemoval)
    {
        TempDir dir;
        PendingUpdatePaths paths { .archive = dir / "pending-update.bin", .record = dir / "pending-update.json" };
        // A directory cannot be removed as a file, which makes the archive's removal fail. The
        // archive comes first in the order, so the record is still there afterwards.
        fs::create_directories(paths.archive / "inside");
        write_file(paths.record, "{}");
        auto cleared = clear_pending_update(paths);
        ASSERT_FALSE(cleared);
        EXPECT_EQ(cleared.error(), "Is a directory (os error 21)");
        EXPECT_TRUE(fs::exists(paths.record));

        fs::remove_all(paths.archive);
        EXPECT_TRUE(clear_pending_update(paths));
        EXPECT_FALSE(fs::exists(paths.record));
        EXPECT_TRUE(clear_pending_update(paths)) << "nothing to remove is no failure";
    }

    TEST(WriteFileViaTemp, RefusesATargetWithoutFileNameAndLeavesTheTargetOnFailure)
    {
        TempDir dir;
        // Joining an empty name leaves a path that ends in a separator and therefore has no file
        // name.
        EXPECT_EQ(write_file_via_temp(dir.path() / "", "x"), Result<void>(error("Unable to resolve update file name")));
        EXPECT_EQ(write_file_via_temp(dir / "missing" / "file", "x"),
            Result<void>(error("No such file or directory (os error 2)")));
        // The byte 0xff cannot occur in UTF-8, so this name is refused with the same error as a
        // missing one.
        EXPECT_EQ(write_file_via_temp(dir / std::string("\xff.bin"), "x"),
            Result<void>(error("Unable to resolve update file name")));

        write_file(dir / "target", "old");
        // A filled directory at the temporary name "target.tmp" blocks the write before the target
        // is replaced, so the old content has to remain.
        fs::create_directories(dir / "target.tmp" / "blocker");
        EXPECT_FALSE(write_file_via_temp(dir / "target", "new"));
        EXPECT_EQ(read_file(dir / "target"), "old");
    }

    TEST(Sha256Hex, LowercaseDigestOfTheBytes)
    {
        EXPECT_EQ(sha256_hex("abc"), ABC_SHA256);
        EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        // The explicit length 2 keeps the zero byte in the input; without it the string would end
        // there and the empty input would be hashed.
        EXPECT_EQ(
            sha256_hex(std::string("\0\xff", 2)), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8");
    }

    TEST(PendingUpdateArchive, MatchesOnlyTheRecordedLengthAndLowercaseDigest)
    {
        PendingUpdateMetadata metadata {
            .version = "0.2.79", .url = URL, .body = std::nullopt, .bytes = 3, .sha256 = ABC_SHA256
        };
        // "abd" has the right length and a wrong digest. Setting bytes to 4 does the reverse, with
        // the right digest and a wrong length, which shows that each check counts by itself.
        EXPECT_TRUE(verify_pending_archive(metadata, "abc"));
        EXPECT_FALSE(verify_pending_archive(metadata, "abd"));
        EXPECT_FALSE(verify_pending_archive(metadata, "abcd"));
        metadata.bytes = 4;
        EXPECT_FALSE(verify_pending_archive(metadata, "abc"));
    }

}
}
