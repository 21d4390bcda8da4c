#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace qm {

/// Why a request was answered before any route served it; in the order of the counts in their line.
enum class Refusal { NoToken, ForeignHost, ForeignOrigin, NoRoute, Malformed };

/// The request log, lines of "{time} {method} {path} {status}" on standard output, which the shell
/// appends to a file that it never truncates and copies into its own, which it begins anew when
/// full: so no client may grow them much. The application's own requests get a line each. All
/// others, whether refused or served, are only counted; the counts are logged in one line at most
/// once an interval, by a thread of the log's own, so that counts never wait for another request.
/// Thread-safe.
class RequestLog {
public:
    explicit RequestLog(std::chrono::milliseconds interval);
    /// Logs the counts not logged yet.
    ~RequestLog();

    /// A request of the application's own: it carried the token, or came from an allowed origin.
    void log_own(std::string_view method, std::string_view path, int status);
    /// A request of any other client that a route served.
    void count_served();
    void count(Refusal);
    /// Logs the counts not logged yet, at once.
    void flush();

private:
    // The counters: one for each refusal, then the requests served.
    static constexpr std::size_t SERVED = static_cast<std::size_t>(Refusal::Malformed) + 1;
    static constexpr std::size_t COUNTERS = SERVED + 1;

    void add(std::size_t counter);
    /// Whether anything is counted that the log does not show yet.
    bool pending() const;
    /// Writes the counts and starts a new interval; the mutex is held.
    void write_counts();
    void write_counts_when_due(std::stop_token const&);

    std::chrono::milliseconds m_interval;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_counted;
    std::array<std::size_t, COUNTERS> m_counts {};
    /// When the counts not logged yet began: the time of the first of them.
    std::string m_counted_since;
    std::optional<std::chrono::steady_clock::time_point> m_last_counts;
    // NB: last, so that it ends before what it uses goes.
    std::jthread m_writer;
};

/// A method or path for the log: at most its first 200 bytes (cut where a character starts), marked as cut,
/// with what would end or turn a line for some reader written as an escape: each C0 control and DEL as
/// `\\xHH`, each C1 control, line and paragraph separator and bidirectional control as `\\uHHHH`, and each
/// byte that is no UTF-8 as `\\xHH`.
std::string loggable(std::string_view text);

}
