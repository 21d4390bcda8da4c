#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace qm::test {

/// How long a test waits for the runtime before it counts it as hung: a ceiling for hangs only, sized for
/// two processors busy with other work under the sanitizers, where a large request or a process's start
/// takes tens of seconds.
inline constexpr std::chrono::seconds HANG_LIMIT { 120 };

/// A client socket to 127.0.0.1 that sends raw bytes and reads what comes back, for what an
/// HTTP client library would not do: half-sent heads, pipelining, many open streams.
class RawClient {
public:
    explicit RawClient(int port);
    RawClient(RawClient&&) noexcept;
    RawClient& operator=(RawClient&&) = delete;
    ~RawClient();

    void send(std::string_view text) const;
    /// Reads until the received text holds `expected` `times` times; false when the connection
    /// ends first or nothing comes for `HANG_LIMIT`.
    bool read_until(std::string_view expected, std::size_t times = 1);
    /// Reads until the server closes the connection; false when it stays open for `HANG_LIMIT`.
    bool wait_for_close();
    std::string const& received() const { return m_received; }
    int fd() const { return m_fd; }

private:
    /// False when the connection ended or nothing came for `HANG_LIMIT`.
    bool read_some();

    int m_fd;
    std::string m_received;
};

/// "GET {path} HTTP/1.1" with the given Host and nothing else.
std::string get_request(std::string_view path, std::string_view host);

}
