#pragma once

#include "agent/permissions.h"
#include "common/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm {

/// What the runtime is told at start, from the product configuration and the environment.
struct RuntimeOptions {
    /// 0 asks for any free port (the bound port is printed on the first line of output).
    std::uint16_t port {};
    std::filesystem::path data_dir;
    /// Origins whose requests are served: the app's own and those of QUILLMERE_RUNTIME_ALLOWED_ORIGINS.
    std::vector<std::string> allowed_origins;
    /// The header that carries the write token.
    std::string token_header;
    /// The program that opens files, folders and web addresses with the desktop (xdg-open).
    std::string opener_program;
    ExecutionBackend execution_backend { ExecutionBackend::LocalShell };
    /// Moves the scheduler's clock away from the system's, so that tests need not wait for a
    /// minute to turn (QUILLMERE_RUNTIME_CLOCK_OFFSET_MS).
    std::chrono::milliseconds clock_offset {};
    /// The IM endpoints that stand in for those a connected bot would discover
    /// (QUILLMERE_RUNTIME_IM_ENDPOINTS).
    std::optional<std::filesystem::path> im_endpoints_file;
    /// How long a request body may go without a byte, and the window over which its pace is judged
    /// (see `ConnectionLimits::request_body_timeout`; QUILLMERE_RUNTIME_BODY_TIMEOUT_MS, for tests).
    std::chrono::milliseconds request_body_timeout { 30'000 };
    /// How many runs are started at once at most, when not the runtime's own number
    /// (QUILLMERE_RUNTIME_MAX_RUNS, for tests, whose fixtures need not start hundreds).
    std::optional<std::size_t> max_started_runs;
    /// How often at most the request log writes its counts (see `RequestLog`;
    /// QUILLMERE_RUNTIME_LOG_INTERVAL_MS, for tests).
    std::chrono::milliseconds request_log_interval { 60'000 };
};

/// Reads the options; the error is a one-line description of the first bad input.
Result<RuntimeOptions> read_runtime_options();

}
