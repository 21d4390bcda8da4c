/*
 * Logs the application's own requests as they come and adds up the others in counters, which a
 * thread of the log writes as one line. The first count after a written line wakes that thread,
 * which writes at once or waits out the interval. The counters, their start and the time of the
 * last write share one mutex, which `add`, `pending` and `write_counts` expect to be held.
 */
#include "server/request_log.h"

#include "base/time_stamps.h"
#include "common/text.h"
#include "server/log.h"

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>

namespace qm {

namespace {

    using Clock = std::chrono::steady_clock;

    constexpr std::size_t MAX_LOGGED_BYTES = 200;

    // A decoded path may hold any of them: written as it is, it would forge a line for some reader of the log,
    // or show it in another order than it has.
    bool ends_or_turns_a_line(char32_t c)
    {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E)
            || (c >= 0x2066 && c <= 0x2069);
    }

}

RequestLog::RequestLog(std::chrono::milliseconds interval)
    : m_interval(interval)
    , m_writer([this](std::stop_token const& stop) { write_counts_when_due(stop); })
{
}

// The jthread's destructor requests a stop and joins: the writer leaves its wait and logs the
// remaining counts while the mutex and the counters still exist.
RequestLog::~RequestLog() = default;

void RequestLog::log_own(std::string_view method, std::string_view path, int status)
{
    log_line(fmt::format("{} {} {}", loggable(method), loggable(path), status));
}

void RequestLog::count_served()
{
    std::lock_guard lock(m_mutex);
    add(SERVED);
}

void RequestLog::count(Refusal refusal)
{
    std::lock_guard lock(m_mutex);
    add(static_cast<std::size_t>(refusal));
}

void RequestLog::flush()
{
    std::lock_guard lock(m_mutex);
    if (pending())
        write_counts();
}

void RequestLog::add(std::size_t counter)
{
    // Must be read before the increment, after which something is always pending. Later counts
    // need no wake-up, as the writer is already due to write.
    bool first = !pending();
    if (first)
        m_counted_since = utc_now();
    ++m_counts[counter];
    if (first)
        m_counted.notify_all();
}

bool RequestLog::pending() const
{
    return std::ranges::any_of(m_counts, [](std::size_t count) { return count > 0; });
}

void RequestLog::write_counts()
{
    // Indexed by counter, so the order must follow `Refusal`, with the requests served last.
    static constexpr std::array<char const*, COUNTERS> LABELS { "refused without the token", "refused for their Host",
        "refused for their Origin or site", "for no route", "malformed or too large", "served" };
    std::string counts;
    for (std::size_t index = 0; index < COUNTERS; ++index) {
        if (m_counts[index] > 0)
            counts += fmt::format("{}{} {}", counts.empty() ? "" : ", ", m_counts[index], LABELS[index]);
    }
    log_line(fmt::format("Requests not logged one by one since {}: {}", m_counted_since, counts));
    m_counts = {};
    m_last_counts = Clock::now();
}

void RequestLog::write_counts_when_due(std::stop_token const& stop)
{
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        if (!pending()) {
            m_counted.wait(lock, stop, [this] { return pending(); });
            continue;
        }
        // The first counts after a quiet interval are logged at once, so that the log shows soon that
        // someone knocks; while they go on, once an interval.
        if (m_last_counts && Clock::now() < *m_last_counts + m_interval) {
            // The predicate stays false so that the deadline or a stop ends this wait, not a
            // notification. The mutex is free meanwhile, and `flush` may have written the counts,
            // so the loop tests everything anew.
            m_counted.wait_until(lock, stop, *m_last_counts + m_interval, [] { return false; });
            continue;
        }
        write_counts();
    }
    if (pending())
        write_counts();
}

std::string loggable(std::string_view text)
{
    auto end = std::min(text.size(), MAX_LOGGED_BYTES);
    // NB: a character is not cut in two; a run of stray continuation bytes is.
    for (int back = 0;
         back < 3 && end < text.size() && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back)
        --end;
    auto kept = text.substr(0, end);
    std::string shown;
    shown.reserve(end);
    for (std::size_t at = 0; at < kept.size();) {
        auto character = utf8_character_at(kept, at);
        if (!character.code_point) {
            for (auto byte : kept.substr(at, character.length))
                shown += fmt::format("\\x{:02x}", static_cast<unsigned char>(byte));
        } else if (ends_or_turns_a_line(*character.code_point)) {
            auto code_point = static_cast<std::uint32_t>(*character.code_point);
            shown += code_point < 0x80 ? fmt::format("\\x{:02x}", code_point) : fmt::format("\\u{:04x}", code_point);
        } else {
            shown += kept.substr(at, character.length);
        }
        at += character.length;
    }
    if (end < text.size())
        shown += fmt::format("…(cut from {} bytes)", text.size());
    return shown;
}

}
