/*
 * Runs the update commands against a recording HTTP stub and a headless shell: check, download,
 * query of the stored update, and routing by command name. A download fetches the release document
 * and then the archive, reports each chunk as an event, checks the signature, stores the archive
 * with its record and announces it. Downloads and queries share one DownloadedUpdateState, whose
 * busy mark admits one operation at a time; a check runs beside them without it.
 */
#include "lib/routing/dispatch_command.h"
#include "lib/update/pending_update_store.h"
#include "lib/update/update_commands.h"
#include "lib/update/update_operation_guard.h"
#include "lib/update/updater.h"
#include "support/poll.h"
#include "support/update_test_app.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <future>
#include <gtest/gtest.h>
#include <latch>

namespace qm {
namespace {

    namespace fs = std::filesystem;
    using test::read_file;
    using test::TEST_ARCHIVE_URL;
    using test::TEST_ENDPOINT;
    using test::UpdateTestApp;
    using test::write_file;

    // Folds success and failure into one string, so that a single comparison covers both. A JSON
    // string keeps its quotes when dumped, so it cannot be taken for an error text.
    std::string answer(Result<Json> const& result) { return result ? result->dump() : "error: " + result.error(); }

    // "event payload" for each emitted event, in order.
    std::vector<std::string> events(HeadlessShell const& shell)
    {
        std::vector<std::string> lines;
        for (auto const& emitted : shell.emitted_events()) {
            // A wrong target is reported without ending the loop, so the caller still gets the
            // full list to compare.
            EXPECT_EQ(emitted.target, EventTarget::any()) << emitted.event;
            lines.push_back(emitted.event + " " + emitted.payload.dump());
        }
        return lines;
    }

    // Makes the lock unusable by letting an exception unwind through its holder. Later operations
    // then answer "Update store is unavailable" instead of working on data that a failed holder
    // may have left half changed.
    void break_lock(DownloadedUpdateState& state)
    {
        try {
            auto held = state.lock();
            throw std::runtime_error("failed while holding the update lock");
        } catch (std::runtime_error const&) {
        }
    }

    // 250 bytes, with a letter of its own for each chunk, so that a lost or swapped chunk would
    // show in the stored file.
    std::string const CHUNKED_ARCHIVE = std::string(100, 'a') + std::string(100, 'b') + std::string(50, 'c');

    RecordingHttp::Response archive_in_three_chunks(std::vector<HttpHeader> headers)
    {
        return RecordingHttp::Response { .status = 200,
            .headers = std::move(headers),
            .chunks
            = { CHUNKED_ARCHIVE.substr(0, 100), CHUNKED_ARCHIVE.substr(100, 100), CHUNKED_ARCHIVE.substr(200) } };
    }

    TEST(UpdateOperationGuard, OneOperationAtATimeWithoutWaiting)
    {
        DownloadedUpdateState state;
        {
            auto first = begin_update_operation(state);
            ASSERT_TRUE(first);
            EXPECT_EQ(begin_update_operation(state).error(), "Another update operation is already in progress");
            // The move hands the mark over. Both guards are destroyed at the end of this block,
            // and the emptied one must not release the mark a second time.
            auto moved = std::move(*first);
            EXPECT_EQ(begin_update_operation(state).error(), "Another update operation is already in progress");
        }
        // This guard is a temporary that dies within the statement, so the mark is free again when
        // the next line looks at it.
        EXPECT_TRUE(begin_update_operation(state)) << "the mark ends with the guard, once";
        EXPECT_FALSE((*state.lock())->busy);

        break_lock(state);
        EXPECT_EQ(begin_update_operation(state).error(), "Update store is unavailable");
    }

    TEST(CheckUpdate, AnswersTheOfferedRelease)
    {
        UpdateTestApp fixture;
        fixture.serve_release("0.2.79", "c2ln", "Fixes");
        EXPECT_EQ(answer(check_update(fixture.app, TEST_ENDPOINT)),
            R"({"available":true,"version":"0.2.79","currentVersion":"0.2.78","body":"Fixes"})");

        auto requests = fixture.http->requests();
        // A check needs the release document alone, so there is one request and the archive's
        // signature is not put to use.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].url, TEST_ENDPOINT);
        ASSERT_EQ(requests[0].headers.size(), 2u);
        EXPECT_EQ(requests[0].headers[0].name + ": " + requests[0].headers[0].value, "Accept: application/json");
        EXPECT_EQ(
            requests[0].headers[1].name + ": " + requests[0].headers[1].value, "User-Agent: quillmere-updater/0.2.78");
    }

