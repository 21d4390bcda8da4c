#include "raw_client.h"
#include "server/connection_server.h"
#include "streams/sse.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>

namespace qm {

namespace {

    using namespace std::chrono_literals;
    using test::RawClient;

    std::string get(std::string_view path) { return test::get_request(path, "test"); }

    // A server with a plain route and a stream route whose source waits only for its client to
    // go, so that only noticing the closed connection can end it.
    class ConnectionServerTest : public ::testing::Test {
    protected:
        void start(ConnectionLimits limits)
        {
            server = std::make_unique<ConnectionServer>(
                limits, [](std::string_view, std::string_view target) { return target.starts_with("/stream"); });
            server->Get("/plain",
                [](httplib::Request const&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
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
            port = server->bind_to_loopback(0);
            ASSERT_GT(port, 0);
            listener = std::thread([this] { server->listen_after_bind(); });
        }

        void TearDown() override
        {
            if (server) {
                server->stop();
                listener.join();
            }
        }

        std::unique_ptr<ConnectionServer> server;
        std::thread listener;
        int port {};
        std::atomic<int> ended_streams {};
    };

}

TEST_F(ConnectionServerTest, StreamsBeyondTheLimitAreRefusedWhileRequestsGoOn)
{
    start({ .request_workers = 2, .stream_workers = 3 });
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
    start({});
    RawClient client(port);
    client.send(get("/plain") + get("/plain"));
    ASSERT_TRUE(client.read_until("HTTP/1.1 200", 2)) << client.received();
    ASSERT_TRUE(client.read_until("\r\n\r\nplain", 2));
    client.send(get("/plain"));
    EXPECT_TRUE(client.read_until("\r\n\r\nplain", 3)) << "the connection serves its next request";
}

TEST_F(ConnectionServerTest, ABodyLeftUnreadIsNotTakenForTheNextRequest)
{
    start({});
    server->set_pre_routing_handler([](httplib::Request const& request, httplib::Response& res) {
        if (request.method != "POST")
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        res.set_content("refused", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    RawClient client(port);
    client.send("POST /plain HTTP/1.1\r\nHost: test\r\nContent-Length: 15\r\n\r\nGET /x HTTP/1.1");
    ASSERT_TRUE(client.read_until("refused"));
    client.send(get("/plain"));
    ASSERT_TRUE(client.read_until("\r\n\r\nplain")) << client.received();
    EXPECT_EQ(client.received().find("400"), std::string::npos);
}

}
