#include "platform/os/child_process.h"

#include "common/null_terminated.h"

#include "platform/os/line_splitter.h"
#include "platform/os/os_error.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qm {

/// The started process until it is reaped: whoever drops the last reference
/// collects the zombie. The waiting thread keeps a reference until the child
/// has ended, so that never blocks for long.
class ProcessHandle {
public:
    explicit ProcessHandle(pid_t pid)
        : m_pid(pid)
    {
    }
    ~ProcessHandle()
    {
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) { }
    }
    ProcessHandle(ProcessHandle const&) = delete;
    ProcessHandle& operator=(ProcessHandle const&) = delete;

private:
    pid_t m_pid;
};

ChildProcess::ChildProcess(pid_t pid, std::shared_ptr<ProcessHandle> process, UniqueFd stdin_writer)
    : m_pid(pid)
    , m_process(std::move(process))
    , m_stdin_writer(std::move(stdin_writer))
{
}

std::string_view stream_name(OutputStream stream) { return stream == OutputStream::Stdout ? "stdout" : "stderr"; }

namespace {

    struct Pipe {
        UniqueFd reader;
        UniqueFd writer;
    };

    Result<Pipe> open_pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) < 0)
            return error("pipe2: " + last_os_error_text());
        return Pipe { UniqueFd(fds[0]), UniqueFd(fds[1]) };
    }

    void read_lines(UniqueFd fd, OutputStream stream, ChildEvents& events)
    {
        LineSplitter splitter;
        char buffer[8192];
        for (;;) {
            ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                events.send(ChildError { fmt::format("read({}): {}", stream_name(stream), last_os_error_text()) });
                break;
            }
            if (count == 0)
                break;
            for (auto& line : splitter.feed(std::string_view(buffer, count)))
                events.send(OutputLine { stream, std::move(line) });
        }
        if (auto rest = splitter.finish())
            events.send(OutputLine { stream, std::move(*rest) });
    }

    ChildEvent termination_event(siginfo_t const& info)
    {
        if (info.si_code == CLD_EXITED)
            return ChildTermination { .code = info.si_status, .signal = std::nullopt };
        return ChildTermination { .code = std::nullopt, .signal = info.si_status };
    }

    // The threads that read the child's output; the waiting thread joins them.
    struct OutputReaders {
        std::thread stdout_reader;
        std::thread stderr_reader;
    };

    // Waits for the end without reaping (the zombie keeps the pid reserved while
    // the child is held), then for both streams, and reports the termination last.
    void wait_for_end(pid_t pid, std::shared_ptr<ProcessHandle> process, std::shared_ptr<OutputReaders> readers,
        std::shared_ptr<ChildEvents> events)
    {
        siginfo_t info {};
        int waited;
        while ((waited = ::waitid(P_PID, pid, &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) { }
        int wait_error = errno;
        readers->stdout_reader.join();
        readers->stderr_reader.join();
        if (waited == 0)
            events->send(termination_event(info));
        else
            events->send(ChildError { fmt::format("waitid({}): {}", pid, os_error_text(wait_error)) });
        // Let go of the process before the channel closes: once the receiver sees
        // the end, releasing the child reaps it at once.
        process.reset();
        events->close_sending();
    }

    struct SpawnAttributes {
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;

        SpawnAttributes()
        {
            posix_spawn_file_actions_init(&actions);
            posix_spawnattr_init(&attributes);
        }
        ~SpawnAttributes()
        {
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attributes);
        }
        SpawnAttributes(SpawnAttributes const&) = delete;
        SpawnAttributes& operator=(SpawnAttributes const&) = delete;
    };

}

Result<SpawnedChild> spawn_child(SpawnOptions const& options)
{
    auto input = QM_TRY(open_pipe());
    auto output = QM_TRY(open_pipe());
    auto errors = QM_TRY(open_pipe());

    SpawnAttributes spawn;
    posix_spawn_file_actions_adddup2(&spawn.actions, input.reader.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, output.writer.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, errors.writer.get(), STDERR_FILENO);
    // NB: the shell's own descriptors are close-on-exec, but libraries may open others without it.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1);

    // The shell ignores SIGPIPE and its threads block signals; neither may reach the child.
    sigset_t no_signals, all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    sigdelset(&all_signals, SIGKILL);
    sigdelset(&all_signals, SIGSTOP);
    posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
    posix_spawnattr_setsigmask(&spawn.attributes, &no_signals);
    posix_spawnattr_setsigdefault(&spawn.attributes, &all_signals);

    std::vector<std::string> argument_strings { options.executable.string() };
    argument_strings.insert(argument_strings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> environment_strings = options.environment;
    auto argv = null_terminated(argument_strings);
    auto envp = null_terminated(environment_strings);

    // NB: glibc's posix_spawn waits for the exec, so a missing or non-executable
    // program is its result here rather than a child that dies at once.
    pid_t pid;
    if (int failure = ::posix_spawn(&pid, argv[0], &spawn.actions, &spawn.attributes, argv.data(), envp.data()))
        return error(fmt::format("posix_spawn({}): {}", options.executable.string(), os_error_text(failure)));

    // The child has its own copies; the readers see the end of the streams when it closes them.
    input.reader.reset();
    output.writer.reset();
    errors.writer.reset();

    auto process = std::make_shared<ProcessHandle>(pid);
    auto events = std::make_shared<ChildEvents>();
    auto readers = std::make_shared<OutputReaders>();
    try {
        readers->stdout_reader
            = std::thread(read_lines, std::move(output.reader), OutputStream::Stdout, std::ref(*events));
        readers->stderr_reader
            = std::thread(read_lines, std::move(errors.reader), OutputStream::Stderr, std::ref(*events));
        std::thread(wait_for_end, pid, process, readers, events).detach();
    } catch (std::system_error const& failure) {
        // Nobody could watch or reap the child, so it must not outlive this call.
        ::kill(-pid, SIGKILL);
        for (auto* reader : { &readers->stdout_reader, &readers->stderr_reader }) {
            if (reader->joinable())
                reader->join();
        }
        return error(fmt::format("Unable to watch {}: {}", options.executable.string(), failure.what()));
    }

    return SpawnedChild {
        .child = ChildProcess(pid, std::move(process), std::move(input.writer)),
        .events = std::move(events),
    };
}

}
