#include "platform/os/child_process.h"

#include "common/null_terminated.h"

#include "platform/os/keeper.h"
#include "platform/os/line_splitter.h"
#include "platform/os/os_error.h"
#include "platform/os/tree_cgroup.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/sched.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// NB: glibc 2.36's header lacks C linkage for C++ callers.
extern "C" {
#include <sys/pidfd.h>
}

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

ChildProcess::ChildProcess(pid_t pid, std::shared_ptr<ProcessHandle> process, UniqueFd stdin_writer, UniqueFd pidfd)
    : m_pid(pid)
    , m_process(std::move(process))
    , m_stdin_writer(std::move(stdin_writer))
    , m_pidfd(std::move(pidfd))
{
}

bool ChildProcess::wait_for_end(std::chrono::milliseconds limit) const
{
    // A pidfd reads as ready once its process has ended.
    pollfd process { .fd = m_pidfd.get(), .events = POLLIN, .revents = 0 };
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        int ready = ::poll(&process, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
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

    // How long the end of a keeper's tree may take once the keeper has ended: processes that were killed in
    // the middle of a long system call end only when it returns.
    constexpr std::chrono::milliseconds TREE_END_LIMIT { 2000 };

    // Reads what the pipe holds now, without waiting for more; its bytes go to `splitter`'s lines.
    void read_what_is_there(int fd, LineSplitter& splitter, OutputStream stream, ChildEvents& events)
    {
        int available = 0;
        if (::ioctl(fd, FIONREAD, &available) < 0)
            return;
        char buffer[8192];
        while (available > 0) {
            ssize_t count = ::read(fd, buffer, std::min<std::size_t>(sizeof buffer, available));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return;
            available -= static_cast<int>(count);
            for (auto& line : splitter.feed(std::string_view(buffer, count)))
                events.send(OutputLine { stream, std::move(line) });
        }
    }

    // Reads the stream to its end; or, once `stop` is readable, only what it holds then: a process that outlived
    // a keeper's end may hold the pipe open for good.
    void read_lines(UniqueFd fd, OutputStream stream, ChildEvents& events, int stop)
    {
        LineSplitter splitter;
        char buffer[8192];
        pollfd watched[] = {
            { .fd = fd.get(), .events = POLLIN, .revents = 0 },
            { .fd = stop, .events = POLLIN, .revents = 0 },
        };
        for (;;) {
            if (::poll(watched, std::size(watched), -1) < 0) {
                if (errno == EINTR)
                    continue;
                events.send(ChildError { fmt::format("poll({}): {}", stream_name(stream), last_os_error_text()) });
                break;
            }
            if (watched[1].revents != 0) {
                read_what_is_there(fd.get(), splitter, stream, events);
                break;
            }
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

    // The threads that read the child's output; the waiting thread joins them. For a keeper, `stop` tells them
    // that the keeper's tree has ended, and `cgroup` holds what the tree may have left.
    struct OutputReaders {
        std::thread stdout_reader;
        std::thread stderr_reader;
        UniqueFd stop;
        std::optional<TreeCgroup> cgroup;
    };

    // Waits for the end without reaping (the zombie keeps the pid reserved while
    // the child is held), then for both streams, and reports the termination last.
    // A keeper's end is its tree's: what of it may still run is ended, and the
    // streams are read as far as they are written by then.
    void wait_for_end(pid_t pid, std::shared_ptr<ProcessHandle> process, std::shared_ptr<OutputReaders> readers,
        std::shared_ptr<ChildEvents> events)
    {
        siginfo_t info {};
        int waited;
        while ((waited = ::waitid(P_PID, pid, &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) { }
        int wait_error = errno;
        if (readers->cgroup)
            readers->cgroup->end(TREE_END_LIMIT);
        if (readers->stop) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(readers->stop.get(), &one, sizeof one);
        }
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

    // Everything the child needs, prepared before the fork: between fork and
    // exec only async-signal-safe calls may run.
    struct ExecPlan {
        int input;
        int output;
        int errors;
        int failure_report;
        /// -1, or a cgroup to move into.
        int cgroup;
        StartFailure::Stage stage;
        char const* program;
        char* const* argv;
        char* const* envp;
    };

    [[noreturn]] void exec_child(ExecPlan const& plan)
    {
        // The shell ignores SIGPIPE and its threads block signals; neither may reach the child.
        for (int number = 1; number < NSIG; ++number) {
            if (number != SIGKILL && number != SIGSTOP)
                ::signal(number, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::setpgid(0, 0);
        if (::dup2(plan.input, STDIN_FILENO) < 0 || ::dup2(plan.output, STDOUT_FILENO) < 0
            || ::dup2(plan.errors, STDERR_FILENO) < 0)
            ::_exit(127);
        if (plan.cgroup >= 0) {
            [[maybe_unused]] auto joined = ::write(plan.cgroup, "0", 1);
        }
        // NB: the shell's own descriptors are close-on-exec, but libraries may open others without it.
        int report = ::dup2(plan.failure_report, KEEPER_START_REPORT_FD);
        ::close_range(KEEPER_START_REPORT_FD + 1, ~0u, 0);
        // A keeper reports its program's start on the same pipe, so it keeps it open across its exec.
        ::fcntl(report, F_SETFD, plan.stage == StartFailure::Stage::Keeper ? 0 : FD_CLOEXEC);
        ::execve(plan.program, plan.argv, plan.envp);
        StartFailure failure { .stage = plan.stage, .error = errno };
        [[maybe_unused]] auto written = ::write(report, &failure, sizeof failure);
        ::_exit(127);
    }

    // fork(), with the child started in the cgroup whose folder `cgroup` holds open; -1 where the kernel cannot.
    // A running process's move between cgroups waits for every reader of the system's cgroups to let go, which
    // takes milliseconds on a busy machine; a child born in its cgroup waits for nothing. NB: the child runs
    // without glibc's fork handlers, so until its exec it may make plain system calls only, as exec_child does.
    pid_t fork_into(int cgroup)
    {
        clone_args args {};
        args.flags = CLONE_INTO_CGROUP;
        args.exit_signal = SIGCHLD;
        args.cgroup = static_cast<std::uint64_t>(cgroup);
        return static_cast<pid_t>(::syscall(SYS_clone3, &args, sizeof args));
    }

    // The start's failure as the child reported it; none once the program runs.
    std::optional<StartFailure> start_failure(UniqueFd const& report)
    {
        StartFailure failure {};
        ssize_t count;
        while ((count = ::read(report.get(), &failure, sizeof failure)) < 0 && errno == EINTR) { }
        if (count == sizeof failure)
            return failure;
        return std::nullopt;
    }

}

Result<SpawnedChild> spawn_child(SpawnOptions const& options)
{
    auto input = QM_TRY(open_pipe());
    auto output = QM_TRY(open_pipe());
    auto errors = QM_TRY(open_pipe());
    auto report = QM_TRY(open_pipe());

    std::vector<std::string> argument_strings { options.executable.string() };
    argument_strings.insert(argument_strings.end(), options.arguments.begin(), options.arguments.end());
    if (options.keeper)
        argument_strings.insert(argument_strings.begin(), options.keeper->string());
    std::vector<std::string> environment_strings = options.environment;
    auto argv = null_terminated(argument_strings);
    auto envp = null_terminated(environment_strings);
    auto readers = std::make_shared<OutputReaders>();
    if (options.keeper) {
        readers->cgroup = TreeCgroup::make(options.keeper->filename().string(), options.keeper_cgroup_parent);
        readers->stop.reset(::eventfd(0, EFD_CLOEXEC));
    }
    ExecPlan plan {
        .input = input.reader.get(),
        .output = output.writer.get(),
        .errors = errors.writer.get(),
        .failure_report = report.writer.get(),
        .cgroup = readers->cgroup ? readers->cgroup->join_fd() : -1,
        .stage = options.keeper ? StartFailure::Stage::Keeper : StartFailure::Stage::Program,
        .program = argv[0],
        .argv = argv.data(),
        .envp = envp.data(),
    };

    // Whatever keeps the child from running leaves no cgroup behind.
    auto end_tree = [&readers] {
        if (readers->cgroup)
            readers->cgroup->end(TREE_END_LIMIT);
    };
    pid_t pid = readers->cgroup ? fork_into(readers->cgroup->folder_fd()) : -1;
    bool born_in_cgroup = pid >= 0;
    if (!born_in_cgroup)
        pid = ::fork();
    if (pid < 0) {
        end_tree();
        return error(fmt::format("fork({}): {}", options.executable.string(), last_os_error_text()));
    }
    if (pid == 0) {
        if (born_in_cgroup)
            plan.cgroup = -1;
        exec_child(plan);
    }

    // The child has its own copies; the readers see the end of the streams when it closes them.
    input.reader.reset();
    output.writer.reset();
    errors.writer.reset();
    report.writer.reset();
    // A missing or non-executable program is the result here rather than a child that dies at once.
    if (auto failure = start_failure(report.reader)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        end_tree();
        auto const& failed = failure->stage == StartFailure::Stage::Keeper ? *options.keeper : options.executable;
        return error(fmt::format("execve({}): {}", failed.string(), os_error_text(failure->error)));
    }
    // The child is unreaped until the process handle goes, so this names it and no other.
    UniqueFd pidfd(::pidfd_open(pid, 0));

    auto process = std::make_shared<ProcessHandle>(pid);
    auto events = std::make_shared<ChildEvents>();
    try {
        readers->stdout_reader = std::thread(
            read_lines, std::move(output.reader), OutputStream::Stdout, std::ref(*events), readers->stop.get());
        readers->stderr_reader = std::thread(
            read_lines, std::move(errors.reader), OutputStream::Stderr, std::ref(*events), readers->stop.get());
        std::thread(wait_for_end, pid, process, readers, events).detach();
    } catch (std::system_error const& failure) {
        // Nobody could watch or reap the child, so it must not outlive this call; a keeper ends its tree itself.
        input.writer.reset();
        if (!options.keeper)
            ::kill(-pid, SIGKILL);
        end_tree();
        for (auto* reader : { &readers->stdout_reader, &readers->stderr_reader }) {
            if (reader->joinable())
                reader->join();
        }
        return error(fmt::format("Unable to watch {}: {}", options.executable.string(), failure.what()));
    }

    return SpawnedChild {
        .child = ChildProcess(pid, std::move(process), std::move(input.writer), std::move(pidfd)),
        .events = std::move(events),
    };
}

}
