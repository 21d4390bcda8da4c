#include "routes/routes.h"

#include "agent/run_manager.h"
#include "files/content_types.h"
#include "files/image_size.h"
#include "files/project_paths.h"
#include "files/text_files.h"
#include "routes/body_fields.h"
#include "routes/file_replies.h"
#include "routes/lookups.h"
#include "runtime_options.h"
#include "server/random.h"
#include "server/router.h"
#include "server/time_stamps.h"
#include "services.h"
#include "store/message_store.h"
#include "store/store.h"
#include "streams/workspace_event_hub.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <httplib.h>

namespace qm {

namespace {

    constexpr std::int64_t MAX_IMAGE_BYTES = 20 * 1024 * 1024;
    constexpr std::int64_t MAX_FILE_BYTES = 100 * 1024 * 1024;
    constexpr std::int64_t MAX_VIDEO_BYTES = 500 * 1024 * 1024;

    constexpr std::array<std::string_view, 3> IMAGE_TYPES { "image/png", "image/jpeg", "image/webp" };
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
    std::string declared_type_of(httplib::MultipartFormData const& part)
    {
        auto type = part.content_type.substr(0, part.content_type.find(';'));
        if (type.empty() || type == "application/octet-stream")
            return content_type_for(part.filename);
        return type;
    }

    // The image's format and size from its header: it must be the declared type and of a size
    // that can be worked with.
    Reply<ImageInfo> measured_image(std::string_view bytes, std::string const& declared_type, std::string const& name)
    {
        if (!contains(IMAGE_TYPES, declared_type))
            return fail(415, fmt::format("Unsupported image format: {}. Use PNG, JPEG, or WebP.", name));
        auto image = measure_image(bytes);
        if (!image || image->media_type != declared_type)
            return fail(415,
                fmt::format("The content of {} is not a {} image.", name,
                    declared_type == "image/png"        ? "PNG"
                        : declared_type == "image/jpeg" ? "JPEG"
                                                        : "WebP"));
        if (image->width < 1 || image->height < 1 || image->width > MAX_IMAGE_SIDE || image->height > MAX_IMAGE_SIDE
            || image->width * image->height > MAX_IMAGE_PIXELS)
            return fail(422,
                fmt::format("{} is {} × {} pixels; images may have at most {} pixels a side and {} million in all.",
                    name, image->width, image->height, MAX_IMAGE_SIDE, MAX_IMAGE_PIXELS / 1'000'000));
        return *image;
    }

    Reply<httplib::MultipartFormData> uploaded_file(httplib::Request const& req)
    {
        if (!req.is_multipart_form_data() || !req.has_file("file"))
            return fail_field({ "body", "file" }, "Send the file as the multipart field \"file\"");
        return req.get_file_value("file");
    }

    // The kind of an uploaded non-image file, by its extension, within the kind's size limit.
    Reply<std::string> file_kind(std::string const& name, std::int64_t size)
    {
        auto extension = lower_extension(name);
        std::string kind = contains(AUDIO_EXTENSIONS, extension) ? "audio"
            : contains(VIDEO_EXTENSIONS, extension)              ? "video"
                                                                 : "file";
        if (kind == "file" && !contains(DOCUMENT_EXTENSIONS, extension))
            return fail(415,
                fmt::format("Unsupported attachment format: {}. Supported: images, TXT, Markdown, CSV, JSON, HTML, "
                            "PDF, Office documents, and common audio/video formats.",
                    name));
        std::int64_t limit = kind == "video" ? MAX_VIDEO_BYTES : MAX_FILE_BYTES;
        if (size > limit)
            return fail(413,
                fmt::format("File exceeds the size limit: {}. Images are limited to 20 MiB, documents and audio to 100 "
                            "MiB, and video to 500 MiB.",
                    name));
        return kind;
    }

    // Stores the bytes, then the record; answers the record.
    Reply<Json> store_attachment(Services& services, Attachment attachment, std::string_view bytes)
    {
        Store& store = services.store;
        QM_TRY(write_file_atomically(store.attachment_file(attachment.id), bytes, services.options.data_dir));
        auto stored = store.with([&](Database& db) -> Reply<Json> {
            QM_TRY(existing_conversation(db, attachment.conversation_id));
            QM_TRY(insert_attachment(db, attachment));
            return to_json(attachment);
        });
        if (!stored)
            store.remove_attachment_files({ attachment.id });
        return stored;
    }

    Reply<Conversation> conversation_for_upload(Store& store, std::string const& id)
    {
        auto conversation = QM_TRY(store.with([&](Database& db) { return existing_conversation(db, id); }));
        if (conversation.lifecycle_state != "active")
            return fail(409, "Restore the conversation before adding attachments");
        return conversation;
    }

