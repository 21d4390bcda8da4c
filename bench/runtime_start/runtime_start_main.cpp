// One start of the stand-in runtime as the shell starts it, under its keeper (in a cgroup of its own where one
// can be made), or directly: prints the milliseconds from the start until the runtime's first line, which says
// that it listens, then ends it as the shell does.
//   runtime_start_bench RUNTIME KEEPER DATA_DIR kept|direct

#include "platform/os/child_process.h"
#include "platform/os/environment.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>

int main(int argc, char** argv)
{
    using namespace qm;
    if (argc != 5 || (std::string_view(argv[4]) != "kept" && std::string_view(argv[4]) != "direct")) {
        std::fputs("usage: runtime_start_bench RUNTIME KEEPER DATA_DIR kept|direct\n", stderr);
        return 2;
    }
    bool kept = std::string_view(argv[4]) == "kept";
    SpawnOptions options {
        .executable = argv[1],
        .arguments = {},
        .environment = environment_with({ { "QUILLMERE_DATA_DIR", argv[3] }, { "QUILLMERE_RUNTIME_PORT", "0" } }),
    };
    if (kept)
        options.keeper = argv[2];

    auto started = std::chrono::steady_clock::now();
    auto spawned = spawn_child(options);
    if (!spawned) {
        std::fprintf(stderr, "%s\n", spawned.error().c_str());
        return 1;
    }
    bool ready = false;
    while (!ready) {
        auto event = spawned->events->receive();
        if (!event)
            break;
        if (auto const* line = std::get_if<OutputLine>(&*event))
            ready = line->bytes.find("listening on") != std::string::npos;
    }
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
    if (kept)
        spawned->child.close_input();
    else
        ::kill(spawned->child.pid(), SIGKILL);
    while (spawned->events->receive()) { }
    if (!ready) {
        std::fputs("the runtime ended before it listened\n", stderr);
        return 1;
    }
    std::printf("%.3f\n", elapsed.count());
    return 0;
}