    TEST(CheckUpdate, NothingNewerIsNoUpdate)
    {
        UpdateTestApp fixture;
        constexpr char const* NONE = R"({"available":false,"version":null,"currentVersion":null,"body":null})";
        // The app itself runs 0.2.78, and an equal version is not newer. A check answers this with
        // a plain no, a download with an error.
        fixture.serve_release("0.2.78", "c2ln", "Fixes");
        EXPECT_EQ(answer(check_update(fixture.app, TEST_ENDPOINT)), NONE);
        EXPECT_EQ(
            answer(download_update(fixture.app, TEST_ENDPOINT, fixture.app.update)), "error: No update available");
        // One request came from the check and one from the download, which reads the release
        // document afresh and stops there.
        EXPECT_EQ(fixture.http->requests().size(), 2u) << "no archive requested";

        // Status 204 carries no document, so it must be taken as "no update" before any parsing.
        fixture.http->serve(TEST_ENDPOINT, { .status = 204 });
        EXPECT_EQ(answer(check_update(fixture.app, TEST_ENDPOINT)), NONE);
    }

    TEST(CheckUpdate, FailuresOfTheEndpointAndTheUrl)
    {
        UpdateTestApp fixture;
        fixture.http->serve(TEST_ENDPOINT, { .status = 500, .headers = {}, .chunks = { "oops" } });
        fixture.http->serve("https://unreachable.test/",
            { .failure = "HTTP request to https://unreachable.test/ failed: Could not connect" });
        struct Case {
            char const* url;
            char const* answer;
        };
        // The first two fail in the server's answer or in the transfer, the other three in the URL
        // itself: no scheme, a space in the host name, and http in place of https.
        Case const cases[] = {
            { TEST_ENDPOINT, "error: The update endpoint answered with status 500 Internal Server Error" },
            { "https://unreachable.test/",
                "error: HTTP request to https://unreachable.test/ failed: Could not connect" },
            { "updates.test/latest.json", "error: Invalid update URL: Bad scheme" },
            { "https://a b/", "error: Invalid update URL: Bad hostname" },
            { "http://updates.test/latest.json",
                "error: The configured updater endpoint must use a secure protocol like `https`." },
        };
        for (auto const& c : cases)
            EXPECT_EQ(answer(check_update(fixture.app, c.url)), c.answer) << c.url;
    }

    TEST(CheckUpdate, FillsThePlaceholdersOfTheEndpoint)
    {
        UpdateTestApp fixture;
        // Placeholders are filled in both spellings, with plain braces and with the
        // percent-encoded %7B%7B and %7D%7D. The answer is served at the filled URL, so the
        // command must ask for exactly this one.
        std::string filled
            = fmt::format("https://updates.test/linux/{}/0.2.78/unknown.json", running_release_target().arch);
        fixture.http->serve(filled, { .status = 204 });
        EXPECT_EQ(answer(check_update(fixture.app,
                      "https://updates.test/{{target}}/%7B%7Barch%7D%7D/{{current_version}}/{{bundle_type}}.json")),
            R"({"available":false,"version":null,"currentVersion":null,"body":null})");
    }

