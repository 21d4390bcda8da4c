/*
 * Registers the routes that add, delete and serve a conversation's attachments, and one that
 * answers a voice recording with a text. Uploads pass through a receiver that checks the
 * conversation and the file name early; the handler then judges the finished file by its size and,
 * for images, its content. Both upload routes and the copy from a project end in
 * store_attachment(), which puts the file in place before its record is written. Deleting goes the
 * other way round, record first, so a failure in between leaves a file without a record rather
 * than a record without a file.
 */
#include "routes/routes.h"

#include "base/random.h"
#include "base/time_stamps.h"
#include "files/content_types.h"
#include "files/image_size.h"
#include "files/project_paths.h"
#include "files/text_files.h"
#include "routes/file_replies.h"
#include "routes/uploads.h"
#include "runtime_options.h"
#include "server/router.h"
#include "services.h"
#include "store/lookups.h"
#include "store/message_store.h"
#include "store/store.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <httplib.h>
#include <optional>

namespace qm {

namespace {

    // The limits are inclusive: an image of exactly 20971520 bytes is taken, one byte more is not.
    constexpr std::int64_t MAX_IMAGE_BYTES = 20 * 1024 * 1024;
    constexpr std::int64_t MAX_FILE_BYTES = 100 * 1024 * 1024;
    constexpr std::int64_t MAX_VIDEO_BYTES = 500 * 1024 * 1024;

    constexpr std::array<std::string_view, 3> IMAGE_TYPES { "image/png", "image/jpeg", "image/webp" };
    // These lists decide by extension what the files route takes. Image extensions are not among
    // them, so a PNG sent there is refused.
    constexpr std::array<std::string_view, 10> DOCUMENT_EXTENSIONS { ".txt", ".md", ".csv", ".json", ".html", ".htm",
        ".pdf", ".docx", ".xlsx", ".pptx" };
    constexpr std::array<std::string_view, 9> AUDIO_EXTENSIONS { ".aac", ".flac", ".m4a", ".mp3", ".oga", ".ogg",
        ".opus", ".wav", ".weba" };
    constexpr std::array<std::string_view, 7> VIDEO_EXTENSIONS { ".avi", ".mkv", ".mov", ".mp4", ".mpeg", ".mpg",
        ".webm" };

    template <std::size_t N> bool contains(std::array<std::string_view, N> const& list, std::string_view value)
    {
        return std::ranges::find(list, value) != list.end();
    }

    // The type the uploader gave, or that of the file name's extension when it gave none.
    std::string declared_type_of(Upload const& upload)
    {
        // Cuts off parameters: "image/png; name=a" becomes "image/png", which can then be compared
        // with the list. "application/octet-stream" says nothing about the content and counts as
        // no type.
        auto type = upload.content_type.substr(0, upload.content_type.find(';'));
        if (type.empty() || type == "application/octet-stream")
            return content_type_for(upload.file_name);
        return type;
    }

    // The image's format and size from its header: it must be the declared type and of a size
    // that can be worked with.
    Reply<ImageInfo> measured_image(std::string_view bytes, std::string const& declared_type, std::string const& name)
    {
        if (!contains(IMAGE_TYPES, declared_type))
            return fail(415, fmt::format("Unsupported image format: {}. Use PNG, JPEG, or WebP.", name));
        auto image = measure_image(bytes);
        // Naming a type is not enough: JPEG bytes declared as image/png are refused here, as are
        // bytes that cannot be measured. After this check the declared and the measured type
        // agree.
        if (!image || image->media_type != declared_type)
            return fail(415,
                fmt::format("The content of {} is not a {} image.", name,
                    declared_type == "image/png"        ? "PNG"
                        : declared_type == "image/jpeg" ? "JPEG"
                                                        : "WebP"));
        // The sides are bounded before they are multiplied, so the product is formed just for
        // values within MAX_IMAGE_SIDE. Both rules are needed, since an image can keep to the side
        // limit and still hold too many pixels.
        if (image->width < 1 || image->height < 1 || image->width > MAX_IMAGE_SIDE || image->height > MAX_IMAGE_SIDE
            || image->width * image->height > MAX_IMAGE_PIXELS)
            return fail(422,
                fmt::format("{} is {} × {} pixels; images may have at most {} pixels a side and {} million in all.",
                    name, image->width, image->height, MAX_IMAGE_SIDE, MAX_IMAGE_PIXELS / 1'000'000));
        return *image;
    }

