#pragma once

#include "platform/os/child_process.h"
#include "platform/os/unique_fd.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qm {

/// The sidecar log's clock: its entries count seconds from the sidecar's start.
using SidecarClock = std::chrono::steady_clock;

/// Opens the sidecar log for appending, creating it when missing; an empty
/// descriptor when it cannot be opened.
UniqueFd open_sidecar_log(std::filesystem::path const&);

/// "[+{seconds, one decimal}s] [{label}] {text}\n". The seconds are counted in
/// single precision, as elapsed times of a long-running program need no more.
std::string format_sidecar_log_entry(SidecarClock::duration elapsed, std::string_view label, std::string_view text);

/// Appends one entry, stamped with the time since `start`, in one write. Does
/// nothing without a file; a failed write loses the entry and nothing else.
void write_sidecar_log_line(
    UniqueFd const& file, SidecarClock::time_point start, std::string_view label, std::string_view text);

/// "Termination { code: 0, signal: none }": the exit code and the signal, each a number or "none".
std::string describe_termination(ChildTermination const&);

/// The sidecar's output task: records every event of `events` in the shell's
/// log and in `file` (when open), in the order they come, until the
/// termination has been recorded or the channel closes; then closes the file.
/// An output line is recorded without its terminator, so that each record and
/// entry is one line. Runs on a worker for the whole life of the sidecar.
void log_runtime_output(UniqueFd file, SidecarClock::time_point start, std::shared_ptr<ChildEvents> events);

}
