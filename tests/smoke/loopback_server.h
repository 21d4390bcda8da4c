#pragma once

#include <functional>
#include <httplib.h>
#include <thread>

namespace qm::test {

/// An HTTP server on a loopback port, served on a thread of its own until it is destroyed.
class LoopbackServer {
public:
    /// `add_routes` sets the server up before it listens, on `port` or, without one, on an ephemeral port (a fixed
    /// port only where the test owns the loopback interface). port() is 0 when the port could not be bound.
    explicit LoopbackServer(std::function<void(httplib::Server&)> const& add_routes, int port = 0)
    {
        add_routes(m_server);
        m_port = port == 0 ? m_server.bind_to_any_port("127.0.0.1")
                           : (m_server.bind_to_port("127.0.0.1", port) ? port : 0);
        // NB: the socket listens from the bind on; requests wait until the thread serves them.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~LoopbackServer()
    {
        m_server.stop();
        m_thread.join();
    }
    LoopbackServer(LoopbackServer const&) = delete;
    LoopbackServer& operator=(LoopbackServer const&) = delete;

    int port() const { return m_port; }

private:
    httplib::Server m_server;
    int m_port {};
    std::thread m_thread;
};

}
