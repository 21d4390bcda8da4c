/*
 * Runs a script in a nearly empty environment and reads back, through a pipe, the variables that
 * the shell would hand on to a program it starts.
 */
#pragma once

#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <map>
#include <optional>
#include <string>
#include <sys/wait.h>

namespace qm::test {

/// The variables that `script` leaves in the environment of `shell` started in `folder` with only HOME
/// (`folder`/home) and PATH; none when the shell fails.
inline std::optional<std::map<std::string, std::string>> shell_environment(
    std::string const& shell, std::filesystem::path const& folder, std::string const& script)
{
    // `exec env -0` takes the shell's place, so only exported variables show, and the NUL after
    // each entry keeps values with line breaks whole. The script stands between single quotes and
    // must hold none itself.
    auto command = fmt::format("cd '{}' && env -i HOME='{}' PATH=/usr/bin:/bin {} -c '{}; exec env -0' 2>/dev/null",
        folder.string(), (folder / "home").string(), shell, script);
    std::FILE* output = ::popen(command.c_str(), "r");
    if (output == nullptr)
        return std::nullopt;
    std::string printed;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, output)) > 0;)
        printed.append(buffer, count);
    int status = ::pclose(output);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    std::map<std::string, std::string> variables;
    // `A=1` comes out as A with 1, and `B=x=y` as B with `x=y`, since the first equals sign
    // splits.
    for (std::size_t start = 0, end; (end = printed.find('\0', start)) != std::string::npos; start = end + 1) {
        auto entry = printed.substr(start, end - start);
        auto equals = entry.find('=');
        variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return variables;
}

}
