/*
 * Checks the updater's signature verification against the minisign command-line tool and against
 * the test signer, which the tool in turn has to accept. Keys and signatures are whole minisign
 * text files wrapped once more in Base64, so a test that tampers with one peels off the outer
 * layer, changes the text and wraps it again. The tool must be installed and on the PATH, since
 * the fixture makes its keys and signatures by running it.
 */
#include "lib/update/minisign.h"
#include "lib/update/updater_settings.h"
#include "support/minisign_signer.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qm {
namespace {

    namespace fs = std::filesystem;
    using test::base64;
    using test::MinisignSigner;
    using test::read_file;
    using test::TempDir;
    using test::write_file;

    std::string decode(std::string_view text)
    {
        // Base64 turns four characters into at most three bytes, so a buffer as long as the text
        // is large enough; it is cut to the real length afterwards.
        std::string bytes(text.size(), '\0');
        std::size_t length = 0;
        sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
            nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
        bytes.resize(length);
        return bytes;
    }

    // ASSERT leaves only this function: a failed command marks the test as failed, but the caller
    // carries on with its next line.
    void run(std::string const& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

    // A key pair and two signatures of one archive, made by the minisign tool itself.
    struct MinisignToolFixture {
        TempDir dir;
        std::string archive = "quillmere installer \x01\x02\x03 bytes";
        std::string public_key;
        std::string prehashed_signature;
        std::string legacy_signature;

        // The order matters: the archive and the key pair must be on disk before either signature
        // can be made, and both signatures come from the same secret key.
        MinisignToolFixture()
        {
            write_file(dir / "update.bin", archive);
            // -W makes a key without a password, so that neither this command nor the signing ones
            // stop to ask for one.
            run(fmt::format("minisign -G -W -p '{0}/key.pub' -s '{0}/key.sec' >/dev/null", dir.path().string()));
            // The trusted comment given with -t is searched for by TamperedInputsFail, so the two
            // texts must stay the same.
            run(fmt::format("minisign -S -s '{0}/key.sec' -m '{0}/update.bin' -x '{0}/prehashed.minisig' -t "
                            "'version:0.2.79' >/dev/null",
                dir.path().string()));
            // -l asks for the legacy form, which signs the archive itself; the prehashed form
            // signs a hash of it.
            run(fmt::format("minisign -S -l -s '{0}/key.sec' -m '{0}/update.bin' -x '{0}/legacy.minisig' >/dev/null",
                dir.path().string()));
            public_key = base64(read_file(dir / "key.pub"));
            prehashed_signature = base64(read_file(dir / "prehashed.minisig"));
            legacy_signature = base64(read_file(dir / "legacy.minisig"));
        }
    };

    // A public key that does not decode ends the call with its own error, so callers see key
    // errors and signature errors through the same result.
    Result<void> verify(std::string_view public_key, std::string_view data, std::string_view signature)
    {
        return verify_minisign_signature(QM_TRY(decode_minisign_public_key(public_key)), data, signature);
    }

    TEST(Minisign, SignaturesOfTheMinisignToolVerifyInBothForms)
    {
        MinisignToolFixture tool;
        // NB: the tool writes the key id in the comment line without leading
        // zeros, so the file's length (and its Base64's) varies from key to key.
        auto key = decode_minisign_public_key(tool.public_key);
        ASSERT_TRUE(key) << key.error();
        EXPECT_TRUE(decode(tool.prehashed_signature).find('\n') != std::string::npos);
        EXPECT_EQ(verify(tool.public_key, tool.archive, tool.prehashed_signature), Result<void>());
        EXPECT_EQ(verify(tool.public_key, tool.archive, tool.legacy_signature), Result<void>());
    }

    TEST(Minisign, TamperedInputsFail)
    {
        MinisignToolFixture tool;
        MinisignSigner other_key;
        std::string flipped_archive = tool.archive;
        // Flips the lowest bit of one byte, turning the "m" of "quillmere" into "l". The length
        // stays the same, so only the content can give the change away.
        flipped_archive[5] ^= 0x01;

        std::string signature_file = decode(tool.prehashed_signature);
        std::string tampered_comment = signature_file;
        // Both texts are 14 characters long. The signature over the archive still holds after this
        // change, so only the global signature, which also covers the trusted comment, can catch
        // it.
        tampered_comment.replace(tampered_comment.find("version:0.2.79"), 14, "version:9.9.99");
        std::string broken_line = signature_file;
        // Overwrites the start of the second line, the signature, with characters outside the
        // Base64 alphabet. The file is encoded again afterwards, so the outer layer decodes and
        // the failure comes from the inner line.
        broken_line.replace(broken_line.find('\n') + 1, 4, "!!!!");

        struct Case {
            char const* name;
            std::string public_key;
            std::string archive;
            std::string signature;
            char const* error;
        };
        // Each row spoils one input and leaves the others as the tool made them, so the message
        // shows which check stopped it.
        Case const cases[] = {
            { "a flipped archive byte", tool.public_key, flipped_archive, tool.prehashed_signature,
                "The update signature does not match the downloaded archive" },
            { "a flipped archive byte, legacy form", tool.public_key, flipped_archive, tool.legacy_signature,
                "The update signature does not match the downloaded archive" },
            { "another key id", other_key.public_key_file_base64(), tool.archive, tool.prehashed_signature,
                "The update was signed with another key" },
            { "broken Base64 of the file", tool.public_key, tool.archive, "not*base64",
                "The update signature is not valid Base64" },
            { "broken Base64 inside the file", tool.public_key, tool.archive, base64(broken_line),
                "The update signature line is not valid Base64" },
            { "a tampered trusted comment", tool.public_key, tool.archive, base64(tampered_comment),
                "The update signature's trusted comment does not match its global signature" },
            { "not a signature file", tool.public_key, tool.archive, base64("hello"),
                "The update signature is not a minisign signature file" },
            { "broken public key", "####", tool.archive, tool.prehashed_signature,
                "The updater public key is not valid Base64" },
        };
        for (auto const& c : cases) {
            auto verified = verify(c.public_key, c.archive, c.signature);
            ASSERT_FALSE(verified) << c.name;
            // Compares only the beginning, which leaves room for details after the fixed text.
            EXPECT_TRUE(verified.error().starts_with(c.error)) << c.name << ": " << verified.error();
        }
    }

    // The 42 bytes of the key line: "Ed", the key id, the Ed25519 key.
    std::string key_bytes(std::string_view public_key)
    {
        std::string file = decode(public_key);
        // The key is on the second line, after the untrusted comment, and is Base64 of its own
        // inside the decoded file.
        auto line_start = file.find('\n') + 1;
        return decode(file.substr(line_start, file.find('\n', line_start) - line_start));
    }

    TEST(Minisign, SameKeyIdButAnotherKeyFails)
    {
        MinisignToolFixture tool;
        // Keep the tool's key id, swap in another Ed25519 key: only the signature check can notice.
        std::string forged = key_bytes(tool.public_key);
        // Offset 10 skips the 2 bytes of "Ed" and the 8 of the key id, and the 32 bytes after them
        // are the key. The result is still 42 bytes long and still carries the id that the
        // signature names.
        forged.replace(10, 32, key_bytes(MinisignSigner().public_key_file_base64()).substr(10, 32));

        // Rebuilds the public key file from the inside out: the key line in Base64, a comment line
        // above it, then Base64 around the whole.
        auto verified = verify(
            base64("untrusted comment: forged\n" + base64(forged) + "\n"), tool.archive, tool.prehashed_signature);
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error(), "The update signature does not match the downloaded archive");
    }

