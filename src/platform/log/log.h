#pragma once

#include <chrono>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace qm::log {

enum class Level {
    Error,
    Warn,
    Info,
    Debug,
    Trace,
};

/// The target of the shell's own records; libraries use their own names.
inline constexpr std::string_view APP_TARGET = "app_lib";

/// "[2025-01-31][08:15:02][app_lib][ERROR] message\n", the time in UTC.
std::string format_line(
    std::chrono::system_clock::time_point, Level, std::string_view target, std::string_view message);

class SizeLimitedLogFile;

/// The process-wide logger: records at or above the maximum level go to
/// standard output and, once one is attached, to the log file.
class Logger {
public:
    Logger();
    ~Logger();

    void set_max_level(Level);
    /// Records go to standard output unless turned off (tests do).
    void set_stdout_enabled(bool);
    void attach_file(std::unique_ptr<SizeLimitedLogFile>);
    /// Detaches and closes the file; the logger then writes to standard output only.
    void detach_file();

    /// Thread-safe; each record is written whole with one write per target: to
    /// the file in the order of the calls, to standard output only when it
    /// takes the record without waiting (a full pipe drops it there).
    void write(Level, std::string_view target, std::string_view message);

private:
    mutable std::mutex m_mutex;
    Level m_max_level { Level::Info };
    bool m_stdout_enabled { true };
    std::unique_ptr<SizeLimitedLogFile> m_file;
};

Logger& logger();

template <typename... Args> void error(fmt::format_string<Args...> format, Args&&... args)
{
    logger().write(Level::Error, APP_TARGET, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args> void warn(fmt::format_string<Args...> format, Args&&... args)
{
    logger().write(Level::Warn, APP_TARGET, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args> void info(fmt::format_string<Args...> format, Args&&... args)
{
    logger().write(Level::Info, APP_TARGET, fmt::format(format, std::forward<Args>(args)...));
}

}