    // The kind of a non-image file by its extension; nullopt for a kind not taken.
    std::optional<std::string> file_kind_of(std::string const& name)
    {
        auto extension = lower_extension(name);
        if (contains(AUDIO_EXTENSIONS, extension))
            return "audio";
        if (contains(VIDEO_EXTENSIONS, extension))
            return "video";
        if (contains(DOCUMENT_EXTENSIONS, extension))
            return "file";
        return std::nullopt;
    }

    // The largest size taken for a file of this name: 500 MiB for "clip.mp4", 100 MiB for
    // "notes.pdf", and 0 for a kind that is not taken.
    std::int64_t file_limit(std::string const& name)
    {
        auto kind = file_kind_of(name);
        return !kind ? 0 : *kind == "video" ? MAX_VIDEO_BYTES : MAX_FILE_BYTES;
    }

    // The kind of an uploaded non-image file, within the kind's size limit.
    Reply<std::string> file_kind(std::string const& name, std::int64_t size)
    {
        // Called twice for an upload: by file_terms() with size 0, when just the name is known,
        // and by the handler with the real size.
        auto kind = file_kind_of(name);
        if (!kind)
            return fail(415,
                fmt::format("Unsupported attachment format: {}. Supported: images, TXT, Markdown, CSV, JSON, HTML, "
                            "PDF, Office documents, and common audio/video formats.",
                    name));
        if (size > file_limit(name))
            return fail(413,
                fmt::format("File exceeds the size limit: {}. Images are limited to 20 MiB, documents and audio to 100 "
                            "MiB, and video to 500 MiB.",
                    name));
        return *kind;
    }

    // The name is not looked at here, because an image's type may come from the upload's content
    // type instead; the handler checks it once the content is there.
    Reply<UploadTerms> image_terms(std::string const&) { return UploadTerms { MAX_IMAGE_BYTES, true }; }

    Reply<UploadTerms> file_terms(std::string const& name)
    {
        // Size 0 passes the limit, so this judges the name alone and refuses an unsupported kind
        // early. A file without a name is judged as "attachment", which has no listed extension,
        // and is refused as well.
        QM_TRY(file_kind(name.empty() ? "attachment" : name, 0));
        return UploadTerms { file_limit(name), true };
    }

    // Only a recording's size is used: none of it is kept.
    Reply<UploadTerms> recording_terms(std::string const&) { return UploadTerms { MAX_FILE_BYTES, false }; }

    // Moves the content into place, then stores the record; answers the record.
    Reply<Json> store_attachment(Services& services, Attachment attachment, TemporaryFile content)
    {
        Store& store = services.store;
        // If the move fails, no record has been written yet, and the error is returned as it is.
        QM_TRY(content.move_to(store.attachment_file(attachment.id)));
        auto stored = store.with([&](Database& db) -> Reply<Json> {
            // Looked up again although the routes checked it earlier: the conversation may have
            // been deleted while the content was arriving. Just its existence is checked here, not
            // its lifecycle state.
            QM_TRY(existing_conversation(db, attachment.conversation_id));
            QM_TRY(insert_attachment(db, attachment));
            return to_json(attachment);
        });
        // Without a record nothing would refer to the moved file, so it is removed again, whether
        // the conversation was gone or the insert failed.
        if (!stored)
            store.remove_attachment_files({ attachment.id });
        return stored;
    }

