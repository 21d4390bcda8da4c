/*
 * Drives a running runtime over HTTP to check how it takes, stores, serves and refuses attachments
 * and voice recordings. The tests share a fixture that starts a runtime on a fresh data folder,
 * and they begin by opening a workspace, whose conversation id forms the routes. Most requests go
 * through the harness, and the replies are compared with what later reads, or the data folder
 * itself, show. The last test writes to a raw socket instead, because it must leave a request
 * unfinished.
 */
#include "raw_client.h"
#include "runtime_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace qm::test {

namespace {

    class Attachments : public ::testing::Test {
    protected:
        void SetUp() override { runtime.start(); }

        Workspace open() { return open_workspace(runtime, folder.path() / "project"); }

        TemporaryFolder folder;
        // Must stay below folder: members are initialised in the order of their declaration, and
        // this one needs the folder's path. They are destroyed in reverse, so the folder object
        // also outlives the process object.
        RuntimeProcess runtime { folder.path() / "data" };
    };

    // Appends one PNG chunk: length, type, data, checksum. The length counts the data alone while
    // the CRC covers type and data, so an empty IEND has length 0 but still a checksum over its
    // four letters.
    void append_chunk(std::string& png, std::string_view type, std::string const& data)
    {
        // PNG numbers have their most significant byte first, and each cast keeps the low 8 bits
        // of the shifted value: a length of 13 becomes 00 00 00 0d on any host.
        auto big_endian = [](std::uint32_t value) {
            return std::string { static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                static_cast<char>(value >> 8), static_cast<char>(value) };
        };
        std::string typed = std::string(type) + data;
        png += big_endian(static_cast<std::uint32_t>(data.size())) + typed
            + big_endian(static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<Bytef const*>(typed.data()), static_cast<uInt>(typed.size()))));
    }

    // A small file whose header claims 25,000 × 25,000 pixels: decoding it would take gigabytes.
    std::string image_bomb()
    {
        std::string png = "\x89PNG\r\n\x1a\n";
        // The explicit 13 is needed because the literal holds zero bytes, at the first of which a
        // plain conversion would stop. Width and height are both 00 00 61 a8, which is 25,000;
        // then come 8 bits a channel and colour type 2 (RGB), so the pixels alone would fill 1.875
        // GB.
        append_chunk(png, "IHDR", std::string("\x00\x00\x61\xa8\x00\x00\x61\xa8\x08\x02\x00\x00\x00", 13));
        append_chunk(png, "IDAT", std::string(4096, '\0'));
        append_chunk(png, "IEND", "");
        return png;
    }

}