    TEST(DownloadUpdate, EmitsProgressPerChunkThenStoresAndAnnounces)
    {
        UpdateTestApp fixture;
        // The signature has to cover the very bytes served below, since a download stores nothing
        // that fails the check.
        fixture.serve_release("0.2.79", fixture.signer.sign(CHUNKED_ARCHIVE), "Fixes");
        fixture.http->serve(TEST_ARCHIVE_URL, archive_in_three_chunks({ { "content-length", "250" } }));

        EXPECT_EQ(answer(download_update(fixture.app, "  " + std::string(TEST_ENDPOINT) + "\t\n", fixture.app.update)),
            R"("downloaded")");
        // The figures are running totals and not chunk sizes: 100, then 100 + 100, then 200 + 50.
        // The announcement comes last, when the update can already be queried.
        EXPECT_EQ(events(fixture.shell),
            (std::vector<std::string> {
                R"(update-download-progress {"downloaded":100,"total":250})",
                R"(update-download-progress {"downloaded":200,"total":250})",
                R"(update-download-progress {"downloaded":250,"total":250})",
                R"(update-downloaded {"version":"0.2.79","body":"Fixes"})",
            }));
        EXPECT_EQ(read_file(fixture.archive_path()), CHUNKED_ARCHIVE);
        auto stored = parse_pending_update_metadata(read_file(fixture.record_path()));
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_EQ(stored->url, TEST_ENDPOINT) << "the URL is stored trimmed";
        EXPECT_EQ(stored->bytes, 250u);

        auto requests = fixture.http->requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].url, TEST_ENDPOINT);
        EXPECT_EQ(requests[1].url, TEST_ARCHIVE_URL);
        EXPECT_EQ(
            requests[1].headers[0].name + ": " + requests[1].headers[0].value, "Accept: application/octet-stream");
        // The release document has a deadline of its own; the archive may take as long as it keeps moving.
        // NB: the deadline is taken just before the request is sent.
        ASSERT_TRUE(requests[0].limits.deadline);
        // The deadline is counted from a moment slightly before the send, so it can't lie later
        // than the send time plus the full allowance. The five seconds on the next line leave room
        // for a slow machine between the two moments.
        EXPECT_LE(*requests[0].limits.deadline, requests[0].sent + RELEASE_DOCUMENT_DEADLINE);
        EXPECT_GT(*requests[0].limits.deadline, requests[0].sent + RELEASE_DOCUMENT_DEADLINE - std::chrono::seconds(5));
        EXPECT_EQ(requests[1].limits,
            (HttpLimits { .deadline = std::nullopt,
                .min_bytes_per_second = ARCHIVE_MIN_BYTES_PER_SECOND,
                .slow_window = ARCHIVE_SLOW_WINDOW }));

