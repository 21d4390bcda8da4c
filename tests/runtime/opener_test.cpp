#include "common/cgroup_paths.h"
#include "files/opener.h"
#include "product/product_config.h"
#include "support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qm {
namespace {

    namespace fs = std::filesystem;

    using test::read_file;

    // Moves this whole process into the cgroup at `folder`.
    bool move_into(fs::path const& folder)
    {
        std::ofstream procs(folder / "cgroup.procs");
        procs << 0 << std::flush;
        return procs.good();
    }

    // Waits until no process is left in the cgroup at `folder` (the opener's program ends a moment after it has
    // written what it saw).
    bool wait_until_empty(fs::path const& folder)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (read_file(folder / "cgroup.events").find("populated 0") == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // This process runs in a cgroup of its own below `above` while this lives; it then goes back to `above` and
    // removes that cgroup once the programs it started there have ended, whatever the test found. It holds the
    // cgroup's folder locked meanwhile, as a shell holds its tree's: a keeper started beside this test (another
    // test) ends the unlocked cgroups named like a tree's, and this process with them.
    class RunningIn {
    public:
        RunningIn(fs::path above, std::string const& name)
            : m_above(std::move(above))
            , m_folder(m_above / name)
            , m_made(::mkdir(m_folder.c_str(), 0755) == 0)
            , m_lock(m_made ? ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1)
            , m_entered(m_lock >= 0 && ::flock(m_lock, LOCK_EX | LOCK_NB) == 0 && move_into(m_folder))
        {
        }
        ~RunningIn()
        {
            if (!m_made)
                return;
            move_into(m_above);
            wait_until_empty(m_folder);
            ::rmdir(m_folder.c_str());
            if (m_lock >= 0)
                ::close(m_lock);
        }
        RunningIn(RunningIn const&) = delete;
        RunningIn& operator=(RunningIn const&) = delete;

        bool entered() const { return m_entered; }

    private:
        fs::path m_above;
        fs::path m_folder;
        bool m_made;
        int m_lock;
        bool m_entered;
    };

    // The test's standard streams lead to pipes while this lives, as the runtime's lead to the pipes that the shell
    // reads; they lead back where they led at the end.
    class StreamsOnPipes {
    public:
        StreamsOnPipes()
        {
            for (int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO }) {
                int ends[2];
                if (::pipe2(ends, O_CLOEXEC) != 0)
                    continue;
                m_kept[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
                bool reading = fd == STDIN_FILENO;
                ::dup2(ends[reading ? 0 : 1], fd);
                ::close(ends[reading ? 0 : 1]);
                m_other_ends[fd] = ends[reading ? 1 : 0];
            }
        }
        ~StreamsOnPipes()
        {
            for (int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO }) {
                if (m_kept[fd] >= 0) {
                    ::dup2(m_kept[fd], fd);
                    ::close(m_kept[fd]);
                }
                if (m_other_ends[fd] >= 0)
                    ::close(m_other_ends[fd]);
            }
        }
        StreamsOnPipes(StreamsOnPipes const&) = delete;
        StreamsOnPipes& operator=(StreamsOnPipes const&) = delete;

    private:
        int m_kept[3] { -1, -1, -1 };
        int m_other_ends[3] { -1, -1, -1 };
    };

    // What the program the opener started saw of itself.
    struct Seen {
        std::string cgroup;
        std::uint64_t blocked {};
        std::uint64_t ignored {};
        /// "held" or "closed": a descriptor of the runtime's without close-on-exec.
        std::string descriptor;
        /// Where its descriptors 0, 1 and 2 lead, each as "device:inode".
        std::vector<std::string> streams;
    };

    // A program that records what it sees of itself in the file named by its argument.
    void write_recorder(fs::path const& recorder, int runtimes)
    {
        std::ofstream(recorder) << "#!/bin/sh\n"
                                   "streams=$(for fd in 0 1 2; do stat -L -c %d:%i /proc/$$/fd/$fd; done)\n"
                                   "{ sed -n 's/^0:://p' /proc/self/cgroup\n"
                                   "while IFS= read -r line; do case $line in SigBlk:*|SigIgn:*) echo \"${line#*:}\";; "
                                   "esac; done < /proc/$$/status\n"
                                << "[ -e /proc/$$/fd/" << runtimes << " ] && echo held || echo closed\n"
                                << "echo $streams\n"
                                << "} > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n";
        fs::permissions(recorder, fs::perms::owner_all);
    }