    Reply<Conversation> conversation_for_upload(Store& store, std::string const& id)
    {
        // Tells two refusals apart: an unknown conversation fails in the lookup, while one that
        // exists but is not active gets a 409 that asks to restore it. The upload receiver and the
        // copy from a project share this rule.
        auto conversation = QM_TRY(store.with([&](Database& db) { return existing_conversation(db, id); }));
        if (conversation.lifecycle_state != "active")
            return fail(409, "Restore the conversation before adding attachments");
        return conversation;
    }

}

void register_attachment_routes(Router& api, Services& services)
{
    Store& store = services.store;

    // An upload's conversation is checked before any of it is read, and its file by the rule
    // as soon as its name is.
    auto receiver = [&services](UploadRule rule) -> UploadSinkFactory {
        // Runs once per upload and builds a receiver of its own for it. The conversation id is
        // copied into the check, which therefore does not depend on the request, while the
        // services and their store are held by reference and have to outlive the routes.
        return [&services, rule = std::move(rule)](RouteRequest const& request) {
            return std::make_unique<UploadReceiver>(request.http.get_header_value("Content-Type"),
                services.options.data_dir, rule,
                [&store = services.store, id = request.param("conversation_id")]() -> Reply<void> {
                    QM_TRY(conversation_for_upload(store, id));
                    return {};
                });
        };
    };

    api.add_upload("/conversations/{conversation_id}/attachments/images", receiver(image_terms),
        [&services](RouteRequest const& request, BodySink& body) -> Reply<Json> {
            auto file = QM_TRY(received_upload(body));
            std::string name = file.file_name.empty() ? "image" : file.file_name;
            // Tested before the bytes are read into memory, so an image over the limit gets a
            // message with its name.
            if (file.size > MAX_IMAGE_BYTES)
                return fail(413, fmt::format("Image exceeds the 20 MiB limit: {}.", name));
            // Images are small enough to be measured from memory once they are on disk.
            auto bytes = QM_TRY(read_file_bytes(file.content->path(), MAX_IMAGE_BYTES));
            // The order matters: the content has to match the declared type and fit the pixel
            // limits before a record is made, because the width, height and media type stored
            // below come from this measurement.
            auto image = QM_TRY(measured_image(bytes, declared_type_of(file), name));
            return store_attachment(services,
                { .id = random_uuid(),
                    .conversation_id = request.param("conversation_id"),
                    .kind = "image",
                    .original_name = name,
                    .media_type = image.media_type,
                    .byte_size = file.size,
                    .width = image.width,
                    .height = image.height,
                    .created_at = utc_now() },
                std::move(*file.content));
        });

    api.add_upload("/conversations/{conversation_id}/attachments/files", receiver(file_terms),
        [&services](RouteRequest const& request, BodySink& body) -> Reply<Json> {
            auto file = QM_TRY(received_upload(body));
            std::string name = file.file_name.empty() ? "attachment" : file.file_name;
            // The name already passed when the upload began; this call adds the check of the real
            // size and yields the kind for the record.
            auto kind = QM_TRY(file_kind(name, file.size));
            // The media type comes from the file name and not from what the uploader declared, in
            // line with the kind, which also rests on the extension. Width and height are not set
            // for these files.
            return store_attachment(services,
                { .id = random_uuid(),
                    .conversation_id = request.param("conversation_id"),
                    .kind = kind,
                    .original_name = name,
                    .media_type = content_type_for(name),
                    .byte_size = file.size,
                    .created_at = utc_now() },
                std::move(*file.content));
        });

    api.add_upload("/conversations/{conversation_id}/voice-transcriptions", receiver(recording_terms),
        [](RouteRequest const&, BodySink& body) -> Reply<Json> {
            auto file = QM_TRY(received_upload(body));
            // Just the size may be used in this handler, since the terms of the upload keep no
            // content. An empty recording is reported as an error of the body's "file" field.
            if (file.size == 0)
                return fail_field({ "body", "file" }, "The recording is empty");
            if (file.size > MAX_FILE_BYTES)
                return fail(413, "The recording exceeds the 100 MiB limit");
            // No speech model here: the scripted transcription says what arrived.
            return Json { { "text", fmt::format("(Scripted transcription of a {}-byte recording.)", file.size) } };
        });

    // Copies an image of a project into the attachments, so later changes to the project's file do
    // not reach the conversation.
    api.add("POST", "/conversations/{conversation_id}/attachments/from-project-image",
        [&store, &services](RouteRequest const& request) -> Reply<Json> {
            // Comes first, so that an unknown or inactive conversation is refused before the body
            // and the project are looked at.
            auto conversation = QM_TRY(conversation_for_upload(store, request.param("conversation_id")));
            auto body = QM_TRY(read_json_body(request.http));
            auto project_id = QM_TRY(required_string(body, "project_id"));
            auto path = QM_TRY(required_string(body, "path"));
            auto project = QM_TRY(store.with([&](Database& db) { return existing_project(db, project_id); }));
            // The path is resolved against the project's directory, and absolute paths are
            // accepted as well. The same fence is given again when the file is opened.
            auto resolved = QM_TRY(
                resolve_project_path(project.canonical_path, path, AbsolutePaths::Accepted, services.data_fence));
            auto name = resolved.absolute.filename().string();
            // Judged by the extension before the file is opened; measured_image() below then holds
            // the content to the same type, so a JPEG named "a.png" is refused.
            if (!contains(IMAGE_TYPES, content_type_for(resolved.absolute)))
                return fail(415, fmt::format("Unsupported image format: {}. Use PNG, JPEG, or WebP.", name));
            // The size and the bytes are both taken from this opened file, so replacing the file
            // at that path afterwards does not mix two files.
            auto file = QM_TRY(open_project_file(resolved, services.data_fence));
            if (file.size > MAX_IMAGE_BYTES)
                return fail(422,
                    fmt::format(
                        "{} is too large to attach ({} bytes; the limit is {})", name, file.size, MAX_IMAGE_BYTES));
            auto bytes = read_opened_file(file, 0, static_cast<std::size_t>(file.size));
            if (!bytes)
                return fail(422, bytes.error());
            auto image = QM_TRY(measured_image(*bytes, content_type_for(resolved.absolute), name));
            // The bytes go through a temporary file so that store_attachment() can move them into
            // place just as it does with an upload.
            auto content = QM_TRY(TemporaryFile::create(services.options.data_dir));
            QM_TRY(content.append(*bytes));
            // The byte size is that of the bytes read and written to the copy, not the size seen
            // when the file was opened.
            return store_attachment(services,
                { .id = random_uuid(),
                    .conversation_id = conversation.id,
                    .kind = "image",
                    .original_name = name,
                    .media_type = image.media_type,
                    .byte_size = static_cast<std::int64_t>(bytes->size()),
                    .width = image.width,
                    .height = image.height,
                    .created_at = utc_now() },
                std::move(content));
        });

    api.add("DELETE", "/conversations/{conversation_id}/attachments/{attachment_id}",
        [&store](RouteRequest const& request) -> Reply<Json> {
            // The lookup, both checks and the removal of the record share one call to the store;
            // the id is handed out for the step that follows.
            auto attachment_id = QM_TRY(store.with([&](Database& db) -> Reply<std::string> {
                auto attachment = QM_TRY(find_attachment(db, request.param("attachment_id")));
                // An attachment of another conversation gets the same answer as one that does not
                // exist.
                if (!attachment || attachment->conversation_id != request.param("conversation_id"))
                    return fail_not_found("Attachment not found");
                // Once a message refers to the attachment it is part of the conversation's history
                // and stays.
                if (attachment->message_id)
                    return fail(409, "The attachment belongs to a sent message");
                QM_TRY(delete_attachment(db, attachment->id));
                return attachment->id;
            }));
            // Reached just when the record is gone: a refusal or a failed delete returns above and
            // leaves the file in place.
            store.remove_attachment_files({ attachment_id });
            return Json { { "deleted", true } };
        });

    // A raw route, since it answers with the file's bytes instead of JSON; each failure therefore
    // has to be written to the response here. The content goes out under the media type stored
    // with the record.
    api.add_raw(
        "GET", "/attachments/{attachment_id}/blob", [&store](RouteRequest const& request, httplib::Response& res) {
            auto attachment
                = store.with([&](Database& db) { return existing_attachment(db, request.param("attachment_id")); });
            if (!attachment)
                return send_failure(res, attachment.error());
            auto file = open_own_file(store.attachment_file(attachment->id));
            if (!file)
                return send_failure(res, file.error());
            send_blob(request.http, res, std::move(*file), attachment->media_type);
        });
}

}
