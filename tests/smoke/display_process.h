#pragma once

#include "platform/os/environment.h"
#include "support/poll.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qm::test {

/// The title of the toolkit's chooser that the rail's "Open local folder" opens.
inline constexpr char PROJECT_CHOOSER_TITLE[] = "Select Quillmere project folder";

/// A program started on the test's display with extra environment variables;
/// killed if the test leaves it running.
class DisplayProcess {
public:
    DisplayProcess(std::string const& program, std::map<std::string, std::string> const& variables)
    {
        auto entries = environment_with(std::vector<EnvironmentVariable>(variables.begin(), variables.end()));
        std::vector<char*> envp;
        for (auto& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program_copy = program;
        char* argv[] = { program_copy.data(), nullptr };
        if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            m_pid = -1;
    }
    ~DisplayProcess()
    {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    DisplayProcess(DisplayProcess const&) = delete;
    DisplayProcess& operator=(DisplayProcess const&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    void signal(int number) { ::kill(m_pid, number); }

    /// The exit code, or nothing when it has not ended by `deadline` (or died of a signal: -signal).
    std::optional<int> wait_for_exit(std::chrono::steady_clock::time_point deadline)
    {
        while (!m_status) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return m_status;
    }

private:
    pid_t m_pid { -1 };
    std::optional<int> m_status;
};

/// `variables` with those that make `home` the program's home folder, its data and cache folders inside.
inline std::map<std::string, std::string> home_environment(
    std::filesystem::path const& home, std::map<std::string, std::string> variables = {})
{
    variables["HOME"] = home.string();
    variables["XDG_DATA_HOME"] = (home / "data").string();
    variables["XDG_CACHE_HOME"] = (home / "cache").string();
    return variables;
}

inline std::string command_output(std::string const& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, read);
        ::pclose(pipe);
    }
    return output;
}

/// The X properties of the top-level window titled `title`, as xprop prints them; empty when there is none.
inline std::string window_properties(std::string const& title)
{
    return command_output("xprop -name '" + title + "' _NET_WM_NAME _NET_WM_STATE WM_NORMAL_HINTS 2>/dev/null");
}

/// The sizes of the window's icons, e.g. "Icon (32 x 32)".
inline std::string window_icon_sizes(std::string const& title)
{
    return command_output("xprop -name '" + title + "' _NET_WM_ICON 2>/dev/null | grep -o 'Icon ([0-9]* x [0-9]*)'");
}

}