    // Another client's message: the page that shows the conversation reads it and follows its run.
    void announce_message(Services& services, std::string const& conversation_id, Json const& submitted)
    {
        auto conversation = services.store.with([&](Database& db) { return find_conversation(db, conversation_id); });
        if (!conversation || !*conversation)
            return;
        services.workspace_events.publish({ { "kind", "workspace.conversation.updated" },
            { "project_id", (*conversation)->project_id }, { "conversation_id", conversation_id },
            { "run_id", submitted["run"]["id"] }, { "status", submitted["run"]["status"] } });
    }

}

void register_message_routes(Router& api, Services& services)
{
    Store& store = services.store;

    api.add(
        "POST", "/conversations/{conversation_id}/messages", [&services](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            MessageSubmission submission {
                .conversation_id = request.param("conversation_id"),
                .content = trimmed(QM_TRY(required_string(body, "content", MAX_MESSAGE_BYTES))),
                .attachment_ids = body.contains("attachment_ids") ? QM_TRY(required_string_list(body, "attachment_ids"))
                                                                  : std::vector<std::string>(),
                .capability_refs = body.contains("capability_refs")
                    ? QM_TRY(required_string_list(body, "capability_refs"))
                    : std::vector<std::string>(),
                .agent_mode = QM_TRY(optional_string(body, "agent_mode")),
            };
            auto submitted = QM_TRY(services.runs.submit(submission));
            if (is_other_local_client(request.http))
                announce_message(services, submission.conversation_id, submitted);
            return submitted;
        });

    api.add("POST", "/conversations/{conversation_id}/attachments/images",
        [&store, &services](RouteRequest const& request) -> Reply<Json> {
            auto conversation = QM_TRY(conversation_for_upload(store, request.param("conversation_id")));
            auto file = QM_TRY(uploaded_file(request.http));
            std::string name = file.filename.empty() ? "image" : file.filename;
            if (static_cast<std::int64_t>(file.content.size()) > MAX_IMAGE_BYTES)
                return fail(413, fmt::format("Image exceeds the 20 MiB limit: {}.", name));
            auto image = QM_TRY(measured_image(file.content, declared_type_of(file), name));
            return store_attachment(services,
                { .id = random_uuid(),
                    .conversation_id = conversation.id,
                    .kind = "image",
                    .original_name = name,
                    .media_type = image.media_type,
                    .byte_size = static_cast<std::int64_t>(file.content.size()),
                    .width = image.width,
                    .height = image.height,
                    .created_at = utc_now() },
                file.content);
        });

    api.add("POST", "/conversations/{conversation_id}/attachments/files",
        [&store, &services](RouteRequest const& request) -> Reply<Json> {
            auto conversation = QM_TRY(conversation_for_upload(store, request.param("conversation_id")));
            auto file = QM_TRY(uploaded_file(request.http));
            std::string name = file.filename.empty() ? "attachment" : file.filename;
            auto kind = QM_TRY(file_kind(name, static_cast<std::int64_t>(file.content.size())));
            return store_attachment(services,
                { .id = random_uuid(),
                    .conversation_id = conversation.id,
                    .kind = kind,
                    .original_name = name,
                    .media_type = content_type_for(name),
                    .byte_size = static_cast<std::int64_t>(file.content.size()),
                    .created_at = utc_now() },
                file.content);
        });

    api.add("POST", "/conversations/{conversation_id}/voice-transcriptions",
        [&store](RouteRequest const& request) -> Reply<Json> {
            QM_TRY(conversation_for_upload(store, request.param("conversation_id")));
            auto file = QM_TRY(uploaded_file(request.http));
            if (file.content.empty())
                return fail_field({ "body", "file" }, "The recording is empty");
            if (static_cast<std::int64_t>(file.content.size()) > MAX_FILE_BYTES)
                return fail(413, "The recording exceeds the 100 MiB limit");
            // No speech model here: the scripted transcription says what arrived.
            return Json { { "text",
                fmt::format("(Scripted transcription of a {}-byte recording.)", file.content.size()) } };
        });

    api.add("POST", "/conversations/{conversation_id}/attachments/from-project-image",
        [&store, &services](RouteRequest const& request) -> Reply<Json> {
            auto conversation = QM_TRY(conversation_for_upload(store, request.param("conversation_id")));
            auto body = QM_TRY(read_json_body(request.http));
            auto project_id = QM_TRY(required_string(body, "project_id"));
            auto path = QM_TRY(required_string(body, "path"));
            auto project = QM_TRY(store.with([&](Database& db) { return existing_project(db, project_id); }));
            auto resolved = QM_TRY(
                resolve_project_path(project.canonical_path, path, AbsolutePaths::Accepted, services.data_fence));
            auto name = resolved.absolute.filename().string();
            if (!contains(IMAGE_TYPES, content_type_for(resolved.absolute)))
                return fail(415, fmt::format("Unsupported image format: {}. Use PNG, JPEG, or WebP.", name));
            auto bytes = read_file_bytes(resolved.absolute, MAX_IMAGE_BYTES);
            if (!bytes)
                return fail(422, bytes.error());
            auto image = QM_TRY(measured_image(*bytes, content_type_for(resolved.absolute), name));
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
                *bytes);
        });

    api.add("DELETE", "/conversations/{conversation_id}/attachments/{attachment_id}",
        [&store](RouteRequest const& request) -> Reply<Json> {
            auto attachment_id = QM_TRY(store.with([&](Database& db) -> Reply<std::string> {
                auto attachment = QM_TRY(find_attachment(db, request.param("attachment_id")));
                if (!attachment || attachment->conversation_id != request.param("conversation_id"))
                    return fail_not_found("Attachment not found");
                if (attachment->message_id)
                    return fail(409, "The attachment belongs to a sent message");
                QM_TRY(delete_attachment(db, attachment->id));
                return attachment->id;
            }));
            store.remove_attachment_files({ attachment_id });
            return Json { { "deleted", true } };
        });

    api.add_raw(
        "GET", "/attachments/{attachment_id}/blob", [&store](RouteRequest const& request, httplib::Response& res) {
            auto attachment
                = store.with([&](Database& db) { return find_attachment(db, request.param("attachment_id")); });
            if (!attachment)
                return send_detail(res, 500, attachment.error());
            if (!*attachment)
                return send_detail(res, 404, "Attachment not found");
            send_blob(request.http, res, store.attachment_file((*attachment)->id), (*attachment)->media_type);
        });
}

}
