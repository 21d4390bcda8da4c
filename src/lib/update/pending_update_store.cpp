/*
 * Keeps one downloaded update on disk as an archive and a JSON record describing it, and hands the
 * pair back only after checking it. Saving measures and hashes the archive in memory before
 * writing both files. Loading goes from cheap checks to costly ones: presence, record, size,
 * digest, then version order. Nothing here takes a lock, so callers have to keep saving, loading
 * and clearing from overlapping.
 */
#include "lib/update/pending_update_store.h"

#include "common/strict_json.h"
#include "common/text.h"
#include "lib/app/app.h"
#include "lib/update/semantic_version.h"
#include "platform/os/files.h"
#include "platform/os/os_error.h"
#include "platform/os/sha256.h"

#include <array>
#include <fmt/format.h>

namespace qm {

namespace {

    constexpr std::array<std::string_view, 5> METADATA_FIELDS { "version", "url", "body", "bytes", "sha256" };

    Result<std::optional<std::string>> read_body(StrictJsonDocument const& document, JsonStructReader const& record)
    {
        // Only the object form may leave the member out; the array form has no names, so it goes
        // on to the field lookup. A missing member and an explicit null both give no notes.
        bool absent = document.value.is_object() && !document.value.contains("body");
        if (absent)
            return std::nullopt;
        Json const& body = *QM_TRY(record.field("body"));
        if (body.is_null())
            return std::nullopt;
        if (!body.is_string())
            return error(invalid_type(body, "a string or null"));
        return body.get<std::string>();
    }

