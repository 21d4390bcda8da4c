#pragma once

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

struct App;

/// What "pending-update.json" records about the archive beside it.
struct PendingUpdateMetadata {
    std::string version;
    /// The update endpoint the archive was downloaded from, trimmed.
    std::string url;
    /// The release notes.
    std::optional<std::string> body;
    std::uint64_t bytes {};
    /// 64 lowercase hexadecimal digits.
    std::string sha256;

    bool operator==(PendingUpdateMetadata const&) const = default;
};

/// A stored update that passed every check of `load_pending_update`.
struct PendingUpdate {
    PendingUpdateMetadata metadata;
    std::filesystem::path archive_path;
};

struct PendingUpdatePaths {
    std::filesystem::path archive;
    std::filesystem::path record;
};

/// "updates/pending-update.bin" and "updates/pending-update.json" in the
/// application data folder; the folder's error text when it is unknown.
Result<PendingUpdatePaths> pending_update_paths(App&);

/// The record as stored: two-space indented JSON, members in field order, no final line break.
std::string serialize_pending_update_metadata(PendingUpdateMetadata const&);
/// Reads the object form (members in any order, others skipped, none twice,
/// `body` optional) or the array form (exactly the five fields in order).
Result<PendingUpdateMetadata> parse_pending_update_metadata(std::string_view text);

/// Stores a verified archive as the pending update: the archive first, then its record.
Result<void> save_pending_update(
    App&, std::string version, std::string url, std::optional<std::string> body, std::string_view archive);

/// Checks the stored pair and gives it when it holds a version above the
/// running one. Whatever is incomplete, invalid or not newer is removed on the
/// way (not when the running version itself does not parse); a failed removal's
/// text replaces the result. Takes no lock.
Result<std::optional<PendingUpdate>> load_pending_update(App&);

/// Removes the archive, then the record; the first failed removal ends it.
Result<void> clear_pending_update(PendingUpdatePaths const&);

inline constexpr std::string_view PENDING_ARCHIVE_INVALID = "Pending update archive failed validation";

/// Whether the archive file has the recorded length, so that one that cannot
/// match is never read and hashed (a size that cannot be read passes).
bool has_recorded_size(PendingUpdateMetadata const&, std::filesystem::path const& archive);

/// Whether the archive has the recorded length and SHA-256 digest.
bool verify_pending_archive(PendingUpdateMetadata const&, std::string_view archive);

}
