#pragma once

#include "common/json.h"
#include "lib/app/app.h"
#include "lib/update/release_document.h"
#include "platform/headless/headless_shell.h"
#include "platform/os/recording_http.h"
#include "support/minisign_signer.h"
#include "support/temp_dir.h"

#include <memory>
#include <optional>
#include <string>

namespace qm::test {

inline constexpr char const* TEST_ENDPOINT = "https://updates.test/latest.json";
inline constexpr char const* TEST_ARCHIVE_URL = "https://updates.test/quillmere-0.2.79.bin";

/// An application on the headless shell whose update machinery talks to a
/// recording network, keeps its data in a temporary folder and trusts a
/// throw-away signing key. The running version is 0.2.78.
struct UpdateTestApp {
    TempDir data_home;
    std::shared_ptr<RecordingHttp> http { std::make_shared<RecordingHttp>() };
    MinisignSigner signer;
    HeadlessShell shell;
    App app { shell,
        AppServices {
            .http = http,
            .app_data_dir = data_home.path() / "com.quillmere.desktop",
            .version = "0.2.78",
            .updater_settings = { .dangerous_insecure_transport_protocol = false,
                .endpoints = {},
                .pubkey = signer.public_key_file_base64() },
        } };

    std::filesystem::path updates_dir() const { return data_home.path() / "com.quillmere.desktop" / "updates"; }
    std::filesystem::path archive_path() const { return updates_dir() / "pending-update.bin"; }
    std::filesystem::path record_path() const { return updates_dir() / "pending-update.json"; }

    /// The release document's key of the platform the tests run on.
    static std::string platform_key() { return "linux-" + running_release_target().arch; }

    /// The endpoint offers `version` with the archive at TEST_ARCHIVE_URL, signed with `signature`.
    void serve_release(std::string const& version, std::string const& signature,
        std::optional<std::string> notes = std::nullopt, std::string const& endpoint = TEST_ENDPOINT)
    {
        Json document { { "version", version }, { "notes", notes ? Json(*notes) : Json(nullptr) },
            { "pub_date", "2025-01-31T08:15:02Z" },
            { "platforms", { { platform_key(), { { "signature", signature }, { "url", TEST_ARCHIVE_URL } } } } } };
        http->serve_body(endpoint, document.dump());
    }

    /// The endpoint offers 0.2.79 with `archive`, correctly signed, served in `chunks`.
    void serve_signed_archive(std::string const& archive, std::optional<std::string> notes = std::nullopt)
    {
        serve_release("0.2.79", signer.sign(archive), std::move(notes));
        http->serve_body(TEST_ARCHIVE_URL, archive);
    }
};

}
