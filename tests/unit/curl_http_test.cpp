/*
 * Runs CurlHttp, and the update commands on top of it, against a real TLS server on the loopback
 * address. The server offers a known archive, a redirect, a 404, a body that never starts, a slow
 * drip and a release document set by the test. The first tests call CurlHttp directly and look at
 * heads, bodies and error texts. The later ones put it into an UpdateTestApp and check that a
 * download is stored, and that a check, a download and an exit against the drip end within their
 * limits.
 */
#include "lib/exit/on_run_event.h"
#include "lib/update/pending_update_store.h"
#include "lib/update/update_commands.h"
#include "lib/update/updater.h"
#include "platform/os/curl_http.h"
#include "support/minisign_signer.h"
#include "support/process_helpers.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/update_test_app.h"

#include <condition_variable>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace qm {
namespace {

    // How much later than its limit a request given up on the drip may end: time for a starved machine,
    // far below the drip's 1,000 seconds.
    constexpr std::chrono::seconds SLACK { 120 };

    using test::read_file;

    // The runs of letters match the three writes of the archive route, so a piece lost, doubled or
    // out of order fails the comparison.
    std::string const ARCHIVE = std::string(100, 'a') + std::string(100, 'b') + std::string(50, 'c');

    /// A loopback HTTPS server on an ephemeral port, with a certificate from an
    /// authority made for this test.
    class LoopbackHttpsServer {
    public:
        LoopbackHttpsServer()
            : m_certificates(m_dir.path())
            , m_server(m_certificates.server_certificate_file.c_str(), m_certificates.server_key_file.c_str())
        {
            m_server.Get("/archive.bin", [this](httplib::Request const& request, httplib::Response& response) {
                record(request);
                // httplib calls the provider again with the new offset until all 250 bytes are
                // out: offsets 0 and 100 give 100 bytes each, offset 200 gives the last 50.
                response.set_content_provider(ARCHIVE.size(), "application/octet-stream",
                    [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        // Three separate writes: 100, 100 and 50 bytes.
                        std::size_t length = offset < 200 ? 100 : 50;
                        sink.write(ARCHIVE.data() + offset, length);
                        return true;
                    });
            });
            m_server.Get(
                "/missing", [](httplib::Request const&, httplib::Response& response) { response.status = 404; });
            m_server.Get("/moved",
                [](httplib::Request const&, httplib::Response& response) { response.set_redirect("/archive.bin"); });
            // The head goes out, then the provider sleeps without writing, so the client sees a
            // response with no body bytes until the server stops.
            m_server.Get("/stalled", [this](httplib::Request const&, httplib::Response& response) {
                response.set_chunked_content_provider(
                    "application/octet-stream", [this](std::size_t, httplib::DataSink&) {
                        std::unique_lock lock(m_mutex);
                        m_released.wait(lock, [this] { return m_stopping; });
                        return false;
                    });
            });
            // Two bytes a second for 1,000 seconds, unless the client gives up or the server stops.
            m_server.Get("/drip", [this](httplib::Request const&, httplib::Response& response) {
                response.set_content_provider(
                    2000, "application/octet-stream", [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                        std::unique_lock lock(m_mutex);
                        // The wait returns the predicate: true means the server is stopping and
                        // the response is dropped, false means a full second passed and two more
                        // bytes are due.
                        if (m_released.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; }))
                            return false;
                        m_dripped += 2;
                        // The lock is let go before the write, which may block on the socket, so
                        // that dripped_bytes() and the destructor don't wait for the network.
                        lock.unlock();
                        return sink.write("..", 2);
                    });
            });
            m_server.Get("/latest.json", [this](httplib::Request const&, httplib::Response& response) {
                response.set_content(m_release_document, "application/json");
            });
            // Binding comes before the thread starts, so the port is known and url() is usable as
            // soon as the constructor returns.
            m_port = m_server.bind_to_any_port("127.0.0.1");
            m_thread = std::thread([this] { m_server.listen_after_bind(); });
        }

        // The flag is set under the mutex so that a route about to wait cannot miss it. Waiting
        // routes must be woken before the join, because listen_after_bind() returns only after its
        // workers finish, and a worker asleep in the stalled route would not.
        ~LoopbackHttpsServer()
        {
            {
                std::lock_guard lock(m_mutex);
                m_stopping = true;
            }
            m_released.notify_all();
            m_server.stop();
            m_thread.join();
        }

        std::string url(std::string_view path) const { return fmt::format("https://127.0.0.1:{}{}", m_port, path); }
        std::filesystem::path const& ca_file() const { return m_certificates.ca_file; }
        // Call this before the request that reads the document, since the route takes no lock for
        // it.
        void set_release_document(std::string document) { m_release_document = std::move(document); }

        std::size_t dripped_bytes()
        {
            std::lock_guard lock(m_mutex);
            return m_dripped;
        }

        std::vector<std::string> seen_headers()
        {
            std::lock_guard lock(m_mutex);
            return m_seen_headers;
        }

    private:
        // Adds two entries per request, Accept first, an order the tests rely on.
        void record(httplib::Request const& request)
        {
            std::lock_guard lock(m_mutex);
            m_seen_headers.push_back("Accept: " + request.get_header_value("Accept"));
            m_seen_headers.push_back("User-Agent: " + request.get_header_value("User-Agent"));
        }

        // Members are built in this order: the folder, the certificates from its path, then the
        // server that loads their files. The destructor joins the thread before the state used by
        // the routes is destroyed.
        test::TempDir m_dir;
        test::TestCertificates m_certificates;
        httplib::SSLServer m_server;
        int m_port {};
        std::thread m_thread;
        std::string m_release_document;
        std::mutex m_mutex;
        std::condition_variable m_released;
        bool m_stopping { false };
        std::size_t m_dripped { 0 };
        std::vector<std::string> m_seen_headers;
    };

    struct Received {
        Result<HttpResponseHead> head;
        std::string body;
    };

    // Collects the body in memory and returns it beside the head. The chunk handler accepts
    // everything, so an error comes from the request or its limits.
    Received get(
        Http& http, std::string const& url, std::vector<HttpHeader> const& headers = {}, HttpLimits const& limits = {})
    {
        std::string body;
        auto head = http.get(
            url, headers,
            [&](HttpResponseHead const&, std::string_view chunk) -> Result<void> {
                body.append(chunk);
                return {};
            },
            limits);
        return { std::move(head), std::move(body) };
    }

    TEST(CurlHttp, FetchesOverHttpsTrustingTheGivenAuthority)
    {
        LoopbackHttpsServer server;
        CurlHttp http({ .ca_file = server.ca_file() });
        auto received = get(http, server.url("/archive.bin"),
            { { "Accept", "application/octet-stream" }, { "User-Agent", "test-agent/1" } });
        ASSERT_TRUE(received.head) << received.head.error();
        EXPECT_EQ(received.head->status, 200);
        // The name is asked for in lower case while httplib sends Content-Length, so the lookup
        // has to work whatever the case.
        EXPECT_EQ(received.head->header("content-length"), "250");
        EXPECT_EQ(received.body, ARCHIVE);
        // Checked before the /moved request, because following that redirect reaches the archive
        // route again and adds two more entries.
        EXPECT_EQ(server.seen_headers(),
            (std::vector<std::string> { "Accept: application/octet-stream", "User-Agent: test-agent/1" }));

        auto moved = get(http, server.url("/moved"));
        ASSERT_TRUE(moved.head) << moved.head.error();
        EXPECT_EQ(moved.head->status, 200) << "redirects are followed and only the last head is kept";
        EXPECT_EQ(moved.body, ARCHIVE);

        // A 404 is a completed exchange, so it arrives as a head with a status and not as an
        // error.
        auto missing = get(http, server.url("/missing"));
        ASSERT_TRUE(missing.head) << missing.head.error();
        EXPECT_EQ(missing.head->status, 404);
    }

    TEST(CurlHttp, RefusesUnknownAuthoritiesPlainHttpAndStalledServers)
    {
        LoopbackHttpsServer server;
        // This client gets no ca_file, so the authority made for the test is unknown to it and the
        // handshake has to fail.
        auto unknown = get(*std::make_shared<CurlHttp>(), server.url("/archive.bin"));
        ASSERT_FALSE(unknown.head);
        EXPECT_NE(unknown.head.error().find("certificate"), std::string::npos) << unknown.head.error();

        CurlHttp http({ .ca_file = server.ca_file(), .connect_timeout = std::chrono::seconds(5) });
        // Nothing needs to listen on port 1: the expected text is about the scheme, which libcurl
        // turns down before it connects.
        auto plain = get(http, fmt::format("http://127.0.0.1:{}/archive.bin", 1));
        ASSERT_FALSE(plain.head);
        EXPECT_NE(plain.head.error().find("\"http\" not supported or disabled"), std::string::npos)
            << plain.head.error();

        // Only the window is set; the minimum speed stays at its default, and a body that sends
        // nothing stays below it for the whole second.
        auto stalled = get(http, server.url("/stalled"), {}, { .slow_window = std::chrono::seconds(1) });
        ASSERT_FALSE(stalled.head);
        EXPECT_NE(stalled.head.error().find("too slow"), std::string::npos) << stalled.head.error();
    }

    // A server that sends two bytes a second would keep a request going for
    // hours under the stall rule alone; the deadline and the minimum speed end it.
    TEST(CurlHttp, DeadlineAndMinimumSpeedEndADrippingTransfer)
    {
        using namespace std::chrono_literals;
        LoopbackHttpsServer server;
        CurlHttp http({ .ca_file = server.ca_file() });
        struct Case {
            char const* name;
            HttpLimits limits;
            char const* error;
        };
        // Deadlines are points in time, not durations, and are fixed here before the loop. The now
        // + 2s case has to run first: after the two-second speed case its deadline would have
        // passed already, giving a different error.
        auto now = HttpLimits::Clock::now();
        Case const cases[] = {
            { "deadline", { .deadline = now + 2s }, "Operation timed out" },
            { "minimum speed", { .min_bytes_per_second = 1024, .slow_window = 2s }, "too slow" },
            { "deadline already passed", { .deadline = now - 1s }, "no time was left for it" },
        };
        for (auto const& c : cases) {
            auto started = HttpLimits::Clock::now();
            auto dripped = get(http, server.url("/drip"), {}, c.limits);
            auto took = HttpLimits::Clock::now() - started;
            ASSERT_FALSE(dripped.head) << c.name;
            EXPECT_NE(dripped.head.error().find(c.error), std::string::npos) << c.name << ": " << dripped.head.error();
            EXPECT_LT(took, 2s + SLACK) << c.name;
        }
        // The drip did go on as long as the limits let it.
        EXPECT_GE(server.dripped_bytes(), 2u);
    }

    TEST(CurlHttp, ChunkHandlerErrorEndsTheTransferWithItsText)
    {
        LoopbackHttpsServer server;
        CurlHttp http({ .ca_file = server.ca_file() });
        int chunks = 0;
        auto head
            = http.get(server.url("/archive.bin"), {}, [&](HttpResponseHead const&, std::string_view) -> Result<void> {
                  // The first error stops the transfer, so the count stays at 1 although the
                  // server sends the body in three writes.
                  ++chunks;
                  return error("enough");
              });
        ASSERT_FALSE(head);
        EXPECT_EQ(head.error(), "enough");
        EXPECT_EQ(chunks, 1);
    }

    TEST(CurlHttp, DownloadsAndStoresAnUpdateEndToEnd)
    {
        LoopbackHttpsServer server;
        test::UpdateTestApp fixture;
        fixture.app.http = std::make_shared<CurlHttp>(CurlHttpOptions { .ca_file = server.ca_file() });
        // The signature is made over the same 250 bytes that the archive route serves.
        Json platform { { "url", server.url("/archive.bin") }, { "signature", fixture.signer.sign(ARCHIVE) } };
        Json document { { "version", "0.2.79" }, { "notes", "Over real TLS" }, { "platforms", Json::object() } };
        document["platforms"][fixture.platform_key()] = platform;
        server.set_release_document(document.dump());

        auto answer = download_update(fixture.app, server.url("/latest.json"), fixture.app.update);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->dump(), R"("downloaded")");
        auto emitted = fixture.shell.emitted_events();
        // Stops the test before the size() - 2 below could wrap round on an unsigned size.
        ASSERT_GE(emitted.size(), 2u);
        EXPECT_EQ(emitted[emitted.size() - 2].payload.dump(), R"({"downloaded":250,"total":250})");
        EXPECT_EQ(emitted.back().event + " " + emitted.back().payload.dump(),
            R"(update-downloaded {"version":"0.2.79","body":"Over real TLS"})");
        EXPECT_EQ(read_file(fixture.archive_path()), ARCHIVE);
        // Entries 0 and 1 come from the archive download, since the document route records
        // nothing.
        EXPECT_EQ(server.seen_headers()[0], "Accept: application/octet-stream");
        EXPECT_EQ(server.seen_headers()[1], "User-Agent: quillmere-updater/0.2.78");
    }

    // The update machinery against a server that drips two bytes a second, with the real limits.
    struct DrippingEndpoint : testing::Test {
        // Members are destroyed in reverse, so the app with its client goes away before the server
        // it talks to.
        LoopbackHttpsServer server;
        test::UpdateTestApp fixture;

        DrippingEndpoint()
        {
            fixture.app.http = std::make_shared<CurlHttp>(CurlHttpOptions { .ca_file = server.ca_file() });
        }

        static HttpLimits::Clock::duration time_of(std::function<void()> const& work)
        {
            auto started = HttpLimits::Clock::now();
            work();
            return HttpLimits::Clock::now() - started;
        }
    };

    TEST_F(DrippingEndpoint, CheckEndsAtTheReleaseDocumentDeadline)
    {
        Result<Json> answer;
        auto took = time_of([&] { answer = check_update(fixture.app, server.url("/drip")); });
        ASSERT_FALSE(answer);
        EXPECT_NE(answer.error().find("Operation timed out"), std::string::npos) << answer.error();
        // The lower bound shows that the request ran up to the deadline and was not cut off
        // earlier by another rule, such as a minimum speed.
        EXPECT_GE(took, RELEASE_DOCUMENT_DEADLINE);
        EXPECT_LT(took, RELEASE_DOCUMENT_DEADLINE + SLACK);
    }

    TEST_F(DrippingEndpoint, DownloadEndsWithinItsMinimumSpeedWindow)
    {
        // Here url and signature stand beside the version, with no platforms object. The signature
        // doesn't match the dripped dots, but the transfer ends before the body is complete.
        Json document { { "version", "0.2.79" }, { "url", server.url("/drip") },
            { "signature", fixture.signer.sign(ARCHIVE) } };
        server.set_release_document(document.dump());
        Result<Json> answer;
        auto took
            = time_of([&] { answer = download_update(fixture.app, server.url("/latest.json"), fixture.app.update); });
        ASSERT_FALSE(answer);
        EXPECT_NE(answer.error().find("too slow"), std::string::npos) << answer.error();
        EXPECT_LT(took, ARCHIVE_SLOW_WINDOW + SLACK);
        EXPECT_FALSE(std::filesystem::exists(fixture.archive_path()));
    }

    TEST_F(DrippingEndpoint, ExitWithAPendingUpdateEndsWithinItsDeadline)
    {
        ASSERT_TRUE(save_pending_update(fixture.app, "0.2.79", server.url("/drip"), std::nullopt, "archive"));
        auto spawned
            = test::spawn_under_keeper({ .executable = "/bin/sleep", .arguments = { "1000" }, .environment = {} });
        ASSERT_TRUE(spawned) << spawned.error();
        // Taken now because the child object is moved into the app on the next line, while the pid
        // is needed after the exit.
        pid_t sidecar = spawned->child.pid();
        (*fixture.app.sidecar.lock())->child = std::move(spawned->child);
        ExitHandling handling;
        ASSERT_TRUE(fixture.shell.start([&](RunEvent& event) { on_run_event(fixture.app, handling, event); }));

        int code = -1;
        auto took = time_of([&] {
            fixture.shell.close_main_window();
            code = fixture.shell.wait_for_exit();
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(handling.update_on_exit_attempted);
        EXPECT_LT(took, EXIT_UPDATE_DEADLINE + SLACK);
        // The sleep lasts 1,000 seconds by itself, so it has ended by now only if the exit stopped
        // it.
        EXPECT_TRUE(test::has_ended(sidecar));
        EXPECT_TRUE(std::filesystem::exists(fixture.archive_path()) && std::filesystem::exists(fixture.record_path()))
            << "offered again at the next exit";
    }

}
}