    TEST(Minisign, TheTestSignerWritesWhatTheMinisignToolAccepts)
    {
        TempDir dir;
        MinisignSigner signer;
        std::string archive = "archive signed by the test helper";
        write_file(dir / "update.bin", archive);
        write_file(dir / "key.pub", decode(signer.public_key_file_base64()));
        for (auto form : { MinisignSigner::Form::Prehashed, MinisignSigner::Form::Legacy }) {
            // The tool looks for the signature under the archive's name plus ".minisig" when no
            // other path is given, so this name is fixed. The second form overwrites the first.
            write_file(dir / "update.bin.minisig", decode(signer.sign(archive, form)));
            // The tool's exit status carries the verdict, and run fails the test on anything but
            // 0.
            run(fmt::format("minisign -V -q -p '{0}/key.pub' -m '{0}/update.bin'", dir.path().string()));
            EXPECT_EQ(verify(signer.public_key_file_base64(), archive, signer.sign(archive, form)), Result<void>());
        }
    }

    TEST(Minisign, TheApplicationKeyDecodes)
    {
        // Pins the length, so that a key cut short or pasted with an extra character is noticed
        // before it is decoded.
        EXPECT_EQ(UPDATER_PUBLIC_KEY.size(), 152u);
        auto key = decode_minisign_public_key(application_updater_settings().pubkey);
        ASSERT_TRUE(key) << key.error();
        // minisign shows the id as a little-endian number: 2B909D7EA4DBACD1.
        EXPECT_EQ(key->key_id, (std::array<std::uint8_t, 8> { 0xD1, 0xAC, 0xDB, 0xA4, 0x7E, 0x9D, 0x90, 0x2B }));
    }

}
}
