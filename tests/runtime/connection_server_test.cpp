#include "raw_client.h"
#include "server/body_pace.h"
#include "server/connection_server.h"
#include "streams/sse.h"
#include "support/poll.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#if !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count of allocated bytes (its allocator replaces malloc's).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace qm {

namespace {

    using namespace std::chrono_literals;
    using test::eventually;
    using test::RawClient;

    std::string get(std::string_view path) { return test::get_request(path, "test"); }

    // A server with a plain route and a stream route whose source waits only for its client to
    // go, so that only noticing the closed connection can end it.
    class ConnectionServerTest : public ::testing::Test {
    protected:
        void start(ConnectionLimits limits, BodyPlanner planner = {})
        {
            server = std::make_unique<ConnectionServer>(limits, [](RequestHead const& head) {
                if (head.target.starts_with("/slow"))
                    return WorkerKind::Outbound;
                if (!head.target.starts_with("/stream"))
                    return WorkerKind::Request;
                return head.header("Origin") == "app://own" ? WorkerKind::OwnStream : WorkerKind::Stream;
            });
            server->Get("/plain",
                [](httplib::Request const&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
            server->Post("/echo", [](httplib::Request const& req, httplib::Response& res) {
                res.set_content(fmt::format("got {}", req.body.size()), "text/plain");
            });
            server->Post("/slow", [this](httplib::Request const&, httplib::Response& res) {
                std::unique_lock lock(slow_mutex);
                ++slow_waiting;
                slow_changed.notify_all();
                slow_changed.wait(lock, [&] { return slow_released; });
                res.set_content("slow", "text/plain");
            });
            server->Get("/slow", [this](httplib::Request const&, httplib::Response& res) {
                std::unique_lock lock(slow_mutex);
                ++slow_waiting;
                slow_changed.notify_all();
                slow_changed.wait(lock, [&] { return slow_released; });
                res.set_content("slow", "text/plain");
            });
            server->Get("/stream", [this](httplib::Request const&, httplib::Response& res) {
                send_event_stream(
                    res, [this, opened = false](std::chrono::milliseconds, std::stop_token const& stop) mutable {
                        if (!std::exchange(opened, true))
                            return SseChunk { .text = ": open\n\n" };
                        std::mutex mutex;
                        std::condition_variable_any never;
                        std::unique_lock lock(mutex);
                        never.wait(lock, stop, [] { return false; });
                        ++ended_streams;
                        return SseChunk {};
                    });
            });
            server->set_payload_max_length(1024 * 1024);
            if (planner)
                server->set_body_planner(std::move(planner));
            port = server->bind_to_loopback(0);
            ASSERT_GT(port, 0);
            listener = std::thread([this] { server->listen_after_bind(); });
        }

        void TearDown() override
        {
            release_slow();
            if (server) {
                server->stop();
                listener.join();
            }
        }

        std::unique_ptr<ConnectionServer> server;
        std::thread listener;
        int port {};
        std::atomic<int> ended_streams {};

        void release_slow()
        {
            std::lock_guard lock(slow_mutex);
            slow_released = true;
            slow_changed.notify_all();
        }

        std::mutex slow_mutex;
        std::condition_variable slow_changed;
        int slow_waiting {};
        bool slow_released {};
    };

    // The threads of this process.
    std::size_t thread_count()
    {
        return static_cast<std::size_t>(std::distance(
            std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
    }

    // Whether the server has sent something or closed the connection.
    bool server_spoke(int fd)
    {
        pollfd ready { .fd = fd, .events = POLLIN, .revents = 0 };
        return ::poll(&ready, 1, 0) > 0;
    }

    // The server's end of a client's connection lives in this process: found by its two addresses.
    std::optional<int> server_side_of(int client_fd)
    {
        sockaddr_in client {};
        socklen_t length = sizeof client;
        if (::getsockname(client_fd, reinterpret_cast<sockaddr*>(&client), &length) != 0)
            return std::nullopt;
        for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            int fd = std::stoi(entry.path().filename().string());
            sockaddr_in peer {};
            length = sizeof peer;
            if (fd != client_fd && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0
                && peer.sin_family == AF_INET && peer.sin_port == client.sin_port)
                return fd;
        }
        return std::nullopt;
    }

}

TEST_F(ConnectionServerTest, StreamsBeyondTheLimitAreRefusedWhileRequestsGoOn)
{
    start({ .request_workers = 2, .stream_workers = 3, .own_stream_workers = 0 });
    std::vector<RawClient> streams;
    for (int index = 0; index < 3; ++index) {
        streams.emplace_back(port);
        streams.back().send(get("/stream"));
        ASSERT_TRUE(streams.back().read_until(": open")) << "stream " << index;
    }
    RawClient refused(port);
    refused.send(get("/stream"));
    ASSERT_TRUE(refused.read_until("Too many event streams"));
    EXPECT_TRUE(refused.received().starts_with("HTTP/1.1 503"));

    for (int index = 0; index < 5; ++index) {
        RawClient plain(port);
        plain.send(get("/plain"));
        ASSERT_TRUE(plain.read_until("plain")) << "the streams hold none of the request workers";
    }

    streams.pop_back();
    auto deadline = std::chrono::steady_clock::now() + 20s;
    bool reopened = false;
    while (!reopened && std::chrono::steady_clock::now() < deadline) {
        RawClient next(port);
        next.send(get("/stream"));
        ASSERT_TRUE(next.read_until("\r\n\r\n"));
        reopened = next.received().starts_with("HTTP/1.1 200");
    }
    EXPECT_TRUE(reopened) << "a closed stream gives its worker back";
}

TEST_F(ConnectionServerTest, AClosedStreamEndsWithoutWaitingForItsNextWrite)
{
    start({});
    {
        RawClient stream(port);
        stream.send(get("/stream"));
        ASSERT_TRUE(stream.read_until(": open"));
    }
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (ended_streams == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ended_streams, 1) << "the stream's wait was stopped when its client went";
}

TEST_F(ConnectionServerTest, ClientsThatSendNoWholeHeadAreClosedWithoutHoldingAWorker)
{
    start({ .request_workers = 1, .request_head_timeout = 300ms });
    std::vector<RawClient> slow;
    for (int index = 0; index < 20; ++index) {
        slow.emplace_back(port);
        slow.back().send("GET /plain HTTP/1.1\r\nHost: test\r\nX-Slow: ");
    }
    RawClient plain(port);
    plain.send(get("/plain"));
    EXPECT_TRUE(plain.read_until("plain")) << "one worker, twenty half-sent heads, and the request is answered";
    for (auto& client : slow)
        EXPECT_TRUE(client.wait_for_close()) << "a head that never ends is closed after its time-out";

    RawClient idle(port);
    EXPECT_TRUE(idle.wait_for_close()) << "so is a connection that sends nothing";
}

TEST_F(ConnectionServerTest, KeptAliveAndPipelinedRequestsAreAnswered)
{
    start({ .request_head_timeout = 10s });
    RawClient client(port);
    client.send(get("/plain") + get("/plain"));
    ASSERT_TRUE(client.read_until("HTTP/1.1 200", 2)) << client.received();
    ASSERT_TRUE(client.read_until("\r\n\r\nplain", 2));
    client.send(get("/plain"));
    EXPECT_TRUE(client.read_until("\r\n\r\nplain", 3)) << "the connection serves its next request";
    // A client that keeps the connection as long as it is told, and is seconds late to notice that the
    // time is up, does not send into a connection that the server is closing.
    EXPECT_NE(client.received().find("Keep-Alive: timeout=5,"), std::string::npos) << client.received();
}

TEST_F(ConnectionServerTest, RepliesAreSentWithoutWaitingForTheClientsAcknowledgement)
{
    start({});
    RawClient client(port);
    client.send(get("/plain"));
    ASSERT_TRUE(client.read_until("plain"));
    auto server_fd = server_side_of(client.fd());
    ASSERT_TRUE(server_fd);
    int no_delay = 0;
    socklen_t length = sizeof no_delay;
    ASSERT_EQ(::getsockopt(*server_fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, &length), 0);
    EXPECT_NE(no_delay, 0);
}

TEST_F(ConnectionServerTest, ARequestRefusedBeforeItsBodyIsReadClosesItsConnection)
{
    // The refusal is known from the head: its body is planned to stay unread.
    std::atomic<bool> refusing = true;
    start({ .request_workers = 1 }, [&](RequestHead const& head) {
        return refusing && head.method == "POST" ? BodyPlan { .unread = true } : BodyPlan { .max_bytes = 1024 * 1024 };
    });
    server->set_pre_routing_handler([&](httplib::Request const& request, httplib::Response& res) {
        if (!refusing || request.method != "POST")
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        res.set_content("refused", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    // A body that is here (and would read as a request) and one that never comes: neither is read.
    for (std::string const body : { "GET /x HTTP/1.1", "" }) {
        RawClient client(port);
        client.send(fmt::format("POST /echo HTTP/1.1\r\nHost: test\r\nContent-Length: {}\r\n\r\n{}",
            body.empty() ? 1'000'000 : body.size(), body));
        ASSERT_TRUE(client.read_until("refused")) << body;
        EXPECT_NE(client.received().find("Connection: close\r\n"), std::string::npos) << client.received();
        EXPECT_EQ(client.received().find("Keep-Alive"), std::string::npos) << client.received();
        EXPECT_TRUE(client.wait_for_close()) << body;
        EXPECT_EQ(client.received().find("400"), std::string::npos) << "the body was never taken for a request";
    }
    RawClient plain(port);
    plain.send(get("/plain"));
    EXPECT_TRUE(plain.read_until("plain")) << "the one worker is free";

    // A body read to its end keeps the connection.
    RawClient kept(port);
    refusing = false;
    kept.send("POST /echo HTTP/1.1\r\nHost: test\r\nContent-Length: 5\r\n\r\nhello" + get("/plain"));
    ASSERT_TRUE(kept.read_until("\r\n\r\nplain")) << kept.received();
    EXPECT_NE(kept.received().find("got 5"), std::string::npos);
    EXPECT_EQ(kept.received().find("Connection: close"), std::string::npos);
}

TEST_F(ConnectionServerTest, ShortBodiesStillToComeHoldNoWorker)
{
    // The bodies' time is sized for a hang, so that they are still awaited however slow the machine.
    start({ .request_workers = 1, .request_body_timeout = 600s, .buffered_body_bytes = 1000 });
    // Short bodies that never come whole wait in the watcher, not on the one worker.
    std::vector<RawClient> short_bodies;
    for (int index = 0; index < 5; ++index) {
        short_bodies.emplace_back(port);
        short_bodies.back().send("POST /echo HTTP/1.1\r\nHost: test\r\nContent-Length: 100\r\n\r\n{");
    }
    RawClient plain(port);
    plain.send(get("/plain"));
    ASSERT_TRUE(plain.read_until("plain")) << "the worker is free";
    for (auto& client : short_bodies)
        EXPECT_FALSE(server_spoke(client.fd())) << "answered while the short bodies are still awaited";
}

TEST_F(ConnectionServerTest, SlowBodiesEndAtTheirDeadline)
{
    start({ .request_workers = 1, .request_body_timeout = 2s, .buffered_body_bytes = 1000 });
    std::vector<RawClient> short_bodies;
    for (int index = 0; index < 5; ++index) {
        short_bodies.emplace_back(port);
        short_bodies.back().send("POST /echo HTTP/1.1\r\nHost: test\r\nContent-Length: 100\r\n\r\n{");
    }
    for (auto& client : short_bodies)
        EXPECT_TRUE(client.wait_for_close()) << "a short body not whole within its time-out is given up";

    // A long body sent a byte at a time, never slow enough for the time-out of one read, is given
    // up at the body's deadline (it would take more than an hour to come whole).
    RawClient trickler(port);
    trickler.send("POST /echo HTTP/1.1\r\nHost: test\r\nContent-Length: 100000\r\n\r\n");
    auto started = std::chrono::steady_clock::now();
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() - started < 120s) {
        ::send(trickler.fd(), "x", 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(50ms);
        answered = server_spoke(trickler.fd());
    }
    EXPECT_TRUE(answered && trickler.wait_for_close()) << "the trickling body was given up";
    RawClient after(port);
    after.send(get("/plain"));
    EXPECT_TRUE(after.read_until("plain"));
}

namespace {

    using Clock = BodyPace::Clock;

    // A body's parts: how long after its head each came, and its size.
    struct Part {
        std::chrono::milliseconds at;
        std::uint64_t bytes;
    };

    // Parts of `size` bytes every `every`, `total` bytes in all.
    std::vector<Part> steady(std::uint64_t size, std::chrono::milliseconds every, std::uint64_t total)
    {
        std::vector<Part> parts;
        for (std::uint64_t sent = 0; sent < total; sent += size)
            parts.push_back({ every * static_cast<long>(parts.size() + 1), std::min(size, total - sent) });
        return parts;
    }

    // When a body whose parts come as `parts` says, with the runtime's own limits, is given up: before
    // a part that came too late, or after the last one if no more came.
    std::chrono::milliseconds given_up(std::vector<Part> const& parts)
    {
        ConnectionLimits const limits;
        Clock::time_point const start {};
        BodyPace pace({ .stall = limits.request_body_timeout,
                          .window = limits.request_body_timeout,
                          .min_bytes_per_second = limits.body_min_bytes_per_second },
            start);
        for (auto const& [at, bytes] : parts) {
            if (pace.deadline() <= start + at)
                break;
            pace.arrived(bytes, start + at);
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(pace.deadline() - start);
    }

}

TEST(BodyPace, ABodyThatArrivesSteadilyGoesOnAndOneThatStopsOrTricklesIsGivenUp)
{
    constexpr std::uint64_t MIB = 1024 * 1024;
    // 64 MiB at half a MiB a second: over two minutes, never given up while it comes.
    auto upload = steady(MIB / 10 / 2, 100ms, 64 * MIB);
    EXPECT_EQ(given_up(upload), upload.back().at + 30s) << "given up only once it has stopped";
    // The same in bursts of 2 MiB 25 s apart: it comes by fits, but at its pace.
    auto bursts = steady(2 * MIB, 25s, 20 * MIB);
    EXPECT_GT(given_up(bursts), bursts.back().at);

    auto stopped = upload;
    stopped.resize(100);
    stopped.push_back({ stopped.back().at + 31s, MIB });
    EXPECT_EQ(given_up(stopped), stopped[99].at + 30s) << "nothing came for the stall time";
    // A byte every 4 s, and 16 KiB a second: never still long, but too slow over the first window.
    EXPECT_EQ(given_up(steady(1, 4s, 1000)), 30s);
    EXPECT_EQ(given_up(steady(16 * 1024, 1s, 64 * MIB)), 30s);
    // Fast for a while and then slow: the first window in which it is slow lacks its share.
    auto slowed = steady(MIB, 1s, 40 * MIB);
    for (auto const& part : steady(1024, 1s, 200 * 1024))
        slowed.push_back({ slowed[39].at + part.at, part.bytes });
    EXPECT_EQ(given_up(slowed), 90s);
}

TEST(BodyPace, TheTimeTheBodyIsNotReadIsNotTheClients)
{
    Clock::time_point const start {};
    BodyPace pace({ .stall = 2s, .window = 10s, .min_bytes_per_second = 1000 }, start);
    pace.arrived(5000, start + 1s);
    pace.pause(start + 1s);
    EXPECT_EQ(pace.deadline(), Clock::time_point::max()) << "never given up while its sink is busy";
    pace.resume(start + 5min);
    EXPECT_EQ(pace.deadline(), start + 5min + 2s) << "the stall time counts from where reading went on";
    pace.arrived(5000, start + 5min + 1s);
    EXPECT_EQ(pace.deadline(), start + 5min + 3s);
    // Its first window, with its share, ends 10 s of reading after the start; the next needs its own.
    for (int second = 2; second <= 12; ++second)
        pace.arrived(1000, start + 5min + std::chrono::seconds(second));
    EXPECT_EQ(pace.deadline(), start + 5min + 14s);
    for (int second = 13; second <= 18; ++second)
        pace.arrived(1, start + 5min + std::chrono::seconds(second));
    EXPECT_EQ(pace.deadline(), start + 4min + 59s + 20s) << "the second window ends without its share";
}

TEST_F(ConnectionServerTest, OutboundRequestsWaitOnTheirOwnWorkers)
{
    start({ .request_workers = 1, .outbound_workers = 2 });
    std::vector<RawClient> slow;
    for (int index = 0; index < 4; ++index) {
        slow.emplace_back(port);
        slow.back().send(get("/slow"));
    }
    {
        std::unique_lock lock(slow_mutex);
        ASSERT_TRUE(slow_changed.wait_for(lock, 20s, [&] { return slow_waiting == 2; }));
    }
    for (int index = 0; index < 3; ++index) {
        RawClient plain(port);
        plain.send(get("/plain"));
        ASSERT_TRUE(plain.read_until("plain")) << "the request worker is free";
    }
    EXPECT_EQ(slow_waiting, 2) << "two outbound workers, the other two requests wait for them";
    release_slow();
    for (auto& client : slow)
        EXPECT_TRUE(client.read_until("slow"));
}

TEST_F(ConnectionServerTest, StreamWorkersKeepAShareForTheOwnOriginAndRetireWhenIdle)
{
    start({ .stream_workers = 4, .own_stream_workers = 2, .stream_worker_idle = 200ms });
    auto threads_before = thread_count();
    auto stream_from = [&](std::string const& origin) {
        RawClient client(port);
        client.send("GET /stream HTTP/1.1\r\nHost: test\r\nOrigin: " + origin + "\r\n\r\n");
        EXPECT_TRUE(client.read_until("\r\n\r\n"));
        return client;
    };
    std::vector<RawClient> streams;
    // Other clients take what is not kept; the own origin takes the rest, and nobody more.
    for (auto const& [origin, status] :
        std::vector<std::pair<std::string, std::string>> { { "http://other", "200" }, { "http://other", "200" },
            { "http://other", "503" }, { "app://own", "200" }, { "app://own", "200" }, { "app://own", "503" } }) {
        streams.push_back(stream_from(origin));
        EXPECT_TRUE(streams.back().received().starts_with("HTTP/1.1 " + status))
            << origin << " expects " << status << ": " << streams.back().received();
    }
    EXPECT_GE(thread_count(), threads_before + 4);

    streams.clear();
    EXPECT_TRUE(eventually([&] { return thread_count() <= threads_before; }))
        << thread_count() << " threads, " << threads_before << " before the streams";
    // Workers start again as streams need them.
    auto again = stream_from("http://other");
    EXPECT_TRUE(again.received().starts_with("HTTP/1.1 200"));
}

TEST_F(ConnectionServerTest, HeadsWithBareLineFeedsAreReadAsTheyAreSent)
{
    start({ .request_workers = 1 });
    // Lines ended by a bare LF, wholly or in part: the HTTP layer would skip such lines and wait for
    // a CRLF line to end the head, holding its worker.
    std::vector<RawClient> clients;
    for (std::string_view head : { "GET /plain HTTP/1.1\r\nHost: test\n\n", "GET /plain HTTP/1.1\nHost: test\n\n",
             "GET /plain HTTP/1.1\r\nHost: test\n\r\n", "POST /echo HTTP/1.1\nHost: test\nContent-Length: 3\n\nabc" }) {
        clients.emplace_back(port);
        clients.back().send(head);
    }
    for (auto& client : clients)
        EXPECT_TRUE(client.read_until("\r\n\r\n") && client.received().starts_with("HTTP/1.1 200"))
            << client.received();
    EXPECT_TRUE(clients[0].read_until("plain"));
    EXPECT_TRUE(clients[3].read_until("got 3"));
    clients[1].send("GET /plain HTTP/1.1\nHost: test\n\n");
    EXPECT_TRUE(clients[1].read_until("plain", 2)) << "the connection serves its next request";
}

TEST_F(ConnectionServerTest, ARequestLineIsClassifiedByTheTargetTheHttpLayerReads)
{
    start({ .request_workers = 1, .outbound_workers = 2 });
    std::vector<RawClient> slow;
    for (std::string_view line : { "GET  /slow HTTP/1.1", "POST /slow   HTTP/1.1" }) {
        slow.emplace_back(port);
        slow.back().send(fmt::format("{}\r\nHost: test\r\nContent-Length: 0\r\n\r\n", line));
    }
    {
        std::unique_lock lock(slow_mutex);
        ASSERT_TRUE(slow_changed.wait_for(lock, 20s, [&] { return slow_waiting == 2; }));
    }
    RawClient plain(port);
    plain.send(get("/plain"));
    EXPECT_TRUE(plain.read_until("plain")) << "both slow requests wait on outbound workers, not the request worker";
    release_slow();
    for (auto& client : slow)
        EXPECT_TRUE(client.read_until("slow"));
}

TEST_F(ConnectionServerTest, ExpectContinueIsAnsweredOnceBeforeTheBodyIsSent)
{
    start({});
    for (std::size_t length : { 5, 200'000 }) {
        RawClient client(port);
        client.send(fmt::format(
            "POST /echo HTTP/1.1\r\nHost: test\r\nExpect: 100-continue\r\nContent-Length: {}\r\n\r\n", length));
        ASSERT_TRUE(client.read_until("HTTP/1.1 100 Continue\r\n\r\n")) << length;
        client.send(std::string(length, 'x'));
        EXPECT_TRUE(client.read_until(fmt::format("got {}", length))) << client.received();
        EXPECT_EQ(client.received().find("100 Continue", 20), std::string::npos) << "only one interim answer";
        EXPECT_TRUE(client.received().starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"));
    }
    // A body sent with its head needs no interim answer.
    RawClient eager(port);
    eager.send("POST /echo HTTP/1.1\r\nHost: test\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nhi");
    ASSERT_TRUE(eager.read_until("got 2"));
    EXPECT_TRUE(eager.received().starts_with("HTTP/1.1 200 OK")) << eager.received();
}

TEST_F(ConnectionServerTest, BodyLengthsBeyondPlainNumbersAreRefusedAndTheirConnectionsClosed)
{
    start({ .request_workers = 1 });
    struct Case {
        std::string headers;
        std::string status;
        std::string request_line = "POST /echo HTTP/1.1";
    };
    std::vector<Case> cases {
        { "Content-Length: 18446744073709551615\r\n", "413" },
        { "Content-Length: 18446744073709551616\r\n", "400" },
        { "Content-Length: 2000000\r\n", "413" },
        { "Content-Length: -1\r\n", "400" },
        { "Content-Length: 1%30\r\n", "400" },
        { "Content-Length: +5\r\n", "400" },
        { "Content-Length:\r\n", "400" },
        { "Content-Length: 5\r\nContent-Length: 50\r\n", "400" },
        { "Transfer-Encoding: gzip, chunked\r\n", "501" },
        { "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "400" },
        // Lines that are no field name, colon and value, or that are folded: the HTTP layer would pass
        // over them, and over the length that they state.
        { "Content-Length : 35\r\n", "400" },
        { "Content-Length\t: 35\r\n", "400" },
        { "X-Note: a\r\n Content-Length: 35\r\n", "400" },
        { "X-Note: a\r\n\tContent-Length: 35\r\n", "400" },
        { " Content-Length: 35\r\n", "400" },
        { "Content-Length 35\r\n", "400" },
        { ": 35\r\n", "400" },
        // A bare CR ends the line for some readers and not for others.
        { "X-Note: a\rContent-Length: 35\r\n", "400" },
        { "Content-Length: 35\r\n", "400", "POST /echo\rX HTTP/1.1" },
    };
    // What follows the head would be served as the next request if the body's length were misread.
    auto const smuggled = get("/plain");
    ASSERT_EQ(smuggled.size(), 35u) << "the length that the lines state";
    for (auto const& [headers, status, request_line] : cases) {
        RawClient client(port);
        client.send(fmt::format("{}\r\nHost: test\r\n{}\r\n{}", request_line, headers, smuggled));
        ASSERT_TRUE(client.read_until("\r\n\r\n")) << headers;
        EXPECT_TRUE(client.received().starts_with("HTTP/1.1 " + status)) << headers << client.received();
        EXPECT_NE(client.received().find("Connection: close\r\n"), std::string::npos) << headers;
        EXPECT_TRUE(client.wait_for_close()) << headers;
        EXPECT_EQ(client.received().find("plain"), std::string::npos) << headers << client.received();
    }
    // Without a length a request has no body: it is answered at once, and the connection goes on.
    RawClient lengthless(port);
    lengthless.send("POST /echo HTTP/1.1\r\nHost: test\r\n\r\n" + smuggled);
    // NB: "plain" is also in each reply's content type; the second reply's body is what ends the wait.
    EXPECT_TRUE(lengthless.read_until("\r\n\r\nplain")) << lengthless.received();
    EXPECT_NE(lengthless.received().find("\r\n\r\ngot 0"), std::string::npos) << lengthless.received();
    // Blanks after the colon and at the line's end are the value's own.
    RawClient blanks(port);
    blanks.send("POST /echo HTTP/1.1\r\nHost: test\r\nContent-Length:\t 5 \t\r\n\r\nhello" + smuggled);
    EXPECT_TRUE(blanks.read_until("\r\n\r\nplain")) << blanks.received();
    EXPECT_NE(blanks.received().find("\r\n\r\ngot 5"), std::string::npos) << blanks.received();
}

TEST_F(ConnectionServerTest, BodiesStillToComeHoldNoWorkerFromABodyThatHasArrived)
{
    start({ .request_workers = 1, .body_workers = 2, .request_body_timeout = 600s, .buffered_body_bytes = 1000 });
    // Long bodies and chunked ones that stop after their first bytes, far more of them than there
    // are workers of any kind.
    std::vector<RawClient> senders;
    for (int index = 0; index < 12; ++index) {
        senders.emplace_back(port);
        senders.back().send(index % 2 == 0
                ? "POST /echo HTTP/1.1\r\nHost: test\r\nContent-Length: 100000\r\n\r\nxx"
                : "POST /echo HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab");
    }
    // Another client's long and chunked bodies, sent whole, are answered meanwhile.
    std::string chunked;
    for (int index = 0; index < 50; ++index)
        chunked += fmt::format("{:x}\r\n{}\r\n", 2000, std::string(2000, 'c'));
    for (auto const& [request, answer] :
        { std::pair { fmt::format("POST /echo HTTP/1.1\r\nHost: test\r\nContent-Length: 100000\r\n\r\n{}",
                          std::string(100'000, 'x')),
              "got 100000" },
            std::pair {
                "POST /echo HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked + "0\r\n\r\n",
                "got 100000" } }) {
        RawClient whole(port);
        whole.send(request);
        EXPECT_TRUE(whole.read_until(answer)) << whole.received().substr(0, 200);
    }
    for (auto& sender : senders)
        EXPECT_FALSE(server_spoke(sender.fd())) << "answered or closed while its body is still awaited";
    // Each of them is served as soon as its body is whole.
    senders[0].send(std::string(100'000 - 2, 'x'));
    senders[1].send("cde\r\n0\r\n\r\n");
    EXPECT_TRUE(senders[0].read_until("got 100000")) << senders[0].received();
    EXPECT_TRUE(senders[1].read_until("got 5")) << senders[1].received();
}

TEST_F(ConnectionServerTest, BodiesThatDoNotComeWithTheirHeadsReachTheHttpLayerWhole)
{
    start({ .buffered_body_bytes = 1000 });
    std::string const next = get("/plain");
    struct Case {
        std::string what;
        std::string request;
        std::string answer;
        // Whether the connection serves the request that follows.
        bool kept;
    };
    std::string too_long;
    for (int index = 0; index < 40; ++index)
        too_long += fmt::format("{:x}\r\n{}\r\n", 64 * 1024, std::string(64 * 1024, 't'));
    std::vector<Case> cases {
        { "a long body", "POST /echo HTTP/1.1\r\nHost: test\r\nContent-Length: 3000\r\n\r\n" + std::string(3000, 'l'),
            "got 3000", true },
        { "chunks with extensions and a trailer",
            "POST /echo HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n"
            "5;name=value\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: dropped\r\n\r\n",
            "got 11", true },
        { "chunk lines ended by bare line feeds",
            "POST /echo HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n3\nabc\n0\n\n", "got 3", true },
        { "a chunk size that is no number",
            "POST /echo HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
            "HTTP/1.1 400", false },
        { "chunk data longer than its size",
            "POST /echo HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
            "HTTP/1.1 400", false },
        { "chunks beyond the payload limit",
            "POST /echo HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n" + too_long + "0\r\n\r\n",
            "HTTP/1.1 413", false },
    };
    for (auto const& [what, request, answer, kept] : cases) {
        RawClient client(port);
        // NB: the next request comes with the body, in the same sends.
        ::send(client.fd(), (request + next).data(), request.size() + next.size(), MSG_NOSIGNAL);
        ASSERT_TRUE(client.read_until(answer)) << what << ": " << client.received().substr(0, 300);
        if (kept) {
            EXPECT_TRUE(client.read_until("\r\n\r\nplain")) << what << ": " << client.received();
        } else {
            EXPECT_NE(client.received().find("Connection: close\r\n"), std::string::npos) << what;
            EXPECT_TRUE(client.wait_for_close()) << what;
            EXPECT_EQ(client.received().find("\r\n\r\nplain"), std::string::npos) << what;
        }
    }
    // A client that sends its body and shuts its side of the connection is answered.
    RawClient closing(port);
    closing.send("POST /echo HTTP/1.1\r\nHost: test\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'c'));
    ::shutdown(closing.fd(), SHUT_WR);
    EXPECT_TRUE(closing.read_until("got 2000")) << closing.received();
}

TEST_F(ConnectionServerTest, AtTheConnectionLimitTheQuietestConnectionMakesRoom)
{
    start({ .connections = 4 });
    std::vector<RawClient> quiet;
    for (int index = 0; index < 4; ++index)
        quiet.emplace_back(port);
    // The last one to arrive sends part of a head: it is not the quietest.
    quiet.back().send("GET /plain HTTP/1.1\r\n");
    RawClient plain(port);
    plain.send(get("/plain"));
    EXPECT_TRUE(plain.read_until("plain")) << "a new connection is served at the limit";
    EXPECT_TRUE(quiet[0].wait_for_close()) << "the connection quiet the longest made room";
    for (std::size_t index = 1; index < quiet.size(); ++index)
        EXPECT_FALSE(server_spoke(quiet[index].fd())) << index;
    quiet.back().send("Host: test\r\n\r\n");
    EXPECT_TRUE(quiet.back().read_until("plain"));
}

TEST_F(ConnectionServerTest, AConnectionHoldsNoMoreMemoryThanWhatItSent)
{
    start({ .request_head_timeout = 60s });
    auto allocated = [] {
#if defined(__SANITIZE_ADDRESS__)
        return __sanitizer_get_current_allocated_bytes();
#else
        return mallinfo2().uordblks;
#endif
    };
    // One request first, so that what every connection shares is in place before the count.
    RawClient first(port);
    first.send(get("/plain"));
    ASSERT_TRUE(first.read_until("plain"));
    auto before = allocated();
    // Connections that sent a byte, then the rest of a request, and then wait with a byte of the next.
    std::vector<RawClient> clients;
    for (int index = 0; index < 200; ++index) {
        clients.emplace_back(port);
        clients.back().send("G");
    }
    for (auto& client : clients) {
        client.send(get("/plain").substr(1));
        ASSERT_TRUE(client.read_until("plain"));
        client.send("G");
    }
    EXPECT_TRUE(eventually([&] { return allocated() < before + 200 * 4096; }))
        << allocated() - before << " bytes held for 200 connections";
}

}