        EXPECT_EQ(
            answer(get_pending_update(fixture.app, fixture.app.update)), R"({"version":"0.2.79","body":"Fixes"})");
    }

    TEST(DownloadUpdate, TotalIsTheAnnouncedLengthWhenItReads)
    {
        struct Case {
            std::vector<HttpHeader> headers;
            char const* total;
        };
        // A length that does not read as a number within range makes the total null and does not
        // fail the download. A leading plus is accepted, so "+250" gives 250, while the long row
        // of nines exceeds what 64 bits hold.
        Case const cases[] = {
            { {}, "null" },
            { { { "Content-Length", "+250" } }, "250" },
            { { { "Content-Length", "" } }, "null" },
            { { { "Content-Length", "2 50" } }, "null" },
            { { { "Content-Length", "-250" } }, "null" },
            { { { "Content-Length", "99999999999999999999999" } }, "null" },
            { { { "Content-Length", "\xc3\xa9" } }, "null" },
        };
        for (auto const& c : cases) {
            UpdateTestApp fixture;
            fixture.serve_release("0.2.79", fixture.signer.sign(CHUNKED_ARCHIVE));
            fixture.http->serve(TEST_ARCHIVE_URL, archive_in_three_chunks(c.headers));
            EXPECT_EQ(answer(download_update(fixture.app, TEST_ENDPOINT, fixture.app.update)), R"("downloaded")");
            auto emitted = fixture.shell.emitted_events();
            // Three progress events and the announcement. It is an ASSERT because the loop below
            // indexes into the list.
            ASSERT_EQ(emitted.size(), 4u);
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_EQ(emitted[i].payload["total"].dump(), c.total)
                    << (c.headers.empty() ? "no header" : c.headers[0].value);
        }
    }

    TEST(DownloadUpdate, FailuresStoreNothingAndReleaseTheMark)
    {
        struct Case {
            char const* name;
            RecordingHttp::Response archive_response;
            // When false, another text is signed: the signature is well formed and only its match
            // with the archive fails.
            bool sign_correctly;
            char const* answer;
        };
        // In "more than announced" the first two chunks just reach the announced 200 bytes, and
        // the third brings the total to 250 and breaks the limit.
        Case const cases[] = {
            { "404", { .status = 404, .headers = {}, .chunks = { "missing" } }, true,
                "error: `Download request failed with status: 404 Not Found`" },
            { "503 without body", { .status = 503 }, true,
                "error: `Download request failed with status: 503 Service Unavailable`" },
            { "bad signature", archive_in_three_chunks({}), false,
                "error: The update signature does not match the downloaded archive" },
            { "more than announced", archive_in_three_chunks({ { "Content-Length", "200" } }), true,
                "error: The update server sent more than the 200 bytes it announced" },
            { "broken transfer", { .failure = "HTTP request failed: Connection reset by peer" }, true,
                "error: HTTP request failed: Connection reset by peer" },
        };
        for (auto const& c : cases) {
            UpdateTestApp fixture;
            fixture.serve_release(
                "0.2.79", fixture.signer.sign(c.sign_correctly ? CHUNKED_ARCHIVE : "another archive"));
            fixture.http->serve(TEST_ARCHIVE_URL, c.archive_response);
            EXPECT_EQ(answer(download_update(fixture.app, TEST_ENDPOINT, fixture.app.update)), c.answer) << c.name;
            // Progress may well have been reported before the failure, since a bad signature shows
            // only when the whole archive is there. Only the announcement is ruled out.
            for (auto const& emitted : fixture.shell.emitted_events())
                EXPECT_NE(emitted.event, "update-downloaded") << c.name;
            // The whole directory must be absent, so a failed download leaves no partial archive
            // behind.
            EXPECT_FALSE(fs::exists(fixture.updates_dir())) << c.name;

            // The same fixture now gets a sound archive and signature. Had the failure left the
            // mark set, this download would be refused as a second operation.
            fixture.http->serve(TEST_ARCHIVE_URL, archive_in_three_chunks({}));
            fixture.serve_release("0.2.79", fixture.signer.sign(CHUNKED_ARCHIVE));
            EXPECT_EQ(answer(download_update(fixture.app, TEST_ENDPOINT, fixture.app.update)), R"("downloaded")")
                << c.name << ": the mark was released";
        }
    }

    TEST(DownloadUpdate, FailedAnnouncementKeepsTheStoredUpdate)
    {
        UpdateTestApp fixture;
        fixture.serve_signed_archive(CHUNKED_ARCHIVE);
        // The emit fails after the save. The command reports that error, yet the stored pair is
        // complete, so the query must still offer it.
        fixture.shell.fail_next_emit("update-downloaded", "the page is gone");
        EXPECT_EQ(answer(download_update(fixture.app, TEST_ENDPOINT, fixture.app.update)), "error: the page is gone");
        EXPECT_EQ(answer(get_pending_update(fixture.app, fixture.app.update)), R"({"version":"0.2.79","body":null})");
    }

    TEST(DownloadUpdate, ArchiveAboveTheCapIsRefused)
    {
        UpdateTestApp fixture;
        // This updater is built directly to set a cap of 150 bytes, below the archive's 250.
        Updater updater(
            *fixture.http,
            UpdaterConfig { .endpoint = TEST_ENDPOINT,
                .public_key = decode_minisign_public_key(fixture.signer.public_key_file_base64()).value(),
                .current_version = "0.2.78",
                .target = running_release_target(),
                .max_archive_bytes = 150 },
            [] {}, [] {});
        OfferedRelease release { .version = "0.2.79",
            .notes = std::nullopt,
            .url = TEST_ARCHIVE_URL,
            .signature = fixture.signer.sign(CHUNKED_ARCHIVE) };
        std::vector<std::uint64_t> progress;
        auto on_progress = [&](DownloadProgress p) { progress.push_back(p.downloaded); };

        // With an announced length the cap is applied before any chunk is reported: 250 is over
        // 150, so the progress list stays empty and can be used again below.
        fixture.http->serve(TEST_ARCHIVE_URL, archive_in_three_chunks({ { "Content-Length", "250" } }));
        EXPECT_EQ(updater.download(release, on_progress).error(),
            "The update archive (250 bytes) is larger than the allowed 150 bytes");
        EXPECT_TRUE(progress.empty());

        // Without a length the cap can only be applied as bytes arrive. The first 100 are within
        // it and are reported; the second chunk would make 200, so the download ends before
        // reporting it. The full size is unknown then, and the error names only the cap.
        fixture.http->serve(TEST_ARCHIVE_URL, archive_in_three_chunks({}));
        EXPECT_EQ(
            updater.download(release, on_progress).error(), "The update archive is larger than the allowed 150 bytes");
        EXPECT_EQ(progress, (std::vector<std::uint64_t> { 100 }));
    }

    TEST(DownloadUpdate, SecondDownloadIsRefusedWhileTheFirstRuns)
    {
        UpdateTestApp fixture;
        fixture.serve_release("0.2.79", fixture.signer.sign(CHUNKED_ARCHIVE));
        // The latch tells the test that the first download is under way, and the promise lets that
        // download go on. Together they hold it between two chunks without relying on sleeps.
        std::latch first_chunk_sent(1);
        std::promise<void> go_on;
        auto response = archive_in_three_chunks({});
        // Chunk 0 passes freely and the pause comes before chunk 1, while the download holds the
        // mark. The future is shared because a plain one can't be copied, and the callback is
        // copied along with the response.
        response.before_chunk = [&, resume = go_on.get_future().share()](std::size_t index) {
            if (index == 1) {
                first_chunk_sent.count_down();
                resume.wait();
            }
        };
        fixture.http->serve(TEST_ARCHIVE_URL, response);
        // A stale file that a load would remove: the query must not touch the store meanwhile.
        write_file(fixture.archive_path(), "stale");

        // The launch policy matters: a deferred call would not start until get(), and the wait on
        // the latch below would never end.
        auto first = std::async(std::launch::async,
            [&] { return answer(download_update(fixture.app, TEST_ENDPOINT, fixture.app.update)); });
        first_chunk_sent.wait();
        EXPECT_EQ(answer(download_update(fixture.app, TEST_ENDPOINT, fixture.app.update)),
            "error: Another update operation is already in progress");
        // The query gives way quietly: it answers null where a second download gets an error.
        EXPECT_EQ(answer(get_pending_update(fixture.app, fixture.app.update)), "null");
        EXPECT_EQ(read_file(fixture.archive_path()), "stale");
        // A check does not need the mark, so it gets its full answer while the download is paused.
        EXPECT_EQ(answer(check_update(fixture.app, TEST_ENDPOINT)),
            R"({"available":true,"version":"0.2.79","currentVersion":"0.2.78","body":null})");
        // This has to come before first.get(), which would otherwise wait for a download that is
        // itself waiting for this promise.
        go_on.set_value();

        EXPECT_EQ(first.get(), R"("downloaded")");
        EXPECT_EQ(answer(get_pending_update(fixture.app, fixture.app.update)), R"({"version":"0.2.79","body":null})");
        // A response without the pause takes the place of the gated one. That the same version is
        // already stored does not prevent downloading it again.
        fixture.http->serve(TEST_ARCHIVE_URL, archive_in_three_chunks({}));
        EXPECT_EQ(answer(download_update(fixture.app, TEST_ENDPOINT, fixture.app.update)), R"("downloaded")")
            << "a third is accepted";
    }

    // The query holds the busy mark while it loads, so that a download cannot
    // save between the load's two reads and make it discard a sound pair.
    TEST(GetPendingUpdate, DownloadStartedWhileTheQueryLoadsIsRefused)
    {
        UpdateTestApp fixture;
        ASSERT_TRUE(save_pending_update(fixture.app, "0.2.79", TEST_ENDPOINT, "Fixes", ""));
        // An archive that keeps its reader waiting until the test lets it go: a FIFO.
        fs::remove(fixture.archive_path());
        // mkfifo fails on an existing path, hence the removal before it. Opening a FIFO for
        // reading blocks until a writer opens it too, which holds the query inside its load.
        ASSERT_EQ(::mkfifo(fixture.archive_path().c_str(), 0600), 0);
        fixture.serve_signed_archive(CHUNKED_ARCHIVE);

        auto query = std::async(
            std::launch::async, [&] { return answer(get_pending_update(fixture.app, fixture.app.update)); });
        // Opening the FIFO without waiting succeeds only once the query has it open for reading.
        int writer = -1;
        // A refused open leaves writer at -1 and is tried again, for 30 seconds at most. Once it
        // succeeds, the query can only wait for data or for the writer's close, and it keeps the
        // mark while it waits.
        ASSERT_TRUE(test::poll_until(std::chrono::steady_clock::now() + std::chrono::seconds(30), [&] {
            writer = ::open(fixture.archive_path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer >= 0;
        }));
        EXPECT_EQ(answer(download_update(fixture.app, TEST_ENDPOINT, fixture.app.update)),
            "error: Another update operation is already in progress");
        ::close(writer);

        // The close gave the reader its end of file, so the query can finish; calling get() with
        // the writer still open would hang.
        EXPECT_EQ(query.get(), R"({"version":"0.2.79","body":"Fixes"})");
        EXPECT_TRUE(fs::exists(fixture.record_path())) << "the pair was neither replaced nor discarded";
        EXPECT_TRUE(fixture.http->requests().empty()) << "the refused download asked nobody";
    }

    TEST(GetPendingUpdate, ClearsWhatIsNoLongerNewerAndReportsABrokenLock)
    {
        UpdateTestApp fixture;
        // The stored version equals the running one, as after an installed update. Such a pair is
        // of no more use, so the query answers null and removes both files.
        ASSERT_TRUE(save_pending_update(fixture.app, "0.2.78", TEST_ENDPOINT, std::nullopt, "installed already"));
        EXPECT_EQ(answer(get_pending_update(fixture.app, fixture.app.update)), "null");
        EXPECT_FALSE(fs::exists(fixture.archive_path()));
        EXPECT_FALSE(fs::exists(fixture.record_path()));

        write_file(fixture.archive_path(), "x");
        // A record that is not valid JSON is reported as an error and not passed off as "nothing
        // stored".
        write_file(fixture.record_path(), "{");
        EXPECT_TRUE(answer(get_pending_update(fixture.app, fixture.app.update))
                        .starts_with("error: Invalid pending update metadata: "));

        // The broken lock fails queries and downloads alike, so it comes after the cases that need
        // a working one.
        break_lock(fixture.app.update);
        EXPECT_EQ(answer(get_pending_update(fixture.app, fixture.app.update)), "error: Update store is unavailable");
        EXPECT_EQ(answer(download_update(fixture.app, TEST_ENDPOINT, fixture.app.update)),
            "error: Update store is unavailable");
    }

    TEST(UpdateCommands, AreRoutedToTheirHandlers)
    {
        UpdateTestApp fixture;
        fixture.serve_release("0.2.79", "c2ln");
        auto handlers = shell_command_handlers();
        // The result arrives through respond, while the return value tells only whether the
        // command was taken. Respond must be called exactly once: without a call get() waits
        // forever, and a second set_value throws. The promise outlives the call because the lambda
        // returns only when get() has the answer.
        auto invoke = [&](std::string command, Json args) {
            std::promise<std::string> answered;
            Invocation invocation { .command = std::move(command),
                .args = std::move(args),
                .respond = [&](Result<Json> result) { answered.set_value(answer(result)); } };
            EXPECT_TRUE(dispatch_command(fixture.app, handlers, invocation));
            return answered.get_future().get();
        };
        EXPECT_EQ(invoke("get_pending_update", Json::object()), "null");
        EXPECT_EQ(invoke("check_update", { { "url", TEST_ENDPOINT } }),
            R"({"available":true,"version":"0.2.79","currentVersion":"0.2.78","body":null})");
        // The null is refused while the arguments are read, before a download begins, and the text
        // names both the argument and the command.
        EXPECT_EQ(invoke("download_update", { { "url", nullptr } }),
            "error: invalid args `url` for command `download_update`: invalid type: null, expected a string");
        // The commands above stored nothing, so this error shows that the name reached the install
        // handler.
        EXPECT_EQ(invoke("install_downloaded", Json::object()), "error: No update has been downloaded");
    }

}
}
