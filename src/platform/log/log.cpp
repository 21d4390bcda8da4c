#include "platform/log/log.h"

#include "platform/log/size_limited_log_file.h"

#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace qm::log {

namespace {

    std::string_view level_name(Level level)
    {
        switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
        }
        return "INFO";
    }

}

std::string format_line(
    std::chrono::system_clock::time_point time, Level level, std::string_view target, std::string_view message)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", utc.tm_year + 1900, utc.tm_mon + 1,
        utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, target, level_name(level), message);
}

Logger::Logger() = default;
Logger::~Logger() = default;

void Logger::set_max_level(Level level)
{
    std::lock_guard lock(m_mutex);
    m_max_level = level;
}

void Logger::set_stdout_enabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_stdout_enabled = enabled;
}

void Logger::attach_file(std::unique_ptr<SizeLimitedLogFile> file)
{
    std::lock_guard lock(m_mutex);
    m_file = std::move(file);
}

void Logger::detach_file()
{
    std::lock_guard lock(m_mutex);
    m_file.reset();
}

void Logger::write(Level level, std::string_view target, std::string_view message)
{
    std::string line;
    bool to_stdout;
    {
        std::lock_guard lock(m_mutex);
        if (level > m_max_level)
            return;
        line = format_line(std::chrono::system_clock::now(), level, target, message);
        if (m_file)
            m_file->write(line);
        to_stdout = m_stdout_enabled;
    }
    // A reader that stops reading standard output must not stop the threads that log: the
    // record is written there only when it can be taken now, and never under the lock.
    pollfd output { .fd = STDOUT_FILENO, .events = POLLOUT, .revents = 0 };
    if (to_stdout && ::poll(&output, 1, 0) == 1 && (output.revents & POLLOUT)) [[maybe_unused]]
        auto ignored = ::write(STDOUT_FILENO, line.data(), line.size());
}

Logger& logger()
{
    // NB: never destroyed, so that records written while the process exits still find it.
    static auto* instance = new Logger;
    return *instance;
}

}