    // Removes the pair, then gives `outcome`; a failed removal's text wins.
    template <typename T> Result<T> clear_then(PendingUpdatePaths const& paths, Result<T> outcome)
    {
        QM_TRY(clear_pending_update(paths));
        return outcome;
    }

}

Result<PendingUpdatePaths> pending_update_paths(App& app)
{
    auto updates = QM_TRY(app.app_data_dir) / "updates";
    return PendingUpdatePaths { .archive = updates / "pending-update.bin", .record = updates / "pending-update.json" };
}

std::string serialize_pending_update_metadata(PendingUpdateMetadata const& metadata)
{
    Json record = {
        { "version", metadata.version },
        { "url", metadata.url },
        { "body", metadata.body ? Json(*metadata.body) : Json(nullptr) },
        { "bytes", metadata.bytes },
        { "sha256", metadata.sha256 },
    };
    // With the replace handler, bytes that are not UTF-8 become replacement characters; the
    // default handler would throw instead. Such a string therefore reads back differently from
    // what was given.
    return record.dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<PendingUpdateMetadata> parse_pending_update_metadata(std::string_view text)
{
    auto document = QM_TRY(parse_strict_json(text));
    auto record
        = QM_TRY(JsonStructReader::open(document, document.value, "", "struct PendingUpdateMetadata", METADATA_FIELDS));
    // NB: each field is read into its own variable: an early return out of the
    // middle of an aggregate initialiser would leak the members built before it.
    auto version = QM_TRY(record.string_field("version"));
    auto url = QM_TRY(record.string_field("url"));
    auto body = QM_TRY(read_body(document, record));
    auto bytes = QM_TRY(read_json_u64(*QM_TRY(record.field("bytes"))));
    auto sha256 = QM_TRY(record.string_field("sha256"));
    return PendingUpdateMetadata { .version = std::move(version),
        .url = std::move(url),
        .body = std::move(body),
        .bytes = bytes,
        .sha256 = std::move(sha256) };
}

Result<void> save_pending_update(
    App& app, std::string version, std::string url, std::optional<std::string> body, std::string_view archive)
{
    auto paths = QM_TRY(pending_update_paths(app));
    auto folder = paths.archive.parent_path();
    if (folder.empty())
        return error("Unable to resolve update storage directory");
    std::error_code failure;
    // A folder that already exists is not a failure, so repeated saves pass through here.
    std::filesystem::create_directories(folder, failure);
    if (failure)
        return error(os_error_text(failure));

    PendingUpdateMetadata metadata {
        .version = std::move(version),
        .url = std::move(url),
        .body = std::move(body),
        .bytes = archive.size(),
        .sha256 = sha256_hex(archive),
    };
    // If the process stops between the two writes, loading notices: a new archive without a record
    // is an incomplete pair, and one beside an older record fails the size or digest check unless
    // the contents are the same.
    QM_TRY(write_file_via_temp(paths.archive, archive));
    return write_file_via_temp(paths.record, serialize_pending_update_metadata(metadata));
}

Result<std::optional<PendingUpdate>> load_pending_update(App& app)
{
    using Loaded = std::optional<PendingUpdate>;
    auto paths = QM_TRY(pending_update_paths(app));
    bool has_archive = path_exists(paths.archive);
    bool has_record = path_exists(paths.record);
    if (!has_archive && !has_record)
        return Loaded {};
    // Half a pair is treated as no update, not as an error, once the leftover file has been
    // removed.
    if (!has_archive || !has_record)
        return clear_then(paths, Result<Loaded>(Loaded {}));

    // A file that cannot be read is reported but kept, because this returns before any clearing.
    // Only a record that was read and does not parse leads to removal.
    auto record_text = QM_TRY(read_whole_file(paths.record));
    auto metadata = parse_pending_update_metadata(record_text);
    if (!metadata)
        return clear_then(
            paths, Result<Loaded>(error(fmt::format("Invalid pending update metadata: {}", metadata.error()))));

    // Blank fields, a wrong size and a wrong digest share this exit, so the caller sees the same
    // text for all three.
    auto failed_validation
        = [&] { return clear_then(paths, Result<Loaded>(error(std::string(PENDING_ARCHIVE_INVALID)))); };
    if (trim(metadata->version).empty() || trim(metadata->url).empty() || !has_recorded_size(*metadata, paths.archive))
        return failed_validation();
    auto archive = QM_TRY(read_whole_file(paths.archive));
    if (!verify_pending_archive(*metadata, archive))
        return failed_validation();

    // An unparsable running version says nothing against the stored pair, so the pair stays on
    // disk.
    auto running = parse_semantic_version(app.version);
    if (!running)
        return error(fmt::format("Invalid current application version: {}", running.error()));
    auto recorded = parse_semantic_version(metadata->version);
    if (!recorded)
        return clear_then(
            paths, Result<Loaded>(error(fmt::format("Invalid pending update version: {}", recorded.error()))));
    // Equality counts as not newer: after 1.3.0 has been installed, a stored 1.3.0 is removed and
    // reported as no update.
    if (*recorded <= *running)
        return clear_then(paths, Result<Loaded>(Loaded {}));
    // Only the path is handed out, not the bytes just checked. A caller that reads the file again
    // has to verify it again, since it may have changed in between.
    return Loaded { PendingUpdate { .metadata = std::move(*metadata), .archive_path = paths.archive } };
}

Result<void> clear_pending_update(PendingUpdatePaths const& paths)
{
    // Testing for existence first makes clearing an absent or half pair succeed. If the record's
    // removal fails after the archive is gone, the next load sees an incomplete pair and tries
    // again.
    if (path_exists(paths.archive))
        QM_TRY(remove_file(paths.archive));
    if (path_exists(paths.record))
        QM_TRY(remove_file(paths.record));
    return {};
}

bool has_recorded_size(PendingUpdateMetadata const& metadata, std::filesystem::path const& archive)
{
    std::error_code failure;
    auto size = std::filesystem::file_size(archive, failure);
    // NB: a file that is not a regular one has no size to compare; reading it tells.
    if (failure)
        return true;
    return size == metadata.bytes;
}

bool verify_pending_archive(PendingUpdateMetadata const& metadata, std::string_view archive)
{
    // The length is compared first, so data of the wrong size is never hashed.
    return archive.size() == metadata.bytes && sha256_hex(archive) == metadata.sha256;
}

}
