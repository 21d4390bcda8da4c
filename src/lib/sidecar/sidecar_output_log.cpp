/*
 * Copies the sidecar's events into the shell's log and into a log file of its own.
 * log_runtime_output receives events one by one and hands each to record_event, which picks the
 * log level and label by the event's kind. File entries are formatted whole and then appended.
 * Without an open file the shell's log still gets each record.
 */
#include "lib/sidecar/sidecar_output_log.h"

#include "common/text.h"
#include "platform/log/log.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

namespace qm {

namespace {

    std::string describe_number(std::optional<int> number) { return number ? std::to_string(*number) : "none"; }

    // Writes until nothing is left, since write() may take only part: if it takes 4 of 10 bytes,
    // the next round offers the other 6.
    void write_whole(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t written = ::write(fd, bytes.data(), bytes.size());
            // A signal interrupted the call before any byte was written, so the same bytes are
            // tried again.
            if (written < 0 && errno == EINTR)
                continue;
            // Gives up silently, as logging must not disturb the sidecar; a zero result would
            // otherwise loop forever.
            if (written <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    // The line without its terminator ("\n", "\r\n" or a lone "\r"): each entry ends with a line feed of its own,
    // and a second would leave an empty line after it.
    std::string_view without_terminator(std::string_view line)
    {
        if (line.ends_with("\r\n"))
            line.remove_suffix(2);
        else if (line.ends_with('\n') || line.ends_with('\r'))
            line.remove_suffix(1);
        return line;
    }

    // Records one event; true once the termination is recorded, after which nothing more is read.
    bool record_event(UniqueFd const& file, SidecarClock::time_point start, ChildEvent const& event)
    {
        if (auto const* line = std::get_if<OutputLine>(&event)) {
            // The sidecar may print bytes that are not valid UTF-8, so the line is decoded
            // leniently before either log gets it.
            std::string text = decode_utf8_lossy(without_terminator(line->bytes));
            if (line->stream == OutputStream::Stdout)
                log::info("Runtime: {}", text);
            else
                log::warn("Runtime: {}", text);
            write_sidecar_log_line(file, start, stream_name(line->stream), text);
            return false;
        }
        if (auto const* failure = std::get_if<ChildError>(&event)) {
            log::error("Runtime error: {}", failure->text);
            write_sidecar_log_line(file, start, "error", failure->text);
            return false;
        }
        std::string termination = describe_termination(std::get<ChildTermination>(event));
        log::info("Runtime terminated: {}", termination);
        write_sidecar_log_line(file, start, "terminated", termination);
        return true;
    }

}

UniqueFd open_sidecar_log(std::filesystem::path const& path)
{
    // O_APPEND puts each write at the file's current end, so earlier runs' entries are kept.
    // O_CLOEXEC keeps the descriptor out of programs the shell executes.
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
}

std::string format_sidecar_log_entry(SidecarClock::duration elapsed, std::string_view label, std::string_view text)
{
    // Splits the time into whole seconds and the rest before converting: 12.34 s becomes 12 and
    // 340000000 ns, which add up to 12.34 and print as "[+12.3s]".
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
    float seconds = static_cast<float>(whole.count()) + static_cast<float>(nanoseconds.count()) / 1e9f;
    return fmt::format("[+{:.1f}s] [{}] {}\n", seconds, label, text);
}

void write_sidecar_log_line(
    UniqueFd const& file, SidecarClock::time_point start, std::string_view label, std::string_view text)
{
    if (!file)
        return;
    write_whole(file.get(), format_sidecar_log_entry(SidecarClock::now() - start, label, text));
}

std::string describe_termination(ChildTermination const& termination)
{
    // Doubled braces are how fmt prints a literal brace.
    return fmt::format("Termination {{ code: {}, signal: {} }}", describe_number(termination.code),
        describe_number(termination.signal));
}

void log_runtime_output(UniqueFd file, SidecarClock::time_point start, std::shared_ptr<ChildEvents> events)
{
    while (auto event = events->receive()) {
        if (record_event(file, start, *event))
            break;
    }
    // Reached both after a recorded termination and when receive() has no more events to give.
    events->close_receiving();
}

}
