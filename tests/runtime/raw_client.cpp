/*
 * Talks to a server on the local machine over a plain TCP socket, sending the bytes exactly as
 * given. Received bytes gather in one buffer that is never emptied, so a wait for some text also
 * counts what arrived before it.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <cstdint>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace qm::test {

RawClient::RawClient(int port)
    : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address { .sin_family = AF_INET, .sin_port = htons(static_cast<std::uint16_t>(port)) };
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "connect";
}

// Leaves -1 behind, which the destructor skips, so the socket is closed once.
RawClient::RawClient(RawClient&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_received(std::move(other.m_received))
{
}

RawClient::~RawClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void RawClient::send(std::string_view text) const
{
    ASSERT_EQ(::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

bool RawClient::read_until(std::string_view expected, std::size_t times)
{
    auto occurrences = [&] {
        std::size_t count = 0;
        // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
        for (auto at = m_received.find(expected); at != std::string::npos; at = m_received.find(expected, at + 1))
            ++count;
        return count;
    };
    while (occurrences() < times) {
        if (!read_some())
            return false;
    }
    return true;
}

bool RawClient::wait_for_close()
{
    while (read_some()) { }
    // The loop above also ends when the time limit passes, so the close is confirmed here, without
    // waiting: readable, yet a peek yields no byte.
    pollfd ready { .fd = m_fd, .events = POLLIN, .revents = 0 };
    char byte = 0;
    return ::poll(&ready, 1, 0) > 0 && ::recv(m_fd, &byte, 1, MSG_PEEK) <= 0;
}

bool RawClient::read_some()
{
    pollfd ready { .fd = m_fd, .events = POLLIN, .revents = 0 };
    // The limit holds for one read; each arrival starts it again.
    if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(HANG_LIMIT).count())) <= 0)
        return false;
    char buffer[4096];
    auto count = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (count <= 0)
        return false;
    m_received.append(buffer, static_cast<std::size_t>(count));
    return true;
}

std::string get_request(std::string_view path, std::string_view host)
{
    return fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\n\r\n", path, host);
}

}
