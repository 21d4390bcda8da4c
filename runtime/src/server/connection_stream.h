#pragma once

#include "server/connection_server.h"

#include <chrono>
#include <cstddef>
#include <httplib.h>
#include <stop_token>
#include <string>

namespace qm {

/// The most read from a socket at once.
inline constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;

/// The time left until `deadline` in whole milliseconds (rounded up), from none to a minute: what
/// a poll waits.
int milliseconds_until(std::chrono::steady_clock::time_point deadline);

/// Waits for the events on the socket; false on time-out or failure.
bool wait_for_socket(int fd, short events, std::chrono::milliseconds timeout);

/// The connection as the HTTP layer reads and writes it, for the one worker that serves a request:
/// it reads the request as the watcher received it, whole, and never waits for the client.
class ConnectionStream final : public httplib::Stream {
public:
    /// `received` and `read_offset` are the connection's, which outlive the stream: what the layer
    /// reads of them is marked there, and what it leaves (the next request) stays there.
    ConnectionStream(std::string& received, std::size_t& read_offset, int fd, std::stop_token client_gone,
        ConnectionLimits const& limits);

    /// The body that the sink kept is read at `at`, the end of the head in `received`.
    void insert_body(BodySink const& body, std::size_t at);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* destination, std::size_t size) override;
    ssize_t write(char const* source, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_fd; }

    /// The bytes read so far.
    std::size_t total_read() const { return m_total_read; }

private:
    void address_of(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const;

    std::string& m_received;
    std::size_t& m_read_offset;
    int m_fd;
    std::stop_token m_client_gone;
    std::chrono::milliseconds m_io_timeout;
    BodySink const* m_body {};
    std::size_t m_body_at {};
    std::uint64_t m_body_read {};
    std::size_t m_total_read {};
};

}