    // Opens `record` with the opener as the runtime does, with its signals and its streams, and reads what the
    // program saw; none when it never ran.
    std::optional<Seen> open_and_read(Opener const& opener, fs::path const& record)
    {
        // The runtime blocks its stop signals and ignores SIGPIPE.
        sigset_t stop_signals;
        sigemptyset(&stop_signals);
        sigaddset(&stop_signals, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
        ::signal(SIGPIPE, SIG_IGN);
        Reply<void> opened;
        {
            StreamsOnPipes streams;
            opened = opener.open(record.string());
        }
        EXPECT_TRUE(opened) << opened.error().text();
        if (!opened)
            return std::nullopt;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!fs::exists(record))
            return std::nullopt;
        std::istringstream text(read_file(record));
        Seen seen;
        std::string blocked, ignored;
        text >> seen.cgroup >> blocked >> ignored >> seen.descriptor;
        seen.blocked = std::stoull(blocked, nullptr, 16);
        seen.ignored = std::stoull(ignored, nullptr, 16);
        for (std::string stream; text >> stream;)
            seen.streams.push_back(stream);
        return seen;
    }

    // The program starts with default signals, none of the runtime's descriptors (here one without close-on-exec,
    // as the server's connections are) and none of its streams: each of those leads to /dev/null.
    void expect_started_clean(Seen const& seen, std::string const& what)
    {
        EXPECT_EQ(seen.blocked, 0u) << what << ": no signal is blocked";
        // NB: glibc's spawn leaves its two internal signals (32 and 33) ignored; programs never see them.
        EXPECT_EQ(seen.ignored & 0x7fffffffu, 0u) << what << ": no signal is ignored";
        EXPECT_EQ(seen.descriptor, "closed") << what;
        struct stat nothing { };
        ASSERT_EQ(::stat("/dev/null", &nothing), 0);
        auto null_device = std::to_string(nothing.st_dev) + ":" + std::to_string(nothing.st_ino);
        EXPECT_EQ(seen.streams, std::vector<std::string>(3, null_device))
            << what << ": descriptors 0, 1 and 2 lead to /dev/null";
    }

    // Whatever the opener starts holds none of the runtime's streams, which are pipes that the shell stops reading
    // when the application ends: a browser left open would die at its next write.
    TEST(Opener, WhatItOpensHoldsNoneOfTheRuntimesStreams)
    {
        test::TempDir folder;
        int runtimes = ::fcntl(STDIN_FILENO, F_DUPFD, 64);
        ASSERT_GE(runtimes, 0);
        write_recorder(folder / "record.sh", runtimes);
        auto seen = open_and_read(Opener((folder / "record.sh").string()), folder / "record");
        ASSERT_TRUE(seen) << "the opener's program never ran";
        expect_started_clean(*seen, "in the runtime's cgroup");
        ::close(runtimes);
    }

    // What the runtime's opener starts runs where the runtime's keeper was started, outside the cgroup made for
    // the keeper's tree, so that it outlives the runtime as if the user had started it; in any other cgroup it
    // runs where the runtime does. Either way it starts, or fails to, the same way.
    TEST(Opener, StartsWhatItOpensOutsideTheCgroupOfTheKeepersTree)
    {
        auto above = own_cgroup_folder();
        auto above_path = unified_cgroup_of(::getpid());
        if (!above || !above_path || ::access((*above / "cgroup.procs").c_str(), W_OK) != 0)
            GTEST_SKIP() << "this process may make no cgroup of its own";
        test::TempDir folder;
        // Above the few that any start uses on the way.
        int runtimes = ::fcntl(STDIN_FILENO, F_DUPFD, 64);
        ASSERT_GE(runtimes, 0);
        auto recorder = folder / "record.sh";
        write_recorder(recorder, runtimes);
        auto below
            = [&](std::string const& name) { return *above_path == "/" ? "/" + name : *above_path + "/" + name; };

        struct Case {
            std::string runtime_in;
            std::string name;
            bool outside;
        };
        auto pid = static_cast<pid_t>(::getpid());
        for (auto const& [runtime_in, name, outside] :
            { Case { "the keeper's tree", tree_cgroup_name(runtime_keeper_name(), pid, 900), true },
                Case { "another cgroup", "opener-test." + std::to_string(pid), false } }) {
            {
                RunningIn running(*above, name);
                ASSERT_TRUE(running.entered()) << runtime_in;
                auto seen = open_and_read(Opener(recorder.string()), folder / name);
                ASSERT_TRUE(seen) << runtime_in << ": the opener's program never ran";
                EXPECT_EQ(seen->cgroup, outside ? *above_path : below(name)) << runtime_in;
                expect_started_clean(*seen, runtime_in);

                auto missing = Opener((folder / "missing").string()).open("x");
                ASSERT_FALSE(missing) << runtime_in;
                EXPECT_EQ(missing.error().text(),
                    "posix_spawnp(" + (folder / "missing").string() + "): No such file or directory (os error 2)")
                    << runtime_in;
            }
            EXPECT_FALSE(fs::exists(*above / name)) << runtime_in << ": a program it started still runs there";
        }
        ::close(runtimes);
    }

}
}