TEST_F(Attachments, ImagesAreMeasuredFromTheirHeadersAndMustBeWhatTheySay)
{
    auto workspace = open();
    auto base = "/conversations/" + workspace.conversation_id;
    struct ImageCase {
        char const* name;
        char const* declared;
        std::string bytes;
        int status;
        char const* says;
    };
    // The bomb is a PNG as declared, so it gets 422 for its dimensions, while bytes that
    // contradict the declared type or the name get 415. The 20-byte cut ends inside the header: 8
    // bytes of signature, 4 of length, 4 of type and 4 of width, with no height. The same name
    // with the whole file passes, so the cut alone makes the difference.
    std::vector<ImageCase> cases {
        { "bomb.png", "image/png", image_bomb(), 422, "25000" },
        { "anim.png", "image/png", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", 415, "not a PNG image" },
        { "dot.jpg", "image/jpeg", SMALL_PNG, 415, "not a JPEG image" },
        { "dot.png", "", SMALL_PNG.substr(0, 20), 415, "not a PNG image" },
        { "dot.png", "", SMALL_PNG, 200, "" },
    };
    for (auto const& image : cases) {
        auto reply = runtime.upload(base + "/attachments/images", image.name, image.declared, image.bytes);
        EXPECT_EQ(reply.status, image.status) << image.name << ": " << reply.body;
        if (image.status != 200)
            EXPECT_NE(reply.body.find(image.says), std::string::npos) << reply.body;
        else
            EXPECT_EQ(reply.json["media_type"], "image/png");
    }

    // The same checks must hold for images that are already in the project. This route is given a
    // path and no declared type, so only the file's name can contradict the PNG bytes in
    // fake.webp.
    write_file(folder.path() / "project" / "bomb.png", image_bomb());
    write_file(folder.path() / "project" / "fake.webp", SMALL_PNG);
    for (auto const& [path, status] : { std::pair { "bomb.png", 422 }, std::pair { "fake.webp", 415 } }) {
        auto reply = runtime.write("POST", base + "/attachments/from-project-image",
            Json { { "project_id", workspace.project_id }, { "path", path } });
        EXPECT_EQ(reply.status, status) << path << ": " << reply.body;
    }
}

TEST_F(Attachments, AttachmentsTravelWithTheirMessage)
{
    auto workspace = open();
    auto base = "/conversations/" + workspace.conversation_id;
    auto image = runtime.upload(base + "/attachments/images", "dot.png", "image/png", SMALL_PNG);
    ASSERT_EQ(image.status, 200) << image.body;
    EXPECT_EQ(image.json["kind"], "image");
    EXPECT_EQ(image.json["width"], 3);
    EXPECT_EQ(image.json["height"], 2);
    EXPECT_EQ(image.json["byte_size"], SMALL_PNG.size());

    // No type is declared here, so the markdown type in the reply has to come from the name or the
    // content.
    auto document = runtime.upload(base + "/attachments/files", "notes.md", "", "# notes\n");
    ASSERT_EQ(document.status, 200) << document.body;
    EXPECT_EQ(document.json["kind"], "file");
    EXPECT_EQ(document.json["media_type"], "text/markdown; charset=utf-8");
    EXPECT_EQ(runtime.upload(base + "/attachments/files", "song.mp3", "audio/mpeg", "ID3").json["kind"], "audio");

    EXPECT_EQ(runtime.upload(base + "/attachments/images", "anim.gif", "image/gif", "GIF89a").status, 415);
    EXPECT_EQ(runtime.upload(base + "/attachments/files", "tool.exe", "application/octet-stream", "MZ").status, 415);

    // Empty text is accepted here because attachments come with it; the blank message further down
    // has none and gets 422.
    auto sent = runtime.write("POST", base + "/messages",
        Json { { "content", "" }, { "capability_refs", Json::array() },
            { "attachment_ids", Json::array({ image.json["id"], document.json["id"] }) } });
    ASSERT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(sent.json["message"]["attachments"].size(), 2u);
    // The count in the answer shows that the attachments reached the run, and not only the stored
    // message.
    auto answer = streamed_text(runtime.read_stream("/runs/" + sent.json["run"]["id"].get<std::string>() + "/events"));
    EXPECT_NE(answer.find("The message came with 2 attachments."), std::string::npos) << answer;
    // Reads the conversation afresh: the image was first in attachment_ids and must still be
    // first.
    EXPECT_EQ(runtime.get(base).json["messages"][0]["attachments"][0]["id"], image.json["id"]);

    auto blob = runtime.get("/attachments/" + image.json["id"].get<std::string>() + "/blob");
    EXPECT_EQ(blob.status, 200);
    EXPECT_EQ(blob.body, SMALL_PNG);
    EXPECT_EQ(blob.header("Content-Type"), "image/png");
    EXPECT_EQ(blob.header("Access-Control-Allow-Origin"), TEST_ORIGIN);

    // Sending binds an attachment to its message: from then on it can be neither deleted (409) nor
    // sent a second time (422).
    EXPECT_EQ(runtime.write("DELETE", base + "/attachments/" + image.json["id"].get<std::string>()).status, 409)
        << "a sent attachment stays";
    auto reused = runtime.write("POST", base + "/messages",
        Json { { "content", "again" }, { "capability_refs", Json::array() },
            { "attachment_ids", Json::array({ image.json["id"] }) } });
    EXPECT_EQ(reused.status, 422);
    auto blank = runtime.write("POST", base + "/messages",
        Json { { "content", "\r\n\t\n" }, { "capability_refs", Json::array() }, { "attachment_ids", Json::array() } });
    EXPECT_EQ(blank.status, 422) << "blank text without attachments is no message";

    // An image without a name is called "image", whereas the files route refuses a nameless upload
    // with 415. Since this one is never sent, it can still be deleted, and its blob goes with it.
    auto pending = runtime.upload(base + "/attachments/images", "", "image/png", SMALL_PNG);
    EXPECT_EQ(pending.json["original_name"], "image");
    auto pending_id = pending.json["id"].get<std::string>();
    EXPECT_EQ(runtime.write("DELETE", base + "/attachments/" + pending_id).status, 200);
    EXPECT_EQ(runtime.get("/attachments/" + pending_id + "/blob").status, 404);
}

TEST_F(Attachments, UploadsAreWrittenToDiskAsTheyArriveAndKeptOnlyWithinTheirLimit)
{
    auto workspace = open();
    auto base = "/conversations/" + workspace.conversation_id;
    auto attachments = runtime.data_dir() / "attachments";
    auto temporaries = runtime.data_dir() / "tmp";
    // The order of a directory iterator is unspecified, so comparing the result with a list works
    // without sorting only because at most one file is expected. The iterator throws if the folder
    // does not exist.
    auto files_in = [](fs::path const& folder) {
        std::vector<fs::path> files;
        for (auto const& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file())
                files.push_back(entry.path());
        }
        return files;
    };
    // Larger than the most a request's body is held whole (4 MiB), a hundred reads of the body (64 KiB
    // each), and holding what a multipart boundary begins with, so that content split across reads or
    // mistaken for a boundary would show.
    std::string large(6 * 1024 * 1024, '\0');
    // The first term repeats every 256 bytes; the second adds one every 4,099 bytes, so that
    // blocks differ from their neighbours. Byte 0 is 0 but byte 65,536 is 15, and a 64 KiB block
    // lost, doubled or swapped with the next would show.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 7 + i / 4099) & 0xff);
    // The step is 64 KiB plus one, so the marker moves on by a byte within successive 64 KiB
    // blocks: 1000 in the first, 1001 in the second. Four bytes replace four, which keeps the
    // size.
    for (std::size_t i = 1000; i + 4 < large.size(); i += 65'537)
        large.replace(i, 4, "\r\n--");

    auto video = runtime.upload(base + "/attachments/files", "clip.mp4", "video/mp4", large);
    ASSERT_EQ(video.status, 200) << video.body.substr(0, 300);
    EXPECT_EQ(video.json["kind"], "video");
    EXPECT_EQ(video.json["byte_size"], large.size());
    auto stored = attachments / video.json["id"].get<std::string>();
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 6 MiB strings on a failure.
    EXPECT_TRUE(read_file(stored) == large) << "the stored file differs from the upload";
    EXPECT_EQ(files_in(attachments), std::vector { stored });

    struct Refused {
        char const* what;
        char const* route;
        char const* name;
        std::string bytes;
        int status;
    };
    // The first case begins with a valid PNG, so only its size can refuse it, and by then much of
    // it has been received: a partial file left behind would show in the checks below.
    std::vector<Refused> refused {
        { "an image over 20 MiB", "/attachments/images", "big.png", SMALL_PNG + std::string(20 * 1024 * 1024, 'x'),
            413 },
        { "a type not taken", "/attachments/files", "tool.exe", std::string(1024 * 1024, 'x'), 415 },
        { "a file without a name", "/attachments/files", "", "text", 415 },
    };
    for (auto const& upload : refused) {
        auto reply = runtime.upload(base + upload.route, upload.name, "", upload.bytes);
        EXPECT_EQ(reply.status, upload.status) << upload.what << ": " << reply.body;
        EXPECT_TRUE(reply.detail().is_string()) << upload.what << ": " << reply.body;
        EXPECT_EQ(files_in(attachments), std::vector { stored }) << upload.what;
        EXPECT_TRUE(files_in(temporaries).empty()) << upload.what;
    }

    // The recording is longer than a body held whole, and the text must name its full size,
    // 6291456. The last check of the attachments folder also shows that no recording was kept
    // there.
    auto voice = runtime.upload(base + "/voice-transcriptions", "voice.webm", "audio/webm", large);
    ASSERT_EQ(voice.status, 200) << voice.body;
    EXPECT_NE(voice.json["text"].get<std::string>().find(std::to_string(large.size())), std::string::npos);
    EXPECT_EQ(runtime.upload(base + "/voice-transcriptions", "voice.webm", "audio/webm", "").status, 422);

    // Archiving comes last because the conversation takes no uploads afterwards. The file stored
    // earlier must survive both the archiving and the refused upload.
    ASSERT_EQ(runtime.write("POST", base + "/archive").status, 200);
    auto archived = runtime.upload(base + "/attachments/files", "notes.md", "", "# notes\n");
    EXPECT_EQ(archived.status, 409) << archived.body;
    EXPECT_EQ(files_in(attachments), std::vector { stored });
    EXPECT_TRUE(files_in(temporaries).empty());
}

TEST_F(Attachments, ARefusedUploadIsAnsweredWithoutReadingTheRestOfIt)
{
    auto workspace = open();
    auto const base = "/conversations/" + workspace.conversation_id;
    auto const token = runtime.token();
    struct Case {
        char const* what;
        std::string path;
        std::string type;
        std::string file_name;
        // Counts the bytes sent after the part's head, or after the request's head where file_name
        // is empty and no part is begun.
        std::size_t bytes_sent;
        int status;
    };
    // With 2 bytes sent, the refusal has to rest on the path, the content type or the file name.
    // Only the size limit needs real data: 21 MiB goes past 20 MiB and is still far below the
    // length announced.
    std::vector<Case> cases {
        { "no such conversation", "/conversations/no-such/attachments/images", "multipart/form-data; boundary=B",
            "a.png", 2, 404 },
        { "a type not taken", base + "/attachments/files", "multipart/form-data; boundary=B", "tool.exe", 2, 415 },
        { "no multipart body", base + "/voice-transcriptions", "audio/webm", "", 2, 422 },
        { "an image over 20 MiB", base + "/attachments/images", "multipart/form-data; boundary=B", "big.png",
            21 * 1024 * 1024, 413 },
    };
    for (auto const& refused : cases) {
        RawClient client(runtime.port());
        // The body's head says 50 MB; far less of it is ever sent.
        client.send(fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}: {}\r\nContent-Type: {}\r\n"
                                "Content-Length: 50000000\r\n\r\n",
            refused.path, runtime.port(), TOKEN_HEADER, token, refused.type));
        if (!refused.file_name.empty())
            client.send(fmt::format("--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{}\"\r\n"
                                    "Content-Type: application/octet-stream\r\n\r\n",
                refused.file_name));
        std::string chunk(64 * 1024, 'x');
        // A case of 2 bytes makes one short send, and 21 MiB makes 336 full ones. MSG_NOSIGNAL
        // turns a write to a closed connection into an error; without it SIGPIPE would end the
        // test process.
        for (std::size_t sent = 0; sent < refused.bytes_sent; sent += chunk.size()) {
            auto size = std::min(chunk.size(), refused.bytes_sent - sent);
            // NB: once the runtime has stopped reading, a send may fail; the answer is already on its way.
            if (::send(client.fd(), chunk.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
                break;
        }
        ASSERT_TRUE(client.read_until("\r\n\r\n")) << refused.what;
        EXPECT_TRUE(client.received().starts_with(fmt::format("HTTP/1.1 {}", refused.status)))
            << refused.what << ": " << client.received();
        // The unread rest of the body would otherwise be taken for the next request on this
        // connection, so the reply has to announce the close and the close has to follow.
        EXPECT_NE(client.received().find("Connection: close\r\n"), std::string::npos) << refused.what;
        EXPECT_TRUE(client.wait_for_close()) << refused.what;
    }
    EXPECT_EQ(runtime.get("/health").status, 200);
}

}
